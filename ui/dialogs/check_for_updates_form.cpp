#include "ui/dialogs/check_for_updates_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/update_check.h"
#include "core/project/version_utilities.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "core/search/update_file_content.h"
#include "core/text/text_utilities.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/progress/status_window.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kGettingInformation = "Getting update information...";
constexpr std::string_view kInformationReceived = "Update information received.";
constexpr std::string_view kNeedsNewerVersion = "%0 needs a newer application version.";
constexpr std::string_view kLatestVersionOf = "You have the latest version of \"%0\"...";
constexpr std::string_view kDownloading = "Downloading new version of \"%0\"...";
constexpr std::string_view kNewApplicationVersion =
    "A new application version is available. Click the button below.";
constexpr std::string_view kInstallationFailed = "Installation failed. Click the button below.";
// One line per file that was not installed, below kInstallationFailed.
constexpr std::string_view kFileNotInstalled = "The file \"%0\" was not installed: %1";
constexpr std::string_view kLatestFiles = "You have the latest files.";
constexpr std::string_view kOneFileUpdated = "One file has been updated.";
constexpr std::string_view kFilesUpdated = "%0 files have been updated.";
constexpr std::string_view kNoRestartNeeded =
    "There is no need to quit and restart the application. You can immediately take advantage "
    "of the update.";
constexpr std::string_view kDownloadPagePathAndQuery = "/download.htm?tuvaro";

const QColor kSuccessColor(0, 153, 0);

// The one window that exists.
QPointer<TCheckForUpdatesForm>& TheForm() {
  static QPointer<TCheckForUpdatesForm> form;
  return form;
}

std::string WithFileName(std::string_view text, const std::string& fileName) {
  return core::ReplaceText(text, "%0", fileName, false);
}

std::string JoinedLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string joined;
  for (const std::string& line : lines) joined = core::JoinWithSeparator(joined, separator, line);
  return joined;
}

// The message when no update script arrived; it names what went wrong, so the user can tell a
// missing connection from a server that refused or sent what no script may be.
std::string NoScriptMessage(std::string failure) {
  while (failure.ends_with('.')) failure.pop_back();
  return "Sorry, an error occurred.\r\nThe update information could not be fetched: " + failure +
         ".\r\n\r\nPlease try again later, or go to " + std::string(core::kMakerSiteURL) +
         " to look for updates.";
}

}  // namespace

TCheckForUpdatesForm::TCheckForUpdatesForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint),
      ShippedFolder(core::ShippedDataFolder()),
      downloadPageURL_(std::string(core::kMakerSiteURL) + std::string(kDownloadPagePathAndQuery)) {
  setObjectName("CheckForUpdatesForm");
  setWindowTitle("Check online for latest version");
  TheForm() = this;
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setMinimumWidth(360);
  // The files an installation failed on, with the reason, follow the final status.
  StatusLabel->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  GetUpdateButton = new QPushButton("&Get Update", this);
  GetUpdateButton->setObjectName("GetUpdateButton");
  GetUpdateButton->setEnabled(false);
  CancelCloseButton = new QPushButton("&Cancel", this);
  CancelCloseButton->setObjectName("CancelCloseButton");
  CancelCloseButton->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StatusLabel);
  layout->addWidget(ProgressBar1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(GetUpdateButton);
  buttons->addWidget(CancelCloseButton);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  connect(GetUpdateButton, &QPushButton::clicked, this, [this] { GetUpdateButtonClick(); });
  connect(CancelCloseButton, &QPushButton::clicked, this, [this] { CancelCloseButtonClick(); });
  PlaceOnFirstShow(this, owner);
  AddToWindowsMenu(this);
}

TCheckForUpdatesForm::~TCheckForUpdatesForm() = default;

TCheckForUpdatesForm* TCheckForUpdatesForm::Existing() { return TheForm(); }

void TCheckForUpdatesForm::SetStatus(std::string_view text, int position) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
  if (ProgressBar1->value() == position) return;
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TCheckForUpdatesForm::SetStatusColor(const QColor& colour) {
  QPalette palette = StatusLabel->palette();
  palette.setColor(QPalette::WindowText, colour);
  StatusLabel->setPalette(palette);
  StatusLabel->repaint();
}

void TCheckForUpdatesForm::RunUpdateCheck() {
  QPointer<TCheckForUpdatesForm> alive(this);
  running_ = true;
  cancelled_ = false;
  filesUpdated_ = false;
  downloader_ =
      std::make_unique<core::TUpdateDownloader>(ShippedFolder, core::UpdateFileContentFault);
  CancelCloseButton->setEnabled(true);
  SetStatus(kGettingInformation, 5);
  const auto [text, failure] = downloader_->FetchScript(core::UpdateScriptURL);
  if (alive.isNull()) return;
  if (cancelled_) return EndCancelledCheck();
  if (text.empty()) {
    core::ShowMessageBox(this, NoScriptMessage(failure), 'i');
    running_ = false;
    downloader_.reset();
    close();
    return;
  }
  SetStatus(kInformationReceived, 10);
  const core::TUpdateScript script = core::ParseUpdateScript(text);
  // One message, however often the script repeats a faulty line.
  if (!script.Errors.empty()) core::ShowMessageBox(this, JoinedLines(script.Errors, "\r\n"), '!');
  // The button opens the page in the browser: a script's page that is not https (a file://
  // address, say) is never opened; the maker's page stands instead.
  if (core::IsHttpsURL(script.DownloadPageURL)) downloadPageURL_ = script.DownloadPageURL;
  const std::string programVersion = core::NormalizedVersion(core::GetAppVersion());
  const int step = script.Files.empty() ? 90 : 90 / static_cast<int>(script.Files.size());
  std::vector<std::string> failures;
  int updatedCount = 0;
  for (const core::TUpdateFile& file : script.Files) {
    if (const std::string failure = UpdateFile(file, programVersion, step, updatedCount);
        !failure.empty()) {
      failures.push_back(
          core::ReplaceText(WithFileName(kFileNotInstalled, file.FileName), "%1", failure, false));
    }
    if (alive.isNull()) return;
    if (cancelled_) return EndCancelledCheck();
    SetStatusColor(palette().color(QPalette::WindowText));
    core::ProcessMessagesAndSleep(FilePause);
    if (alive.isNull()) return;
    if (cancelled_) return EndCancelledCheck();
  }
  downloader_.reset();
  running_ = false;
  ShowResult(core::NormalizedVersion(script.ProgramVersion), programVersion, failures,
             updatedCount);
}

void TCheckForUpdatesForm::EndCancelledCheck() {
  running_ = false;
  downloader_.reset();
  FormClose();
}

std::string TCheckForUpdatesForm::UpdateFile(const core::TUpdateFile& file,
                                             const std::string& programVersion, int step,
                                             int& updatedCount) {
  const int next = ProgressBar1->value() + step;
  const std::string& fileName = file.FileName;
  if (file.RequiredVersion > programVersion) {
    SetStatus(WithFileName(kNeedsNewerVersion, fileName), next);
    return {};
  }
  // A file name that would leave the program folder is never written (DownloadUpdateFile
  // refuses it), so only a safe name can stand for a local copy.
  if (core::IsSafeUpdateFileName(fileName) &&
      core::GetFileDateTime(core::GetAppFolder() + fileName) > core::UpdateDateOf(file.Date)) {
    SetStatus(WithFileName(kLatestVersionOf, fileName), next);
    return {};
  }
  SetStatusColor(Qt::red);
  SetStatus(WithFileName(kDownloading, fileName), next);
  std::string failure = downloader_->DownloadFile(file.Link, fileName);
  if (!failure.empty()) return failure;
  ++updatedCount;
  filesUpdated_ = true;
  return {};
}

void TCheckForUpdatesForm::ShowResult(const std::string& scriptVersion,
                                      const std::string& programVersion,
                                      const std::vector<std::string>& failures, int updatedCount) {
  SetStatusColor(kSuccessColor);
  const bool newProgram = core::StrToNumber(scriptVersion) > core::StrToNumber(programVersion);
  if (newProgram || !failures.empty()) {
    SetStatusColor(Qt::red);
    SetStatus(newProgram ? std::string(kNewApplicationVersion)
                         : std::string(kInstallationFailed) + "\n" + JoinedLines(failures, "\n"),
              100);
    GetUpdateButton->setEnabled(true);
  } else if (updatedCount == 0) {
    SetStatus(kLatestFiles, 100);
  } else if (updatedCount == 1) {
    SetStatus(kOneFileUpdated, 100);
  } else {
    SetStatus(core::ReplaceText(kFilesUpdated, "%0", std::to_string(updatedCount), false), 100);
  }
  CancelCloseButton->setText("&Close");
  CancelCloseButton->setEnabled(true);
  (GetUpdateButton->isEnabled() ? GetUpdateButton : CancelCloseButton)->setFocus();
}

void TCheckForUpdatesForm::GetUpdateButtonClick() {
  core::OpenWebAddress(downloadPageURL_, core::WebBrowserPath);
}

void TCheckForUpdatesForm::CancelCloseButtonClick() { close(); }

// Escape: the window closes like any other way.
void TCheckForUpdatesForm::reject() { close(); }

void TCheckForUpdatesForm::closeEvent(QCloseEvent* event) {
  event->accept();
  if (!running_) return FormClose();
  // The window goes at once; the check stops at its next step (the running transfer is aborted)
  // and then frees the window.
  cancelled_ = true;
  downloader_->Abort();
}

void TCheckForUpdatesForm::FormClose() {
  if (closed_) return;
  closed_ = true;
  RemoveFromWindowsMenu(this);
  TheForm() = nullptr;
  if (filesUpdated_) core::ShowMessageBox(this, kNoRestartNeeded, 'i');
  deleteLater();
}

}  // namespace tuvaro::ui
