/*
 * Runs the update window against a fake web server and checks what it shows, which paths it asks
 * for and what it changes on disk. A test publishes an update script, starts the check, and then
 * reads the status label, the request log and the files in a temporary data folder. The script and
 * its downloads have to be published before the check starts, because the run is over when
 * RunCheck returns. The fixture points process-wide settings at its own server and folders and
 * puts them back afterwards. A closed window is deleted later, so tests deliver the deferred
 * deletes before they expect form_ to be null.
 */
#include "ui/dialogs/check_for_updates_form.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/update_check.h"
#include "core/project/version_utilities.h"
#include "platform/blocking_call.h"
#include "platform/qt/qt_blocking_call.h"
#include "platform/user_data_folder.h"
#include "support/fake_web.h"
#include "support/message_box_recorder.h"
#include "support/qt_application.h"
#include "support/recording_browser.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

using tuvaro::testing::FakeAnswer;
using tuvaro::testing::FakeWeb;

// SetUp writes this path into the options, ServeScript publishes under it and Downloads filters it
// out, so the three have to share the constant.
constexpr const char* kUpdateFormScriptPath = "/updates/voroduzodadiv.txt";

// Binary mode keeps line ends as written. A file that cannot be opened gives an empty string, so
// absence has to be tested with exists() instead.
std::string UpdateFormFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A data folder with default options, a folder of shipped files and the update script served
// over https by a web of its own on 127.0.0.1 (which also speaks plain http on the same port).
class CheckForUpdatesFormTest : public ::testing::Test {
 protected:
  // The application object comes first because Qt widgets cannot be created without one.
  void SetUp() override {
    test_support::TestApplication();
    platform::SetUserDataFolderOverride(folder_.Path());
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before LoadOptionsFrom reads it.
    std::ofstream(folder_.File("Options.ini"))
        << "[TUVARO]\r\nUpdateScriptURL=" << Https(kUpdateFormScriptPath) << "\r\n";
    core::LoadOptionsFrom(folder_.File("Options.ini"), "TUVARO", {});
    // The server's https certificate comes from the fake web, so the check has to be given that
    // web's own authority file.
    core::UpdateCertificateAuthorityFile = web_->CaFile();
    // An output stream does not create missing folders, so Help has to exist before the next line
    // writes into it.
    std::filesystem::create_directories(shipped_.Path() + "/Help");
    std::ofstream(shipped_.File("Help/index.htm")) << "shipped help";
  }
  // The window goes before the settings it ran with are put back. form_ is null when the window
  // has already deleted itself, and deleting null does nothing.
  void TearDown() override {
    delete form_;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // These values outlive the fixture, so without the reset a later test in the same process
    // would start with the address and authority file of a server that is gone.
    core::UpdateScriptURL = std::string(core::kUpdateScriptURL);
    core::UpdateCertificateAuthorityFile.clear();
    platform::SetUserDataFolderOverride("");
  }

  // Url without a scheme gives the plain http address of the same server, which tests use where
  // they need an address that is not https.
  std::string Https(const std::string& path) const { return web_->Url(path, "https"); }
  void Serve(const std::string& path, const FakeAnswer& answer) {
    web_->SetRoute(FakeWeb::kDefaultSite, path, answer);
  }
  // A file section dated far ahead, so the local copy is always older.
  static std::string FileSection(const std::string& fileName, const std::string& link) {
    // The line starting with an asterisk opens a section, and the lines below it belong to that
    // file until the next such line.
    return "* " + fileName + "\nVersion: 2099-01-01\nLink: " + link + "\n";
  }

  // Call this before RunCheck, which fetches the script while it runs.
  void ServeScript(const std::string& script) {
    web_->SetRoute(FakeWeb::kDefaultSite, kUpdateFormScriptPath, FakeAnswer::Text(200, script));
  }
  // Opens the window and runs the check as the main window does.
  void RunCheck() {
    // The window has no parent and form_ does not own it: it is freed by its own closing or by
    // TearDown.
    form_ = new TCheckForUpdatesForm(nullptr);
    form_->FilePause = 0;
    form_->ShippedFolder = shipped_.Path();
    form_->show();
    // Returns when the check has ended, which is why tests can read the status and the files
    // straight after RunCheck.
    form_->RunUpdateCheck();
  }
  // Looks the label up by object name on a live window. Once the deferred delete has run, form_ is
  // null and this must not be called.
  QString Status() const { return form_->findChild<QLabel*>("StatusLabel")->text(); }
  QPushButton* Button(const char* name) const { return form_->findChild<QPushButton*>(name); }
  // The requests for other paths than the script's.
  std::vector<std::string> Downloads() {
    // Keeps the order of arrival, so comparing the result checks both which files were asked for
    // and in what sequence.
    std::vector<std::string> paths;
    for (const auto& request : web_->Requests()) {
      if (request.path != kUpdateFormScriptPath) paths.push_back(request.path);
    }
    return paths;
  }
  // Ends with a line break so that more lines can be appended to the section. A second Link line
  // added this way replaces the first as the download page.
  std::string AppSection(const std::string& version) {
    return "* Application\nVersion: " + version + "\nLink: " + Https("/new.htm") + "\n";
  }

  test_support::TemporaryFolder folder_;
  test_support::TemporaryFolder shipped_;
  test_support::MessageBoxRecorder boxes_;
  // Held by pointer so that a test can take the server down in the middle by resetting it.
  std::unique_ptr<FakeWeb> web_ = std::make_unique<FakeWeb>(testing::FakeWebOptions{.tls = true});
  // Turns null by itself when the window is deleted, which lets tests observe that closing really
  // frees it.
  QPointer<TCheckForUpdatesForm> form_;
};

// An application version equal to the running one is not an update, and the script names no files,
// so the bar ends at 100 without a single download.
TEST_F(CheckForUpdatesFormTest, TheSameProgramVersionWithoutFilesHasTheLatestFiles) {
  ServeScript(AppSection(core::GetAppVersion()));
  RunCheck();
  EXPECT_EQ(Status(), "You have the latest files.");
  EXPECT_EQ(form_->findChild<QProgressBar*>("ProgressBar1")->value(), 100);
  EXPECT_FALSE(Button("GetUpdateButton")->isEnabled());
  EXPECT_TRUE(Button("CancelCloseButton")->isEnabled());
  EXPECT_EQ(Button("CancelCloseButton")->text(), "&Close");
  EXPECT_TRUE(Downloads().empty());
  EXPECT_EQ(TCheckForUpdatesForm::Existing(), form_);

  // No event loop runs here, so the deferred delete that closing posts has to be delivered by
  // hand.
  Button("CancelCloseButton")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form_.isNull());
  EXPECT_EQ(TCheckForUpdatesForm::Existing(), nullptr);
  // Closing stays silent because no file was updated; the next test shows the message that appears
  // otherwise.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CheckForUpdatesFormTest, OnlyOlderOrMissingFilesTheProgramMayUseAreDownloaded) {
  // Help/index.htm is a shipped file the user's folder has a newer copy of.
  std::filesystem::create_directories(folder_.Path() + "/Help");
  std::ofstream(folder_.File("Help/index.htm")) << "current";
  std::ofstream(folder_.File("Sources.tuvaro")) << "old sources";
  Serve("/Sources.tuvaro", FakeAnswer::Text(200, "new sources"));
  Serve("/SourcesCompetitors.tuvaro", FakeAnswer::Text(200, "missing"));
  // Four sections, two downloads. Help/index.htm is dated 2001, older than the copy just written;
  // Future.tuvaro requires version 99.0; Sources.tuvaro is dated after the local copy;
  // SourcesCompetitors.tuvaro has no readable date but is missing locally, so it is fetched
  // anyway.
  ServeScript(AppSection(core::GetAppVersion()) +
              "* Help/index.htm\nVersion: 2001-01-02\nLink: " + Https("/index.htm") +
              "\n* Future.tuvaro\nVersion: 2099-01-01\nRequiresAppVersion: 99.0\nLink: " +
              Https("/Future.tuvaro") +
              "\n* Sources.tuvaro\nVersion: 2099-12-31\nLink: " + Https("/Sources.tuvaro") +
              "\n* SourcesCompetitors.tuvaro\nVersion: not a date\nLink: " +
              Https("/SourcesCompetitors.tuvaro") + "\n");
  RunCheck();
  EXPECT_EQ(Status(), "2 files have been updated.");
  EXPECT_EQ(Downloads(),
            (std::vector<std::string>{"/Sources.tuvaro", "/SourcesCompetitors.tuvaro"}));
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "new sources");
  // The replaced file survives under the same name with the extension .bak.
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.bak")), "old sources");
  EXPECT_EQ(UpdateFormFileText(folder_.File("SourcesCompetitors.tuvaro")), "missing");
  EXPECT_EQ(UpdateFormFileText(folder_.File("Help/index.htm")), "current");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Future.tuvaro")));
  EXPECT_TRUE(form_->FilesUpdated());

  // The message about not having to restart comes on closing, not when the downloads finish.
  form_->close();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "There is no need to quit and restart the application. You can immediately take "
            "advantage of the update.");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Information);
}

TEST_F(CheckForUpdatesFormTest, ADamagedDownloadFailsTheInstallationAndKeepsTheOldFile) {
  std::ofstream(folder_.File("Sources.tuvaro")) << "old sources";
  // The answer announces 5000 bytes but the connection closes partway through the body, so the
  // client receives a truncated file.
  FakeAnswer cut = FakeAnswer::Text(200, std::string(5000, 's'));
  cut.close = FakeAnswer::Close::kMidBody;
  Serve("/Sources.tuvaro", cut);
  Serve("/index.htm", FakeAnswer::Text(200, "new help"));
  ServeScript(AppSection(core::GetAppVersion()) +
              FileSection("Sources.tuvaro", Https("/Sources.tuvaro")) +
              FileSection("Help/index.htm", Https("/index.htm")));
  RunCheck();
  EXPECT_EQ(Status(), "Installation failed. Click the button below.");
  EXPECT_TRUE(Button("GetUpdateButton")->isEnabled());
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "old sources");
  // A backup here would mean that the old file had been moved before the download was known to be
  // complete.
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Sources.bak")));
  // The files after the failure are still processed.
  EXPECT_EQ(UpdateFormFileText(folder_.File("Help/index.htm")), "new help");
  // One request per file: the broken download is not tried again.
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/Sources.tuvaro", "/index.htm"}));
}

// What a hostile or compromised update server tries: files outside the shipped data, plain
// http and redirects to it, a file:// download page, and more data than any update holds.
TEST_F(CheckForUpdatesFormTest, AHostileUpdateServerReplacesNothingButShippedDataFiles) {
  // Kept whole for comparison at the end, since the script also names Options.ini as a file to
  // replace.
  const std::string options = UpdateFormFileText(folder_.File("Options.ini"));
  std::filesystem::create_directories(folder_.Path() + "/Mail Templates");
  std::filesystem::create_directories(folder_.Path() + "/Link Directory Templates");
  const std::vector<std::string> userFiles = {"Profiles.txt",
                                              "ListGrid.ini",
                                              "DB-Alpha.DAT",
                                              "Mail Templates/Request.txt",
                                              "Link Directory Templates/Simple.htm",
                                              "Help/extra.htm"};
  for (const std::string& name : userFiles) {
    std::filesystem::create_directories(std::filesystem::path(folder_.File(name)).parent_path());
    std::ofstream(folder_.File(name)) << "mine";
  }
  std::ofstream(folder_.File("Sources.tuvaro")) << "old sources";
  Serve("/payload", FakeAnswer::Text(200, "payload"));
  // The first address is https but its target is plain http, so a check of the link alone would
  // not stop it.
  Serve("/to-http", FakeAnswer::Redirect(302, web_->Url("/payload")));
  // One byte over the limit, the smallest size that has to be refused.
  Serve("/huge", FakeAnswer{.fillerBytes = core::kMaxUpdateFileBytes + 1});
  std::string script = "* Application\nVersion: " + core::GetAppVersion() + "\nLink: file://" +
                       folder_.File("Options.ini") + "\n";
  for (const std::string& name : userFiles) script += FileSection(name, Https("/payload"));
  // Sources.tuvaro may be updated, so its three sections fail for other reasons: a plain http
  // link, a redirect to plain http and an oversized body.
  script += FileSection("Options.ini", Https("/payload")) +
            FileSection("Sources.tuvaro", web_->Url("/payload")) +
            FileSection("Sources.tuvaro", Https("/to-http")) +
            FileSection("Sources.tuvaro", Https("/huge"));
  ServeScript(script);
  RunCheck();
  EXPECT_EQ(Status(), "Installation failed. Click the button below.");
  for (const std::string& name : userFiles) {
    EXPECT_EQ(UpdateFormFileText(folder_.File(name)), "mine") << name;
  }
  EXPECT_EQ(UpdateFormFileText(folder_.File("Options.ini")), options);
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "old sources");
  EXPECT_FALSE(form_->FilesUpdated());
  // Only https requests went out, and nothing was fetched for a file that may not be replaced.
  std::vector<std::string> requests;
  for (const auto& request : web_->Requests()) {
    requests.push_back(std::string(request.tls ? "https " : "http ") + request.path);
  }
  // The payload path is missing from the list, which shows that the user files, the http link and
  // the redirect target were not requested. The other two were asked over https and failed
  // afterwards.
  EXPECT_EQ(requests, (std::vector<std::string>{"https " + std::string(kUpdateFormScriptPath),
                                                "https /to-http", "https /huge"}));

  // The script's file:// page is never opened: the button opens the maker's page.
  EXPECT_EQ(form_->DownloadPageURL(), "https://www.tuvaro.example/download.htm?tuvaro");
  test_support::RecordingBrowser browser;
  core::WebBrowserPath = browser.Path();
  Button("GetUpdateButton")->click();
  EXPECT_EQ(browser.Recorded(), "1\nhttps://www.tuvaro.example/download.htm?tuvaro\n");
}

TEST_F(CheckForUpdatesFormTest, AnUpdateAddressThatIsNotHttpsIsNeverAsked) {
  // Covers plain http, https that redirects to plain http, and a file address. A valid script is
  // served each time, so a refusal cannot come from its content.
  for (const std::string& address :
       {web_->Url(kUpdateFormScriptPath), Https("/to-http"), std::string("file:///etc/hostname")}) {
    ServeScript(AppSection(core::GetAppVersion()));
    Serve("/to-http", FakeAnswer::Redirect(302, web_->Url(kUpdateFormScriptPath)));
    core::UpdateScriptURL = address;
    // Leaves just this round's requests for the check at the end of the loop.
    web_->ClearRequests();
    RunCheck();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_.isNull()) << address;
    // The boxes pile up over the rounds, so the last one belongs to the current address.
    ASSERT_FALSE(boxes_.Boxes().empty());
    EXPECT_EQ(boxes_.Boxes().back().text.substr(0, 25), "Sorry, an error occurred.") << address;
    // An address refused outright leaves no requests, and the loop then has nothing to check. The
    // redirect case may show its https request but no plain one.
    for (const auto& request : web_->Requests()) EXPECT_TRUE(request.tls) << address;
  }
}

TEST_F(CheckForUpdatesFormTest, ANewerProgramVersionOffersTheScriptsDownloadPage) {
  // AppSection already holds a Link line; the one appended here comes later and is the page the
  // window offers.
  ServeScript(AppSection("999.0") + "Link: https://www.tuvaro.example/new-version.htm\n");
  RunCheck();
  EXPECT_EQ(Status(), "A new application version is available. Click the button below.");
  EXPECT_TRUE(Button("GetUpdateButton")->isEnabled());
  EXPECT_EQ(form_->DownloadPageURL(), "https://www.tuvaro.example/new-version.htm");
  EXPECT_EQ(form_->findChild<QProgressBar*>("ProgressBar1")->value(), 100);
}

TEST_F(CheckForUpdatesFormTest, AScriptValueBeforeAnyFileIsReportedAndIgnored) {
  // The Link line stands before the first asterisk line, so it has no file to belong to. The user
  // is told once, and the rest of the script is still processed.
  ServeScript("Link: " + web_->Url("/x") + "\n" + AppSection(core::GetAppVersion()));
  RunCheck();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "Error in the update script! \"Link:\" found without corresponding file!");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_EQ(Status(), "You have the latest files.");
  EXPECT_TRUE(Downloads().empty());
}

TEST_F(CheckForUpdatesFormTest, NoScriptTellsTheUserAndClosesTheWindow) {
  const std::string sorry =
      "Sorry, an error occurred.\r\n\r\nPlease try again later, or go to "
      "https://www.tuvaro.example to look for updates.";
  // An empty script with a success status counts as no script and gives the same message as an
  // unreachable server.
  web_->SetRoute(FakeWeb::kDefaultSite, kUpdateFormScriptPath, FakeAnswer::Text(200, ""));
  RunCheck();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form_.isNull());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, sorry);

  // Unreachable: the server is gone.
  web_.reset();
  RunCheck();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form_.isNull());
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[1].text, sorry);
  EXPECT_EQ(boxes_.Boxes()[1].icon, platform::MessageBoxIcon::Information);
}

TEST_F(CheckForUpdatesFormTest, ClosingTheWindowWhileTheCheckRunsEndsTheCheck) {
  // The server holds the script back far longer than any close takes; every way of closing
  // ends the check at once, with its transfer, and frees the window.
  FakeAnswer held = FakeAnswer::Text(200, AppSection(core::GetAppVersion()));
  // The close comes after 100 ms, so it falls well inside these 5000 ms while the script is still
  // awaited.
  held.delay = std::chrono::milliseconds(5000);
  Serve(kUpdateFormScriptPath, held);
  // Lets Qt events run while the check waits for the network. Without it the timer below could not
  // fire before the transfer ended.
  platform::InstallQtBlockingCalls();
  const struct {
    const char* how;
    std::function<void(TCheckForUpdatesForm*)> close;
  } cases[] = {
      {"Cancel",
       [](TCheckForUpdatesForm* form) {
         form->findChild<QPushButton*>("CancelCloseButton")->click();
       }},
      {"Escape", [](TCheckForUpdatesForm* form) { form->reject(); }},
      {"window manager", [](TCheckForUpdatesForm* form) { form->close(); }},
  };
  for (const auto& c : cases) {
    form_ = new TCheckForUpdatesForm(nullptr);
    form_->FilePause = 0;
    form_->show();
    bool enabledWhileRunning = false;
    // The lambda refers to locals of this loop pass, which stay alive because RunUpdateCheck
    // returns only after the close. With form_ as context, the timer is dropped if the window dies
    // first.
    QTimer::singleShot(100, form_, [this, &c, &enabledWhileRunning] {
      enabledWhileRunning = Button("CancelCloseButton")->isEnabled();
      c.close(form_);
    });
    form_->RunUpdateCheck();
    // Also proves that the timer fired during the run, since the flag starts as false.
    EXPECT_TRUE(enabledWhileRunning) << c.how;
    // Reading the label works because the closed window still exists until the deferred delete
    // below is delivered.
    EXPECT_NE(Status(), "You have the latest files.") << c.how;
    EXPECT_FALSE(form_->isVisible()) << c.how;
    EXPECT_EQ(TCheckForUpdatesForm::Existing(), nullptr) << c.how;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form_.isNull()) << c.how;
  }
  // The runner is process-wide, so it is removed again for the tests that follow.
  platform::SetBlockingCallRunner({});
  EXPECT_TRUE(boxes_.Boxes().empty()) << "a closed check says nothing";
}

}  // namespace
}  // namespace tuvaro::ui
