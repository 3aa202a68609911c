#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tuvaro::core {
struct TUpdateFile;
class TUpdateDownloader;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// "Check online for latest version": fetches the maker's update script, downloads the data files
// that are newer than the program folder's copies and that the running program may use, and
// tells whether a newer program exists (the user then opens the download page; the program itself
// is never replaced and nothing downloaded is ever run). Only https is spoken, only the
// program's shipped data files are replaced, within the check's size caps
// (core/project/update_check.h). Modeless; at most one exists. The check runs on the main thread
// while the window stays alive; Cancel, Escape or the window manager's close end it at once (the
// running transfer is aborted) and close the window. The window frees itself (later) when
// closed. GUI thread only.
class TCheckForUpdatesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckForUpdatesForm(QWidget* owner);
  ~TCheckForUpdatesForm() override;

  // The window that exists, or null.
  static TCheckForUpdatesForm* Existing();

  // Runs the check. After a failed fetch of the script the user is told and the window closes.
  void RunUpdateCheck();

  // The pause after each file whose status shows, so the user can read it (ms); a file refused
  // before any transfer shows none and costs none.
  int FilePause = 1500;
  // The folder of the files the program ships, which decides what an update may replace.
  std::string ShippedFolder;

  const std::string& DownloadPageURL() const { return downloadPageURL_; }
  bool FilesUpdated() const { return filesUpdated_; }

  void GetUpdateButtonClick();
  void CancelCloseButtonClick();
  // Escape.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  // Shows `text` in the given colour and moves the bar to `position`, repainting only what
  // changed.
  void SetStatus(std::string_view text, int position);
  void SetStatusColor(const QColor& colour);
  // What became of one file section: why it was not installed ("" when it was or needed not be),
  // and whether it was refused before any status or transfer.
  struct TFileOutcome {
    std::string Failure;
    bool Refused = false;
  };
  // Handles one file section, moving the bar to `position`.
  TFileOutcome UpdateFile(const core::TUpdateFile& file, const std::string& programVersion,
                          int position, int& updatedCount);
  // Ends a check whose answer holds no update information, telling `message`.
  void EndWithoutScript(const std::string& message);
  // `failures`: one line per file that was not installed, naming it and the reason; they fill
  // NotInstalledList. "Get Update" is offered only for a newer program.
  void ShowResult(const std::string& scriptVersion, const std::string& programVersion,
                  const std::vector<std::string>& failures, int updatedCount);
  // Ends a check the user closed the window on.
  void EndCancelledCheck();
  void FormClose();

  QLabel* StatusLabel = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  // The files that were not installed, one line each; it scrolls, so that however many a script
  // offers the window fits the screen. Shown only when there are any.
  QPlainTextEdit* NotInstalledList = nullptr;
  QPushButton* GetUpdateButton = nullptr;
  QPushButton* CancelCloseButton = nullptr;
  std::string downloadPageURL_;
  std::unique_ptr<core::TUpdateDownloader> downloader_;  // while a check runs
  bool filesUpdated_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  bool closed_ = false;
};

}  // namespace tuvaro::ui
