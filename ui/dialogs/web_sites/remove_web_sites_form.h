#pragma once

#include <QDialog>
#include <string>
#include <string_view>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tuvaro::ui {

inline constexpr std::string_view kRelevanceNumberMessage =
    "You must enter a number for the relevance.";
inline constexpr std::string_view kRelevanceAboveZeroMessage =
    "The relevance number must be greater than 0.";
inline constexpr std::string_view kRelevanceAtMost100Message =
    "The relevance number must be equal or lower than 100.";

// The "Remove A Set Of Web Pages" dialog: the user chooses which partners to remove (those not in
// the link pages, those below a relevance, those of a status), confirms, and the dialog gives the
// WHERE condition of the DELETE. Created by the main window, shown modally and read by
// GetCondition. GUI thread only.
class TRemoveWebSitesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TRemoveWebSitesForm(QWidget* owner);

  // The condition of the ticked choice once the user has confirmed; empty otherwise.
  std::string GetCondition() const { return Confirmed ? Condition : std::string(); }
  // Checks the relevance, then hides the dialog and asks the question of the choice.
  void OKButtonClick();

  QRadioButton* LinkDirectoryRadioButton;
  QRadioButton* RelevanceRadioButton;
  QLineEdit* RelevanceEdit;
  QLabel* PercentLabel;
  QRadioButton* StatusRadioButton;
  QComboBox* StatusComboBox;
  QPushButton* OKButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 private:
  bool RelevanceAccepted();
  void StatusComboBoxChange();
  // The condition of the ticked choice and the question that confirms it.
  std::string ChosenCondition() const;
  std::string ChosenQuestion() const;

  bool Confirmed = false;
  std::string Condition;
};

}  // namespace tuvaro::ui
