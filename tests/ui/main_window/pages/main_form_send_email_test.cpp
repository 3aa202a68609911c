// Sending a link request from the e-mail page, against SMTP and POP3 servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "core/mail/mail_composing.h"
#include "core/mail/mail_transport.h"
#include "dataset/vdb_table.h"
#include "support/pop3_server.h"
#include "support/refusing_port.h"
#include "support/smtp_server.h"
#include "ui/mail_page_fixture.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

using testing::Pop3Server;
using testing::RefusingPort;
using testing::SmtpServer;

constexpr const char* kSendHistoryBody =
    "From: Bob Own <bob@own-site.test>\r\nTo: Ann Partner <ann@partner.test>\r\n"
    "Subject: About your roses\r\n\r\nHello Ann,\r\nI like your roses.";

// What the progress window showed, read while the sending runs.
struct SendProgressSeen {
  int maximum = 0;
  std::vector<std::string> statuses;
};

class SendEmailMessageTest : public MailPageTest {
 protected:
  // Clicks Send while watching the progress window; `cancel` presses its Cancel at once.
  SendProgressSeen Send(bool cancel = false) {
    SendProgressSeen seen;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
      auto* progress = form_->findChild<TMyProgressForm*>("MyProgressForm");
      if (progress == nullptr || !progress->isVisible()) return;
      seen.maximum = progress->ProgressBar1->maximum();
      const std::string status = progress->StatusLabel->text().toStdString();
      if (!status.empty() && (seen.statuses.empty() || seen.statuses.back() != status)) {
        seen.statuses.push_back(status);
      }
      if (cancel && progress->CancelButton->isEnabled()) progress->CancelButton->click();
    });
    watcher.start();
    Find<QPushButton>("SendEmailMessageBitBtn")->click();
    return seen;
  }

  // A project whose SMTP server wants a POP login first, as "tester" with `password`; the POP
  // server offers STLS and the account trusts its certificate.
  void StartWithPopLogin(const SmtpServer& server, const Pop3Server& pop, const char* password) {
    StartWithMailProject(server.Port(), [&](core::TProject& project) {
      project.EmailCertificateFile = pop.CaFile();
      project.EmailSMTPServerRequiresPOPLogin = true;
      project.EmailPOPServer = "127.0.0.1";
      project.EmailPOPServerPort = pop.Port();
      project.EmailPOPUserID = "tester";
      project.EmailPOPPassword = password;
    });
  }

  // One warning: the advice to check the settings and, below it, the failure's own text; the
  // partner's record as it was.
  void ExpectNotSentAndNotRecorded() const {
    const std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_TRUE(texts[0].starts_with(std::string(core::kNotSentText) + "\n\n")) << texts[0];
    EXPECT_GT(texts[0].size(), core::kNotSentText.size() + 2) << texts[0];
    EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Exclamation);
    EXPECT_EQ(Field("LastEmailDate"), core::kNeverTimestamp);
    EXPECT_EQ(Field("Status"), core::kStatusUndecided);
    EXPECT_EQ(Field("EmailHistory"), "");
  }

  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }
};

TEST_F(SendEmailMessageTest, ADeliveredRequestIsRecordedInThePartnersHistoryDatesAndStatus) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  FillSendablePage();
  const std::string before = core::DateTimeToTimestamp(core::Now(), false);

  const SendProgressSeen seen = Send();
  EXPECT_TRUE(BoxTexts().empty());
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].sender, "bob@own-site.test");
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"ann@partner.test"});
  EXPECT_EQ(mails[0].decodedSubject, "About your roses");
  EXPECT_NE(mails[0].data.find("X-Mailer: Eudora(R) compatible\r\n"), std::string::npos);
  EXPECT_EQ(seen.maximum, 100);
  EXPECT_EQ(seen.statuses.back(), "Mail has been sent successfully.");
  EXPECT_TRUE(form_->isEnabled()) << "the progress window gave the other windows back";

  EXPECT_GE(Field("LastEmailDate"), before);
  EXPECT_EQ(Field("LinkRequestDate"), Field("LastEmailDate"));
  EXPECT_EQ(Field("Status"), core::kStatusWaitingForAnswer);
  const std::string history = Field("EmailHistory");
  EXPECT_TRUE(history.starts_with("Date: ")) << history;
  EXPECT_TRUE(history.ends_with(kSendHistoryBody)) << history;
}

// F10 pressed on the page as the window system delivers it: press and release reach the window,
// which hands them to the control that has the focus. The sending moves the focus (the progress
// window disables the others); the release must still act once.
TEST_F(SendEmailMessageTest, OnePressOfF10SendsOneMessageAndShowsOneWarning) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  Find<QTabWidget>("PageControl1")->setCurrentIndex(kSendEmailPage);
  const auto pressF10 = [this] {
    // The window manager gives the window back its activation after the progress window.
    form_->activateWindow();
    QApplication::processEvents();
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent key(type, Qt::Key_F10, Qt::NoModifier);
      QApplication::sendEvent(form_->windowHandle(), &key);
    }
  };
  for (const char* focus : {"MessageRichEdit", "SubjectEdit", "ListGrid"}) {
    SCOPED_TRACE(focus);
    const size_t sent = server.Messages().size();
    FillSendablePage();
    Find<QWidget>(focus)->setFocus();
    pressF10();
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_EQ(server.Messages().size(), sent + 1);
  }
  const std::string history = Field("EmailHistory");
  size_t entries = 0;
  for (size_t at = history.find("Date: "); at != std::string::npos;
       at = history.find("Date: ", at + 1))
    ++entries;
  EXPECT_EQ(entries, 3u) << history;

  // A message still holding a placeholder is refused once, and its text stays as typed.
  FillSendablePage("Hello [name],\r\nI like your roses.");
  Message()->setFocus();
  pressF10();
  EXPECT_EQ(BoxTexts(),
            std::vector<std::string>{"You must replace the text \"[name]\" in the email message."});
  EXPECT_EQ(Message()->toPlainText(), "Hello [name],\nI like your roses.");
  EXPECT_EQ(server.Messages().size(), 3u);
}

TEST_F(SendEmailMessageTest, AnEarlierRequestKeepsItsDateAndHistoryBelowTheNewEntry) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  SetPartnerFields({{"LinkRequestDate", "20240102030405"},
                    {"LastEmailDate", "20240102030405"},
                    {"EmailHistory", "Date: earlier mail"}});
  FillSendablePage();
  Send();
  EXPECT_EQ(Field("LinkRequestDate"), "20240102030405");
  EXPECT_GT(Field("LastEmailDate"), "20240102030405");
  const std::string history = Field("EmailHistory");
  EXPECT_TRUE(
      history.ends_with(std::string(kSendHistoryBody) + "\r\n\r\n---\r\n\r\nDate: earlier mail"))
      << history;
}

TEST_F(SendEmailMessageTest, ACopyGoesToTheSenderWrappedWhileTheHistoryKeepsTheTypedText) {
  SmtpServer server;
  StartWithMailProject(server.Port(), [](core::TProject& project) {
    project.SendEmailCopyToYourself = true;
    project.EmailWrapEmailMessage = true;
    project.EmailWrapPosition = 30;
  });
  const std::string typed =
      "Hello Ann,\r\n\r\nI've read 'Roses in Winter' on your site and linked to it from mine.";
  FillSendablePage(typed);
  TypeInto("RecipientNameComboBox", "");

  const SendProgressSeen seen = Send();
  EXPECT_TRUE(BoxTexts().empty());
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[1].recipients, std::vector<std::string>{"bob@own-site.test"});
  EXPECT_NE(mails[1].data.find("To: \"Bob Own\" <bob@own-site.test>"), std::string::npos)
      << mails[1].data;
  EXPECT_EQ(mails[0].decodedText,
            "Hello Ann,\n\nI've read 'Roses in Winter' on \nyour site and linked to it \nfrom "
            "mine.\n");
  EXPECT_EQ(seen.maximum, 200);
  EXPECT_EQ(seen.statuses.back(), "Mail has been sent successfully. (copy)");
  const std::string history = Field("EmailHistory");
  EXPECT_NE(history.find("To:  <ann@partner.test>\r\n"), std::string::npos) << history;
  EXPECT_TRUE(history.ends_with(typed)) << history;
}

TEST_F(SendEmailMessageTest, AFailedCopyIsReportedButTheDeliveredRequestIsRecorded) {
  SmtpServer server({.refusedRecipient = "bob@own-site.test"});
  StartWithMailProject(server.Port(),
                       [](core::TProject& project) { project.SendEmailCopyToYourself = true; });
  FillSendablePage();
  Send();
  EXPECT_EQ(server.Messages().size(), 1u);
  const std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 1u);
  // The box says the request went out, so that the user does not send it again.
  EXPECT_TRUE(
      texts[0].starts_with("The mail to \"ann@partner.test\" has been sent. Only its copy "
                           "to yourself could not be sent:\n\n550"))
      << texts[0];
  EXPECT_EQ(Field("Status"), core::kStatusWaitingForAnswer);
  EXPECT_NE(Field("LastEmailDate"), core::kNeverTimestamp);
}

// A new user's walk: two partners' addresses in the box, wrapping on at 72 columns, and a link
// that the partner is asked to copy.
TEST_F(SendEmailMessageTest, TwoRecipientsGetOneRcptEachAndTheWrappedLinkArrivesWhole) {
  SmtpServer server;
  StartWithMailProject(server.Port(), [](core::TProject& project) {
    project.EmailWrapEmailMessage = true;
    project.EmailWrapPosition = 72;
  });
  const std::string link = "http://www.leafandkettle.test/Tea-&-Shops-Green-tea.htm";
  FillSendablePage(
      "Hello Ann and Joe,\r\nI have added your site to my links page, please find it at " + link +
      " and tell me what you think.");
  TypeInto("RecipientEmailComboBox", "ann@partner.test, joe@partner.test");

  Send();
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  EXPECT_EQ(server.RcptArguments(),
            (std::vector<std::string>{"TO:<ann@partner.test>", "TO:<joe@partner.test>"}));
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].decodedText.find(link), std::string::npos) << mails[0].decodedText;
  EXPECT_EQ(Field("SelectedContactEmail"), "ann@partner.test, joe@partner.test");
}

std::size_t EmptyLines(std::string_view text, std::string_view lineEnd) {
  std::size_t count = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find(lineEnd, start), text.size());
    if (end == start) ++count;
    start = end + lineEnd.size();
  }
  return count;
}

// The words in order, without the blanks, line breaks and quote marks between them.
std::string WordsOf(std::string_view text) {
  std::string kept;
  for (const char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c)) && c != '>') kept.push_back(c);
  }
  return kept;
}

// The shipped templates and a letter with paragraphs, an indented block, a long link and a quoted
// reply, sent with wrapping on at 72 as a new user has it: what the server receives holds every
// empty line the user typed, every word in order, and no line whose text runs past 72 but a long
// link (a broken line keeps the blank it was broken after).
TEST_F(SendEmailMessageTest, AWrappedRequestArrivesWithEveryParagraphTheUserTyped) {
  std::vector<std::string> texts;
  const std::filesystem::path shipped =
      std::filesystem::path(TUVARO_SHIPPED_DATA_DIR) / "Mail Templates";
  for (const auto& entry : std::filesystem::directory_iterator(shipped)) {
    std::ifstream file(entry.path(), std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(file)), {});
    // What the page asks the user to fill in, filled in.
    static const std::regex placeholder(R"(<<[^>]*>>|\[[^\]]*\])");
    texts.push_back(std::regex_replace(core::ParseMailTemplate(content).text, placeholder,
                                       "www.partner-roses.test"));
  }
  ASSERT_FALSE(texts.empty()) << shipped;
  texts.push_back(
      "Dear Ann,\r\n\r\nThank you for your answer. I have looked at your links page again and "
      "I think our visitors would like each other's sites.\r\n\r\n"
      "    Leaf and Kettle - green teas, black teas and everything a tea drinker needs today\r\n"
      "    http://www.leafandkettle.test/links/tea-shops/green-and-white-teas-from-china.htm\r\n"
      "\r\n\r\nYou wrote:\r\n> We only exchange links with sites about tea or about cooking, and "
      "yours seems to be both.\r\n>\r\n> Anna\r\n\r\nKind regards,\r\nBob");
  SmtpServer server;
  StartWithMailProject(server.Port(), [](core::TProject& project) {
    project.EmailWrapEmailMessage = true;
    project.EmailWrapPosition = 72;
  });
  std::string typed;
  for (const std::string& text : texts) typed.append(text).append("\r\n\r\n");
  FillSendablePage(typed);
  Send();
  EXPECT_TRUE(BoxTexts().empty()) << BoxTexts().front();
  const auto mails = server.Messages();
  ASSERT_EQ(mails.size(), 1u);
  const std::string& received = mails[0].decodedText;
  EXPECT_EQ(EmptyLines(received, "\n"), EmptyLines(typed, "\r\n")) << received;
  EXPECT_EQ(WordsOf(received), WordsOf(typed)) << received;
  for (const QString& line : QString::fromStdString(received).split('\n')) {
    const QString visible = line.trimmed();
    EXPECT_TRUE(line.indexOf(visible) + visible.size() <= 72 || visible.startsWith("http://"))
        << received;
  }
}

// A partner table that refuses writes: the chosen contact is told once however often the user
// types, and a sent mail is told with what its record is missing.
TEST_F(SendEmailMessageTest, WhatThePartnersRecordCouldNotTakeIsToldOnce) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  dataset::TVDBTable& table = *form_->Partners().ListTable();
  table.Close();
  table.SetReadOnly(true);
  table.Open();
  FillSendablePage();
  TypeInto("RecipientNameComboBox", "Ann P.");
  TypeInto("RecipientNameComboBox", "Ann Partner");

  Send();
  EXPECT_EQ(server.Messages().size(), 1u);
  const std::vector<std::string> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(
      texts[0].starts_with("The chosen contact could not be saved in the web site's "
                           "record"))
      << texts[0];
  EXPECT_TRUE(texts[1].starts_with(
      "The mail has been sent, but the web site's record could not be changed: its email history "
      "entry, the date of this email and the status \"Waiting for answer to link request mail\" "
      "were not saved."))
      << texts[1];
}

TEST_F(SendEmailMessageTest, AnUnreachableServerIsReportedOnceWithItsReasonAndChangesNoRecord) {
  const RefusingPort refusing;
  StartWithMailProject(refusing.Port());
  FillSendablePage();
  Send();
  ExpectNotSentAndNotRecorded();
}

// A mailbox outside ASCII (as the site analysis finds it) is refused by a server that does not
// take UTF-8 in one warning that names the address; nothing is sent or recorded.
TEST_F(SendEmailMessageTest, AMailboxOutsideAsciiIsRefusedOnceByAServerWithoutUtf8) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  FillSendablePage();
  TypeInto("RecipientEmailComboBox", "иван@пример.test");
  Send();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_NE(BoxTexts()[0].find("\"иван@пример.test\" cannot be used with this mail server"),
            std::string::npos)
      << BoxTexts()[0];
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_EQ(Field("LastEmailDate"), core::kNeverTimestamp);
  EXPECT_EQ(Field("EmailHistory"), "");
}

TEST_F(SendEmailMessageTest, AMailboxOutsideAsciiGoesThroughAServerThatTakesUtf8) {
  SmtpServer server({.smtpUtf8 = true});
  StartWithMailProject(server.Port());
  FillSendablePage();
  TypeInto("RecipientEmailComboBox", "иван@пример.test");
  Send();
  EXPECT_TRUE(BoxTexts().empty());
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_EQ(Field("Status"), core::kStatusWaitingForAnswer);
}

TEST_F(SendEmailMessageTest, ARefusedPopLoginIsReportedOnceAndNothingIsSent) {
  Pop3Server pop({.startTls = true});
  SmtpServer server;
  StartWithPopLogin(server, pop, "wrong");
  FillSendablePage();
  Send();
  ExpectNotSentAndNotRecorded();
  EXPECT_TRUE(server.Messages().empty());
}

TEST_F(SendEmailMessageTest, APopLoginComesFirst) {
  Pop3Server pop({.startTls = true});
  SmtpServer server;
  StartWithPopLogin(server, pop, "secret");
  FillSendablePage();
  const SendProgressSeen seen = Send();
  EXPECT_TRUE(BoxTexts().empty());
  const auto logins = pop.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].accepted);
  EXPECT_TRUE(logins[0].tls);
  ASSERT_EQ(server.Messages().size(), 1u);
  EXPECT_LT(logins[0].at, server.Messages()[0].connectedAt);
  EXPECT_EQ(seen.maximum, 100);
}

TEST_F(SendEmailMessageTest, CancelStopsSilentlyBeforeAnythingIsSent) {
  SmtpServer server;
  StartWithMailProject(server.Port());
  FillSendablePage();
  Send(/*cancel=*/true);
  EXPECT_TRUE(BoxTexts().empty());
  EXPECT_TRUE(server.Messages().empty());
  EXPECT_EQ(Field("LastEmailDate"), core::kNeverTimestamp);
  EXPECT_EQ(form_->findChild<TMyProgressForm*>("MyProgressForm"), nullptr) << "freed";
}

TEST_F(SendEmailMessageTest, TheCheckWindowDecidesWhetherTheMessageGoesOut) {
  struct CheckCase {
    const char* button;  // null: the window is closed otherwise
    bool sent;
  };
  const CheckCase cases[] = {
      {"SendEmailMessageButton", true},
      {"EditEmailMessageButton", false},
      {nullptr, false},
  };
  SmtpServer server;
  StartWithMailProject(server.Port());
  core::CheckEmail = true;
  std::size_t sent = 0;
  for (const auto& c : cases) {
    FillSendablePage("Dear friend, click here to earn $$$ fast!!!");
    Subject()->setText("FREE MONEY!!! ACT NOW!!!");
    QString shown;
    AnswerNextModal([&](QWidget* window) {
      shown = window->objectName();
      if (c.button == nullptr) {
        window->close();
      } else {
        window->findChild<QPushButton*>(c.button)->click();
      }
    });
    Send();
    EXPECT_EQ(shown, "EmailMessageCheckForm");
    if (c.sent) ++sent;
    EXPECT_EQ(server.Messages().size(), sent) << (c.button ? c.button : "closed");
    if (c.button != nullptr && std::string_view(c.button) == "EditEmailMessageButton") {
      EXPECT_EQ(form_->focusWidget(), Message()) << "back to the message";
    }
  }
}

}  // namespace
}  // namespace tuvaro::ui
