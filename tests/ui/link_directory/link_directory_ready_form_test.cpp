/*
 * Drives the ready form of the link directory through its own widgets, found by object name, and
 * compares label texts, message boxes and the global program path. The form and
 * core::FTPApplicationLocation share one value: Setup puts the stored path in the edit field, and
 * typing there writes it back. The fixture therefore saves the global before each test and
 * restores it afterwards. Setup comes before the clicks. File choice is replaced through the
 * ChooseFile callback, while a real script is started to see what the start button launches.
 */
#include "ui/link_directory/link_directory_ready_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/qt/window_utilities.h"
#include "support/message_box_recorder.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

class LinkDirectoryReadyFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    // Runs after form_ is constructed but before a test calls Setup, so the value kept is the one
    // from before the test's own assignments.
    savedLocation_ = core::FTPApplicationLocation;
  }
  void TearDown() override { core::FTPApplicationLocation = savedLocation_; }

  QLineEdit* Edit() { return form_.findChild<QLineEdit*>("FTPApplicationLocationEdit"); }
  void ClickStart() { form_.findChild<QPushButton*>("StartFTPApplicationButton")->click(); }

  // An executable script that writes `marker` when started.
  std::string Program(const std::string& name, const std::string& marker) {
    // The marker path goes into the script between single quotes, so it may hold blanks but no
    // single quote.
    const std::string path = folder_.File(name);
    std::ofstream(path) << "#!/bin/sh\necho started > '" << marker << "'\n";
    // The temporary stream has closed the script by now; it needs the execute bit before it can be
    // started by path.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  // Waits, handling events, until the started program has written `marker`.
  static bool WaitForMarker(const std::string& marker) {
    // A steady clock keeps the limit independent of changes to the system time.
    const auto giveUp = std::chrono::steady_clock::now() + test_support::kPatience;
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < giveUp)
      core::ProcessMessagesAndSleep(25);
    return std::filesystem::exists(marker);
  }

  // The application exists before the window below is made.
  bool applicationReady_ = (test_support::TestApplication(), true);
  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  std::string savedLocation_;
  TLinkDirectoryReadyForm form_{nullptr};
};

TEST_F(LinkDirectoryReadyFormTest, ShowsTheIndexPageAndTheStoredProgram) {
  core::FTPApplicationLocation = Program("ftp", folder_.File("unused"));
  form_.Setup("/srv/links/links.htm");
  EXPECT_EQ(form_.findChild<QLabel*>("LocalDirectoryLocationLabel")->text(),
            "\"/srv/links/links.htm\"");
  EXPECT_EQ(Edit()->text().toStdString(), core::FTPApplicationLocation);

  // A path of over 400 characters must be shortened with "..." but keep its end, where the file
  // name and closing quote stand.
  const std::string longPath = "/srv/" + std::string(400, 'x') + "/links.htm";
  form_.Setup(longPath);
  const QString shown = form_.findChild<QLabel*>("LocalDirectoryLocationLabel")->text();
  EXPECT_TRUE(shown.contains("...")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("links.htm\""));
}

TEST_F(LinkDirectoryReadyFormTest, RemovedProgramIsReplacedAndTypedPathIsKept) {
  core::FTPApplicationLocation = folder_.File("removed-ftp");
  form_.Setup("/srv/links.htm");
  // The stored file was never created, so Setup has to fall back to whatever the search finds on
  // this machine.
  EXPECT_EQ(core::FTPApplicationLocation, core::FindFTPApplication());
  Edit()->setText("/opt/my ftp/bin/ftp");
  EXPECT_EQ(core::FTPApplicationLocation, "/opt/my ftp/bin/ftp");
}

TEST_F(LinkDirectoryReadyFormTest, StartingWithoutAProgramAsksForOne) {
  form_.Setup("/srv/links.htm");
  Edit()->setText("");
  std::optional<std::string> chosen = "/usr/bin/chosen-ftp";
  form_.ChooseFile = [&](const core::TOpenDialog&) { return chosen; };
  ClickStart();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "You must enter the location of the application with which you upload your web "
            "pages.");
  EXPECT_EQ(Edit()->text(), "/usr/bin/chosen-ftp");

  // The chosen path now fills the field but names no existing file, so the second click gives the
  // other message.
  ClickStart();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text,
            "Sorry, the FTP application could not be found. Please check the entered location.");
}

TEST_F(LinkDirectoryReadyFormTest, FilePickerStartsInTheProgramsFolder) {
  form_.Setup("/srv/links.htm");
  Edit()->setText("/opt/tools/ftp.bin");
  core::TOpenDialog seen;
  form_.ChooseFile = [&](const core::TOpenDialog& dialog) -> std::optional<std::string> {
    seen = dialog;
    return std::nullopt;
  };
  form_.findChild<QPushButton*>("SelectFTPApplicationButton")->click();
  // The folder keeps its closing slash, and a cancelled choice (nullopt) leaves the typed path
  // alone.
  EXPECT_EQ(seen.InitialDir, "/opt/tools/");
  EXPECT_EQ(Edit()->text(), "/opt/tools/ftp.bin");
}

// The path is one program, never a command line: a name with "; " runs nothing else.
TEST_F(LinkDirectoryReadyFormTest, ProgramIsStartedByItsPathAlone) {
  const std::string marker = folder_.File("started");
  // Through a shell, the name would also create this file in the working folder.
  const std::string injected = "link-directory-ready-injected";
  const std::string program = Program("my ftp; touch " + injected, marker);
  form_.Setup("/srv/links.htm");
  Edit()->setText(QString::fromStdString(program));
  ClickStart();
  // A shell would split the path at its blank and semicolon, so the marker would stay missing and
  // touch would run instead.
  EXPECT_TRUE(WaitForMarker(marker));
  EXPECT_FALSE(std::filesystem::exists(injected));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tuvaro::ui
