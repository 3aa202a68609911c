/*
 * Tests the check-links options dialog against a project held by the fixture. Setup copies the
 * project into the controls, the tests click or edit those controls, and OK writes them back
 * through the pointer that Setup received, while Cancel does not. Setup therefore has to run
 * before a button is clicked.
 */
#include "ui/dialogs/options/check_links_options_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <string>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

// A base class is constructed before the derived class's members, so the Qt application exists by
// the time form_ is built. Qt aborts when a widget is created without one.
struct CheckLinksOptionsFormTestApplication {
  CheckLinksOptionsFormTestApplication() { test_support::TestApplication(); }
};

class CheckLinksOptionsFormTest : public ::testing::Test,
                                  private CheckLinksOptionsFormTestApplication {
 protected:
  // These values reach the controls only when a test calls Setup, since form_ is already built
  // here. Fields not set, such as CheckMyLinksChangeStatusText, keep the project's defaults, which
  // the tests also check.
  CheckLinksOptionsFormTest() {
    project_.CheckMyLinksAddNotes = true;
    project_.CheckMyLinksAddNotesText = "my link broke";
    project_.CheckMyLinksClearBannerURL = true;
    project_.CheckPartnerLinksChangeStatus = false;
    project_.CheckPartnerLinksChangeStatusText = std::string(core::kStatusOther);
    project_.CheckPartnerLinksDeselectLinksBack = true;
  }

  core::TProject project_{"Widgets"};
  TCheckLinksOptionsForm form_{nullptr};
};

TEST_F(CheckLinksOptionsFormTest, SetupShowsTheSettingsOnTheFirstPage) {
  // Puts the second page in front, so the check below proves that Setup itself goes back to the
  // first.
  form_.PageControl1->setCurrentIndex(1);
  form_.Setup(&project_);
  EXPECT_EQ(form_.windowTitle(), "Check Links Options");
  EXPECT_EQ(form_.PageControl1->currentWidget(), form_.dxTabSheet2);
  EXPECT_EQ(form_.PageControl1->tabText(0), "Links on your link pages");
  EXPECT_EQ(form_.PageControl1->tabText(1), "Their links to your site");
  for (QComboBox* box : {form_.MyLinkChangeStatusComboBox, form_.TheirLinkChangeStatusComboBox}) {
    // Separator rows are real items with empty text and count among the 17. With the visible limit
    // also 17, the whole list opens without scrolling.
    ASSERT_EQ(box->count(), 17);
    EXPECT_EQ(box->itemText(1), "") << "the separator rows stay";
    EXPECT_EQ(box->maxVisibleItems(), 17);
  }
  EXPECT_TRUE(form_.MyLinkChangeStatusCheckBox->isChecked());
  EXPECT_EQ(form_.MyLinkChangeStatusComboBox->currentText(), "Web site is down");
  EXPECT_TRUE(form_.MyLinkAddNotesCheckBox->isChecked());
  EXPECT_EQ(form_.MyLinkAddNotesEdit->text(), "my link broke");
  EXPECT_FALSE(form_.MyLinkExcludeFromLinkPagesCheckBox->isChecked());
  EXPECT_TRUE(form_.MyLinkClearBannerURLCheckBox->isChecked());
  EXPECT_FALSE(form_.TheirLinkChangeStatusCheckBox->isChecked());
  EXPECT_EQ(form_.TheirLinkChangeStatusComboBox->currentText(), "Other (see Notes)");
  EXPECT_FALSE(form_.TheirLinkAddNotesCheckBox->isChecked());
  EXPECT_TRUE(form_.TheirLinkDeselectLinksBackCheckBox->isChecked());
  // Each box and edit is usable exactly while its check box is ticked.
  EXPECT_TRUE(form_.MyLinkChangeStatusComboBox->isEnabled());
  EXPECT_TRUE(form_.MyLinkAddNotesEdit->isEnabled());
  EXPECT_FALSE(form_.TheirLinkChangeStatusComboBox->isEnabled());
  EXPECT_FALSE(form_.TheirLinkAddNotesEdit->isEnabled());
  // The two check boxes start in opposite states, so one click on each covers both directions:
  // ticking enables the combo box, unticking disables the edit.
  form_.TheirLinkChangeStatusCheckBox->click();
  form_.MyLinkAddNotesCheckBox->click();
  EXPECT_TRUE(form_.TheirLinkChangeStatusComboBox->isEnabled());
  EXPECT_FALSE(form_.MyLinkAddNotesEdit->isEnabled());
}

TEST_F(CheckLinksOptionsFormTest, EmptyOrUnknownStatusTextsAreReplacedOnSetup) {
  // Setup itself replaces an empty text in the project, without waiting for OK, which is why the
  // new value outlives Cancel.
  project_.CheckMyLinksChangeStatusText.clear();
  project_.CheckPartnerLinksChangeStatusText.clear();
  form_.Setup(&project_);
  EXPECT_EQ(project_.CheckMyLinksChangeStatusText, "Web site is down");
  EXPECT_EQ(project_.CheckPartnerLinksChangeStatusText, "Web site is down");
  form_.CancelBitBtn->click();
  EXPECT_EQ(project_.CheckMyLinksChangeStatusText, "Web site is down") << "Cancel keeps it";

  // A text that is unknown but not empty is handled differently: the combo box falls back to
  // "Undecided", while Setup leaves the project's string alone.
  project_.CheckMyLinksChangeStatusText = "A status of an older version";
  form_.Setup(&project_);
  EXPECT_EQ(form_.MyLinkChangeStatusComboBox->currentText(), "Undecided");
  EXPECT_EQ(project_.CheckMyLinksChangeStatusText, "A status of an older version");
}

TEST_F(CheckLinksOptionsFormTest, OKWritesEveryControlCancelNone) {
  form_.Setup(&project_);
  form_.MyLinkChangeStatusComboBox->setCurrentText("Web site belongs to competitor");
  form_.MyLinkExcludeFromLinkPagesCheckBox->setChecked(true);
  form_.MyLinkClearBannerURLCheckBox->setChecked(false);
  form_.TheirLinkChangeStatusCheckBox->setChecked(true);
  form_.TheirLinkAddNotesCheckBox->setChecked(true);
  form_.TheirLinkAddNotesEdit->setText("ask again");
  form_.TheirLinkExcludeFromLinkPagesCheckBox->setChecked(true);
  // Cancel leaves the project untouched but does not reset the controls. The edits above survive
  // and are what the OK click below stores, with no second Setup.
  form_.CancelBitBtn->click();
  EXPECT_FALSE(project_.CheckMyLinksExcludeFromDirectory);
  EXPECT_TRUE(project_.CheckPartnerLinksAddNotesText.empty());

  form_.OKBitBtn->click();
  EXPECT_TRUE(project_.CheckMyLinksChangeStatus);
  EXPECT_EQ(project_.CheckMyLinksChangeStatusText, "Web site belongs to competitor");
  EXPECT_TRUE(project_.CheckMyLinksAddNotes);
  EXPECT_EQ(project_.CheckMyLinksAddNotesText, "my link broke");
  EXPECT_TRUE(project_.CheckMyLinksExcludeFromDirectory);
  EXPECT_FALSE(project_.CheckMyLinksClearBannerURL);
  EXPECT_TRUE(project_.CheckPartnerLinksChangeStatus);
  EXPECT_EQ(project_.CheckPartnerLinksChangeStatusText, "Other (see Notes)");
  EXPECT_TRUE(project_.CheckPartnerLinksAddNotes);
  EXPECT_EQ(project_.CheckPartnerLinksAddNotesText, "ask again");
  EXPECT_TRUE(project_.CheckPartnerLinksExcludeFromDirectory);
  EXPECT_TRUE(project_.CheckPartnerLinksDeselectLinksBack);
}

}  // namespace
}  // namespace tuvaro::ui
