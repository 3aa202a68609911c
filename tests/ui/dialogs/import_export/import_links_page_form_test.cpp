/*
 * Checks how the link import window moves from waiting for an address, through a running import,
 * to a stopped one. Each test builds its own window without showing it, drives it through its edit
 * field and buttons, and reads labels and enabled states back. The last URL and the connection
 * count are global options that the window shares with the rest of the program, so the fixture
 * restores them after each test.
 */
#include "ui/dialogs/import_export/import_links_page_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

#include "core/options/options.h"
#include "support/qt_application.h"
#include "ui/status_window_checks.h"

namespace tuvaro::ui {
namespace {

// Keeps the options the window reads and writes, for one test.
class ImportLinksPageFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    // The options are process-wide, and a click on the Get Links button overwrites the URL.
    // Without the saved copies, a later test would start from this test's address.
    savedURL_ = core::LastImportURL;
    savedConnections_ = core::ConcurrentConnectionCount;
  }
  void TearDown() override {
    core::LastImportURL = savedURL_;
    core::ConcurrentConnectionCount = savedConnections_;
  }

  // The form is never shown here, so isVisible() would be false for every control. isVisibleTo()
  // tells whether the control would appear once its parent does.
  static bool ShownIn(const QWidget* control) {
    return control->isVisibleTo(control->parentWidget());
  }

  std::string savedURL_;
  int savedConnections_ = 0;
};

TEST_F(ImportLinksPageFormTest, BeforeTheStartOnlyTheURLRowAndTheButtonsShow) {
  core::LastImportURL = "";
  TImportLinksPageForm form(nullptr);
  EXPECT_EQ(form.windowTitle(), "Import Existing Links Page");
  EXPECT_EQ(form.URLEdit->text(), "http://www.");
  EXPECT_EQ(form.URLLabel->text(), "&Enter the URL of your links web page:");
  EXPECT_EQ(form.StopBitBtn->text(), "&Close");
  EXPECT_FALSE(form.GetLinksBitBtn->isEnabled());
  EXPECT_TRUE(form.GetLinksBitBtn->isDefault());
  for (QWidget* hidden :
       {static_cast<QWidget*>(form.StatusLabel), static_cast<QWidget*>(form.NewLinksLabel),
        static_cast<QWidget*>(form.ConnectionsComboBox), static_cast<QWidget*>(form.MinimizeBitBtn),
        static_cast<QWidget*>(form.AnimationPaintBox)}) {
    EXPECT_FALSE(ShownIn(hidden)) << hidden->objectName().toStdString();
  }
  EXPECT_FALSE(form.IsStarted());
  EXPECT_FALSE(form.IsStopped());
}

TEST_F(ImportLinksPageFormTest, GetLinksNeedsAPlausibleSiteAddress) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {{"http://www.", false},
               {"", false},
               {"links", false},
               {"http://www.x.c", false},
               {"http://www.mysite.test/links.htm", true},
               {"mysite.test/links.htm", true}};
  TImportLinksPageForm form(nullptr);
  for (const auto& each : cases) {
    form.URLEdit->setText(each.text);
    EXPECT_EQ(form.GetLinksBitBtn->isEnabled(), each.enabled) << each.text;
  }
}

TEST_F(ImportLinksPageFormTest, GetLinksRemembersTheURLAndShowsTheProgressPhase) {
  core::LastImportURL = "http://www.before.test/links.htm";
  TImportLinksPageForm form(nullptr);
  EXPECT_EQ(form.URLEdit->text(), "http://www.before.test/links.htm");
  // Measured before the click, because the progress rows that appear afterwards must make the
  // window ask for more height.
  const int waitingHeight = form.sizeHint().height();
  form.URLEdit->setText("http://www.mysite.test/partners.htm");
  // click() does nothing on a disabled button, so the plausible address has to be entered first.
  form.GetLinksBitBtn->click();

  EXPECT_TRUE(form.IsStarted());
  EXPECT_EQ(core::LastImportURL, "http://www.mysite.test/partners.htm");
  EXPECT_EQ(form.StopBitBtn->text(), "&Stop");
  EXPECT_FALSE(form.GetLinksBitBtn->isEnabled());
  EXPECT_FALSE(form.URLEdit->isEnabled());
  EXPECT_FALSE(form.URLLabel->isEnabled());
  EXPECT_TRUE(ShownIn(form.NewLinksLabel));
  EXPECT_TRUE(ShownIn(form.ConnectionsComboBox));
  EXPECT_TRUE(ShownIn(form.MinimizeBitBtn));
  EXPECT_GT(form.sizeHint().height(), waitingHeight);
  EXPECT_EQ(form.NewLinksHeaderLabel->text(), "New links imported:");
  EXPECT_EQ(form.NewLinksLabel->text(), "0");
  EXPECT_EQ(form.ConnectionsLabel->text(), "no connections");
}

TEST_F(ImportLinksPageFormTest, StopDisablesTheConnectionSettingAndItself) {
  TImportLinksPageForm form(nullptr);
  form.URLEdit->setText("http://www.mysite.test/partners.htm");
  form.GetLinksBitBtn->click();
  // The same button reads "&Close" before the start. After the start a click on it requests the
  // stop and leaves the form's controls there to be examined.
  form.StopBitBtn->click();
  EXPECT_TRUE(form.IsStopped());
  EXPECT_FALSE(form.StopBitBtn->isEnabled());
  EXPECT_FALSE(form.ConnectionsComboBox->isEnabled());
  EXPECT_FALSE(form.MaxConnectionsLabel->isEnabled());
}

TEST_F(ImportLinksPageFormTest, TheSettersWriteCountsWithSeparatorsAndConnectionTexts) {
  TImportLinksPageForm form(nullptr);
  std::vector<status_window_checks::LabelCase> cases =
      status_window_checks::StatusAndConnectionCases(form);
  // Adds the three link counters to the cases shared with other status windows. The lambdas
  // capture the form by reference, so they must run while it exists. Thousands get a comma: 12345
  // shows as "12,345" and 1000 as "1,000", while 7 stays "7".
  cases.insert(
      cases.end(),
      {{"total", [&] { form.SetTotalLinks(12345); }, form.TotalLinksLabel, "12,345"},
       {"new", [&] { form.SetNewLinks(7); }, form.NewLinksLabel, "7"},
       {"examined", [&] { form.SetExaminedLinks(1000); }, form.EvaluatingLinksLabel, "1,000"}});
  status_window_checks::ExpectLabelsSetAndRepaintedOnlyOnAChange(cases);
}

}  // namespace
}  // namespace tuvaro::ui
