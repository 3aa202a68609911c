/*
 * Checks that text from outside is shown as it stands and not laid out as markup, in labels and in
 * tool tips. InstallPlainTextLabels works on the whole application, so it is called once for the
 * suite and then covers the labels the tests create later.
 */
#include "ui/support/plain_text_labels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTextDocument>
#include <QVBoxLayout>
#include <memory>

#include "support/qt_application.h"
#include "ui/dialogs/import_export/import_zeus_form.h"

namespace tuvaro::ui {
namespace {

// A Zeus entry's path, a page title, an update server's text: markup that as rich text lays a
// dialog out 30,000 pixels wide.
const QString kHostileText =
    "<table><tr><td><img width=30000 height=30000></td></tr></table><b>bold</b>";

class PlainTextLabelsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_support::TestApplication();
    // The static flag keeps a repeated run of the suite in one process from installing it a second
    // time.
    static bool installed = false;
    if (!installed) InstallPlainTextLabels(*qApp);
    installed = true;
  }
};

TEST_F(PlainTextLabelsTest, ALabelFedWithMarkupShowsItAsText) {
  QDialog dialog;
  auto* label = new QLabel(&dialog);
  auto* chosen = new QLabel(&dialog);
  // Chosen before the dialog is shown, so the test can tell an explicit choice from the label's
  // default format.
  chosen->setTextFormat(Qt::RichText);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(label);
  layout->addWidget(chosen);
  label->setText(kHostileText);
  dialog.show();
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(chosen->textFormat(), Qt::RichText) << "a label that chose rich text keeps it";
  EXPECT_LT(label->sizeHint().width(), 2000);
  EXPECT_LT(dialog.sizeHint().height(), 2000);
}

TEST_F(PlainTextLabelsTest, TheZeusImportsStatusLineStaysItsSize) {
  TImportZeusForm form(nullptr);
  form.show();
  const QSize before = form.sizeHint();
  form.StatusLabel->setText(kHostileText);
  // Compared with the size before the text was set: the line may grow by the length of the text,
  // but not by the 30,000 pixels of the image.
  EXPECT_LT(form.sizeHint().width(), before.width() + 2000);
  EXPECT_LT(form.sizeHint().height(), before.height() + 200);
}

TEST_F(PlainTextLabelsTest, AToolTipShowsItsTextAsItStands) {
  const QString tip = PlainToolTip(kHostileText);
  QTextDocument shown;
  shown.setHtml(tip);
  // The tip is still read as HTML, so rendering it must give back the very characters of the
  // input.
  EXPECT_EQ(shown.toPlainText(), kHostileText);
  EXPECT_TRUE(PlainToolTip("").isEmpty());
}

}  // namespace
}  // namespace tuvaro::ui
