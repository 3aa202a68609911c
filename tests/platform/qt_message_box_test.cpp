#include "platform/qt/qt_message_box.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QSet>
#include <QTimer>

#include "platform/message_box.h"
#include "platform/qt/title_bar.h"
#include "support/qt_application.h"

namespace tuvaro::platform {
namespace {

// What the shown box held when it came up.
struct ShownBox {
  bool seen = false;
  Qt::TextFormat format = Qt::AutoText;
  QString labelText;
  bool linksClickable = true;
};

// A mail server's refusal may hold markup and links; the box must show them as the characters
// they are, never as rich text with a clickable link.
TEST(QtMessageBoxTest, ShowsOutsideTextAsPlainTextWithoutLinks) {
  test_support::TestApplication();
  InstallQtMessageBox();
  const std::string refusal =
      "554 <b>Blocked</b>, see <a href=\"http://evil.test/\">http://evil.test/</a>";
  ShownBox shown;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    shown.seen = true;
    shown.format = box->textFormat();
    for (QLabel* label : box->findChildren<QLabel*>()) {
      if (!label->text().contains("Blocked")) continue;
      shown.labelText = label->text();
      // A plain-text label has no anchors, so nothing in it can be clicked open.
      shown.linksClickable = label->textFormat() != Qt::PlainText;
    }
    box->accept();
  });

  const int answer = ShowPlatformMessageBox(
      {.text = refusal, .caption = "TUVARO", .icon = MessageBoxIcon::Information});

  SetMessageBoxHook({});
  ASSERT_TRUE(shown.seen);
  EXPECT_EQ(answer, kButtonOk);
  EXPECT_EQ(shown.format, Qt::PlainText);
  EXPECT_EQ(shown.labelText.toStdString(), refusal);
  EXPECT_FALSE(shown.linksClickable);
}

// A short message under a long title: the box is as wide as the window manager needs to show the
// whole title, not only as wide as its text.
TEST(QtMessageBoxTest, IsWideEnoughForItsTitle) {
  test_support::TestApplication();
  InstallQtMessageBox();
  const QString caption = "TUVARO - Search Engines And Directories Manager - Warning";
  int width = 0;
  int needed = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    width = box->width();
    needed = TitleBarWidth(box, caption);
    box->accept();
  });

  ShowPlatformMessageBox(
      {.text = "Done.", .caption = caption.toStdString(), .icon = MessageBoxIcon::Information});

  SetMessageBoxHook({});
  ASSERT_GT(needed, 0);
  EXPECT_GE(width, needed);
}

// A box raised from inside a modal dialog (a clashing project name, a table that cannot be
// written) paints its text: grabbed as it stands, its text label is not one flat colour and the
// box is not all black.
TEST(QtMessageBoxTest, ABoxRaisedFromAModalDialogPaintsItsText) {
  test_support::TestApplication();
  InstallQtMessageBox();
  QDialog dialog;
  dialog.setWindowTitle("Create New Project");
  dialog.resize(400, 300);
  bool grabbed = false;
  int labelColours = 0;
  bool allBlack = true;
  QTimer::singleShot(0, &dialog, [&] {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      const QImage picture = box->grab().toImage();
      grabbed = !picture.isNull();
      for (int y = 0; y < picture.height() && allBlack; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
          if (qGray(picture.pixel(x, y)) > 16) {
            allBlack = false;
            break;
          }
        }
      }
      for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->text().contains("already exists")) continue;
        const QImage text = label->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < text.height(); ++y) {
          for (int x = 0; x < text.width(); ++x) colours.insert(text.pixel(x, y));
        }
        labelColours = static_cast<int>(colours.size());
      }
      box->accept();
    });
    ShowPlatformMessageBox({.owner = &dialog,
                            .text = "The project name already exists. Please choose another name.",
                            .caption = "TUVARO",
                            .icon = MessageBoxIcon::Information});
    dialog.reject();
  });
  dialog.exec();
  SetMessageBoxHook({});
  ASSERT_TRUE(grabbed);
  EXPECT_FALSE(allBlack);
  // Glyphs drawn over the background: more than the background's one colour.
  EXPECT_GT(labelColours, 2);
}

}  // namespace
}  // namespace tuvaro::platform
