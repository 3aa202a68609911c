#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "core/text/string_list.h"
#include "ui/dialogs/mail/mail_template_lists.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

enum class TEmailOptionsFocus;
class TRecordEditor;
class TSession;
class TPartnerList;
struct TControlState;

// The " 4. Send Email Message " tab page: the composer of a link request to the focused partner
// (recipient, mail templates, variables filled from the partner's record, status after sending),
// its checks, and the sending over the current project's mail account, whose delivery is written
// into the partner's record.
class TMailPage : public QWidget {
  Q_OBJECT

 public:
  // `project` is the window's current project (null without one), read at each use.
  TMailPage(TPartnerList& partners, TSession& session, QWidget* parent = nullptr);
  ~TMailPage() override;

  // The name of the link-page template chosen for the link directory; the category page's file
  // name variables use it. Without a source they fall back to the category names.
  void SetTemplateNameSource(std::function<std::string()> source);

  // Start-up: reads the mail templates, fills the pick lists and sets the message font.
  void LoadMailTemplates();
  void FillMailPagePickLists();
  void ApplyMessageFont();
  // Shutdown: the template lists are emptied.
  void ForgetMailTemplates();

  // Another partner (or none) has the focus: the recipient boxes, the start template, the
  // history caption and the status after sending follow it.
  void FollowFocusedPartner();
  void UpdateControls(const TControlState& state);

  // Checks the message and sends it; a delivered message is written into the partner's record.
  void MSendEmailMessage();
  void EditEmailOptionsButtonClick();
  void EditMailTemplatesButtonClick();
  // The Email Options window, on the page of `focus`, which it focuses.
  void MShowEmailOptions(TEmailOptionsFocus focus);
  bool MIsEmailMessageValid();
  // The message history shows and keeps the focused partner's mail history through `editor`.
  void BindHistory(TRecordEditor& editor);
  // The page's text boxes pop up `menu` at a right click.
  void AttachCopyPasteMenu(QMenu* menu);
  void MReplaceEmailVariables();

 signals:
  // The current project's settings changed and should reach the project file.
  void ProjectSettingsChanged();

 private:
  void CreateControls();
  void LayOutRecipientRow(QLabel* addressLabel);
  void ConnectControls();
  TMailTemplateLists MailTemplateLists() {
    return {&MailTemplateStates, &MailTemplateFiles, &MailTemplateSubjects, &MailTemplateTexts};
  }
  void MSortMailTemplates();
  void MFillTemplatePickEdit();
  void PrepareMailPage();
  void PreselectStatusAfterSending(const std::string& status);
  std::string MessageText() const;
  void SetMessageText(std::string_view text);
  bool MGetCategoryPageURL(std::string& pageURL);
  std::string InsertableValue(const std::string& label);
  int MCheckEmailMessage();
  void RecordSentEmail(const std::string& recipientName, const std::string& recipientAddress,
                       const std::string& subject, const std::string& message);
  void InsertVariablePickEditChange(int index);
  void ReplaceMessageWithTemplatePickEditChange(int index);
  void RecipientEmailComboBoxChange();
  void RecipientNameComboBoxChange();
  // Writes the recipient name or address the user chose into the focused partner's record.
  void WriteChosenContact(std::string_view fieldName, const std::string& value);
  void StatusComboBoxChange(int index);
  void VisitRecipientBitBtnClick();
  void MessageRichEditChange();

  QComboBox* RecipientNameComboBox;
  QComboBox* RecipientEmailComboBox;
  QLabel* RecipientEmailStatusLabel;
  QPushButton* VisitRecipientBitBtn;
  QLabel* EmailHistoryLabel;
  QPlainTextEdit* HistorydxDBBlobEdit;
  QLineEdit* SubjectEdit;
  QTextEdit* MessageRichEdit;
  QComboBox* InsertVariablePickEdit;
  QComboBox* ReplaceMessageWithTemplatePickEdit;
  QComboBox* StatusComboBox;
  QPushButton* EditEmailOptionsButton;
  QPushButton* EditMailTemplatesButton;
  QPushButton* SendEmailMessageBitBtn;

  TPartnerList& partners_;
  TSession& session_;
  std::function<std::string()> templateName_;
  char LastMessageKey = 0;
  // Whether the recipient's name is the user's own choice (typed or picked, now or stored with
  // the partner) rather than one made from the address: only a made one follows the address.
  bool RecipientNameChosen = false;
  core::TStringList MailTemplateStates{false};
  core::TStringList MailTemplateFiles{false};
  core::TStringList MailTemplateSubjects{false};
  core::TStringList MailTemplateTexts{false};
};

}  // namespace tuvaro::ui
