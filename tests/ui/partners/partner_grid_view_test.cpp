#include "ui/partners/partner_grid_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <map>
#include <memory>

#include "support/qt_application.h"
#include "ui/partners/partner_grid_model.h"

namespace tuvaro::ui {
namespace {

// Light grey text on dark fields, as GTK's Adwaita dark gives them to Qt.
QPalette AdwaitaDarkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xec));
  palette.setColor(QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
  palette.setColor(QPalette::Text, QColor(0xd3, 0xd7, 0xcf));
  palette.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
  palette.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xec));
  palette.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  return palette;
}

// White text on near-black fields, the usual dark palette of the Fusion style.
QPalette FusionDarkPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(53, 53, 53));
  palette.setColor(QPalette::WindowText, Qt::white);
  palette.setColor(QPalette::Base, QColor(25, 25, 25));
  palette.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
  palette.setColor(QPalette::Text, Qt::white);
  palette.setColor(QPalette::Button, QColor(53, 53, 53));
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
  palette.setColor(QPalette::HighlightedText, Qt::black);
  return palette;
}

// The grid's view with the style's own check-box placement reachable.
class TGridView : public QTableView {
 public:
  QRect CheckIndicator(const QModelIndex& index) {
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
  }
};

// Four partner rows in the grid's columns, painted by the grid's delegate in the grid colours,
// the second row focused at its link text.
class PartnerGridPaintingTest : public ::testing::TestWithParam<const char*> {
 protected:
  PartnerGridPaintingTest() {
    style_.reset(QStyleFactory::create("Fusion"));
    view_.setStyle(style_.get());
    const std::map<std::string, QPalette> palettes = {{"light", style_->standardPalette()},
                                                      {"Adwaita dark", AdwaitaDarkPalette()},
                                                      {"Fusion dark", FusionDarkPalette()}};
    view_.setPalette(palettes.at(GetParam()));
    model_.setColumnCount(static_cast<int>(PartnerGridColumns().size()));
    for (int row = 0; row < 4; ++row) {
      QList<QStandardItem*> cells;
      for (int column = 0; column < model_.columnCount(); ++column) {
        auto* cell = new QStandardItem;
        if (PartnerGridColumnKind(column) == TGridColumnKind::Check) {
          cell->setCheckable(true);
          cell->setCheckState(row % 2 == 0 ? Qt::Unchecked : Qt::Checked);
        } else {
          cell->setText(column == kRelevanceColumn ? "50" : "Mwxyz example");
        }
        cells << cell;
      }
      model_.appendRow(cells);
    }
    view_.setModel(&model_);
    delegate_ = new TPartnerGridDelegate(&view_);
    delegate_->SetRowColors(ToQColor(kDefaultGridColumnColor),
                            ToQColor(ShadeOf(kDefaultGridColumnColor, 1.2)));
    view_.setItemDelegate(delegate_);
    view_.setSelectionMode(QAbstractItemView::NoSelection);
    view_.horizontalHeader()->setDefaultSectionSize(110);
    view_.resize(1000, 300);
    view_.setCurrentIndex(model_.index(1, kLinkTextColumn));
  }

  // The colour most pixels of `area` have: the background painted there.
  static QRgb Background(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) ++counts[image.pixel(x, y)];
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
  }

  // The largest contrast of a pixel of `area` against `background`: the text's, where there is.
  static double TextContrast(const QImage& image, const QRect& area, QRgb background) {
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x) {
        best = std::max(best, ContrastRatio(QColor(image.pixel(x, y)), QColor(background)));
      }
    }
    return best;
  }

  // Before the widgets below.
  QApplication& application_ = test_support::TestApplication();
  std::unique_ptr<QStyle> style_;
  TGridView view_;
  QStandardItemModel model_;
  TPartnerGridDelegate* delegate_ = nullptr;
};

TEST_P(PartnerGridPaintingTest, EveryCellReadsOnTheBackgroundTheGridPaints) {
  const QImage image = view_.viewport()->grab().toImage();
  for (int row = 0; row < model_.rowCount(); ++row) {
    for (int column = 0; column < model_.columnCount(); ++column) {
      SCOPED_TRACE(testing::Message() << "row " << row << ", column " << column);
      const QModelIndex index = model_.index(row, column);
      const QRect cell = view_.visualRect(index).adjusted(1, 1, -2, -2);
      const QRgb background = Background(image, cell);
      const bool emptyBox = PartnerGridColumnKind(column) == TGridColumnKind::Check && row % 2 == 0;
      // Text and check marks; an empty box shows only its light outline.
      if (!emptyBox) {
        EXPECT_GE(TextContrast(image, cell, background), kReadableContrast);
        continue;
      }
      // An empty box is a field of the box's own light or dark colour, not a solid square of
      // the palette's field colour on a row of the opposite lightness.
      const QPoint middle = view_.CheckIndicator(index).center();
      EXPECT_LT(ContrastRatio(QColor(image.pixel(middle)), QColor(background)), 3.0)
          << "an empty check box shows as a solid square";
    }
  }
}

TEST_P(PartnerGridPaintingTest, InPlaceEditorsShowTheirTextOnTheirWhiteField) {
  QStyleOptionViewItem option;
  for (const int column : {kRelevanceColumn, kStatusColumn}) {
    SCOPED_TRACE(column);
    std::unique_ptr<QWidget> editor(
        delegate_->createEditor(view_.viewport(), option, model_.index(0, column)));
    const QPalette palette = editor->palette();
    EXPECT_EQ(palette.color(QPalette::Base), QColor(Qt::white));
    EXPECT_GE(ContrastRatio(palette.color(QPalette::Text), palette.color(QPalette::Base)),
              kReadableContrast);
    EXPECT_GE(ContrastRatio(palette.color(QPalette::ButtonText), palette.color(QPalette::Button)),
              kReadableContrast);
  }
}

INSTANTIATE_TEST_SUITE_P(Palettes, PartnerGridPaintingTest,
                         testing::Values("light", "Adwaita dark", "Fusion dark"));

// On a light palette the grid's colours stay as they were: black text, the URL in blue.
TEST(PartnerGridReadabilityTest, AReadablePaletteIsLeftAsItIs) {
  test_support::TestApplication();
  QPalette palette;
  palette.setColor(QPalette::Text, Qt::black);
  palette.setColor(QPalette::Base, Qt::white);
  const QPalette before = palette;
  MakeReadableOn(palette, QPalette::Text, ToQColor(kDefaultGridColumnColor));
  EXPECT_EQ(palette, before);
  palette.setColor(QPalette::Text, Qt::blue);
  MakeReadableOn(palette, QPalette::Text, ToQColor(kDefaultGridColumnColor));
  EXPECT_EQ(palette.color(QPalette::Text), QColor(Qt::blue));
  // White text on a dark grid colour a user chose stays; black text on it turns white.
  palette.setColor(QPalette::Text, Qt::black);
  MakeReadableOn(palette, QPalette::Text, QColor(0, 0, 128));
  EXPECT_EQ(palette.color(QPalette::Text), QColor(Qt::white));
}

}  // namespace
}  // namespace tuvaro::ui
