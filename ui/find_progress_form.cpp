#include "ui/find_progress_form.h"

#include <QComboBox>
#include <QEvent>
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
constexpr int kStatusWidth = 380;
constexpr int kExplanationHeight = 72;

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

TFindProgressForm::TFindProgressForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("FindProgressForm");
  setWindowTitle("Find More Link Partners");
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  for (QLabel* count : {EvaluatingLinksLabel, TotalLinksLabel, NewLinksLabel}) count->setText("0");
  ConnectionsLabel->setText(ConnectionsText(0));
  FillConnectionsComboBox(ConnectionsComboBox);
  UpdateControls();
}

void TFindProgressForm::CreateControls() {
  StatusLabel = NewLabel(this, "StatusLabel", "");
  StatusLabel->setMinimumWidth(kStatusWidth);
  StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  AnimationPaintBox = new TStatusAnimation(this);
  EvaluatingLinksHeaderLabel =
      NewLabel(this, "EvaluatingLinksHeaderLabel", "Currently examining links:");
  EvaluatingLinksLabel = NewLabel(this, "EvaluatingLinksLabel", "");
  ConnectionsHeaderLabel = NewLabel(this, "ConnectionsHeaderLabel", "Current connections:");
  ConnectionsLabel = NewLabel(this, "ConnectionsLabel", "");
  TotalLinksHeaderLabel =
      NewLabel(this, "TotalLinksHeaderLabel", "Total number of links in database:");
  TotalLinksLabel = NewLabel(this, "TotalLinksLabel", "");
  NewLinksHeaderLabel = NewLabel(this, "NewLinksHeaderLabel", "New links found:");
  NewLinksLabel = NewLabel(this, "NewLinksLabel", "");
  MaxConnectionsLabel =
      NewLabel(this, "MaxConnectionsLabel", "Ma&x. number of concurrent connections:");
  ConnectionsComboBox = new QComboBox(this);
  ConnectionsComboBox->setObjectName("ConnectionsComboBox");
  MaxConnectionsLabel->setBuddy(ConnectionsComboBox);
  connect(ConnectionsComboBox, &QComboBox::activated, this,
          [this] { ConnectionsComboBoxChange(ConnectionsComboBox); });

  ExplanationMemo = new QPlainTextEdit(kExplanation, this);
  ExplanationMemo->setObjectName("ExplanationMemo");
  ExplanationMemo->setReadOnly(true);
  ExplanationMemo->setFrameShape(QFrame::NoFrame);
  ExplanationMemo->setFocusPolicy(Qt::ClickFocus);
  ExplanationMemo->setFixedHeight(kExplanationHeight);
  ExplanationMemo->setBackgroundRole(QPalette::Button);
  ExplanationMemo->viewport()->setBackgroundRole(QPalette::Button);
  ExplanationMemo->viewport()->installEventFilter(this);
  connect(ExplanationMemo, &QPlainTextEdit::selectionChanged, this,
          [this] { ExplanationMemoClick(ExplanationMemo); });

  StopBitBtn = NewButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewButton(this, "MinimizeBitBtn", "&Minimize");
  TipsBitBtn = NewButton(this, "TipsBitBtn", "&Tips...");
  connect(StopBitBtn, &QPushButton::clicked, this, &TFindProgressForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, &TFindProgressForm::MinimizeBitBtnClick);
  connect(TipsBitBtn, &QPushButton::clicked, this, &TFindProgressForm::TipsBitBtnClick);
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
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
  StopBitBtn->setFocus();
}

void TFindProgressForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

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

bool TFindProgressForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ExplanationMemo->viewport() && event->type() == QEvent::MouseButtonRelease) {
    ExplanationMemoClick(ExplanationMemo);
  }
  return TStatusWindow::eventFilter(watched, event);
}

void TFindProgressForm::StopBitBtnClick() {
  stopped_ = true;
  UpdateControls();
}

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
