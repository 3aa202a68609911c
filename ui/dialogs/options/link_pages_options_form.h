#pragma once

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// The maker's name as the affiliate texts show it.
inline constexpr std::string_view kMakerName = "Welmond";

// "Link Pages Options": edits the link-page settings of a project (sort order, save folder,
// affiliate link, link-back picture, link-back partners first, showing the pages afterwards). OK
// stores every setting as shown, unchecked; the link-page command checks them before it builds.
// Created, set up, shown modally and freed by the main window; main thread only.
class TLinkPagesOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLinkPagesOptionsForm(QWidget* owner);

  // Fills the window from `project` (kept, not owned) and focuses the control named
  // `controlName` when it is one of the window's.
  void Setup(core::TProject* project, std::string_view controlName);

  // Asks for a folder, starting at the given one: the choice, or nothing on cancel. Replaceable
  // for tests.
  std::function<std::optional<std::string>(const std::string& startFolder)> ChooseFolder;

  void OKBitBtnClick();
  void CancelBitBtnClick();
  void HelpBitBtnClick();
  void SelectSaveLocationButtonClick();
  void PictureURLEditChange();
  void PictureURLButtonClick();
  void AboutTheAffiliateProgramButtonClick();
  void LogoImageClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  core::TProject* project_ = nullptr;
  QComboBox* SortLinksComboBox;
  QLineEdit* SaveToEdit;
  QPushButton* SelectSaveLocationButton;
  QLineEdit* AffiliateLinkEdit;
  QPushButton* AboutTheAffiliateProgramButton;
  QLineEdit* PictureURLEdit;
  QPushButton* PictureURLButton;
  QCheckBox* ListWebSitesThatLinksBackFirstCheckBox;
  QCheckBox* DisplayLinkPagesCheckBox;
  QLabel* LogoImage;
};

}  // namespace tuvaro::ui
