#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

inline constexpr char kCheckLinksBackItem[] = "Check \"Links Back\"";
inline constexpr char kUncheckLinksBackItem[] = "Uncheck \"Links Back\"";
inline constexpr char kCheckIncludeItem[] = "Check \"Include In Link Pages\"";
inline constexpr char kUncheckIncludeItem[] = "Uncheck \"Include In Link Pages\"";

// The "Change Selected Web Pages" dialog: the user ticks what to change in the selected partners
// (status, Links Back, Include In Link Pages, category, sub-category) and the dialog writes the
// change-command text for TBatchCommands::MChangeSelectedWebSites. Created by the batch commands,
// prepared by Setup, shown modally and read by GetChangeCommands. GUI thread only.
class TChangeWebSitesForm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangeWebSitesForm(QWidget* owner);

  // Fills the boxes from the project (required, EAssertionFailed) and sets the Change button.
  void Setup(core::TProject* project);
  // The commands of the ticked boxes joined by "###"; empty unless closed with Change.
  std::string GetChangeCommands() const;

  QLabel* ExplanationLabel;
  QCheckBox* StatusCheckBox;
  QComboBox* StatusComboBox;
  QCheckBox* LinksBackCheckBox;
  QComboBox* LinksBackComboBox;
  QCheckBox* IncludeInLinkPagesCheckBox;
  QComboBox* IncludeInLinkPagesComboBox;
  QCheckBox* CategoryCheckBox;
  QComboBox* CategoryComboBox;
  QCheckBox* SubCategoryCheckBox;
  QComboBox* SubCategoryComboBox;
  QPushButton* ChangeButton;
  QPushButton* CancelButton;
  QPushButton* HelpButton;

 private:
  QComboBox* AddRow(QCheckBox*& checkBox, const char* checkName, const char* caption,
                    const char* boxName);
  void FillCategoryComboBoxes();
  void UpdateChangeButton();
  void StatusComboBoxChange();
  void LinksBackComboBoxChange();
  void CategoryBoxChange(bool isCategory);

  core::TProject* Project = nullptr;
};

}  // namespace tuvaro::ui
