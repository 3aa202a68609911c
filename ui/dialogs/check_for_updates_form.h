#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tuvaro::core {
struct TUpdateFile;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// "Check online for latest version": fetches the maker's update script, downloads the data files
// that are newer than the program folder's copies and that the running program may use, and
// tells whether a newer program exists (the user then opens the download page; the program itself
// is never replaced and nothing downloaded is ever run). Modeless; at most one exists. The check
// runs on the main thread with the buttons disabled; closing is refused until it ends. The window
// frees itself (later) when closed. GUI thread only.
class TCheckForUpdatesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCheckForUpdatesForm(QWidget* owner);

  // The window that exists, or null.
  static TCheckForUpdatesForm* Existing();

  // Runs the check. After a failed fetch of the script the user is told and the window closes.
  void RunUpdateCheck();

  // The pause after each file, so the user can read its status (ms).
  int FilePause = 1500;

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
  // Handles one file section; false when its download failed.
  bool UpdateFile(const core::TUpdateFile& file, const std::string& programVersion, int step,
                  int& updatedCount);
  void ShowResult(const std::string& scriptVersion, const std::string& programVersion,
                  bool installationFailed, int updatedCount);
  void FormClose();

  QLabel* StatusLabel = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QPushButton* GetUpdateButton = nullptr;
  QPushButton* CancelCloseButton = nullptr;
  std::string downloadPageURL_;
  bool filesUpdated_ = false;
  bool running_ = false;
  bool closed_ = false;
};

}  // namespace tuvaro::ui
