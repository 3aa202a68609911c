#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// "Check Links Options": the twelve settings that say what a broken link changes in a partner's
// record, on two pages (the user's links on his link pages, the partners' links back). It edits
// the project it is set up with directly; OK writes the controls into it, Cancel leaves it. The
// main window creates, sets up, shows modally and frees it; main thread only.
class TCheckLinksOptionsForm : public QDialog {
  Q_OBJECT

 public:
  // The pages, in tab order.
  enum class TPage { kYourLinks, kTheirLinks };

  explicit TCheckLinksOptionsForm(QWidget* owner);

  // Fills the controls from `project` (kept, not owned; must be given). An empty change-status
  // text of the project becomes "Web site is down" in the project itself.
  void Setup(core::TProject* project);

  void OKBitBtnClick();
  void CancelBitBtnClick();
  void HelpBitBtnClick();
  // The enabling rule: each status box and note edit is usable exactly while its check box is
  // ticked. Bound to every check box with a box or edit beside it.
  void MyLinkChangeStatusCheckBoxClick();
  void MyLinkAddNotesCheckBoxClick();
  void TheirLinkAddNotesCheckBoxClick();
  void TheirLinkChangeStatusComboBoxChange();

  QTabWidget* PageControl1;
  QWidget* dxTabSheet2;
  QWidget* dxTabSheet1;
  QCheckBox* MyLinkChangeStatusCheckBox;
  QComboBox* MyLinkChangeStatusComboBox;
  QCheckBox* MyLinkAddNotesCheckBox;
  QLineEdit* MyLinkAddNotesEdit;
  QCheckBox* MyLinkExcludeFromLinkPagesCheckBox;
  QCheckBox* MyLinkClearBannerURLCheckBox;
  QCheckBox* TheirLinkChangeStatusCheckBox;
  QComboBox* TheirLinkChangeStatusComboBox;
  QCheckBox* TheirLinkAddNotesCheckBox;
  QLineEdit* TheirLinkAddNotesEdit;
  QCheckBox* TheirLinkExcludeFromLinkPagesCheckBox;
  QCheckBox* TheirLinkDeselectLinksBackCheckBox;
  QPushButton* HelpBitBtn;
  QPushButton* CancelBitBtn;
  QPushButton* OKBitBtn;

 private:
  void CreateMyLinksPage();
  void CreateTheirLinksPage();
  void UpdateEnabledControls();

  core::TProject* project_ = nullptr;
};

}  // namespace tuvaro::ui
