#include "ui/dialogs/check_for_updates_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>
#include <utility>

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
// One line per file that was not installed, in NotInstalledList.
constexpr std::string_view kFileNotInstalled = "The file \"%0\" was not installed: %1";
constexpr std::string_view kLatestFiles = "You have the latest files.";
constexpr std::string_view kOneFileUpdated = "One file has been updated.";
constexpr std::string_view kFilesUpdated = "%0 files have been updated.";
constexpr std::string_view kNoRestartNeeded =
    "There is no need to quit and restart the application. You can immediately take advantage "
    "of the update.";
constexpr std::string_view kDownloadPagePathAndQuery = "/download.htm?tuvaro";

const QColor kSuccessColor(0, 153, 0);
// The bar's share of getting the script; the files share the rest, entry by entry.
constexpr int kScriptReceivedPosition = 10;
constexpr int kNotInstalledListHeight = 160;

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
  NotInstalledList = new QPlainTextEdit(this);
  NotInstalledList->setObjectName("NotInstalledList");
  NotInstalledList->setReadOnly(true);
  NotInstalledList->setLineWrapMode(QPlainTextEdit::NoWrap);
  NotInstalledList->setFixedHeight(kNotInstalledListHeight);
  NotInstalledList->hide();
  GetUpdateButton = new QPushButton("&Get Update", this);
  GetUpdateButton->setObjectName("GetUpdateButton");
  GetUpdateButton->setEnabled(false);
  CancelCloseButton = new QPushButton("&Cancel", this);
  CancelCloseButton->setObjectName("CancelCloseButton");
  CancelCloseButton->setEnabled(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(StatusLabel);
  layout->addWidget(NotInstalledList);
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
  if (text.empty()) return EndWithoutScript(NoScriptMessage(failure));
  const core::TUpdateScript script = core::ParseUpdateScript(text);
  // A whole answer without a version or a file section is no update script: the error page of a
  // proxy or a captive portal must not read as "You have the latest files.".
  if (script.ProgramVersion.empty() && script.Files.empty() && script.Errors.empty()) {
    return EndWithoutScript(
        core::ReplaceText(core::kNoUpdateInformationMessage, "%0", core::kMakerSiteURL, false));
  }
  SetStatus(kInformationReceived, kScriptReceivedPosition);
  // One message, however often the script repeats a faulty line.
  if (!script.Errors.empty()) core::ShowMessageBox(this, JoinedLines(script.Errors, "\r\n"), '!');
  // The button opens the page in the browser: a script's page that is not https (a file://
  // address, say) is never opened; the maker's page stands instead.
  if (core::IsHttpsURL(script.DownloadPageURL)) downloadPageURL_ = script.DownloadPageURL;
  const std::string programVersion = core::NormalizedVersion(core::GetAppVersion());
  const std::size_t fileCount = script.Files.size();
  std::vector<std::string> failures;
  int updatedCount = 0;
  for (std::size_t index = 0; index < fileCount; ++index) {
    const core::TUpdateFile& file = script.Files[index];
    // The bar moves with the entries, however many there are.
    const int position =
        kScriptReceivedPosition +
        static_cast<int>((100 - kScriptReceivedPosition) * (index + 1) / fileCount);
    const TFileOutcome outcome = UpdateFile(file, programVersion, position, updatedCount);
    if (!outcome.Failure.empty()) {
      failures.push_back(core::ReplaceText(WithFileName(kFileNotInstalled, file.FileName), "%1",
                                           outcome.Failure, false));
    }
    if (alive.isNull()) return;
    if (cancelled_) return EndCancelledCheck();
    if (outcome.Refused) continue;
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

void TCheckForUpdatesForm::EndWithoutScript(const std::string& message) {
  core::ShowMessageBox(this, message, 'i');
  running_ = false;
  downloader_.reset();
  close();
}

void TCheckForUpdatesForm::EndCancelledCheck() {
  running_ = false;
  downloader_.reset();
  FormClose();
}

TCheckForUpdatesForm::TFileOutcome TCheckForUpdatesForm::UpdateFile(
    const core::TUpdateFile& file, const std::string& programVersion, int position,
    int& updatedCount) {
  const std::string& fileName = file.FileName;
  if (file.RequiredVersion > programVersion) {
    SetStatus(WithFileName(kNeedsNewerVersion, fileName), position);
    return {};
  }
  // A file name that would leave the program folder is never written (DownloadUpdateFile
  // refuses it), so only a safe name can stand for a local copy.
  if (core::IsSafeUpdateFileName(fileName) &&
      core::GetFileDateTime(core::GetAppFolder() + fileName) > core::UpdateDateOf(file.Date)) {
    SetStatus(WithFileName(kLatestVersionOf, fileName), position);
    return {};
  }
  if (std::optional<std::string> refusal = downloader_->Refusal(file.Link, fileName)) {
    // Nothing to read and nothing fetched: the bar moves on without a pause.
    ProgressBar1->setValue(position);
    return {.Failure = std::move(*refusal), .Refused = true};
  }
  SetStatusColor(Qt::red);
  SetStatus(WithFileName(kDownloading, fileName), position);
  std::string failure = downloader_->DownloadFile(file.Link, fileName);
  if (!failure.empty()) return {.Failure = std::move(failure)};
  ++updatedCount;
  filesUpdated_ = true;
  return {};
}

// The counts first, then the files that were not installed in the list below.
void TCheckForUpdatesForm::ShowResult(const std::string& scriptVersion,
                                      const std::string& programVersion,
                                      const std::vector<std::string>& failures, int updatedCount) {
  const bool newProgram = core::StrToNumber(scriptVersion) > core::StrToNumber(programVersion);
  std::vector<std::string> lines;
  if (newProgram) lines.emplace_back(kNewApplicationVersion);
  if (updatedCount == 1) {
    lines.emplace_back(kOneFileUpdated);
  } else if (updatedCount > 1) {
    lines.push_back(core::ReplaceText(kFilesUpdated, "%0", std::to_string(updatedCount), false));
  } else if (!failures.empty()) {
    lines.emplace_back(core::kNoFileUpdated);
  } else if (!newProgram) {
    lines.emplace_back(kLatestFiles);
  }
  if (failures.size() == 1) {
    lines.emplace_back(core::kOneFileNotInstalled);
  } else if (failures.size() > 1) {
    lines.push_back(
        core::ReplaceText(core::kFilesNotInstalled, "%0", std::to_string(failures.size()), false));
  }
  SetStatusColor(newProgram || !failures.empty() ? QColor(Qt::red) : kSuccessColor);
  SetStatus(JoinedLines(lines, "\n"), 100);
  if (!failures.empty()) {
    NotInstalledList->setPlainText(core::ToQString(JoinedLines(failures, "\n")));
    NotInstalledList->show();
  }
  GetUpdateButton->setEnabled(newProgram);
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
