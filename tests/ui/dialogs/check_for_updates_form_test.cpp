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
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

using tuvaro::testing::FakeAnswer;
using tuvaro::testing::FakeWeb;

constexpr const char* kUpdateFormScriptPath = "/updates/voroduzodadiv.txt";

std::string UpdateFormFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A data folder with default options and the update script served by a web of its own.
class CheckForUpdatesFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    platform::SetUserDataFolderOverride(folder_.Path());
    core::LoadOptionsFrom(folder_.File("Options.ini"), "TUVARO", {});
    core::UpdateScriptURL = web_->Url(kUpdateFormScriptPath);
  }
  void TearDown() override {
    delete form_;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core::UpdateScriptURL = std::string(core::kUpdateScriptURL);
    core::UpdateCertificateAuthorityFile.clear();
    platform::SetUserDataFolderOverride("");
  }

  void ServeScript(const std::string& script) {
    web_->SetRoute(FakeWeb::kDefaultSite, kUpdateFormScriptPath, FakeAnswer::Text(200, script));
  }
  // Opens the window and runs the check as the main window does.
  void RunCheck() {
    form_ = new TCheckForUpdatesForm(nullptr);
    form_->FilePause = 0;
    form_->show();
    form_->RunUpdateCheck();
  }
  QString Status() const { return form_->findChild<QLabel*>("StatusLabel")->text(); }
  QPushButton* Button(const char* name) const { return form_->findChild<QPushButton*>(name); }
  // The requests for other paths than the script's.
  std::vector<std::string> Downloads() {
    std::vector<std::string> paths;
    for (const auto& request : web_->Requests()) {
      if (request.path != kUpdateFormScriptPath) paths.push_back(request.path);
    }
    return paths;
  }
  std::string AppSection(const std::string& version) {
    return "* Application\nVersion: " + version + "\nLink: " + web_->Url("/new.htm") + "\n";
  }

  test_support::TemporaryFolder folder_;
  test_support::MessageBoxRecorder boxes_;
  std::unique_ptr<FakeWeb> web_ = std::make_unique<FakeWeb>();
  QPointer<TCheckForUpdatesForm> form_;
};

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

  Button("CancelCloseButton")->click();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form_.isNull());
  EXPECT_EQ(TCheckForUpdatesForm::Existing(), nullptr);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(CheckForUpdatesFormTest, OnlyOlderOrMissingFilesTheProgramMayUseAreDownloaded) {
  std::ofstream(folder_.File("Current.tuvaro")) << "current";
  std::ofstream(folder_.File("Sources.tuvaro")) << "old sources";
  web_->SetRoute(FakeWeb::kDefaultSite, "/Sources.tuvaro", FakeAnswer::Text(200, "new sources"));
  web_->SetRoute(FakeWeb::kDefaultSite, "/Missing.tuvaro", FakeAnswer::Text(200, "missing"));
  ServeScript(AppSection(core::GetAppVersion()) +
              "* Current.tuvaro\nVersion: 2001-01-02\nLink: " + web_->Url("/Current.tuvaro") +
              "\n* Future.tuvaro\nVersion: 2099-01-01\nRequiresAppVersion: 99.0\nLink: " +
              web_->Url("/Future.tuvaro") +
              "\n* Sources.tuvaro\nVersion: 2099-12-31\nLink: " + web_->Url("/Sources.tuvaro") +
              "\n* Missing.tuvaro\nVersion: not a date\nLink: " + web_->Url("/Missing.tuvaro") +
              "\n");
  RunCheck();
  EXPECT_EQ(Status(), "2 files have been updated.");
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/Sources.tuvaro", "/Missing.tuvaro"}));
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "new sources");
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.bak")), "old sources");
  EXPECT_EQ(UpdateFormFileText(folder_.File("Missing.tuvaro")), "missing");
  EXPECT_EQ(UpdateFormFileText(folder_.File("Current.tuvaro")), "current");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Future.tuvaro")));
  EXPECT_TRUE(form_->FilesUpdated());

  form_->close();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "There is no need to quit and restart the application. You can immediately take "
            "advantage of the update.");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Information);
}

TEST_F(CheckForUpdatesFormTest, ADamagedDownloadFailsTheInstallationAndKeepsTheOldFile) {
  std::ofstream(folder_.File("Sources.tuvaro")) << "old sources";
  FakeAnswer cut = FakeAnswer::Text(200, std::string(5000, 's'));
  cut.close = FakeAnswer::Close::kMidBody;
  web_->SetRoute(FakeWeb::kDefaultSite, "/Sources.tuvaro", cut);
  web_->SetRoute(FakeWeb::kDefaultSite, "/Other.tuvaro", FakeAnswer::Text(200, "other"));
  ServeScript(AppSection(core::GetAppVersion()) +
              "* Sources.tuvaro\nVersion: 2099-01-01\nLink: " + web_->Url("/Sources.tuvaro") +
              "\n* ../Outside.tuvaro\nVersion: 2099-01-01\nLink: " + web_->Url("/Other.tuvaro") +
              "\n* Other.tuvaro\nVersion: 2099-01-01\nLink: " + web_->Url("/Other.tuvaro") + "\n");
  RunCheck();
  EXPECT_EQ(Status(), "Installation failed. Click the button below.");
  EXPECT_TRUE(Button("GetUpdateButton")->isEnabled());
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "old sources");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Sources.bak")));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/../Outside.tuvaro"));
  // The files after the failures are still processed.
  EXPECT_EQ(UpdateFormFileText(folder_.File("Other.tuvaro")), "other");
  EXPECT_EQ(Downloads(), (std::vector<std::string>{"/Sources.tuvaro", "/Other.tuvaro"}));
}

TEST_F(CheckForUpdatesFormTest, ANewerProgramVersionOffersTheScriptsDownloadPage) {
  ServeScript(AppSection("999.0") + "Link: ignored\n");
  RunCheck();
  EXPECT_EQ(Status(), "A new application version is available. Click the button below.");
  EXPECT_TRUE(Button("GetUpdateButton")->isEnabled());
  EXPECT_EQ(form_->DownloadPageURL(), "ignored");
  EXPECT_EQ(form_->findChild<QProgressBar*>("ProgressBar1")->value(), 100);
}

TEST_F(CheckForUpdatesFormTest, AScriptValueBeforeAnyFileIsReportedAndIgnored) {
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

TEST_F(CheckForUpdatesFormTest, TheScriptIsReadOverHttpsLikeTheMakersAddress) {
  web_ = std::make_unique<FakeWeb>(testing::FakeWebOptions{.tls = true});
  core::UpdateScriptURL = web_->Url(kUpdateFormScriptPath, "https");
  core::UpdateCertificateAuthorityFile = web_->CaFile();
  web_->SetRoute(FakeWeb::kDefaultSite, "/Sources.tuvaro", FakeAnswer::Text(200, "secure"));
  ServeScript(AppSection(core::GetAppVersion()) + "* Sources.tuvaro\nVersion: 2099-01-01\nLink: " +
              web_->Url("/Sources.tuvaro", "https") + "\n");
  RunCheck();
  EXPECT_EQ(Status(), "One file has been updated.");
  EXPECT_EQ(UpdateFormFileText(folder_.File("Sources.tuvaro")), "secure");
}

TEST_F(CheckForUpdatesFormTest, TheWindowCannotBeClosedWhileTheCheckRuns) {
  form_ = new TCheckForUpdatesForm(nullptr);
  form_->show();
  // Escape and the close request of the window manager arrive while the script is on its way.
  FakeAnswer slow = FakeAnswer::Text(200, AppSection(core::GetAppVersion()));
  slow.delay = std::chrono::milliseconds(300);
  web_->SetRoute(FakeWeb::kDefaultSite, kUpdateFormScriptPath, slow);
  QTimer::singleShot(50, form_, [this] {
    form_->close();
    form_->reject();
  });
  form_->FilePause = 0;
  platform::InstallQtBlockingCalls();
  form_->RunUpdateCheck();
  platform::SetBlockingCallRunner({});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(form_.isNull());
  EXPECT_EQ(Status(), "You have the latest files.");
}

}  // namespace
}  // namespace tuvaro::ui
