/*
 * Asks for the address of a links page and then turns into the progress window of its import. Two
 * flags drive the display: started_ is set by Get Links, and stopped_ by the button that reads
 * Close before the start and Stop after it. Both click handlers set their flag and call
 * UpdateControls, which works out visibility, enabling and the button text from the flags and the
 * typed URL. The Set methods only write progress into the labels and leave this state alone.
 */
#include "ui/import_links_page_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSizePolicy>
#include <utility>

#include "core/options.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/url_rules.h"

namespace tuvaro::ui {
namespace {

// Offered as the starting text when core::LastImportURL is empty.
constexpr char kFirstURL[] = "http://www.";
constexpr int kStatusWidth = 380;
constexpr int kURLEditWidth = 420;

// isVisibleTo asks whether the control would show if its parent did. isVisible would be false for
// every control until the window is shown, so the calls from the constructor would skip the hiding
// and the controls would appear with the window.
void SetVisibleIfChanged(QWidget* control, bool visible) {
  if (control->isVisibleTo(control->parentWidget()) != visible) control->setVisible(visible);
}

// The comparison includes the "&" of the shortcut, because text() returns it too. When the text
// changes, the shortcut changes with it.
void SetTextIfChanged(QPushButton* button, const char* text) {
  if (button->text() != text) button->setText(text);
}

}  // namespace

TImportLinksPageForm::TImportLinksPageForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("ImportLinksPageForm");
  setWindowTitle("Import Existing Links Page");
  CreateControls();

  // FormCreate.
  URLEdit->setText(core::ToQString(core::LastImportURL.empty() ? kFirstURL : core::LastImportURL));
  StatusLabel->setText("");
  for (QLabel* count : {EvaluatingLinksLabel, TotalLinksLabel, NewLinksLabel}) count->setText("0");
  ConnectionsLabel->setText(ConnectionsText(0));
  FillConnectionsComboBox(ConnectionsComboBox);
  UpdateControls();
}

void TImportLinksPageForm::CreateControls() {
  URLLabel = NewStatusLabel(this, "URLLabel", "&Enter the URL of your links web page:");
  URLEdit = new QLineEdit(this);
  URLEdit->setObjectName("URLEdit");
  URLEdit->setMinimumWidth(kURLEditWidth);
  URLLabel->setBuddy(URLEdit);
  // textChanged also fires for the setText in the constructor, not just for typing. UpdateControls
  // uses controls that are created further down, so the URL must not be set before CreateControls
  // has finished.
  connect(URLEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });

  GetLinksBitBtn = NewStatusButton(this, "GetLinksBitBtn", "&Get Links");
  GetLinksBitBtn->setDefault(true);
  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Close");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  connect(GetLinksBitBtn, &QPushButton::clicked, this, &TImportLinksPageForm::GetLinksBitBtnClick);
  connect(StopBitBtn, &QPushButton::clicked, this, &TImportLinksPageForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, [] { core::MinimizeAllForms(); });
  SetCancelButton(StopBitBtn);

  AnimationPaintBox = new TStatusAnimation(this);
  StatusLabel = NewStatusLabel(this, "StatusLabel", "");
  StatusLabel->setMinimumWidth(kStatusWidth);
  // Keeps a long status text from widening the window; the minimum width above provides the space
  // instead.
  StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  EvaluatingLinksHeaderLabel =
      NewStatusLabel(this, "EvaluatingLinksHeaderLabel", "Currently examining links:");
  EvaluatingLinksLabel = NewStatusLabel(this, "EvaluatingLinksLabel", "");
  ConnectionsHeaderLabel = NewStatusLabel(this, "ConnectionsHeaderLabel", "Current connections:");
  ConnectionsLabel = NewStatusLabel(this, "ConnectionsLabel", "");
  TotalLinksHeaderLabel =
      NewStatusLabel(this, "TotalLinksHeaderLabel", "Total number of links in database:");
  TotalLinksLabel = NewStatusLabel(this, "TotalLinksLabel", "");
  NewLinksHeaderLabel = NewStatusLabel(this, "NewLinksHeaderLabel", "New links imported:");
  NewLinksLabel = NewStatusLabel(this, "NewLinksLabel", "");
  MaxConnectionsLabel =
      NewStatusLabel(this, "MaxConnectionsLabel", "Ma&x. number of concurrent connections:");
  ConnectionsComboBox = new QComboBox(this);
  ConnectionsComboBox->setObjectName("ConnectionsComboBox");
  MaxConnectionsLabel->setBuddy(ConnectionsComboBox);
  connect(ConnectionsComboBox, &QComboBox::activated, this,
          [this] { ConnectionsComboBoxChange(ConnectionsComboBox); });

  // The URL row and the buttons on top, so that before the start the window can end below them.
  auto* layout = new QGridLayout(this);
  // The window always takes the size of its visible contents, so it grows when UpdateControls
  // shows the progress rows.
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
  // The four pairs fill rows 4 to 7 and leave row at 8 for the connection limit, the last row of
  // the grid.
  int row = 4;
  for (auto [header, value] : {std::pair{EvaluatingLinksHeaderLabel, EvaluatingLinksLabel},
                               std::pair{ConnectionsHeaderLabel, ConnectionsLabel},
                               std::pair{TotalLinksHeaderLabel, TotalLinksLabel},
                               std::pair{NewLinksHeaderLabel, NewLinksLabel}}) {
    layout->addWidget(header, row, 1);
    layout->addWidget(value, row++, 2);
  }
  layout->addWidget(MaxConnectionsLabel, row, 1);
  layout->addWidget(ConnectionsComboBox, row, 2, Qt::AlignLeft);
  URLEdit->setFocus();
}

// Sets each control from the current flags and URL and keeps no memory of earlier calls, so it can
// be repeated freely. It runs after both clicks and at each change of the URL text, which is why
// visibility and button text are set only when they differ.
void TImportLinksPageForm::UpdateControls() {
  // Minimize is listed with the progress controls, so it too appears only after the start.
  for (QWidget* control :
       {static_cast<QWidget*>(AnimationPaintBox), static_cast<QWidget*>(StatusLabel),
        static_cast<QWidget*>(EvaluatingLinksHeaderLabel),
        static_cast<QWidget*>(EvaluatingLinksLabel), static_cast<QWidget*>(ConnectionsHeaderLabel),
        static_cast<QWidget*>(ConnectionsLabel), static_cast<QWidget*>(TotalLinksHeaderLabel),
        static_cast<QWidget*>(TotalLinksLabel), static_cast<QWidget*>(NewLinksHeaderLabel),
        static_cast<QWidget*>(NewLinksLabel), static_cast<QWidget*>(MaxConnectionsLabel),
        static_cast<QWidget*>(ConnectionsComboBox), static_cast<QWidget*>(MinimizeBitBtn)}) {
    SetVisibleIfChanged(control, started_);
  }
  for (QWidget* control :
       {static_cast<QWidget*>(ConnectionsComboBox), static_cast<QWidget*>(MaxConnectionsLabel),
        static_cast<QWidget*>(StopBitBtn)}) {
    SetControlEnabled(control, !stopped_);
  }
  // Get Links needs a URL that passes IsValidURL and an import that hasn't started. Once started_
  // is set, it stays disabled together with the URL field, so the address can't change while the
  // import runs.
  SetControlEnabled(GetLinksBitBtn, !started_ && core::IsValidURL(URLEdit->text().toStdString()));
  SetControlEnabled(URLLabel, !started_);
  SetControlEnabled(URLEdit, !started_);
  SetTextIfChanged(StopBitBtn, started_ ? "&Stop" : "&Close");
}

// Does no check of its own, since the button is enabled only for a valid URL. The address is kept
// in core::LastImportURL, from which the constructor fills the field when the window is next
// created.
void TImportLinksPageForm::GetLinksBitBtnClick() {
  core::LastImportURL = URLEdit->text().toStdString();
  started_ = true;
  UpdateControls();
}

// Serves both meanings of the button, Close and Stop; only started_ tells them apart. The update
// then disables the button and the connection limit.
void TImportLinksPageForm::StopBitBtnClick() {
  stopped_ = true;
  UpdateControls();
}

void TImportLinksPageForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

// Replaces the shown number, as the other counters do, so the caller passes the running total and
// not the difference.
void TImportLinksPageForm::SetTotalLinks(qint64 count) {
  SetLabelTextNow(TotalLinksLabel, FormatCount(count));
}

void TImportLinksPageForm::SetNewLinks(qint64 count) {
  SetLabelTextNow(NewLinksLabel, FormatCount(count));
}

void TImportLinksPageForm::SetExaminedLinks(qint64 count) {
  SetLabelTextNow(EvaluatingLinksLabel, FormatCount(count));
}

// Goes through ConnectionsText like the starting value in the constructor, not through FormatCount
// like the link counters.
void TImportLinksPageForm::SetConnections(int count) {
  SetLabelTextNow(ConnectionsLabel, ConnectionsText(count));
}

}  // namespace tuvaro::ui
