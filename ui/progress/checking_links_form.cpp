/*
 * Builds the window shown during a link check and lets the run and the user talk through it. The
 * run pushes its status and counts in through the setters, which format them and hand them to the
 * labels. In the other direction, Stop only raises a flag that the run has to poll; nothing here
 * ends the run or closes the window. The controls must exist before any text is set, so the
 * constructor creates them first.
 */
#include "ui/progress/checking_links_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <tuple>

#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "ui/progress/counting_status_window.h"

namespace tuvaro::ui {
namespace {

constexpr char kCheckingLinksExplanation[] =
    "TUVARO is now checking the links on your link pages, the picture links and the links from "
    "other web sites that link to your site.";

}  // namespace

TCheckingLinksForm::TCheckingLinksForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("CheckingLinksForm");
  setWindowTitle("Checking Links");
  // The control pointers have no initial value, so every line below that uses one depends on this
  // call.
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  CheckedLinksLabel->setText(FormatCount(0));
  RemainingLinksLabel->setText(FormatCount(0));
  ConnectionsLabel->setText(ConnectionsText(0));
  // Qt draws a bar whose minimum and maximum are both 0 as a busy indicator, which suits a run
  // whose total is not known yet.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  FillConnectionsComboBox(ConnectionsComboBox);
}

void TCheckingLinksForm::CreateControls() {
  StatusLabel = NewStatusLine(this);
  AnimationPaintBox = new TStatusAnimation(this);
  ExplanationLabel = NewStatusLabel(this, "ExplanationLabel", kCheckingLinksExplanation);
  ExplanationLabel->setWordWrap(true);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  std::tie(CheckedLinksHeaderLabel, CheckedLinksLabel) =
      NewCountLabels(this, "CheckedLinks", "Checked links:");
  std::tie(RemainingLinksHeaderLabel, RemainingLinksLabel) =
      NewCountLabels(this, "RemainingLinks", "Remaining links:");
  std::tie(ConnectionsHeaderLabel, ConnectionsLabel) =
      NewCountLabels(this, "Connections", "Current connections:");
  std::tie(MaxConnectionsLabel, ConnectionsComboBox) = NewConnectionSetting(this);

  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  connect(StopBitBtn, &QPushButton::clicked, this, &TCheckingLinksForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, &TCheckingLinksForm::MinimizeBitBtnClick);
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  // Ties the window to the layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
  layout->addWidget(ExplanationLabel, 1, 1, 1, 2);
  layout->addWidget(ProgressBar1, 2, 1, 1, 2);
  // The rows above take 0 to 2. Three counters from row 3 fill rows 3 to 5, the setting takes row
  // 6, and the returned 7 is where the buttons go.
  const int row = AddCountRows(layout, 3,
                               {{CheckedLinksHeaderLabel, CheckedLinksLabel},
                                {RemainingLinksHeaderLabel, RemainingLinksLabel},
                                {ConnectionsHeaderLabel, ConnectionsLabel}},
                               {MaxConnectionsLabel, ConnectionsComboBox});
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn}) buttons->addWidget(button);
  layout->addLayout(buttons, row, 0, 1, 3);
  // The connection box is created before Stop and so precedes it in the default tab order; this
  // asks for the keyboard focus on Stop instead.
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

// Disabling Stop shows that the request was taken while the run is still winding down. Minimize
// stays enabled, since the window remains open until the run closes it.
void TCheckingLinksForm::StopBitBtnClick() {
  stopped_ = true;
  SetControlsEnabled({ConnectionsComboBox, MaxConnectionsLabel, StopBitBtn}, false);
}

void TCheckingLinksForm::MinimizeBitBtnClick() { core::MinimizeAllForms(); }

}  // namespace tuvaro::ui
