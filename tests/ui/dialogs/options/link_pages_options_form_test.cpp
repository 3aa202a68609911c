/*
 * Tests the link pages options dialog through its child widgets, found by object name. A test sets
 * project fields, loads them with Setup, then edits or clicks and checks the project or the
 * widgets. OK stores what the controls show, even a placeholder, and Cancel stores nothing. The
 * folder chooser is replaced by a lambda where it is needed.
 */
#include "ui/dialogs/options/link_pages_options_form.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <string>

#include "core/project/project.h"
#include "support/qt_application.h"

namespace tuvaro::ui {
namespace {

class LinkPagesOptionsFormTest : public ::testing::Test {
 protected:
  void SetUp() override { test_support::TestApplication(); }

  // Both the object name and the widget class must match. ASSERT_NE cannot be used in a function
  // that returns a value, so a miss is recorded as a failure under the name that was looked up.
  template <class T>
  T* Control(const char* name) {
    auto* control = form_.findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }

  // The application exists before the window below is made.
  bool applicationReady_ = (test_support::TestApplication(), true);
  core::TProject project_{"Options Test"};
  // Members are initialized in declaration order and before SetUp runs, so this has to stay below
  // applicationReady_; the call in SetUp alone would come too late for a widget.
  TLinkPagesOptionsForm form_{nullptr};
};

TEST_F(LinkPagesOptionsFormTest, OKStoresTheSettingsAsShown) {
  project_.LDSortText = "Sort by link URL";
  project_.LDSaveDirectory = "/srv/links";
  project_.LDAffiliateURL = "http://www.tuvaro.example/?a=1";
  project_.LDLinkBackImageURL = "http://me.test/b.gif";
  project_.LDListWebSitesThatLinkBackFirst = false;
  project_.LDDisplayLinkDirectory = true;
  form_.Setup(&project_, "");
  EXPECT_EQ(Control<QComboBox>("SortLinksComboBox")->count(), 5);
  EXPECT_EQ(Control<QComboBox>("SortLinksComboBox")->currentText(), "Sort by link URL");
  EXPECT_EQ(Control<QLineEdit>("SaveToEdit")->text(), "/srv/links");
  EXPECT_FALSE(Control<QCheckBox>("ListWebSitesThatLinksBackFirstCheckBox")->isChecked());
  EXPECT_TRUE(Control<QCheckBox>("DisplayLinkPagesCheckBox")->isChecked());

  Control<QComboBox>("SortLinksComboBox")->setCurrentIndex(4);
  Control<QLineEdit>("AffiliateLinkEdit")->setText("anything, unchecked");
  Control<QLineEdit>("PictureURLEdit")->setText("");
  Control<QCheckBox>("ListWebSitesThatLinksBackFirstCheckBox")->setChecked(true);
  Control<QPushButton>("OKBitBtn")->click();
  EXPECT_EQ(form_.result(), QDialog::Accepted);
  EXPECT_EQ(project_.LDSortText, "Sort by relevance, then link URL, then link title");
  EXPECT_EQ(project_.LDAffiliateURL, "anything, unchecked");
  EXPECT_EQ(project_.LDLinkBackImageURL, "");
  EXPECT_TRUE(project_.LDListWebSitesThatLinkBackFirst);
  EXPECT_EQ(project_.LDSaveDirectory, "/srv/links");
}

TEST_F(LinkPagesOptionsFormTest, PlaceholderAndUnknownSortTextAreStoredAsShown) {
  // No entry matches this text, so the combo box has index -1 and an empty current text, and OK
  // stores that empty text over it. The placeholder shown for an empty folder is likewise stored
  // literally.
  project_.LDSortText = "Sort by colour";
  form_.Setup(&project_, "");
  EXPECT_EQ(Control<QComboBox>("SortLinksComboBox")->currentIndex(), -1);
  EXPECT_EQ(Control<QLineEdit>("SaveToEdit")->text(), "<no save directory specified>");
  Control<QPushButton>("OKBitBtn")->click();
  EXPECT_EQ(project_.LDSortText, "");
  EXPECT_EQ(project_.LDSaveDirectory, "<no save directory specified>");

  // The default sort text of a new project is the first entry, and a repeated Setup replaces the
  // missing selection left from before.
  core::TProject fresh("Fresh");
  form_.Setup(&fresh, "");
  EXPECT_EQ(Control<QComboBox>("SortLinksComboBox")->currentIndex(), 0);
}

TEST_F(LinkPagesOptionsFormTest, CancelStoresNothing) {
  form_.Setup(&project_, "");
  Control<QLineEdit>("SaveToEdit")->setText("/elsewhere");
  Control<QPushButton>("CancelBitBtn")->click();
  EXPECT_EQ(form_.result(), QDialog::Rejected);
  EXPECT_EQ(project_.LDSaveDirectory, "");
}

TEST_F(LinkPagesOptionsFormTest, PictureTestButtonNeedsAValidAddress) {
  form_.Setup(&project_, "");
  auto* button = Control<QPushButton>("PictureURLButton");
  EXPECT_FALSE(button->isEnabled());  // a new project's "http://www."
  const std::pair<const char*, bool> cases[] = {
      {"http://pictures.test/back.gif", true}, {"", false}, {"x", false}, {"www.a.bc", true}};
  for (const auto& [url, enabled] : cases) {
    // setText emits textChanged but not textEdited, so the button must also follow changes made by
    // code. The last case shows that an address without a scheme passes and that the button
    // recovers after being disabled.
    Control<QLineEdit>("PictureURLEdit")->setText(url);
    EXPECT_EQ(button->isEnabled(), enabled) << url;
  }
}

TEST_F(LinkPagesOptionsFormTest, FolderPickerStartsAtTheEditAndKeepsItOnCancel) {
  project_.LDSaveDirectory = "/start/here";
  form_.Setup(&project_, "");
  std::string startedAt;
  std::optional<std::string> answer;
  // The lambda captures by reference, so assigning answer later changes what the next click
  // receives: nullopt stands for a cancelled chooser, an empty string for an answer without a
  // folder.
  form_.ChooseFolder = [&](const std::string& start) {
    startedAt = start;
    return answer;
  };
  auto* edit = Control<QLineEdit>("SaveToEdit");
  Control<QPushButton>("SelectSaveLocationButton")->click();
  EXPECT_EQ(startedAt, "/start/here");
  EXPECT_EQ(edit->text(), "/start/here");
  answer = "/chosen";
  Control<QPushButton>("SelectSaveLocationButton")->click();
  EXPECT_EQ(edit->text(), "/chosen");
  answer = "";
  Control<QPushButton>("SelectSaveLocationButton")->click();
  EXPECT_EQ(edit->text(), "<no save directory specified>");
  // With nothing stored the chooser starts at home, never in a folder named by the placeholder.
  answer = std::nullopt;
  for (const QString& shown : {QString("<no save directory specified>"), QString("  ")}) {
    edit->setText(shown);
    Control<QPushButton>("SelectSaveLocationButton")->click();
    EXPECT_EQ(startedAt, QDir::homePath().toStdString()) << shown.toStdString();
    EXPECT_EQ(edit->text(), shown);
  }
}

TEST_F(LinkPagesOptionsFormTest, NamedControlGetsTheFocus) {
  form_.Setup(&project_, "SaveToEdit");
  // focusWidget() reports the child that last had setFocus called on it, even while the window is
  // hidden, so the dialog need not be shown.
  ASSERT_NE(form_.focusWidget(), nullptr);
  EXPECT_EQ(form_.focusWidget()->objectName(), "SaveToEdit");
  // A second form is used so that the focus given to SaveToEdit above cannot influence the check
  // of an unknown name.
  TLinkPagesOptionsForm other(nullptr);
  other.Setup(&project_, "NoSuchControl");
  EXPECT_TRUE(other.focusWidget() == nullptr ||
              other.focusWidget()->objectName() != "NoSuchControl");
}

}  // namespace
}  // namespace tuvaro::ui
