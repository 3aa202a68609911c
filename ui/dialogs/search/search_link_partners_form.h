#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tuvaro::ui {

// The "Search Link Partners" dialog: asks for the text that the partner list is searched for.
// Created by TBatchCommands::MShowSearchLinkPartners, preset with SetSearchText, shown modally and
// read by GetSearchText. GUI thread only.
class TSearchLinkPartnersForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSearchLinkPartnersForm(QWidget* owner);

  void SetSearchText(std::string_view text);
  // The typed text after Search; empty after Cancel.
  std::string GetSearchText() const;

  QLabel* SearchLabel;
  QLineEdit* SearchEdit;
  QPushButton* SearchBitBtn;
  QPushButton* CancelBitBtn;

 private:
  // Search is usable exactly when there is text to search for.
  void UpdateSearchButton();

  bool SearchPressed = false;
};

}  // namespace tuvaro::ui
