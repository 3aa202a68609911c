/*
 * Shows the window that first takes a links page's address and then displays the import's
 * progress. Two flags drive it: the Get Links and Stop handlers set them, and UpdateControls
 * derives the visibility, enabling and captions of the controls from them. The handlers do no
 * importing themselves; whoever runs the import reads the flags and passes in the counts.
 */
#include "ui/dialogs/import_export/import_links_page_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <initializer_list>
#include <tuple>

#include "core/options/options.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/web/url_rules.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr int kLinksPageURLEditWidth = 420;

// Asks about visibility relative to the parent, because plain isVisible would be false for all
// controls until the window itself is shown.
void SetVisibleIfChanged(QWidget* control, bool visible) {
  if (control->isVisibleTo(control->parentWidget()) != visible) control->setVisible(visible);
}

void SetTextIfChanged(QPushButton* button, const char* text) {
  if (button->text() != text) button->setText(text);
}

}  // namespace

// The controls must exist before the URL is set: setting it raises textChanged, whose handler
// UpdateControls touches nearly all of them.
TImportLinksPageForm::TImportLinksPageForm(QWidget* owner) : TCountingStatusWindow(owner) {
  setObjectName("ImportLinksPageForm");
  setWindowTitle("Import Existing Links Page");
  CreateControls();

  // FormCreate.
  URLEdit->setText(core::ToQString(core::LastImportURL.empty() ? kFirstURL : core::LastImportURL));
  for (QLabel* count : {EvaluatingLinksLabel, NewLinksLabel}) count->setText("0");
  UpdateControls();
}

void TImportLinksPageForm::CreateControls() {
  URLLabel = NewStatusLabel(this, "URLLabel", "&Enter the URL of your links web page:");
  URLEdit = new QLineEdit(this);
  URLEdit->setObjectName("URLEdit");
  URLEdit->setMinimumWidth(kLinksPageURLEditWidth);
  URLLabel->setBuddy(URLEdit);
  // Connected while later controls are still uncreated, so nothing in the rest of this method may
  // change the URL text.
  connect(URLEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });

  GetLinksBitBtn = NewStatusButton(this, "GetLinksBitBtn", "&Get Links");
  GetLinksBitBtn->setDefault(true);
  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Close");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  connect(GetLinksBitBtn, &QPushButton::clicked, this, &TImportLinksPageForm::GetLinksBitBtnClick);
  connect(StopBitBtn, &QPushButton::clicked, this, &TImportLinksPageForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, [] { core::MinimizeAllForms(); });
  SetCancelButton(StopBitBtn);

  CreateCountingControls();
  std::tie(EvaluatingLinksHeaderLabel, EvaluatingLinksLabel) =
      NewCountLabels(this, "EvaluatingLinks", "Currently examining links:");
  std::tie(NewLinksHeaderLabel, NewLinksLabel) =
      NewCountLabels(this, "NewLinks", "New links imported:");

  // The URL row and the buttons on top, so that before the start the window can end below them.
  auto* layout = new QGridLayout(this);
  // Ties the window's size to its layout, so it grows when UpdateControls reveals the progress
  // rows.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(URLLabel, 0, 0, 1, 3);
  layout->addWidget(URLEdit, 1, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {GetLinksBitBtn, StopBitBtn, MinimizeBitBtn})
    buttons->addWidget(button);
  layout->addLayout(buttons, 2, 0, 1, 3);
  layout->addWidget(AnimationPaintBox, 3, 0);
  layout->addWidget(StatusLabel, 3, 1, 1, 2);
  AddCountingRows(layout, 4, {EvaluatingLinksHeaderLabel, EvaluatingLinksLabel},
                  {NewLinksHeaderLabel, NewLinksLabel});
  URLEdit->setFocus();
}

// May be called at any time, as it works from the flags and the URL text alone. It runs on each
// keystroke in the URL field, which is why the helpers leave unchanged controls alone.
void TImportLinksPageForm::UpdateControls() {
  for (QWidget* control : std::initializer_list<QWidget*>{
           AnimationPaintBox, StatusLabel, EvaluatingLinksHeaderLabel, EvaluatingLinksLabel,
           ConnectionsHeaderLabel, ConnectionsLabel, TotalLinksHeaderLabel, TotalLinksLabel,
           NewLinksHeaderLabel, NewLinksLabel, MaxConnectionsLabel, ConnectionsComboBox,
           MinimizeBitBtn}) {
    SetVisibleIfChanged(control, started_);
  }
  SetControlsEnabled({ConnectionsComboBox, MaxConnectionsLabel, StopBitBtn}, !stopped_);
  // Get Links needs a valid URL and works once, since started_ is not reset.
  SetControlEnabled(GetLinksBitBtn, !started_ && core::IsValidURL(URLEdit->text().toStdString()));
  SetControlEnabled(URLLabel, !started_);
  SetControlEnabled(URLEdit, !started_);
  // The same button closes the window before the start and stops the import after it.
  SetTextIfChanged(StopBitBtn, started_ ? "&Stop" : "&Close");
}

// The button is enabled only for a valid URL, so the remembered address has passed that check.
void TImportLinksPageForm::GetLinksBitBtnClick() {
  core::LastImportURL = URLEdit->text().toStdString();
  started_ = true;
  UpdateControls();
}

// Records the wish and disables the button; the window stays until its owner reacts to IsStopped.
void TImportLinksPageForm::StopBitBtnClick() {
  stopped_ = true;
  UpdateControls();
}

void TImportLinksPageForm::SetNewLinks(qint64 count) {
  SetLabelTextNow(NewLinksLabel, FormatCount(count));
}

void TImportLinksPageForm::SetExaminedLinks(qint64 count) {
  SetLabelTextNow(EvaluatingLinksLabel, FormatCount(count));
}

}  // namespace tuvaro::ui
