#pragma once

#include <QDialog>
#include <string_view>

class QCheckBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

// "Email Message Check": the spam-filter warnings about a link request with the tips for a
// successful linking campaign; the user sends the message unchanged, goes back to edit it or its
// templates, or switches the check off for good. Created, shown modally and freed by the
// composer's check step. GUI thread only.
class TEmailMessageCheckForm : public QDialog {
  Q_OBJECT

 public:
  // How the window was left.
  static constexpr int kResultClosed = 0;
  static constexpr int kResultEditMessage = 1;
  static constexpr int kResultEditTemplates = 2;
  static constexpr int kResultSendUnchanged = 3;

  // FormCreate: an empty report, the result code 0, and at least the work area's height less 60.
  explicit TEmailMessageCheckForm(QWidget* owner);

  // Runs the spam-filter rules (with the salutation checks) over the message and fills the
  // report with the warnings, or the congratulation when there are none, and the tips. True when
  // there is at least one warning. `project` must be given and `message` not empty
  // (EAssertionFailed).
  bool CheckMessage(core::TProject* project, std::string_view senderName,
                    std::string_view senderAddress, std::string_view subject,
                    std::string_view message);
  int GetResultCode() const { return resultCode_; }

  // Event handlers (public so that tests drive them as a click would).
  void SendEmailMessageButtonClick();
  void EditEmailMessageButtonClick();
  void EditMailTemplatesButtonClick();
  void HelpButtonClick();
  void DoNotCheckAnymoreCheckBoxClick();

 private:
  void CloseWith(int resultCode);
  void HideSelectionAndCaret();

  core::TProject* project_ = nullptr;
  int resultCode_ = kResultClosed;
  QLabel* explanationLabel_;
  QTextEdit* richEdit1_;
  QPushButton* sendEmailMessageButton_;
  QPushButton* editEmailMessageButton_;
  QPushButton* editMailTemplatesButton_;
  QPushButton* helpButton_;
  QCheckBox* doNotCheckAnymoreCheckBox_;
};

}  // namespace tuvaro::ui
