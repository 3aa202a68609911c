#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>

#include "core/qt/open_dialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tuvaro::ui {

// "Link Directory Ready": shown after the link pages were written. Shows where the index page
// lies, opens its folder or the page itself, and starts the user's FTP program (remembered in the
// option FTPApplicationLocation) to upload the pages. Main thread only.
class TLinkDirectoryReadyForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLinkDirectoryReadyForm(QWidget* owner);

  // Shows `indexFilePath` (not empty) and the FTP program: the stored one when it exists, else
  // the first known one installed (stored as the option).
  void Setup(const std::string& indexFilePath);

  // Asks for a program file as the dialog describes it: the chosen file, or nothing on cancel.
  // Replaceable for tests.
  std::function<std::optional<std::string>(const core::TOpenDialog& dialog)> ChooseFile;
  // The file picker's settings.
  core::TOpenDialog OpenDialog1;

  void OpenLocalDirectoryOnDesktopButtonClick();
  void ShowLinkDirectoryInBrowserButtonClick();
  void FTPApplicationLocationEditChange();
  void SelectFTPApplicationButtonClick();
  void StartFTPApplicationButtonClick();

 private:
  std::string indexFilePath_;
  QLabel* LocalDirectoryLocationLabel;
  QLineEdit* FTPApplicationLocationEdit;
  QPushButton* StartFTPApplicationButton;
};

}  // namespace tuvaro::ui
