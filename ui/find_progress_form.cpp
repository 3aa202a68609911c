/*
 * Shows how a search for link partners is getting on: a status line, four counters, the connection
 * limit and an explanation. The constructor calls CreateControls before anything else touches a
 * label, because that is where the control pointers are set. From then on the Set methods write
 * new values into the labels and change no other state. In the other direction, Stop sets
 * stopped_, and UpdateControls derives from that flag which controls stay enabled.
 */
#include "ui/find_progress_form.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizePolicy>

#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr char kTipsHelpTopic[] = "HowdoIimprovethequalityo";
constexpr char kExplanation[] =
    "TUVARO is quering search engines to look for link partner sites. It uses \n"
    "keyword combinations and advanced search operators that have special \n"
    "meanings to the search engines. You can change the keywords in the \n"
    "Edit Profile window and the search engines in the Options window.";
// Width in pixels that the status text gets, since its label takes no width from the text itself.
constexpr int kStatusWidth = 380;
constexpr int kExplanationHeight = 72;

}  // namespace

TFindProgressForm::TFindProgressForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("FindProgressForm");
  setWindowTitle("Find More Link Partners");
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  for (QLabel* count : {EvaluatingLinksLabel, TotalLinksLabel, NewLinksLabel}) count->setText("0");
  // Uses the same formatter as SetConnections, so the text has the same form before and after the
  // first update.
  ConnectionsLabel->setText(ConnectionsText(0));
  FillConnectionsComboBox(ConnectionsComboBox);
  UpdateControls();
}

void TFindProgressForm::CreateControls() {
  StatusLabel = NewStatusLabel(this, "StatusLabel", "");
  StatusLabel->setMinimumWidth(kStatusWidth);
  // The Ignored policy keeps the text's own width out of the layout, so a long status can't widen
  // the window. The minimum width set above is what gives the label its room.
  StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AnimationPaintBox = new TStatusAnimation(this);
  EvaluatingLinksHeaderLabel =
      NewStatusLabel(this, "EvaluatingLinksHeaderLabel", "Currently examining links:");
  EvaluatingLinksLabel = NewStatusLabel(this, "EvaluatingLinksLabel", "");
  ConnectionsHeaderLabel = NewStatusLabel(this, "ConnectionsHeaderLabel", "Current connections:");
  ConnectionsLabel = NewStatusLabel(this, "ConnectionsLabel", "");
  TotalLinksHeaderLabel =
      NewStatusLabel(this, "TotalLinksHeaderLabel", "Total number of links in database:");
  TotalLinksLabel = NewStatusLabel(this, "TotalLinksLabel", "");
  NewLinksHeaderLabel = NewStatusLabel(this, "NewLinksHeaderLabel", "New links found:");
  NewLinksLabel = NewStatusLabel(this, "NewLinksLabel", "");
  MaxConnectionsLabel =
      NewStatusLabel(this, "MaxConnectionsLabel", "Ma&x. number of concurrent connections:");
  ConnectionsComboBox = new QComboBox(this);
  ConnectionsComboBox->setObjectName("ConnectionsComboBox");
  // The buddy lets the shortcut in "Ma&x." move the focus to the combo box.
  MaxConnectionsLabel->setBuddy(ConnectionsComboBox);
  connect(ConnectionsComboBox, &QComboBox::activated, this,
          [this] { ConnectionsComboBoxChange(ConnectionsComboBox); });

  ExplanationMemo = NewExplanationMemo(this, kExplanation, kExplanationHeight);

  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  TipsBitBtn = NewStatusButton(this, "TipsBitBtn", "&Tips...");
  connect(StopBitBtn, &QPushButton::clicked, this, &TFindProgressForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, &TFindProgressForm::MinimizeBitBtnClick);
  connect(TipsBitBtn, &QPushButton::clicked, this, &TFindProgressForm::TipsBitBtnClick);
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  // Ties the window size to its contents, so the user can't resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
  // The row number runs on through the rest of the layout: the four pairs take rows 1 to 4, the
  // connection limit row 5, the explanation row 6 and the buttons row 7. A pair added to the list
  // moves everything below it down.
  int row = 1;
  for (auto [header, value] : {std::pair{EvaluatingLinksHeaderLabel, EvaluatingLinksLabel},
                               std::pair{ConnectionsHeaderLabel, ConnectionsLabel},
                               std::pair{TotalLinksHeaderLabel, TotalLinksLabel},
                               std::pair{NewLinksHeaderLabel, NewLinksLabel}}) {
    layout->addWidget(header, row, 1);
    layout->addWidget(value, row++, 2);
  }
  layout->addWidget(MaxConnectionsLabel, row, 1);
  layout->addWidget(ConnectionsComboBox, row++, 2, Qt::AlignLeft);
  layout->addWidget(ExplanationMemo, row++, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn, TipsBitBtn}) buttons->addWidget(button);
  layout->addLayout(buttons, row, 0, 1, 3);
  // With the focus on Stop, the space bar presses it without any tabbing.
  StopBitBtn->setFocus();
}

void TFindProgressForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

// The counts are totals, not increments: each call replaces the shown text. After 12 links, three
// more are reported as 15.
void TFindProgressForm::SetTotalLinks(qint64 count) {
  SetLabelTextNow(TotalLinksLabel, FormatCount(count));
}

void TFindProgressForm::SetNewLinks(qint64 count) {
  SetLabelTextNow(NewLinksLabel, FormatCount(count));
}

void TFindProgressForm::SetExaminedLinks(qint64 count) {
  SetLabelTextNow(EvaluatingLinksLabel, FormatCount(count));
}

void TFindProgressForm::SetConnections(int count) {
  SetLabelTextNow(ConnectionsLabel, ConnectionsText(count));
}

// Records the stop and updates the controls, but doesn't close the window. The same update
// disables Stop, so it isn't pressed twice.
void TFindProgressForm::StopBitBtnClick() {
  stopped_ = true;
  UpdateControls();
}

// Stop and the connection limit are switched off together once stopped_ is set; Minimize and Tips
// aren't in the list and stay usable. The casts give the list elements of different widget classes
// one common type.
void TFindProgressForm::UpdateControls() {
  for (QWidget* control :
       {static_cast<QWidget*>(ConnectionsComboBox), static_cast<QWidget*>(MaxConnectionsLabel),
        static_cast<QWidget*>(StopBitBtn)}) {
    SetControlEnabled(control, !stopped_);
  }
}

void TFindProgressForm::MinimizeBitBtnClick() { core::MinimizeAllForms(); }

void TFindProgressForm::TipsBitBtnClick() { core::ShowHelpTopic(kTipsHelpTopic); }

}  // namespace tuvaro::ui
