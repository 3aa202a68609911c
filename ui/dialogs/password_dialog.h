#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace tuvaro::partners {
class TTablePasswords;
}

namespace tuvaro::ui {

// Asks the user for the passwords of encrypted tables on behalf of a session: typed passwords are
// added to (or removed from) the session's passwords, and OK adds the typed one and lets the engine
// try again. Shown modally by ShowSessionPasswordDialog; main thread only.
class TVDBPasswordDialog : public QDialog {
  Q_OBJECT

 public:
  explicit TVDBPasswordDialog(partners::TTablePasswords& passwords, QWidget* parent = nullptr);

 private:
  void EditChange();
  void AddButtonClick();
  void RemoveButtonClick();
  void RemoveAllButtonClick();
  void OKButtonClick();
  void ClearAndFocusEdit();

  partners::TTablePasswords& passwords_;
  bool passwordAdded_ = false;
  QLineEdit* edit_;
  QPushButton* addButton_;
  QPushButton* removeButton_;
  QPushButton* removeAllButton_;
  QPushButton* okButton_;
  QPushButton* cancelButton_;
};

// Makes the dialog the sessions' way of asking for table passwords.
void InstallSessionPasswordDialog();

}  // namespace tuvaro::ui
