#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tuvaro::ui {

// The small modal dialog in which one keyword and how often it appears on partner sites are
// entered or changed. The project dialog creates it, captions it "Add Keyword" or "Edit Keyword",
// sets its values, shows it modally and reads it. GUI thread only.
class TAddKeywordForm : public QDialog {
  Q_OBJECT

 public:
  // Empty keyword, the first frequency chosen, OK disabled.
  explicit TAddKeywordForm(QWidget* owner);

  // Puts `text` into KeywordEdit.
  void SetKeyword(std::string_view text);
  // Chooses the entry of the frequency text `text` (one of KeywordFrequencyTexts); nothing for an
  // empty text.
  void SetFrequency(std::string_view text);
  // The keyword as typed after OK; empty otherwise.
  std::string GetKeyword() const;
  // The chosen frequency text after OK; empty otherwise.
  std::string GetFrequency() const;

  QLabel* KeywordLabel;
  QLineEdit* KeywordEdit;
  QLabel* FrequencyLabel;
  QComboBox* FrequencyComboBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;

 private:
  // OK is usable exactly when the keyword is not blank.
  void UpdateOKButton();
  void OKButtonClick();

  bool OKPressed = false;
};

}  // namespace tuvaro::ui
