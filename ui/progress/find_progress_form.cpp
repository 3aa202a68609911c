/*
 * Builds the window that shows a running partner search and turns its clicks into state the search
 * can poll. The constructor creates the controls, writes the starting texts and then decides which
 * controls are usable. From then on the two setters write the counters, and Stop sets stopped_,
 * the one piece of state this class adds. Nothing here ends the search or closes the window.
 */
#include "ui/progress/find_progress_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <tuple>

#include "core/qt/help.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr char kTipsHelpTopic[] = "HowdoIimprovethequalityo";
constexpr char kFindProgressExplanation[] =
    "TUVARO is quering search engines to look for link partner sites. It uses "
    "keyword combinations and advanced search operators that have special "
    "meanings to the search engines. You can change the keywords in the "
    "Edit Profile window and the search engines in the Options window.";

}  // namespace

TFindProgressForm::TFindProgressForm(QWidget* owner) : TCountingStatusWindow(owner) {
  setObjectName("FindProgressForm");
  setWindowTitle("Find More Link Partners");
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  for (QLabel* count : {EvaluatingLinksLabel, NewLinksLabel}) count->setText("0");
  // Runs after CreateControls because it dereferences StopBitBtn, which is created there.
  UpdateControls();
}

void TFindProgressForm::CreateControls() {
  CreateCountingControls();
  std::tie(EvaluatingLinksHeaderLabel, EvaluatingLinksLabel) =
      NewCountLabels(this, "EvaluatingLinks", "Currently examining links:");
  std::tie(NewLinksHeaderLabel, NewLinksLabel) =
      NewCountLabels(this, "NewLinks", "New links found:");

  ExplanationMemo = NewExplanationMemo(this, kFindProgressExplanation);

  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  TipsBitBtn = NewStatusButton(this, "TipsBitBtn", "&Tips...");
  connect(StopBitBtn, &QPushButton::clicked, this, &TFindProgressForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, &TFindProgressForm::MinimizeBitBtnClick);
  connect(TipsBitBtn, &QPushButton::clicked, this, &TFindProgressForm::TipsBitBtnClick);
  // Escape now clicks Stop through TStatusWindow::keyPressEvent; once Stop is disabled, Escape
  // does nothing.
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
  // The returned row is the first one below the counters: the memo takes it and the buttons go
  // into the row after it.
  int row = AddCountingRows(layout, 1, {EvaluatingLinksHeaderLabel, EvaluatingLinksLabel},
                            {NewLinksHeaderLabel, NewLinksLabel});
  layout->addWidget(ExplanationMemo, row++, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn, TipsBitBtn}) buttons->addWidget(button);
  layout->addLayout(buttons, row, 0, 1, 3);
  // With the focus here, Space stops the search without a mouse.
  StopBitBtn->setFocus();
}

void TFindProgressForm::SetNewLinks(qint64 count) {
  // The formatted texts are compared, so an unchanged count costs no repaint; 12345 is written as
  // "12,345".
  SetLabelTextNow(NewLinksLabel, FormatCount(count));
}

void TFindProgressForm::SetExaminedLinks(qint64 count) {
  SetLabelTextNow(EvaluatingLinksLabel, FormatCount(count));
}

void TFindProgressForm::StopBitBtnClick() {
  // The search is not interrupted here; it sees the flag when it next asks IsStopped(). Setting it
  // twice changes nothing.
  stopped_ = true;
  UpdateControls();
}

void TFindProgressForm::UpdateControls() {
  SetControlsEnabled({ConnectionsComboBox, MaxConnectionsLabel, StopBitBtn}, !stopped_);
}

void TFindProgressForm::MinimizeBitBtnClick() { core::MinimizeAllForms(); }

void TFindProgressForm::TipsBitBtnClick() { core::ShowHelpTopic(kTipsHelpTopic); }

}  // namespace tuvaro::ui
