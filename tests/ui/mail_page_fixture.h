#pragma once

// The main window with a project whose mail account, mail templates and partner are set up, for
// the tests of the e-mail page (composer, options, sending).

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/text/text_utilities.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "main_form_fixture.h"

namespace tuvaro::ui {

class MailPageTest : public MainFormTest {
 protected:
  static constexpr const char* kMailPageProject = "My Site";
  static constexpr const char* kMailPagePartnerURL = "http://www.partner.test/";

  void TearDown() override {
    core::CheckEmail = true;
    MainFormTest::TearDown();
  }

  std::string TemplatesFolder() const { return DataFile("Mail Templates") + "/"; }

  void SeedTemplate(const std::string& fileName, const std::string& content) {
    std::filesystem::create_directories(TemplatesFolder());
    WriteMainFormTestFile(TemplatesFolder() + fileName, content);
  }

  // The project with a complete mail account (SMTP on `smtpPort` of 127.0.0.1), its partner
  // table with one partner, and the window started on them.
  void StartWithMailProject(int smtpPort = 25,
                            const std::function<void(core::TProject&)>& adjust = {}) {
    auto project = std::make_unique<core::TProject>(kMailPageProject);
    project->URL = "http://www.own-site.test/";
    project->CompanyOrganizationName = "Own Gardens Ltd";
    project->EmailSenderName = "Bob Own";
    project->EmailSenderAddress = "bob@own-site.test";
    project->EmailSMTPServer = "127.0.0.1";
    project->EmailSMTPServerPort = smtpPort;
    project->SendEmailCopyToYourself = false;
    project->EmailWrapEmailMessage = false;
    if (adjust) adjust(*project);
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    core::Projects().clear();
    SeedPartners(kMailPageProject, {kMailPagePartnerURL});
    SeedOptions("CheckEmail=false\r\n");
    ASSERT_TRUE(Start());
    SetPartnerFields({{"Title", "Partner Roses"},
                      {"LinksPageCategory", "Gardens"},
                      {"LinksPageSubCategory", "Roses"},
                      {"Domain", "partner.test"}});
  }

 public:
  // The page's controls as the user drives them (public for the tables of cases).
  core::TProject& Project() const { return *form_->CurrentProject(); }
  dataset::TDataSet& Record() const { return *form_->Partners().ListDataSource()->DataSet(); }
  std::string Field(const char* name) const { return Record().FieldByName(name).AsString(); }

  void SetPartnerFields(const std::vector<std::pair<const char*, std::string>>& values) {
    Record().Edit();
    for (const auto& [name, value] : values) Record().FieldByName(name).SetAsString(value);
    Record().Post();
  }

  QComboBox* Combo(const char* name) const { return Find<QComboBox>(name); }
  QTextEdit* Message() const { return Find<QTextEdit>("MessageRichEdit"); }
  QLineEdit* Subject() const { return Find<QLineEdit>("SubjectEdit"); }

  // The user picks item `text` of a drop-down list.
  void Pick(const char* comboName, const std::string& text) {
    QComboBox* combo = Combo(comboName);
    const int index = combo->findText(QString::fromStdString(text));
    ASSERT_GE(index, 0) << text;
    combo->setCurrentIndex(index);
    emit combo->activated(index);
  }

  // The user types `text` into an editable combo box's edit.
  void TypeInto(const char* comboName, const std::string& text) {
    QLineEdit* edit = Combo(comboName)->lineEdit();
    edit->setText(QString::fromStdString(text));
    emit edit->textEdited(edit->text());
  }

  // The user types `text` into the message, one key after the other, at the caret.
  void TypeIntoMessage(const std::string& text) {
    for (const QChar c : QString::fromStdString(text)) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
      QApplication::sendEvent(Message(), &press);
    }
  }

  // A page ready to send: recipient, subject, message and a status.
  void FillSendablePage(const std::string& message = "Hello Ann,\r\nI like your roses.") {
    TypeInto("RecipientEmailComboBox", "ann@partner.test");
    TypeInto("RecipientNameComboBox", "Ann Partner");
    Subject()->setText("About your roses");
    Message()->setPlainText(QString::fromStdString(core::ReplaceText(message, "\r\n", "\n", true)));
    Pick("StatusComboBox", std::string(core::kStatusWaitingForAnswer));
  }

 protected:
  // Calls `answer` with the next modal dialog once it is up (polled from the event loop).
  static void AnswerNextModal(const std::function<void(QWidget*)>& answer) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      answer(modal);
    });
    timer->start();
  }
};

}  // namespace tuvaro::ui
