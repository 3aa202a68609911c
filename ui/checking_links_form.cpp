/*
 * Builds the window that shows how far a link check has come and lets the user stop it or minimize
 * the program's windows. The constructor first has CreateControls make and arrange the widgets,
 * then gives them their starting values. After that the Set methods replace the label texts as the
 * numbers change. Stopping only records the wish in stopped_ and disables controls; closing the
 * window is not done here.
 */
#include "ui/checking_links_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>

#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr char kExplanation[] =
    "TUVARO is now checking the links on your link pages, the picture links and the links from "
    "other web sites that link to your site.";
// A minimum in pixels for the status label, which spans the two right-hand columns and so keeps
// them from getting narrower than this together.
constexpr int kStatusWidth = 380;

// The parent owns the label and deletes it, so callers keep plain pointers.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  // With auto-default off, a Qt dialog does not choose this button as the one that Enter presses.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TCheckingLinksForm::TCheckingLinksForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("CheckingLinksForm");
  setWindowTitle("Checking Links");
  // Must come first: the lines below use the widget pointers that it sets.
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  CheckedLinksLabel->setText(FormatCount(0));
  RemainingLinksLabel->setText(FormatCount(0));
  ConnectionsLabel->setText(ConnectionsText(0));
  // Equal minimum and maximum make Qt show a busy indicator instead of a percentage, as no total
  // is known yet.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  FillConnectionsComboBox(ConnectionsComboBox);
}

void TCheckingLinksForm::CreateControls() {
  StatusLabel = NewLabel(this, "StatusLabel", "");
  StatusLabel->setMinimumWidth(kStatusWidth);
  // Ignoring the text's own width keeps a long status from widening the window, whose size follows
  // the layout; only the minimum width above counts.
  StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AnimationPaintBox = new TStatusAnimation(this);
  ExplanationLabel = NewLabel(this, "ExplanationLabel", kExplanation);
  ExplanationLabel->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  CheckedLinksHeaderLabel = NewLabel(this, "CheckedLinksHeaderLabel", "Checked links:");
  CheckedLinksLabel = NewLabel(this, "CheckedLinksLabel", "");
  RemainingLinksHeaderLabel = NewLabel(this, "RemainingLinksHeaderLabel", "Remaining links:");
  RemainingLinksLabel = NewLabel(this, "RemainingLinksLabel", "");
  ConnectionsHeaderLabel = NewLabel(this, "ConnectionsHeaderLabel", "Current connections:");
  ConnectionsLabel = NewLabel(this, "ConnectionsLabel", "");
  MaxConnectionsLabel =
      NewLabel(this, "MaxConnectionsLabel", "Ma&x. number of concurrent connections:");
  ConnectionsComboBox = new QComboBox(this);
  ConnectionsComboBox->setObjectName("ConnectionsComboBox");
  // The buddy makes the label's mnemonic, the x in "Ma&x.", move the focus to the combo box.
  MaxConnectionsLabel->setBuddy(ConnectionsComboBox);
  // Qt emits activated only when the user picks an entry, so filling the box from code in the
  // constructor does not call the handler.
  connect(ConnectionsComboBox, &QComboBox::activated, this,
          [this] { ConnectionsComboBoxChange(ConnectionsComboBox); });

  StopBitBtn = NewButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewButton(this, "MinimizeBitBtn", "&Minimize");
  connect(StopBitBtn, &QPushButton::clicked, this, &TCheckingLinksForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, &TCheckingLinksForm::MinimizeBitBtnClick);
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  // Holds the window at the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
  layout->addWidget(ExplanationLabel, 1, 1, 1, 2);
  layout->addWidget(ProgressBar1, 2, 1, 1, 2);
  // Header and value share a row, since the counter moves on only after the value is placed. The
  // three pairs take rows 3 to 5, the combo box row 6 and the buttons row 7.
  int row = 3;
  for (auto [header, value] : {std::pair{CheckedLinksHeaderLabel, CheckedLinksLabel},
                               std::pair{RemainingLinksHeaderLabel, RemainingLinksLabel},
                               std::pair{ConnectionsHeaderLabel, ConnectionsLabel}}) {
    layout->addWidget(header, row, 1);
    layout->addWidget(value, row++, 2);
  }
  layout->addWidget(MaxConnectionsLabel, row, 1);
  layout->addWidget(ConnectionsComboBox, row++, 2, Qt::AlignLeft);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn}) buttons->addWidget(button);
  layout->addLayout(buttons, row, 0, 1, 3);
  StopBitBtn->setFocus();
}

void TCheckingLinksForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

void TCheckingLinksForm::SetCheckedLinks(qint64 count) {
  SetLabelTextNow(CheckedLinksLabel, FormatCount(count));
}

void TCheckingLinksForm::SetRemainingLinks(qint64 count) {
  SetLabelTextNow(RemainingLinksLabel, FormatCount(count));
}

void TCheckingLinksForm::SetConnections(int count) {
  SetLabelTextNow(ConnectionsLabel, ConnectionsText(count));
}

// Minimize stays enabled, so the window can still be put away while the check winds down.
// Disabling Stop also prevents a second click.
void TCheckingLinksForm::StopBitBtnClick() {
  stopped_ = true;
  // The casts give the list one element type; without them the differing pointer types would not
  // compile.
  for (QWidget* control :
       {static_cast<QWidget*>(ConnectionsComboBox), static_cast<QWidget*>(MaxConnectionsLabel),
        static_cast<QWidget*>(StopBitBtn)}) {
    SetControlEnabled(control, false);
  }
}

void TCheckingLinksForm::MinimizeBitBtnClick() { core::MinimizeAllForms(); }

}  // namespace tuvaro::ui
