#include "platform/qt/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>

#include "platform/message_box.h"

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
