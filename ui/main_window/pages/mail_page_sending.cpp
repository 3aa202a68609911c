// Sending a link request: the message of the e-mail page goes out over SMTP (after a POP3 login
// when the account needs one), optionally with a copy to the sender, and a delivered message is
// written into the partner's record.

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QTextEdit>

#include "core/base/message_box.h"
#include "core/mail/mail_composing.h"
#include "core/mail/mail_transport.h"
#include "core/options/options.h"
#include "core/project/mail_account.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "ui/dialogs/mail/email_message_check_form.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kCopySuffix = " (copy)";
constexpr int kCancelCheckPauseMilliseconds = 50;
constexpr int kSentPauseMilliseconds = 1000;
constexpr int kStepsPerPass = 100;
constexpr std::string_view kSentNotRecordedMessage =
    "The mail has been sent, but the web site's record could not be changed: its email history "
    "entry, the date of this email and the status \"%0\" were not saved. Note them yourself, so "
    "that you do not send the request again.";

// The copy to the sender failed after the request itself went out: the user must not take the
// failure for the request's and send it again.
constexpr std::string_view kCopyNotSentMessage =
    "The mail to \"%0\" has been sent. Only its copy to yourself could not be sent:";

// The user pressed Cancel: the sending ends without a message.
struct ESendCancelled {};

// Follows one pass of a sending through the transport's progress texts: shows each with the
// pass's suffix, moves the bar, and looks for Cancel before the POP3 login, before the SMTP
// connection and before the message goes out.
class TSendPass {
 public:
  TSendPass(TMyProgressForm& progress, bool popLogin, bool copy)
      : progress_(progress), popLogin_(popLogin), suffix_(copy ? kCopySuffix : "") {}

  void OnStatus(std::string_view text) {
    if (text == core::kLoginToPopText) {
      CheckCancel();
      Show(text, 5);
    } else if (text == core::kDisconnectingPopText) {
      Show(text, 5);
    } else if (text == core::kConnectingSmtpText) {
      if (!popLogin_) {
        CheckCancel();
        progress_.StepBy(10, true);
      }
      CheckCancel();
      Show(text, 10);
    } else if (text == core::kSendingText) {
      CheckCancel();
      Show(text, 30);
    } else if (text == core::kDisconnectingSmtpText) {
      delivered_ = true;
      Show(text, 30);
    } else if (text == core::kSentText) {
      Show(text, 20);
    }
  }

  bool Delivered() const { return delivered_; }

 private:
  void CheckCancel() {
    core::ProcessMessagesAndSleep(kCancelCheckPauseMilliseconds);
    if (progress_.Canceled()) throw ESendCancelled();
  }
  void Show(std::string_view text, int steps) {
    progress_.SetStatus(std::string(text) + std::string(suffix_));
    progress_.StepBy(steps, true);
  }

  TMyProgressForm& progress_;
  bool popLogin_;
  std::string_view suffix_;
  bool delivered_ = false;
};

// The moment of sending as the history shows it: the user's short date and long time.
std::string HistoryDateText() {
  const QLocale locale;
  const QDateTime now = QDateTime::currentDateTime();
  QString timeFormat = locale.timeFormat(QLocale::LongFormat);
  timeFormat.remove(QLatin1String(" t")).remove(QLatin1Char('t'));
  return (locale.toString(now.date(), QLocale::ShortFormat) + " " +
          locale.toString(now.time(), timeFormat.trimmed()))
      .toStdString();
}

}  // namespace

void TMailPage::MSendEmailMessage() {
  if (session_.CurrentProject() == nullptr || !MIsEmailMessageValid()) return;
  if (core::CheckEmail) {
    switch (MCheckEmailMessage()) {
      case TEmailMessageCheckForm::kResultClosed:
        return;
      case TEmailMessageCheckForm::kResultEditMessage:
        MessageRichEdit->setFocus();
        return;
      case TEmailMessageCheckForm::kResultEditTemplates:
        EditMailTemplatesButtonClick();
        return;
      default:
        break;
    }
  }
  const core::TProject& project = *session_.CurrentProject();
  const std::string recipientName = RecipientNameComboBox->currentText().toStdString();
  const std::string recipientAddress = RecipientEmailComboBox->currentText().toStdString();
  const std::string subject = SubjectEdit->text().toStdString();
  const std::string message = MessageText();
  const std::string body = project.EmailWrapEmailMessage
                               ? core::WrapEmailMessage(message, project.EmailWrapPosition)
                               : message;
  const core::TMailServer smtp = core::SmtpServerOf(project);
  const core::TMailServer pop = core::PopServerOf(project);
  const int passCount = project.SendEmailCopyToYourself ? 2 : 1;
  bool cancelled = false;
  bool refusedAddress = false;
  bool passCompleted = false;
  bool failureTold = false;
  bool delivered = false;
  {
    TMyProgressForm progress(this);
    progress.ProgressBar1->setRange(0, passCount * kStepsPerPass);
    progress.ProgressBar1->setValue(0);
    progress.show();
    progress.repaint();
    try {
      for (int passNumber = 1; passNumber <= passCount; ++passNumber) {
        const bool copy = passNumber == 2;
        const core::TOutgoingMail mail{project.EmailSenderName,
                                       project.EmailSenderAddress,
                                       copy ? project.EmailSenderName : recipientName,
                                       copy ? project.EmailSenderAddress : recipientAddress,
                                       subject,
                                       body};
        TSendPass pass(progress, project.EmailSMTPServerRequiresPOPLogin, copy);
        try {
          core::SendEmailOrRaise(mail, smtp, project.EmailSMTPServerRequiresPOPLogin, pop,
                                 [&pass](std::string_view text) { pass.OnStatus(text); }, {});
        } catch (...) {
          if (!copy) delivered = pass.Delivered();
          throw;
        }
        if (!copy) delivered = true;
        if (project.PlaySoundAfterSendingEmailMessage) QApplication::beep();
        core::ProcessMessagesAndSleep(kSentPauseMilliseconds);
        passCompleted = true;
      }
    } catch (const ESendCancelled&) {
      cancelled = true;
    } catch (const core::EUndeliverableAddress& error) {
      // The message names the address and why the server cannot take it; the settings are not
      // at fault, so the warning to check them would only mislead.
      refusedAddress = true;
      core::ShowMessageBox(this, error.what(), '!');
    } catch (const std::exception& error) {
      // One failure, one box: the advice to check the settings comes with the server's reason.
      failureTold = true;
      if (passCompleted) {
        core::ShowMessageBox(this,
                             core::ReplaceText(kCopyNotSentMessage, "%0", recipientAddress, false) +
                                 "\n\n" + error.what(),
                             'i');
      } else {
        core::ShowMessageBox(this, std::string(core::kNotSentText) + "\n\n" + error.what(), '!');
      }
    }
    // Closing (not only freeing) enables the other windows again.
    progress.close();
  }
  if (delivered) RecordSentEmail(recipientName, recipientAddress, subject, message);
  if (!cancelled && !refusedAddress && !passCompleted && !failureTold)
    core::ShowMessageBox(this, core::kNotSentText, '!');
}

void TMailPage::RecordSentEmail(const std::string& recipientName,
                                const std::string& recipientAddress, const std::string& subject,
                                const std::string& message) {
  try {
    const core::TProject& project = *session_.CurrentProject();
    const core::TEmailHistoryEntry entry{HistoryDateText(),
                                         project.EmailSenderName,
                                         project.EmailSenderAddress,
                                         recipientName,
                                         recipientAddress,
                                         subject,
                                         message};
    partners_.Table().RecordSentMail(
        core::DateTimeToTimestamp(core::Now(), false),
        [&entry](const std::string& history) {
          return core::PrependEmailHistoryEntry(entry, history);
        },
        StatusComboBox->currentText().toStdString());
  } catch (const std::exception& error) {
    // The message is sent; a record that cannot take it is left as it was, and the user learns
    // that it does not show this request, so that he does not send it again.
    core::ShowMessageBox(this,
                         core::ReplaceText(kSentNotRecordedMessage, "%0",
                                           StatusComboBox->currentText().toStdString(), false) +
                             "\n\n" + error.what(),
                         '!');
  }
}

}  // namespace tuvaro::ui
