/*
 * Lets the user choose what happens to a web site's record when a link check finds a broken link,
 * with one tab for the user's links and one for the partners' links. The constructor builds and
 * connects the controls, Setup copies the project's settings into them, and OK copies them back
 * into the same project. Setup has to run before the dialog is shown, since it fills the status
 * boxes and keeps the project pointer that OK writes through. The handlers of the check boxes and
 * of the second status box all lead to one method that enables or disables the dependent fields.
 */
#include "ui/dialogs/options/check_links_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <initializer_list>
#include <string>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

constexpr char kCheckLinksOptionsHelpTopic[] = "TheCheckLinksOptionswindow";

QCheckBox* CheckBox(QWidget* parent, const char* name, const char* caption) {
  auto* box = Named<QCheckBox>(parent, name);
  box->setText(caption);
  return box;
}

// The seventeen status rows, as wide as the widest and all shown at once.
void FillStatusBox(QComboBox* box) {
  // Emptied first, so that a second Setup on the same dialog does not list the rows twice.
  box->clear();
  for (std::string_view status : core::PartnerStatusTexts) box->addItem(core::ToQString(status));
  box->setMaxVisibleItems(box->count());
  ui::FitComboDropDownWidth(box, -1);
}

// An empty setting becomes the default in the project itself; a text that is not a row selects
// the first row.
void SelectStatus(QComboBox* box, std::string& setting) {
  // The setting is a reference to the project's own field, so the default is stored during Setup
  // and remains after Cancel.
  if (setting.empty()) setting = core::kStatusWebSiteDown;
  ui::SelectComboItem(box, setting);
  // At index -1 currentText() is empty, and OK would then store an empty status.
  if (box->currentIndex() < 0) box->setCurrentIndex(0);
}

}  // namespace

TCheckLinksOptionsForm::TCheckLinksOptionsForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("CheckLinksOptionsForm");
  setWindowTitle("Check Links Options");
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named<QTabWidget>(this, "PageControl1");
  layout->addWidget(PageControl1);
  // Both pages are built before the connections below, which use the check boxes and the status
  // box created there. The order of the two calls is also the order of the tabs and must agree
  // with TPage, whose value Setup uses as a tab index.
  CreateMyLinksPage();
  CreateTheirLinksPage();

  HelpBitBtn = NewButton(this, "HelpBitBtn", "&Help");
  CancelBitBtn = NewButton(this, "CancelBitBtn", "&Cancel");
  OKBitBtn = NewButton(this, "OKBitBtn", "&OK");
  OKBitBtn->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(HelpBitBtn);
  buttons->addStretch(1);
  buttons->addWidget(CancelBitBtn);
  buttons->addWidget(OKBitBtn);
  layout->addLayout(buttons);
  // Ties the dialog to the size its layout asks for, so it cannot be resized by hand.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(OKBitBtn, &QPushButton::clicked, this, [this] { OKBitBtnClick(); });
  connect(CancelBitBtn, &QPushButton::clicked, this, [this] { CancelBitBtnClick(); });
  connect(HelpBitBtn, &QPushButton::clicked, this, [this] { HelpBitBtnClick(); });
  // One handler serves both status check boxes, because UpdateEnabledControls refreshes the fields
  // of both pages whichever box was toggled.
  for (QCheckBox* box : {MyLinkChangeStatusCheckBox, TheirLinkChangeStatusCheckBox}) {
    connect(box, &QCheckBox::toggled, this, [this] { MyLinkChangeStatusCheckBoxClick(); });
  }
  connect(MyLinkAddNotesCheckBox, &QCheckBox::toggled, this,
          [this] { MyLinkAddNotesCheckBoxClick(); });
  connect(TheirLinkAddNotesCheckBox, &QCheckBox::toggled, this,
          [this] { TheirLinkAddNotesCheckBoxClick(); });
  // This signal also arrives while Setup fills the box. That does no harm, as the handler reads
  // only the check boxes, which exist by then.
  connect(TheirLinkChangeStatusComboBox, &QComboBox::currentIndexChanged, this,
          [this] { TheirLinkChangeStatusComboBoxChange(); });
  PlaceOnFirstShow(this, owner);
}

void TCheckLinksOptionsForm::CreateMyLinksPage() {
  dxTabSheet2 = Named<QWidget>(PageControl1, "dxTabSheet2");
  auto* page = new QVBoxLayout(dxTabSheet2);
  // The letter after & is the access key. It has to differ from the others on this page and from
  // those of Help, Cancel and OK; the other page may reuse S, N and E, because its controls are
  // hidden while this one shows.
  MyLinkChangeStatusCheckBox =
      CheckBox(dxTabSheet2, "MyLinkChangeStatusCheckBox",
               "If your link to them is broken, change the corresponding web site's &status to:");
  MyLinkChangeStatusComboBox = Named<QComboBox>(dxTabSheet2, "MyLinkChangeStatusComboBox");
  MyLinkAddNotesCheckBox =
      CheckBox(dxTabSheet2, "MyLinkAddNotesCheckBox",
               "If your link to them is broken, add this text to the web site's &notes:");
  MyLinkAddNotesEdit = Named<QLineEdit>(dxTabSheet2, "MyLinkAddNotesEdit");
  MyLinkExcludeFromLinkPagesCheckBox =
      CheckBox(dxTabSheet2, "MyLinkExcludeFromLinkPagesCheckBox",
               "If your link to them is broken, &exclude the web site from your link pages");
  MyLinkClearBannerURLCheckBox =
      CheckBox(dxTabSheet2, "MyLinkClearBannerURLCheckBox",
               "If the banner/picture link is broken, clear the &banner/picture URL");
  // The element type is spelled out because the pointers have different classes, from which no
  // common type would be deduced. The order here is the order of the rows from top to bottom.
  for (QWidget* control : std::initializer_list<QWidget*>{
           MyLinkChangeStatusCheckBox, MyLinkChangeStatusComboBox, MyLinkAddNotesCheckBox,
           MyLinkAddNotesEdit, MyLinkExcludeFromLinkPagesCheckBox, MyLinkClearBannerURLCheckBox}) {
    page->addWidget(control);
  }
  page->addStretch(1);
  PageControl1->addTab(dxTabSheet2, "Links on your link pages");
}

void TCheckLinksOptionsForm::CreateTheirLinksPage() {
  dxTabSheet1 = Named<QWidget>(PageControl1, "dxTabSheet1");
  auto* page = new QVBoxLayout(dxTabSheet1);
  TheirLinkChangeStatusCheckBox =
      CheckBox(dxTabSheet1, "TheirLinkChangeStatusCheckBox",
               "If their link to your web site is broken, change the corresponding web site's "
               "&status to:");
  TheirLinkChangeStatusComboBox = Named<QComboBox>(dxTabSheet1, "TheirLinkChangeStatusComboBox");
  TheirLinkAddNotesCheckBox =
      CheckBox(dxTabSheet1, "TheirLinkAddNotesCheckBox",
               "If their link to your web site is broken, add this text to the web site's &notes:");
  TheirLinkAddNotesEdit = Named<QLineEdit>(dxTabSheet1, "TheirLinkAddNotesEdit");
  TheirLinkExcludeFromLinkPagesCheckBox = CheckBox(
      dxTabSheet1, "TheirLinkExcludeFromLinkPagesCheckBox",
      "If their link to your web site is broken, &exclude the web site from your link pages");
  TheirLinkDeselectLinksBackCheckBox =
      CheckBox(dxTabSheet1, "TheirLinkDeselectLinksBackCheckBox",
               "If their link to your web site is broken, &deselect the \"Links Back\" flag");
  for (QWidget* control : std::initializer_list<QWidget*>{
           TheirLinkChangeStatusCheckBox, TheirLinkChangeStatusComboBox, TheirLinkAddNotesCheckBox,
           TheirLinkAddNotesEdit, TheirLinkExcludeFromLinkPagesCheckBox,
           TheirLinkDeselectLinksBackCheckBox}) {
    page->addWidget(control);
  }
  page->addStretch(1);
  PageControl1->addTab(dxTabSheet1, "Their links to your site");
}

// Keeps the pointer without taking ownership, so the project must live until the dialog is closed.
// The status boxes are filled before their settings are selected, since a row can be found only
// once it exists.
void TCheckLinksOptionsForm::Setup(core::TProject* project) {
  core::Assert(project != nullptr, "TCheckLinksOptionsForm::Setup: no project");
  project_ = project;
  FillStatusBox(MyLinkChangeStatusComboBox);
  FillStatusBox(TheirLinkChangeStatusComboBox);
  MyLinkAddNotesEdit->clear();
  TheirLinkAddNotesEdit->clear();
  PageControl1->setCurrentIndex(static_cast<int>(TPage::kYourLinks));

  MyLinkChangeStatusCheckBox->setChecked(project->CheckMyLinksChangeStatus);
  SelectStatus(MyLinkChangeStatusComboBox, project->CheckMyLinksChangeStatusText);
  MyLinkAddNotesCheckBox->setChecked(project->CheckMyLinksAddNotes);
  MyLinkAddNotesEdit->setText(core::ToQString(project->CheckMyLinksAddNotesText));
  MyLinkExcludeFromLinkPagesCheckBox->setChecked(project->CheckMyLinksExcludeFromDirectory);
  MyLinkClearBannerURLCheckBox->setChecked(project->CheckMyLinksClearBannerURL);

  // The TheirLink controls belong to the project's CheckPartnerLinks fields, and the "exclude"
  // boxes to the ExcludeFromDirectory fields. A new option needs a matching line here and in
  // OKBitBtnClick.
  TheirLinkChangeStatusCheckBox->setChecked(project->CheckPartnerLinksChangeStatus);
  SelectStatus(TheirLinkChangeStatusComboBox, project->CheckPartnerLinksChangeStatusText);
  TheirLinkAddNotesCheckBox->setChecked(project->CheckPartnerLinksAddNotes);
  TheirLinkAddNotesEdit->setText(core::ToQString(project->CheckPartnerLinksAddNotesText));
  TheirLinkExcludeFromLinkPagesCheckBox->setChecked(project->CheckPartnerLinksExcludeFromDirectory);
  TheirLinkDeselectLinksBackCheckBox->setChecked(project->CheckPartnerLinksDeselectLinksBack);
  // setChecked emits toggled only when the state changes, so the enabled state is set once more
  // here, whichever signals the lines above caused.
  UpdateEnabledControls();
}

// Disabling a field leaves its content alone. With the notes box unticked, a text "broken" stays
// in the edit, is stored by OK together with the false flag, and is there again when the box is
// ticked later.
void TCheckLinksOptionsForm::UpdateEnabledControls() {
  MyLinkChangeStatusComboBox->setEnabled(MyLinkChangeStatusCheckBox->isChecked());
  MyLinkAddNotesEdit->setEnabled(MyLinkAddNotesCheckBox->isChecked());
  TheirLinkChangeStatusComboBox->setEnabled(TheirLinkChangeStatusCheckBox->isChecked());
  TheirLinkAddNotesEdit->setEnabled(TheirLinkAddNotesCheckBox->isChecked());
}

void TCheckLinksOptionsForm::MyLinkChangeStatusCheckBoxClick() { UpdateEnabledControls(); }
void TCheckLinksOptionsForm::MyLinkAddNotesCheckBoxClick() { UpdateEnabledControls(); }
void TCheckLinksOptionsForm::TheirLinkAddNotesCheckBoxClick() { UpdateEnabledControls(); }
void TCheckLinksOptionsForm::TheirLinkChangeStatusComboBoxChange() { UpdateEnabledControls(); }

void TCheckLinksOptionsForm::OKBitBtnClick() {
  // Without a project nothing is stored, yet the dialog still closes as accepted.
  if (project_ != nullptr) {
    core::TProject& project = *project_;
    project.CheckMyLinksChangeStatus = MyLinkChangeStatusCheckBox->isChecked();
    // Read whether or not the box is enabled, so the chosen status outlasts a period in which the
    // option is off.
    project.CheckMyLinksChangeStatusText = MyLinkChangeStatusComboBox->currentText().toStdString();
    project.CheckMyLinksAddNotes = MyLinkAddNotesCheckBox->isChecked();
    project.CheckMyLinksAddNotesText = MyLinkAddNotesEdit->text().toStdString();
    project.CheckMyLinksExcludeFromDirectory = MyLinkExcludeFromLinkPagesCheckBox->isChecked();
    project.CheckMyLinksClearBannerURL = MyLinkClearBannerURLCheckBox->isChecked();
    project.CheckPartnerLinksChangeStatus = TheirLinkChangeStatusCheckBox->isChecked();
    project.CheckPartnerLinksChangeStatusText =
        TheirLinkChangeStatusComboBox->currentText().toStdString();
    project.CheckPartnerLinksAddNotes = TheirLinkAddNotesCheckBox->isChecked();
    project.CheckPartnerLinksAddNotesText = TheirLinkAddNotesEdit->text().toStdString();
    project.CheckPartnerLinksExcludeFromDirectory =
        TheirLinkExcludeFromLinkPagesCheckBox->isChecked();
    project.CheckPartnerLinksDeselectLinksBack = TheirLinkDeselectLinksBackCheckBox->isChecked();
  }
  // Comes after the copying, so a caller that sees the accepted result finds the new settings
  // already in the project.
  accept();
}

// Drops the edits by not copying them; a default status that Setup put into an empty setting
// stays.
void TCheckLinksOptionsForm::CancelBitBtnClick() { reject(); }

void TCheckLinksOptionsForm::HelpBitBtnClick() { core::ShowHelpTopic(kCheckLinksOptionsHelpTopic); }

}  // namespace tuvaro::ui
