// The options window as the main window opens it: from the Edit menu and the Settings page, with
// the options file written afterwards.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "core/options/options.h"
#include "ui/dialogs/options/options_form.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

// Both tests give the options window the same input and differ in the button that closes it and
// the command that opens it.
class MainFormOptionsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"Alpha"});
  }

  // Answers the options window: picks the colour `colourName`, types a proxy password and
  // presses the button `buttonName`.
  static void AnswerOptions(const char* colourName, const char* buttonName) {
    // Has to be registered before the command that opens the window, since the modal window holds
    // that command until it is closed.
    AnswerModal<TOptionsForm>([colourName, buttonName](TOptionsForm* options) {
      EXPECT_EQ(options->focusWidget(), options->findChild<QCheckBox*>("CheckEmailCheckBox"));
      options->findChild<QComboBox*>("ColumnColorComboBox")->setCurrentText(colourName);
      options->findChild<QLineEdit*>("ProxyPasswordEdit")->setText("pass;word");
      options->findChild<QPushButton*>(buttonName)->click();
    });
  }
};

TEST_F(MainFormOptionsTest, OKAppliesTheColourAndWritesAPrivateOptionsFile) {
  ASSERT_TRUE(Start());
  // Read after the start, which loads the options, so that a later difference comes from the
  // dialog alone.
  const core::TColor lightBefore = core::GridColumnColorLight;
  AnswerOptions("Gray", "OKButton");
  Find<QAction>("MenuEditOptions")->trigger();
  // 12632256 is 192 * 65536 + 192 * 256 + 192, the grey with 192 in each colour channel.
  EXPECT_EQ(core::GridColumnColor, 12632256);
  EXPECT_NE(core::GridColumnColorLight, lightBefore);
  EXPECT_EQ(core::ProxyPassword, "pass;word");
  const std::string options = ReadMainFormTestFile(DataFile("Options.ini"));
  EXPECT_NE(options.find("GridColumnColor=12632256"), std::string::npos);
  // The password is held in memory as typed, but must not appear in the file as plain text.
  EXPECT_EQ(options.find("pass;word"), std::string::npos);
  // Masks out the owner's bits: whatever the owner may do, group and others must have no
  // permission left.
  const auto mode = std::filesystem::status(DataFile("Options.ini")).permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST_F(MainFormOptionsTest, CancelFromTheSettingsPageChangesNothingButStillWritesTheFile) {
  ASSERT_TRUE(Start());
  const core::TColor colour = core::GridColumnColor;
  AnswerOptions("Gold", "CancelButton");
  Find<QPushButton>("SetGeneralOptionsButton")->click();
  // The dialog had picked Gold and typed a password before Cancel, so both checks show that the
  // input was dropped.
  EXPECT_EQ(core::GridColumnColor, colour);
  EXPECT_EQ(core::ProxyPassword, "");
  EXPECT_TRUE(std::filesystem::exists(DataFile("Options.ini")));
}

}  // namespace
}  // namespace tuvaro::ui
