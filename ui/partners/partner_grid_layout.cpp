/*
 * Keeps the partner grid's column widths and sort order in step between the header, the model and
 * an INI file. Reading starts from a base layout and replaces just the values that parse, so a
 * damaged file costs no more than the entries it spoils. The keeper sizes the header at
 * construction, then copies width and sort changes into layout_ through signals. Its destructor
 * writes that copy, provided Load has supplied a path. Resizing another column or the header
 * itself leads back to FitURLColumn, which hands the remaining width to the URL column.
 */
#include "ui/partners/partner_grid_layout.h"

#include <QHeaderView>
#include <QStyle>
#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>

#include "platform/ini_file.h"
#include "ui/support/event_relay.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kGridSection = "ListGrid";
constexpr std::string_view kSortKey = "Sort";
constexpr std::string_view kWidthKey = "Width";
constexpr std::string_view kAscending = "Ascending";
constexpr std::string_view kDescending = "Descending";
// The largest width accepted from the file: 4000 is taken, 4001 is ignored.
constexpr int kMaximumWidth = 4000;

std::optional<int> NumberIn(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be one number that fits an int, so an empty text, "120px" and an
  // overflowing value are refused. "-5" does parse; ReadGridLayout rejects it by range.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int ColumnNamed(std::string_view name) {
  const auto& columns = PartnerGridColumns();
  for (std::size_t column = 0; column < columns.size(); ++column) {
    if (name == columns[column].Name) return static_cast<int>(column);
  }
  return -1;
}

// "URLColumn Ascending,StatusColumn Descending"; nothing when any part is unreadable.
std::optional<std::vector<TGridSortKey>> SortKeysIn(std::string_view text) {
  std::vector<TGridSortKey> keys;
  // An empty text gives an empty key list, which is a valid result and differs from nullopt: it
  // means no sorting, as SortKeysText writes it.
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view entry = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t blank = entry.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    const int column = ColumnNamed(entry.substr(0, blank));
    const std::string_view order = entry.substr(blank + 1);
    // One bad entry discards the whole list, since dropping a single key would sort by something
    // else than what was stored.
    if (column < 0 || (order != kAscending && order != kDescending)) return std::nullopt;
    keys.push_back({column, order == kAscending ? Qt::AscendingOrder : Qt::DescendingOrder});
  }
  return keys;
}

std::string SortKeysText(const std::vector<TGridSortKey>& keys) {
  std::string text;
  for (const TGridSortKey& key : keys) {
    if (!text.empty()) text += ',';
    // The column's Name, not its position, goes into the file, in the form SortKeysIn reads.
    // Key.Column must be a valid column index.
    text += PartnerGridColumns()[static_cast<std::size_t>(key.Column)].Name;
    text += ' ';
    text += key.Order == Qt::AscendingOrder ? kAscending : kDescending;
  }
  return text;
}

// What a column usually holds, so that it starts wide enough to show it.
constexpr const char* kTypicalContent[] = {
    "100%", "www.example-partner.com/", "Example Partner Site", "Web site links back", "",
    "",     "Home and Garden",          "Tools and Equipment",
};
// A check box column shows a box, not a text.
constexpr int kCheckBoxRoom = 24;
// The blank around a cell's text.
constexpr int kCellPadding = 12;

// The width a caption needs on the header's two rows: split at the blank that balances the rows.
int TwoRowCaptionWidth(const QFontMetrics& metrics, const QString& caption) {
  int best = metrics.horizontalAdvance(caption);
  for (qsizetype blank = caption.indexOf(' '); blank >= 0;
       blank = caption.indexOf(' ', blank + 1)) {
    // A split needs the wider of its two rows. If one blank gives rows of 30 and 90 and the next
    // 70 and 50, the candidates are 90 and 70, and 70 wins. A caption without a blank keeps its
    // full width.
    best = std::min(best, std::max(metrics.horizontalAdvance(caption.left(blank)),
                                   metrics.horizontalAdvance(caption.mid(blank + 1))));
  }
  return best;
}

std::vector<int> StartWidths(const QHeaderView& header) {
  std::vector<int> widths;
  for (int column = 0; column < static_cast<int>(PartnerGridColumns().size()); ++column)
    widths.push_back(StartWidth(header, column));
  return widths;
}

}  // namespace

int StartWidth(const QHeaderView& header, int column) {
  const TPartnerGridColumn& spec = PartnerGridColumns()[static_cast<std::size_t>(column)];
  const QStyle* style = header.style();
  const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &header);
  const int sortMark = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &header);
  const int captionWidth =
      TwoRowCaptionWidth(header.fontMetrics(), QString::fromUtf8(spec.Caption)) + 4 * margin +
      sortMark;
  // kTypicalContent is indexed by grid column, so it needs an entry for each text column at that
  // column's position.
  const int contentWidth =
      spec.Kind == TGridColumnKind::Check
          ? kCheckBoxRoom
          : header.fontMetrics().horizontalAdvance(QString::fromUtf8(kTypicalContent[column])) +
                kCellPadding;
  // Takes the largest of the three: a design width of 80, a caption of 96 and content of 112 give
  // 112.
  return std::max({spec.Width, captionWidth, contentWidth});
}

TGridLayout DefaultGridLayout() {
  TGridLayout layout;
  for (const TPartnerGridColumn& column : PartnerGridColumns())
    layout.Widths.push_back(column.Width);
  layout.SortKeys = {{kURLColumn, Qt::AscendingOrder}};
  return layout;
}

TGridLayout ReadGridLayout(const std::string& path, const TGridLayout& base) {
  TGridLayout layout = base;
  std::optional<platform::IniFile> file;
  try {
    file = platform::IniFile::Load(path);
  } catch (const std::exception&) {
    return layout;
  }
  const auto& columns = PartnerGridColumns();
  for (std::size_t column = 0; column < columns.size(); ++column) {
    // Fixed columns are skipped, so a width stored for one has no effect on reading.
    if (columns[column].FixedWidth) continue;
    const auto text = file->Read(columns[column].Name, kWidthKey);
    const auto width = text ? NumberIn(*text) : std::nullopt;
    if (width && *width > 0 && *width <= kMaximumWidth) layout.Widths[column] = *width;
  }
  if (const auto text = file->Read(kGridSection, kSortKey)) {
    // Unreadable sort text leaves the base's keys in place as a whole.
    if (auto keys = SortKeysIn(*text)) layout.SortKeys = std::move(*keys);
  }
  return layout;
}

void WriteGridLayout(const std::string& path, const TGridLayout& layout) {
  platform::IniFile file(path);
  file.Write(kGridSection, kSortKey, SortKeysText(layout.SortKeys));
  const auto& columns = PartnerGridColumns();
  // Stops at the shorter of the two lists, so a layout with fewer widths than columns writes just
  // those it has.
  for (std::size_t column = 0; column < columns.size() && column < layout.Widths.size(); ++column) {
    file.Write(columns[column].Name, kWidthKey, std::to_string(layout.Widths[column]));
  }
  file.Save();
}

TGridLayoutKeeper::TGridLayoutKeeper(QObject* owner, QHeaderView* header,
                                     const TPartnerGridModel* model)
    : QObject(owner), header_(header), startWidths_(StartWidths(*header)) {
  // Widths are recorded and applied before the signal is connected, so this first sizing does not
  // run the handler below.
  layout_.Widths = startWidths_;
  header_->setStretchLastSection(false);
  for (std::size_t column = 0; column < startWidths_.size(); ++column)
    header_->resizeSection(static_cast<int>(column), startWidths_[column]);
  connect(header_, &QHeaderView::sectionResized, this,
          [this](int column, int /*oldWidth*/, int width) {
            if (column >= 0 && column < static_cast<int>(layout_.Widths.size()))
              layout_.Widths[static_cast<std::size_t>(column)] = width;
            // A change of the URL column itself does not trigger a refit, so a width the user
            // drags it to stands until another column or the header is resized.
            if (column != kURLColumn) FitURLColumn();
          });
  new TEventRelay(header_, [this](QEvent* event) {
    if (event->type() == QEvent::FontChange) FitFixedColumnsToFont();
    if (event->type() == QEvent::Resize) FitURLColumn();
    return false;
  });
  // Copying the keys on each layoutChanged lets the destructor write the sort order without asking
  // the model.
  connect(model, &QAbstractItemModel::layoutChanged, this,
          [this, model] { layout_.SortKeys = model->SortKeys(); });
}

TGridLayoutKeeper::~TGridLayoutKeeper() {
  // Without a call to Load there is no file to write.
  if (path_.empty()) return;
  try {
    WriteGridLayout(path_, layout_);
  } catch (const std::exception&) {
    // A layout that cannot be kept costs the user only his column widths.
  }
}

void TGridLayoutKeeper::FitURLColumn() {
  // resizeSection below emits sectionResized, and fitting_ keeps a nested call from starting a
  // second fit. The emptiness test protects the startWidths_ lookup.
  if (fitting_ || startWidths_.empty()) return;
  fitting_ = true;
  int others = 0;
  for (int column = 0; column < header_->count(); ++column) {
    if (column != kURLColumn) others += header_->sectionSize(column);
  }
  // With a header 900 wide and 500 taken by the others, the URL column gets 400. At a header width
  // of 600 only 100 would be left, so a start width of 250 holds and the columns run past the
  // edge.
  header_->resizeSection(kURLColumn, std::max(startWidths_[kURLColumn], header_->width() - others));
  fitting_ = false;
}

void TGridLayoutKeeper::FitFixedColumnsToFont() {
  const auto& columns = PartnerGridColumns();
  for (std::size_t column = 0; column < columns.size() && column < startWidths_.size(); ++column) {
    if (!columns[column].FixedWidth) continue;
    startWidths_[column] = StartWidth(*header_, static_cast<int>(column));
    // This resize emits sectionResized, which records the new width and refits the URL column.
    header_->resizeSection(static_cast<int>(column), startWidths_[column]);
  }
}

void TGridLayoutKeeper::Load(const std::string& path, TPartnerGridModel* model) {
  TGridLayout base = DefaultGridLayout();
  // The start widths fitted to the header replace the bare design widths as the fallback for
  // columns the file does not cover.
  base.Widths = startWidths_;
  const TGridLayout layout = ReadGridLayout(path, base);
  for (std::size_t column = 0; column < layout.Widths.size(); ++column) {
    header_->resizeSection(static_cast<int>(column), layout.Widths[column]);
  }
  model->SetSortKeys(layout.SortKeys);
  if (!layout.SortKeys.empty()) {
    // The indicator shows the first key, the primary one; the model has received them all.
    header_->setSortIndicator(layout.SortKeys.front().Column, layout.SortKeys.front().Order);
  }
  // Assigned after the resizing and sorting above, whose signals also write into layout_ and may
  // leave intermediate widths there. The fit comes last, so that its result is recorded over the
  // loaded URL width.
  layout_ = layout;
  path_ = path;
  FitURLColumn();
}

}  // namespace tuvaro::ui
