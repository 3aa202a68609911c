/*
 * Shows the progress of an operation with a status text, a bar and Cancel, and keeps the cancel
 * request for the operation to poll. The bar itself holds the range and the position, so the
 * moving methods read their limits from it and follow whatever range the operation has set. Cancel
 * only records the wish: the window stays open until the operation acts on it.
 */
#include "ui/progress/my_progress_form.h"

#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSizePolicy>
#include <algorithm>

#include "core/qt/qt_text.h"

namespace tuvaro::ui {
namespace {

constexpr int kProgressStatusWidth = 320;

}  // namespace

TMyProgressForm::TMyProgressForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("MyProgressForm");
  setWindowTitle("Progress");

  StatusHeaderLabel = new QLabel("Status:", this);
  StatusHeaderLabel->setObjectName("StatusHeaderLabel");
  // No auto-size: a long status text is cut, it never widens the window.
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  StatusLabel->setFixedWidth(kProgressStatusWidth);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  CancelButton = new QPushButton("&Cancel", this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setDefault(true);
  connect(CancelButton, &QPushButton::clicked, this, &TMyProgressForm::CancelButtonClick);
  SetCancelButton(CancelButton);

  auto* layout = new QGridLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(StatusHeaderLabel, 0, 0);
  layout->addWidget(StatusLabel, 0, 1);
  layout->addWidget(ProgressBar1, 1, 0, 1, 2);
  layout->addWidget(CancelButton, 2, 0, 1, 2, Qt::AlignHCenter);
  CancelButton->setFocus();
}

void TMyProgressForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

void TMyProgressForm::StepBy(int amount, bool repaint) {
  // QProgressBar can report a value one below its minimum, as it does after a reset, so steps
  // count from the minimum at least. With a range of 1 to 10 and a reported value of 0, a step of
  // 3 gives 4, not 3.
  const int from = std::max(ProgressBar1->value(), ProgressBar1->minimum());
  ProgressBar1->setValue(
      std::clamp(from + amount, ProgressBar1->minimum(), ProgressBar1->maximum()));
  if (repaint) ProgressBar1->repaint();
}

void TMyProgressForm::SetPosition(int position) {
  // Unlike StepBy this does not clamp: with a range of 0 to 100, position 101 leaves the bar where
  // it is.
  if (position < ProgressBar1->minimum() || position > ProgressBar1->maximum() ||
      position == ProgressBar1->value()) {
    return;
  }
  ProgressBar1->setValue(position);
  ProgressBar1->repaint();
}

void TMyProgressForm::Reset() {
  // Qt draws a range of 0 to 0 as a busy indicator. Until a new range is set, StepBy stays at 0
  // and SetPosition has no effect.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
}

void TMyProgressForm::CancelButtonClick() {
  // Disabling the button also stops Escape from clicking it again. The immediate repaint shows the
  // click was taken even if the operation is slow to return to the event loop.
  CancelButton->setEnabled(false);
  CancelButton->repaint();
  canceled_ = true;
}

}  // namespace tuvaro::ui
