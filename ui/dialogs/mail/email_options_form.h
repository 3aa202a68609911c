#pragma once

#include <QDialog>
#include <QString>
#include <string>

#include "core/mail/mail_transport.h"
#include "core/text/string_list.h"
#include "ui/dialogs/mail/mail_template_lists.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

// The control the Email Options window focuses when it opens, each on its own page.
enum class TEmailOptionsFocus { kYourName, kYourEmail, kSMTPServer, kAddTemplate };

// "Email Options": the current project's mail account (sender, SMTP server, optional POP3 login
// first), the composing options (start template, wrapping, sound, copy to self, composer font) and
// the mail templates, with a test mail. The project, the options and the main window's template
// lists change only with OK; the template commands create, rename and delete their files at once.
// Created by the e-mail page, prepared with Setup, shown modally and freed. GUI thread only.
class TEmailOptionsForm : public QDialog {
  Q_OBJECT

 public:
  explicit TEmailOptionsForm(QWidget* owner);

  // Keeps the project and the main window's template lists (which must be given,
  // EAssertionFailed), copies the lists, and keeps the control `focus`, whose page FormShow shows
  // and which it focuses. True when the copies were made.
  bool Setup(core::TProject* project, TEmailOptionsFocus focus,
             const TMailTemplateLists& mainLists);

  // Event handlers (public so that tests drive them as the user would).
  void FormShow();
  void OKBitBtnClick();
  void SendTestMailButtonClick();
  void AddButtonClick();
  void RenameButtonClick();
  void RemoveButtonClick();
  void ChangeFontButtonClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateAccountPage();
  void CreateComposingPage();
  void CreateTemplatesPage();
  void ConnectControls();
  void UpdateFontButton();
  void UpdateControls();
  void FillTemplateListView();
  void FillStartTemplateComboBox();
  void RefillAfterTemplateCommand(const std::string& fileToSelect);
  int SelectedTemplate() const;
  // Asks for a template name until it names no existing file; empty after Cancel or when nothing
  // usable was typed.
  std::string AskTemplateFileName(const char* title, const char* prompt, const QString& start);
  void SendingEmailsRequiresPOPLoginFirstCheckBoxClick();
  void PageControl1Change(int page);
  void TemplateListViewChange();
  void TemplateSubjectEditChange();
  void TemplateTextMemoChange();
  void TemplateVariablePickEditChange(int index);
  void WriteChangedTemplates();
  // The account as the edits hold it now (saved or not), as the mail transport takes it.
  core::TMailServer SmtpServerFromEdits() const;
  core::TMailServer PopServerFromEdits() const;
  void SelectCertificateFileButtonClick();
  QWidget* FocusControl() const;
  // The page holding `control`.
  int PageOf(const QWidget* control) const;

  core::TProject* project_ = nullptr;
  TMailTemplateLists mainLists_{};
  core::TStringList states_{false};
  core::TStringList files_{false};
  core::TStringList subjects_{false};
  core::TStringList texts_{false};
  TMailTemplateLists lists_{&states_, &files_, &subjects_, &texts_};
  TEmailOptionsFocus focus_ = TEmailOptionsFocus::kYourName;
  std::string fontName_;
  int fontSize_ = 0;
  std::string startTemplate_;
  bool shown_ = false;

  QTabWidget* pageControl1_;
  QLineEdit* yourNameEdit_;
  QLineEdit* yourEmailEdit_;
  QLineEdit* smtpServerEdit_;
  QLineEdit* smtpServerPortEdit_;
  QLineEdit* smtpUserIDEdit_;
  QLineEdit* smtpPasswordEdit_;
  QCheckBox* smtpImplicitTlsCheckBox_;
  QCheckBox* popLoginCheckBox_;
  QLineEdit* popServerEdit_;
  QLineEdit* popServerPortEdit_;
  QLineEdit* popUserIDEdit_;
  QLineEdit* popPasswordEdit_;
  QCheckBox* popImplicitTlsCheckBox_;
  QList<QWidget*> popControls_;
  QCheckBox* allowUnencryptedPasswordCheckBox_;
  QLineEdit* certificateFileEdit_;
  QPushButton* sendTestMailButton_;
  QLabel* testMailLabel_;
  QRadioButton* blankMessageRadioButton_;
  QRadioButton* thisTemplateRadioButton_;
  QComboBox* startTemplateComboBox_;
  QCheckBox* playSoundCheckBox_;
  QCheckBox* wrapCheckBox_;
  QLineEdit* wrapEdit_;
  QPushButton* changeFontButton_;
  QCheckBox* copyToYourselfCheckBox_;
  QTreeWidget* templateListView_;
  QPushButton* addButton_;
  QPushButton* renameButton_;
  QPushButton* removeButton_;
  QLineEdit* templateSubjectEdit_;
  QPlainTextEdit* templateTextMemo_;
  QComboBox* templateVariablePickEdit_;
};

}  // namespace tuvaro::ui
