#pragma once

#include <QDialog>
#include <optional>
#include <string>
#include <string_view>

#include "partners/web_site_removal.h"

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
// chosen removal. Created by the main window, shown modally and read by GetCondition. GUI thread
// only.
class TRemoveWebSitesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TRemoveWebSitesForm(QWidget* owner);

  // The removal of the ticked choice once the user has confirmed; none otherwise.
  const std::optional<partners::TWebSiteRemoval>& GetCondition() const { return Removal; }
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
  // The removal of the ticked choice and the question that confirms it.
  partners::TWebSiteRemoval ChosenRemoval() const;
  std::string ChosenQuestion() const;

  std::optional<partners::TWebSiteRemoval> Removal;
};

}  // namespace tuvaro::ui
