/*
 * Lets the user edit one project's link-page settings in a fixed-size dialog. The constructor lays
 * out the controls and binds their signals to the click and change methods; Setup then takes the
 * project and copies its settings into the controls. Setup has to run before OK is pressed,
 * because OKBitBtnClick writes through the project pointer stored there. Cancel closes the dialog
 * without touching the project. The folder button goes through the replaceable ChooseFolder, while
 * the test button, the affiliate button and the logo open pages in the browser set in the options.
 */
#include "ui/dialogs/options/link_pages_options_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "core/web/url_rules.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/logo.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

constexpr int kOptionsLogoSize = 48;

// The buddy receives the focus when the user presses Alt with the letter marked by & in the
// caption, so the caption's mark works for a control that has no caption of its own.
QLabel* Label(QWidget* parent, const QString& caption, QWidget* buddy) {
  auto* label = new QLabel(caption, parent);
  label->setBuddy(buddy);
  return label;
}

// Joins the site address and the argument with nothing between them; both callers pass a text that
// starts with a slash.
void OpenMakerPage(std::string_view pathAndQuery) {
  core::OpenURL(std::string(core::kMakerSiteURL) + std::string(pathAndQuery), core::WebBrowserPath);
}

}  // namespace

// The owner becomes the Qt parent, and the widgets put into the grid become children of the
// dialog, so they are freed together with it.
TLinkPagesOptionsForm::TLinkPagesOptionsForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint) {
  setObjectName("LinkPagesOptionsForm");
  setWindowTitle("Link Pages Options");
  // Qt's folder dialog answers a cancel with an empty string. It is turned into nullopt here, so
  // that SelectSaveLocationButtonClick can tell a cancel from a choice.
  ChooseFolder = [this](const std::string& startFolder) -> std::optional<std::string> {
    const QString folder = QFileDialog::getExistingDirectory(
        this,
        "Select the directory where the link pages should be saved:", core::ToQString(startFolder));
    if (folder.isEmpty()) return std::nullopt;
    return folder.toStdString();
  };
  auto* grid = new QGridLayout(this);
  SortLinksComboBox = Named<QComboBox>(this, "SortLinksComboBox");
  SaveToEdit = Named<QLineEdit>(this, "SaveToEdit");
  SelectSaveLocationButton =
      NewButton(this, "SelectSaveLocationButton", "Select Sa&ve Directory...");
  AffiliateLinkEdit = Named<QLineEdit>(this, "AffiliateLinkEdit");
  AboutTheAffiliateProgramButton =
      NewButton(this, "AboutTheAffiliateProgramButton", "About The Affiliate &Program...");
  PictureURLEdit = Named<QLineEdit>(this, "PictureURLEdit");
  PictureURLButton = NewButton(this, "PictureURLButton", "&Test URL...");
  ListWebSitesThatLinksBackFirstCheckBox =
      Named<QCheckBox>(this, "ListWebSitesThatLinksBackFirstCheckBox");
  ListWebSitesThatLinksBackFirstCheckBox->setText("List &web sites that link back first");
  DisplayLinkPagesCheckBox = Named<QCheckBox>(this, "DisplayLinkPagesCheckBox");
  DisplayLinkPagesCheckBox->setText("&Display local link pages immediately after creating them");
  LogoImage = Named<QLabel>(this, "LogoImage");
  LogoImage->setPixmap(LogoPixmap(kOptionsLogoSize));
  LogoImage->setCursor(Qt::PointingHandCursor);
  // A QLabel has no clicked signal, so the dialog watches the label's events and eventFilter turns
  // a mouse release into LogoImageClick.
  LogoImage->installEventFilter(this);
  QPushButton* ok = NewButton(this, "OKBitBtn", "&OK");
  ok->setDefault(true);
  QPushButton* cancel = NewButton(this, "CancelBitBtn", "&Cancel");
  QPushButton* help = NewButton(this, "HelpBitBtn", "&Help");

  // Only the last item of a grid row increments the counter, so items side by side get the same
  // row number. The logo spans rows 0 and 1 in column 2, which is why the sort label and its box
  // keep to columns 0 and 1.
  int row = 0;
  grid->addWidget(LogoImage, row, 2, 2, 1, Qt::AlignRight | Qt::AlignTop);
  grid->addWidget(Label(this, "&Sort links on the link pages:", SortLinksComboBox), row++, 0, 1, 2);
  grid->addWidget(SortLinksComboBox, row++, 0, 1, 2);
  grid->addWidget(Label(this, "Save &link pages to this directory:", SaveToEdit), row++, 0, 1, 2);
  grid->addWidget(SaveToEdit, row, 0, 1, 2);
  grid->addWidget(SelectSaveLocationButton, row++, 2);
  grid->addWidget(Label(this,
                        QString("Your &affiliate link (if you participate in the %1 affiliate "
                                "program):")
                            .arg(core::ToQString(kMakerName)),
                        AffiliateLinkEdit),
                  row++, 0, 1, 3);
  grid->addWidget(AffiliateLinkEdit, row, 0, 1, 2);
  grid->addWidget(AboutTheAffiliateProgramButton, row++, 2);
  grid->addWidget(Label(this, "Picture &URL for web sites that link back (you may leave it empty):",
                        PictureURLEdit),
                  row++, 0, 1, 3);
  grid->addWidget(PictureURLEdit, row, 0, 1, 2);
  grid->addWidget(PictureURLButton, row++, 2);
  grid->addWidget(ListWebSitesThatLinksBackFirstCheckBox, row++, 0, 1, 3);
  grid->addWidget(DisplayLinkPagesCheckBox, row++, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* button : {ok, cancel, help}) buttons->addWidget(button);
  grid->addLayout(buttons, row, 0, 1, 3);
  // Ties the window to the size its layout asks for, so the user cannot resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(ok, &QPushButton::clicked, this, [this] { OKBitBtnClick(); });
  connect(cancel, &QPushButton::clicked, this, [this] { CancelBitBtnClick(); });
  connect(help, &QPushButton::clicked, this, [this] { HelpBitBtnClick(); });
  connect(SelectSaveLocationButton, &QPushButton::clicked, this,
          [this] { SelectSaveLocationButtonClick(); });
  connect(PictureURLEdit, &QLineEdit::textChanged, this, [this] { PictureURLEditChange(); });
  connect(PictureURLButton, &QPushButton::clicked, this, [this] { PictureURLButtonClick(); });
  connect(AboutTheAffiliateProgramButton, &QPushButton::clicked, this,
          [this] { AboutTheAffiliateProgramButtonClick(); });
  PlaceOnFirstShow(this, owner);
}

void TLinkPagesOptionsForm::Setup(core::TProject* project, std::string_view controlName) {
  core::Assert(project != nullptr, "TLinkPagesOptionsForm::Setup: no project");
  project_ = project;
  if (!controlName.empty()) {
    // The first windowed control of that exact name, in creation order.
    for (QWidget* control : findChildren<QWidget*>()) {
      if (control->objectName() == core::ToQString(controlName)) {
        control->setFocus();
        break;
      }
    }
  }
  // Emptying the list first keeps a second Setup from adding the sort texts twice.
  SortLinksComboBox->clear();
  for (std::string_view text : core::LinkDirectorySortTexts) {
    SortLinksComboBox->addItem(core::ToQString(text));
  }
  // A project without a sort text shows the first entry. That is a preselection only: LDSortText
  // stays empty until OK stores the shown text.
  if (project->LDSortText.empty()) {
    SortLinksComboBox->setCurrentIndex(0);
  } else {
    ui::SelectComboItem(SortLinksComboBox, project->LDSortText);
  }
  // The placeholder stands in for an empty directory. OK stores whatever the edit shows, so the
  // placeholder can come back from the project as its directory; SelectSaveLocationButtonClick
  // therefore treats both forms as nothing stored.
  SaveToEdit->setText(core::ToQString(project->LDSaveDirectory.empty() ? core::kNoSaveDirectory
                                                                       : project->LDSaveDirectory));
  PictureURLEdit->setText(core::ToQString(project->LDLinkBackImageURL));
  AffiliateLinkEdit->setText(core::ToQString(project->LDAffiliateURL));
  ListWebSitesThatLinksBackFirstCheckBox->setChecked(project->LDListWebSitesThatLinkBackFirst);
  DisplayLinkPagesCheckBox->setChecked(project->LDDisplayLinkDirectory);
  // Setting an empty URL into an edit that is already empty sends no textChanged, so the test
  // button would stay enabled without this direct call.
  PictureURLEditChange();
}

void TLinkPagesOptionsForm::OKBitBtnClick() {
  project_->LDAffiliateURL = AffiliateLinkEdit->text().toStdString();
  project_->LDDisplayLinkDirectory = DisplayLinkPagesCheckBox->isChecked();
  project_->LDLinkBackImageURL = PictureURLEdit->text().toStdString();
  project_->LDListWebSitesThatLinkBackFirst = ListWebSitesThatLinksBackFirstCheckBox->isChecked();
  // Stored as the shown text, not as an index, because Setup finds the entry again by its text.
  project_->LDSortText = SortLinksComboBox->currentText().toStdString();
  project_->LDSaveDirectory = SaveToEdit->text().toStdString();
  accept();
}

void TLinkPagesOptionsForm::CancelBitBtnClick() { reject(); }

void TLinkPagesOptionsForm::HelpBitBtnClick() { core::ShowHelpTopic("TheLinkPagesOptionswindow"); }

void TLinkPagesOptionsForm::SelectSaveLocationButtonClick() {
  // With nothing stored the chooser starts in the home folder: the placeholder is no folder.
  const std::string stored = SaveToEdit->text().trimmed().toStdString();
  // The text was trimmed above, so an edit holding only blanks also counts as nothing stored,
  // while "/srv/pages " starts the chooser in "/srv/pages".
  const bool nothingStored = stored.empty() || stored == core::kNoSaveDirectory;
  const std::optional<std::string> chosen =
      ChooseFolder(nothingStored ? QDir::homePath().toStdString() : stored);
  // A cancel keeps the edit as it is. An empty choice can come only from a replaced ChooseFolder
  // and is shown as the placeholder.
  if (!chosen) return;
  SaveToEdit->setText(core::ToQString(chosen->empty() ? core::kNoSaveDirectory : *chosen));
}

// Governs the test button alone: an empty URL is a valid setting but leaves nothing to open, and
// OK stores the text whether or not it passes here.
void TLinkPagesOptionsForm::PictureURLEditChange() {
  const std::string url = PictureURLEdit->text().toStdString();
  PictureURLButton->setEnabled(!url.empty() && core::IsValidURL(url));
}

// Does not check the URL again, since the button can be clicked only while PictureURLEditChange
// has found it valid.
void TLinkPagesOptionsForm::PictureURLButtonClick() {
  core::OpenURL(PictureURLEdit->text().toStdString(), core::WebBrowserPath);
}

void TLinkPagesOptionsForm::AboutTheAffiliateProgramButtonClick() {
  OpenMakerPage("/affiliates.htm?tuvarold");
}

void TLinkPagesOptionsForm::LogoImageClick() { OpenMakerPage("/?tuvarologo"); }

// The event type is tested before the cast, because only a mouse event may be read as a
// QMouseEvent. Returning true ends the handling of the click here; other events go on to the base
// class.
bool TLinkPagesOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LogoImage && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    LogoImageClick();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace tuvaro::ui
