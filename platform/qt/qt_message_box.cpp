#include "platform/qt/qt_message_box.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QWidget>

#include "platform/message_box.h"
#include "platform/qt/title_bar.h"

namespace tuvaro::platform {
namespace {

QMessageBox::Icon ToQtIcon(MessageBoxIcon icon) {
  switch (icon) {
    case MessageBoxIcon::Stop:
      return QMessageBox::Critical;
    case MessageBoxIcon::Exclamation:
      return QMessageBox::Warning;
    case MessageBoxIcon::Question:
      return QMessageBox::Question;
    case MessageBoxIcon::Information:
      break;
  }
  return QMessageBox::Information;
}

// The box sizes itself to its text alone, so a short message under a long title would have the
// window manager cut the title; a row as wide as the title bar needs keeps it whole.
void WidenToShowTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (grid == nullptr) return;
  const int width = TitleBarWidth(&box, box.windowTitle());
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

// Qt offers a single system sound, so every kind of box beeps the same way. The text is always
// plain: messages carry texts from outside (a mail server's refusal, a page title), which must
// not turn into markup or clickable links.
int ShowQtMessageBox(const MessageBoxRequest& request) {
  QWidget* parent =
      request.owner != nullptr && request.owner->isVisible() ? request.owner : nullptr;
  QMessageBox box(ToQtIcon(request.icon), QString::fromUtf8(request.caption), QString(),
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromUtf8(request.text));
  if (request.buttons == MessageBoxButtons::YesNo) {
    QPushButton* yes = box.addButton(QMessageBox::Yes);
    box.addButton(QMessageBox::No);
    box.setDefaultButton(yes);
  } else {
    box.setDefaultButton(box.addButton(QMessageBox::Ok));
  }
  WidenToShowTitle(box);
  QApplication::beep();
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
      return kButtonYes;
    case QMessageBox::No:
      return kButtonNo;
    default:
      return kButtonOk;
  }
}

}  // namespace

void InstallQtMessageBox() { SetMessageBoxHook(ShowQtMessageBox); }

}  // namespace tuvaro::platform
