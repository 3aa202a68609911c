#include "core/mail/mail_transport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTimer>
#include <algorithm>
#include <clocale>
#include <map>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/web/host_identity.h"
#include "platform/ascii_case.h"
#include "platform/blocking_call.h"
#include "platform/qt/qt_blocking_call.h"
#include "support/message_box_recorder.h"
#include "support/pop3_server.h"
#include "support/qt_application.h"
#include "support/smtp_server.h"

namespace tuvaro::core {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using tuvaro::test_support::MessageBoxRecorder;
using tuvaro::testing::Pop3Server;
using tuvaro::testing::ReceivedMail;
using tuvaro::testing::SmtpServer;

// A successful send without a POP login reports the first four texts in this order; a failed one
// ends with kNotSent. They are compared literally, so a change of wording has to be made here too.
constexpr const char* kConnecting = "Connecting to SMTP server... Please wait.";
constexpr const char* kSending = "Sending message... Please wait.";
constexpr const char* kDisconnecting = "Disconnecting from SMTP server... Please wait.";
constexpr const char* kSent = "Mail has been sent successfully.";
constexpr const char* kNotSent =
    "The mail could not be sent. Please double-check your email settings.";

// A received message split into its unfolded headers and its body.
struct ParsedMail {
  // Keyed by the name as sent. A header that occurs twice keeps only its last value, and the order
  // of the headers is lost.
  std::map<std::string, std::string> headers;
  std::string body;
};

ParsedMail Parse(const std::string& data) {
  ParsedMail mail;
  // The first empty line ends the headers. Without one, the whole data counts as headers and the
  // body is empty.
  const std::size_t end = data.find("\r\n\r\n");
  mail.body = end == std::string::npos ? "" : data.substr(end + 4);
  // The cut at `end` takes away the last header's own line break, which is put back here. Without
  // it the search below would return npos for the last line, `start` would wrap round to 1 and the
  // loop would never end.
  std::string headerBlock = data.substr(0, end) + "\r\n";
  std::string name;
  for (std::size_t start = 0; start < headerBlock.size();) {
    const std::size_t lineEnd = headerBlock.find("\r\n", start);
    const std::string line = headerBlock.substr(start, lineEnd - start);
    start = lineEnd + 2;
    if (line.starts_with(" ") || line.starts_with("\t")) {
      // Only the line break of the fold goes; the leading blank or tab stays as part of the value.
      // `name` still holds the header that the previous line belonged to.
      mail.headers[name] += line;  // folded continuation
    } else {
      // The first ": " separates name and value, so a later one stays in the value.
      const std::size_t colon = line.find(": ");
      name = line.substr(0, colon);
      mail.headers[name] = line.substr(colon + 2);
    }
  }
  return mail;
}

// The raw header lines of a received message, folded lines apart.
std::vector<std::string> HeaderLines(const std::string& data) {
  std::vector<std::string> lines;
  const std::size_t end = data.find("\r\n\r\n");
  // `end` is where the last header's own line break begins. After that line `start` becomes end +
  // 2, which ends the loop, so neither the empty line nor the body is added.
  for (std::size_t start = 0; start < end;) {
    const std::size_t lineEnd = data.find("\r\n", start);
    lines.push_back(data.substr(start, lineEnd - start));
    start = lineEnd + 2;
  }
  return lines;
}

// The text of a header made of RFC 2047 B-encoded words (as written by the sender), decoded.
std::string DecodeWords(const std::string& value) {
  // Text outside the encoded words is skipped: the blanks between folded words, and the address
  // after a name in From. A header sent without encoded words therefore gives an empty text, and a
  // comparison with the original fails.
  std::string out;
  for (std::size_t start = value.find("=?UTF-8?B?"); start != std::string::npos;
       start = value.find("=?UTF-8?B?", start)) {
    // The prefix "=?UTF-8?B?" is 10 bytes long. The search for the closing "?=" starts behind it,
    // and Base64 text holds no '?' that could end it early.
    const std::size_t end = value.find("?=", start + 10);
    out += DecodeBase64(value.substr(start + 10, end - start - 10));
    start = end + 2;
  }
  return out;
}

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, which makes bind pick a free one; getsockname then tells which. The
  // socket never listens, and after close nothing holds the port, so a connection to it is
  // refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TOutgoingMail LinkRequest() {
  // Valid and pure ASCII in every field, so what a test sees follows from the field it changed.
  // Each call returns a fresh mail, and changes do not carry over.
  return {.senderName = "Jane Miller",
          .senderAddress = "jane@my-site.test",
          .recipientName = "John Smith",
          .recipientAddress = "john@partner-a.test",
          .subject = "Link exchange with my-site.test",
          .body = "Hello John,\r\nplease link to us.\r\nJane"};
}

TMailServer Smtp(const SmtpServer& server, std::string user = "", std::string password = "") {
  // Without user name and password no login is made. The other settings keep their defaults, so a
  // test that needs TLS has to set the CA file itself.
  return {.host = "127.0.0.1", .port = server.Port(), .userName = user, .password = password};
}

// Runs SendEmail with a recorder for the status texts and the message boxes.
struct Sending {
  // Texts and boxes add up over all sends of one object. Tests that look at them for several cases
  // therefore create a new Sending for each.
  std::vector<std::string> statusTexts;
  MessageBoxRecorder boxes;

  bool Send(const TOutgoingMail& mail, const TMailServer& smtp, bool popBeforeSmtp = false,
            const TMailServer& pop = {}, std::string_view mailAgent = "") {
    // The callback gets a view, so the text is copied into a string to remain readable after
    // SendEmail has returned.
    return SendEmail(
        mail, smtp, popBeforeSmtp, pop,
        [this](std::string_view text) { statusTexts.emplace_back(text); }, mailAgent);
  }

  // The one error box's text; fails the test unless there was exactly one information box.
  std::string ErrorText() const {
    // A fatal ASSERT cannot be used in a function that returns a value. The check fails the test
    // but goes on, which is why the empty case is handled before the first box is read.
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    if (boxes.Boxes().empty()) return {};
    EXPECT_EQ(boxes.Boxes()[0].icon, platform::MessageBoxIcon::Information);
    EXPECT_EQ(boxes.Boxes()[0].caption, "TUVARO - Link Partner Manager");
    return boxes.Boxes()[0].text;
  }
};

TEST(SendEmailTest, DeliversTheMessageWithItsHeadersAndBody) {
  SmtpServer server;
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  // Lines that begin with a dot must survive the transfer; bare LFs become CR LF.
  mail.body = "Hello John,\n.hidden line\n.\nJane";

  ASSERT_TRUE(sending.Send(mail, Smtp(server)));

  // The full list is compared, so an extra or repeated status text fails as well.
  EXPECT_THAT(sending.statusTexts, ElementsAre(kConnecting, kSending, kDisconnecting, kSent));
  EXPECT_TRUE(sending.boxes.Boxes().empty());
  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].sender, "jane@my-site.test");
  EXPECT_THAT(received[0].recipients, ElementsAre("john@partner-a.test"));
  // Without credentials the mail goes out with no login at all.
  EXPECT_EQ(received[0].authMechanism, "");
  const ParsedMail parsed = Parse(received[0].data);
  EXPECT_EQ(parsed.headers.at("From"), "\"Jane Miller\" <jane@my-site.test>");
  EXPECT_EQ(parsed.headers.at("To"), "\"John Smith\" <john@partner-a.test>");
  EXPECT_EQ(parsed.headers.at("Subject"), "Link exchange with my-site.test");
  // The value used when the caller gives no mail agent.
  EXPECT_EQ(parsed.headers.at("X-Mailer"), "Eudora(R) compatible");
  EXPECT_EQ(parsed.headers.at("MIME-Version"), "1.0");
  EXPECT_EQ(parsed.headers.at("Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_THAT(parsed.headers.at("Date"),
              MatchesRegex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} [A-Z][a-z]{2} [0-9]{4} "
                           "[0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}"));
  // The part before the '@' is made of hexadecimal digits and dots, and the domain is that of the
  // sender's address.
  EXPECT_THAT(parsed.headers.at("Message-ID"), MatchesRegex("<[0-9a-f.]+@my-site\\.test>"));
  // The third line is a single dot, which in SMTP ends the message unless the sender doubles it.
  // Here it arrives as text, and "Jane", typed without a line break, has received one.
  EXPECT_EQ(parsed.body, "Hello John,\r\n.hidden line\r\n.\r\nJane\r\n");
}

TEST(SendEmailTest, GivesEveryMessageItsOwnMessageId) {
  SmtpServer server;
  Sending sending;

  ASSERT_TRUE(sending.Send(LinkRequest(), Smtp(server)));
  // The same mail again, so a Message-ID derived from the contents alone would come out equal and
  // fail below.
  ASSERT_TRUE(sending.Send(LinkRequest(), Smtp(server)));

  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_NE(Parse(received[0].data).headers.at("Message-ID"),
            Parse(received[1].data).headers.at("Message-ID"));
}

// The domain is what follows the last '@', since a quoted local part may hold one too. A missing
// or empty domain, or one with characters that would break the header such as a blank or '>', is
// replaced by "localhost".
TEST(NewMessageIdTest, TakesItsDomainFromTheSenderAddress) {
  const std::pair<const char*, const char*> cases[] = {
      {"jane@my-site.test", "@my-site.test>"},
      {"\"a@b\"@mail.my-site.test", "@mail.my-site.test>"},
      {"jane", "@localhost>"},
      {"jane@", "@localhost>"},
      {"jane@my site>.test", "@localhost>"},
  };
  for (const auto& [address, ending] : cases) {
    SCOPED_TRACE(address);
    const std::string id = NewMessageId(address);
    EXPECT_TRUE(id.starts_with("<")) << id;
    EXPECT_TRUE(id.ends_with(ending)) << id;
  }
}

// A server without 8BITMIME may strip the eighth bit; such a body goes quoted-printable, and a
// mail reader still gives back the text as written.
TEST(SendEmailTest, SendsAnEightBitBodyAsIsOnlyToAServerThatOffers8BitMime) {
  struct Case {
    const char* what;
    bool offered;
    std::string body;
    std::string encoding;
  };
  // The encoding depends on two things: text with bytes above ASCII needs the server's offer to go
  // as it is, while plain ASCII is marked 7bit without the offer.
  const Case cases[] = {
      {"8-bit text, 8BITMIME offered", true, "Schöne Grüße", "8bit"},
      {"8-bit text, no 8BITMIME", false, "Schöne Grüße = Grüße", "quoted-printable"},
      {"ASCII text, no 8BITMIME", false, "Hello John", "7bit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server({.eightBitMime = c.offered});
    Sending sending;
    TOutgoingMail mail = LinkRequest();
    mail.body = c.body;

    // What is streamed behind an assertion is evaluated only when it fails. ErrorText, which
    // itself expects one box, therefore does no harm after a successful send.
    ASSERT_TRUE(sending.Send(mail, Smtp(server))) << sending.ErrorText();

    const std::vector<ReceivedMail> received = server.Messages();
    ASSERT_EQ(received.size(), 1u);
    const ParsedMail parsed = Parse(received[0].data);
    EXPECT_EQ(parsed.headers.at("Content-Transfer-Encoding"), c.encoding);
    // The comparison is with the decoded text, so the encoding must be reversible: the second body
    // holds a "=", which is the escape character of quoted-printable. The added line break ends
    // the last line.
    EXPECT_EQ(received[0].decodedText, c.body + "\n");
    if (!c.offered) {
      // Read as unsigned char, because where char is signed a byte such as 0xC3 would be negative
      // and pass the comparison. The headers are covered too, not just the body.
      for (unsigned char byte : received[0].data) EXPECT_LT(byte, 0x80);
    }
  }
}

// A domain outside ASCII has an equivalent ASCII form that begins with "xn--", so such a mail can
// go to a server without SMTPUTF8. With SMTPUTF8 the To header keeps the address as the user typed
// it.
TEST(SendEmailTest, WritesAnInternationalisedDomainInAsciiUnlessTheServerTakesUtf8) {
  struct Case {
    const char* what;
    bool smtpUtf8;
    std::string sender, recipient, from, to;
  };
  const Case cases[] = {
      {"no SMTPUTF8", false, "jane@my-site.test", "post@xn--mller-fotos-thb.test",
       "\"Jane Miller\" <jane@my-site.test>", "\"John Smith\" <post@xn--mller-fotos-thb.test>"},
      {"SMTPUTF8", true, "jane@my-site.test", "post@xn--mller-fotos-thb.test",
       "\"Jane Miller\" <jane@my-site.test>", "\"John Smith\" <post@müller-fotos.test>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server({.smtpUtf8 = c.smtpUtf8});
    Sending sending;
    TOutgoingMail mail = LinkRequest();
    // The same address in both cases; only what the server offers differs.
    mail.recipientAddress = "post@müller-fotos.test";

    ASSERT_TRUE(sending.Send(mail, Smtp(server))) << sending.ErrorText();

    const std::vector<ReceivedMail> received = server.Messages();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_EQ(received[0].recipients.size(), 1u);
    // Both sides are brought to the ASCII form, so this line checks that the right mailbox was
    // addressed, and the headers below check how it was written.
    EXPECT_EQ(EmailAddressWithAsciiDomain(received[0].recipients[0]), c.recipient);
    const ParsedMail parsed = Parse(received[0].data);
    EXPECT_EQ(parsed.headers.at("From"), c.from);
    EXPECT_EQ(parsed.headers.at("To"), c.to);
    if (!c.smtpUtf8) {
      for (unsigned char byte : received[0].data) EXPECT_LT(byte, 0x80);
    }
  }
}

// A message whose headers hold an address in UTF-8 goes with SMTPUTF8 wherever the server offers
// it, the copy to the sender's own address included; a server that does not offer it gets headers
// in ASCII. The envelope's addresses are compared with their domains in ASCII form: libcurl writes
// them so under a UTF-8 locale and as written under another, and a server taking SMTPUTF8 takes
// both.
TEST(SendEmailTest, EveryMessageWithUtf8HeadersGoesWithSmtpUtf8) {
  struct Case {
    const char* what;
    bool offered;
    std::string sender, recipient;
    bool utf8;  // headers in UTF-8 and SMTPUTF8 with MAIL FROM
    std::string envelopeSender, envelopeRecipient;
  };
  const Case cases[] = {
      {"to an internationalised domain", true, "jane@my-site.test", "post@müller-fotos.test", true,
       "jane@my-site.test", "post@xn--mller-fotos-thb.test"},
      {"the copy to an own internationalised domain", true, "jane@müller-fotos.test",
       "jane@müller-fotos.test", true, "jane@xn--mller-fotos-thb.test",
       "jane@xn--mller-fotos-thb.test"},
      {"to a mailbox outside ASCII", true, "jane@my-site.test", "иван@пример.рф", true,
       "jane@my-site.test", "иван@xn--e1afmkfd.xn--p1ai"},
      {"ASCII only", true, "jane@my-site.test", "john@partner-a.test", false, "jane@my-site.test",
       "john@partner-a.test"},
      {"no SMTPUTF8 offered", false, "jane@müller-fotos.test", "post@müller-fotos.test", false,
       "jane@xn--mller-fotos-thb.test", "post@xn--mller-fotos-thb.test"},
  };
  // setlocale returns a pointer to storage that later calls may overwrite, so the name is copied
  // before the locale is changed.
  const std::string previous = setlocale(LC_ALL, nullptr);
  // The program runs under the user's locale, mostly a UTF-8 one; tests run under "C".
  for (const char* locale : {"C", "C.UTF-8"}) {
    // Not every system has C.UTF-8; where it is missing, those runs are skipped and do not fail.
    if (setlocale(LC_ALL, locale) == nullptr) continue;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " under " + locale);
      SmtpServer server({.smtpUtf8 = c.offered});
      Sending sending;
      TOutgoingMail mail = LinkRequest();
      mail.senderAddress = c.sender;
      mail.recipientAddress = c.recipient;

      ASSERT_TRUE(sending.Send(mail, Smtp(server))) << sending.ErrorText();

      const std::vector<ReceivedMail> received = server.Messages();
      ASSERT_EQ(received.size(), 1u);
      const std::string& data = received[0].data;
      // Only the part before the empty line is looked at, as the need for SMTPUTF8 comes from the
      // headers and not from the body.
      const std::string headers = data.substr(0, data.find("\r\n\r\n"));
      EXPECT_EQ(!platform::IsAsciiText(headers), c.utf8) << headers;
      // Checked in both directions: the option must be given once when the headers hold UTF-8, and
      // not at all for an ASCII mail, even though the server offers it.
      EXPECT_EQ(std::ranges::count(received[0].mailOptions, "SMTPUTF8"), c.utf8 ? 1 : 0);
      EXPECT_EQ(EmailAddressWithAsciiDomain(received[0].sender), c.envelopeSender);
      ASSERT_EQ(received[0].recipients.size(), 1u);
      EXPECT_EQ(EmailAddressWithAsciiDomain(received[0].recipients[0]), c.envelopeRecipient);
    }
  }
  setlocale(LC_ALL, previous.c_str());
}

// Only a domain can be turned into ASCII; for the part before the '@' there is no such form.
// Without SMTPUTF8 the mail is therefore refused with a message that names the address as typed.
TEST(SendEmailTest, ALocalPartOutsideAsciiGoesOnlyToAServerThatTakesUtf8) {
  TOutgoingMail mail = LinkRequest();
  mail.recipientAddress = "иван@пример.рф";
  {
    SmtpServer server;
    Sending sending;
    EXPECT_FALSE(sending.Send(mail, Smtp(server)));
    EXPECT_THAT(sending.ErrorText(), HasSubstr("\"иван@пример.рф\" cannot be used"));
    EXPECT_TRUE(server.Messages().empty());
    // An empty message list would also result from a server that turned the recipient down. This
    // shows that the address was not even sent to it.
    EXPECT_TRUE(server.RcptArguments().empty());
  }
  SmtpServer server({.smtpUtf8 = true});
  Sending sending;
  ASSERT_TRUE(sending.Send(mail, Smtp(server))) << sending.ErrorText();
  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(received[0].recipients.size(), 1u);
  // Only the domain changes under the conversion; the mailbox name stays in UTF-8.
  EXPECT_EQ(EmailAddressWithAsciiDomain(received[0].recipients[0]), "иван@xn--e1afmkfd.xn--p1ai");
  EXPECT_EQ(Parse(received[0].data).headers.at("To"), "\"John Smith\" <иван@пример.рф>");
}

TEST(SendEmailTest, KeepsHandlingEventsWhileItWaitsForTheServer) {
  test_support::TestApplication();  // the process's one application
  // Replaces the way blocking calls are run for code outside this test as well, so it is taken
  // back below.
  platform::InstallQtBlockingCalls();
  SmtpServer server;
  Sending sending;
  bool eventHandled = false;
  // The timer fires only when an event loop runs. The test starts none itself, so a set flag shows
  // that events were handled inside Send.
  QTimer::singleShot(0, [&] { eventHandled = true; });

  // EXPECT and not ASSERT, so that after a failed send the line that removes the runner is still
  // reached.
  EXPECT_TRUE(sending.Send(LinkRequest(), Smtp(server)));

  platform::SetBlockingCallRunner({});
  EXPECT_TRUE(eventHandled);
  EXPECT_EQ(sending.statusTexts.back(), kSent);
  EXPECT_EQ(server.Messages().size(), 1u);
}

// Two ways of writing a name are covered: text outside ASCII becomes an encoded word, while an
// ASCII name is put in quotes with its inner quotes escaped by a backslash.
TEST(SendEmailTest, WritesNamesAndSubjectsSafely) {
  SmtpServer server;
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  mail.senderName = "Jörg \"Jo\" Müller";
  mail.recipientName = "Smith, John \"JS\"";
  mail.recipientAddress = "john@partner-a.test";
  mail.subject = "Grüße aus Köln: ein Linktausch mit unserer Seite über Gärten und Blumen";
  mail.body = "Schöne Grüße";

  ASSERT_TRUE(sending.Send(mail, Smtp(server), false, {}, "My Agent 1.0"));

  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  // Every header line keeps to the format's recommended 78 characters.
  for (const std::string& line : HeaderLines(received[0].data)) EXPECT_LE(line.size(), 78u) << line;
  const ParsedMail parsed = Parse(received[0].data);
  EXPECT_THAT(parsed.headers.at("From"),
              MatchesRegex("=\\?UTF-8\\?B\\?[^ ]*\\?= <jane@my-site.test>"));
  // The quotes around "Jo" come back without backslashes, since an encoded word needs no escaping.
  EXPECT_EQ(DecodeWords(parsed.headers.at("From")), mail.senderName);
  // The quotes are needed: the bare comma in "Smith, John" would otherwise split the header into
  // two recipients.
  EXPECT_EQ(parsed.headers.at("To"), "\"Smith, John \\\"JS\\\"\" <john@partner-a.test>");
  // In Base64 this subject is longer than one encoded word may be, so it arrives as several words
  // on folded lines and is joined again here.
  EXPECT_EQ(DecodeWords(parsed.headers.at("Subject")), mail.subject);
  EXPECT_EQ(parsed.headers.at("X-Mailer"), "My Agent 1.0");
  EXPECT_EQ(parsed.headers.at("Content-Transfer-Encoding"), "8bit");
  EXPECT_EQ(parsed.body, "Schöne Grüße\r\n");
}

// A paragraph typed with wrapping off and a subject pasted whole: a server that holds to the
// line limit of 998 bytes takes both, and a mail reader gives back the typed text.
TEST(SendEmailTest, LongLinesAndSubjectsReachAServerThatLimitsLines) {
  SmtpServer server;
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  std::string paragraph;
  while (paragraph.size() < 2500) paragraph += "Grüße = 100% \t links.";
  // The paragraph, of about 2500 bytes in one line, holds what an encoder can spoil: "=", tabs,
  // letters outside ASCII and a blank right before the line break, which mail systems may strip.
  // The lone dot follows as a line of its own.
  mail.body = "Hello John,\n" + paragraph + " \n.\nJane";
  mail.subject.clear();
  while (mail.subject.size() < 1100) mail.subject += "Link exchange ";

  ASSERT_TRUE(sending.Send(mail, Smtp(server))) << sending.ErrorText();

  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  // The subject ends with a blank, and that has to survive folding and decoding too.
  EXPECT_EQ(received[0].decodedSubject, mail.subject);
  EXPECT_EQ(received[0].decodedText, mail.body + "\n");
  for (const std::string& line : HeaderLines(received[0].data)) EXPECT_LE(line.size(), 78u) << line;
  // 8BITMIME allows bytes above ASCII but does not lift the line limit. The length alone forces
  // this encoding, although the default server takes an 8-bit body as it is.
  EXPECT_EQ(Parse(received[0].data).headers.at("Content-Transfer-Encoding"), "quoted-printable");
}

TEST(SendEmailTest, AddressesARecipientWithoutNameByTheBareAddress) {
  SmtpServer server;
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  mail.recipientName = "";

  ASSERT_TRUE(sending.Send(mail, Smtp(server)));

  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  // No empty quotes and no angle brackets are written when there is no name.
  EXPECT_EQ(Parse(received[0].data).headers.at("To"), "john@partner-a.test");
}

// LOGIN is the one mechanism used. When it is not offered, or when user name or password is
// missing, the mail is still sent, just without a login.
TEST(SendEmailTest, AuthenticatesWithLoginOnlyWhenOfferedAndBothCredentialsAreSet) {
  struct Case {
    const char* what;
    std::vector<std::string> offered;
    std::string user, password;
    std::string expectedMechanism;
    // When true, the server announces each mechanism on an AUTH line of its own. LOGIN must then
    // be found although another AUTH line follows.
    bool linePerMechanism = false;
  };
  const Case cases[] = {
      {"LOGIN offered", {"LOGIN", "PLAIN"}, "tester", "secret", "LOGIN"},
      {"LOGIN offered on an AUTH line before another",
       {"LOGIN", "PLAIN"},
       "tester",
       "secret",
       "LOGIN",
       true},
      {"only PLAIN offered", {"PLAIN"}, "tester", "secret", ""},
      {"no AUTH offered", {}, "tester", "secret", ""},
      {"no password", {"LOGIN"}, "tester", "", ""},
      {"no user name", {"LOGIN"}, "", "secret", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // STARTTLS is offered in each case because a password is otherwise held back by default, which
    // would hide what the offered mechanisms do.
    SmtpServer server({.authMechanisms = c.offered,
                       .authLinePerMechanism = c.linePerMechanism,
                       .startTls = true});
    Sending sending;
    TMailServer smtp = Smtp(server, c.user, c.password);
    // Makes the test server's own certificate acceptable; without it the TLS connection would be
    // refused.
    smtp.caFile = server.CaFile();

    ASSERT_TRUE(sending.Send(LinkRequest(), smtp)) << sending.ErrorText();

    const std::vector<ReceivedMail> received = server.Messages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].authMechanism, c.expectedMechanism);
    EXPECT_EQ(received[0].authUser, c.expectedMechanism.empty() ? "" : "tester");
  }
}

TEST(SendEmailTest, UsesStartTlsWhenOfferedAndBeforeTheLogin) {
  SmtpServer server({.authMechanisms = {"LOGIN"}, .startTls = true});
  Sending sending;
  TMailServer smtp = Smtp(server, "tester", "secret");
  smtp.caFile = server.CaFile();

  ASSERT_TRUE(sending.Send(LinkRequest(), smtp));

  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  // These two show that the message came over TLS and with a login. That the login itself was
  // encrypted is checked on the single attempts in SendsAPasswordOnlyEncryptedUnlessAllowed.
  EXPECT_TRUE(received[0].tls);
  EXPECT_EQ(received[0].authMechanism, "LOGIN");
}

TEST(SendEmailTest, SendsNothingToAServerWhoseCertificateIsNotTrusted) {
  struct Case {
    const char* what;
    tuvaro::testing::SmtpServerOptions smtp{};
    tuvaro::testing::Pop3ServerOptions pop{};
    // With this set the POP server is contacted first, so its certificate has to stop the whole
    // mail, the SMTP part included.
    bool popBeforeSmtp = false;
  };
  const Case cases[] = {
      {.what = "SMTP with STARTTLS", .smtp = {.authMechanisms = {"LOGIN"}, .startTls = true}},
      {.what = "SMTP with implicit TLS",
       .smtp = {.authMechanisms = {"LOGIN"}, .implicitTls = true}},
      {.what = "POP3 with STLS", .pop = {.startTls = true}, .popBeforeSmtp = true},
      {.what = "POP3 with implicit TLS", .pop = {.implicitTls = true}, .popBeforeSmtp = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server(c.smtp);
    Pop3Server pop3(c.pop);
    Sending sending;
    TMailServer smtp = Smtp(server, "tester", "secret");
    smtp.implicitTls = c.smtp.implicitTls;
    // Another CA than the servers': the password is sent to a server only when it proves itself.
    TMailServer pop = {.host = "127.0.0.1",
                       .port = pop3.Port(),
                       .userName = "tester",
                       .password = "secret",
                       .implicitTls = c.pop.implicitTls};
    // Nothing connects to this server; it is started only for its CA file.
    SmtpServer other({.startTls = true});
    smtp.caFile = other.CaFile();
    pop.caFile = other.CaFile();

    EXPECT_FALSE(sending.Send(LinkRequest(), smtp, c.popBeforeSmtp, pop));

    EXPECT_EQ(sending.statusTexts.back(), kNotSent);
    EXPECT_THAT(sending.ErrorText(), Not(HasSubstr("secret")));
    // An attempt is recorded even when no mail follows, so this proves more than the empty message
    // list: the password did not reach the server.
    EXPECT_TRUE(server.AuthAttempts().empty());
    EXPECT_TRUE(server.Messages().empty());
    EXPECT_TRUE(pop3.Logins().empty());
  }
}

// A login goes out only encrypted, unless the user has allowed it for the account: with a server
// (or someone on the way) that offers no TLS, no password leaves the program.
TEST(SendEmailTest, SendsAPasswordOnlyEncryptedUnlessAllowed) {
  enum class Password { Refused, Encrypted, InTheClear };
  struct Case {
    const char* what;
    tuvaro::testing::SmtpServerOptions smtp;
    bool allowUnencrypted = false;
    // Permission does not mean preference: in the last case an unencrypted login is allowed, yet
    // STARTTLS is offered and has to be used.
    Password expected;
  };
  const std::vector<std::string> login = {"LOGIN"};
  const Case cases[] = {
      {"no STARTTLS", {.authMechanisms = login}, false, Password::Refused},
      {"STARTTLS", {.authMechanisms = login, .startTls = true}, false, Password::Encrypted},
      {"implicit TLS", {.authMechanisms = login, .implicitTls = true}, false, Password::Encrypted},
      {"no STARTTLS, allowed", {.authMechanisms = login}, true, Password::InTheClear},
      {"STARTTLS, allowed", {.authMechanisms = login, .startTls = true}, true, Password::Encrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server(c.smtp);
    Sending sending;
    TMailServer smtp = Smtp(server, "tester", "secret");
    smtp.caFile = server.CaFile();
    smtp.implicitTls = c.smtp.implicitTls;
    smtp.allowUnencryptedPassword = c.allowUnencrypted;

    // The result is kept and not asserted at once, because whether the mail should go out depends
    // on the case.
    const bool sent = sending.Send(LinkRequest(), smtp);

    const std::vector<tuvaro::testing::SmtpAuthAttempt> attempts = server.AuthAttempts();
    if (c.expected == Password::Refused) {
      EXPECT_FALSE(sent);
      EXPECT_TRUE(attempts.empty());
      EXPECT_TRUE(server.Messages().empty());
      const std::string error = sending.ErrorText();
      // The box has to name the server and the setting that would allow the login, so that the
      // user can decide what to change.
      EXPECT_THAT(error, HasSubstr("SMTP server \"127.0.0.1\""));
      EXPECT_THAT(error, HasSubstr("does not offer an encrypted connection"));
      EXPECT_THAT(error, HasSubstr("Allow sending my password unencrypted"));
      // The checks below need exactly one login attempt, which a refused case does not have.
      continue;
    }
    EXPECT_TRUE(sent) << sending.ErrorText();
    ASSERT_EQ(attempts.size(), 1u);
    // For Encrypted the flag must be true, for InTheClear false; a login that was needlessly
    // encrypted or exposed fails here.
    EXPECT_EQ(attempts[0].tls, c.expected == Password::Encrypted);
    EXPECT_EQ(server.Messages().size(), 1u);
  }
}

TEST(SendEmailTest, SendsThePop3PasswordOnlyEncryptedUnlessAllowed) {
  enum class Password { Refused, Encrypted, InTheClear };
  struct Case {
    const char* what;
    tuvaro::testing::Pop3ServerOptions pop;
    bool allowUnencrypted = false;
    Password expected;
  };
  const Case cases[] = {
      {"no STLS", {}, false, Password::Refused},
      {"STLS", {.startTls = true}, false, Password::Encrypted},
      {"implicit TLS", {.implicitTls = true}, false, Password::Encrypted},
      {"no STLS, allowed", {}, true, Password::InTheClear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server;
    Pop3Server pop3(c.pop);
    Sending sending;
    const TMailServer pop = {.host = "127.0.0.1",
                             .port = pop3.Port(),
                             .userName = "tester",
                             .password = "secret",
                             .caFile = pop3.CaFile(),
                             .implicitTls = c.pop.implicitTls,
                             .allowUnencryptedPassword = c.allowUnencrypted};

    // The SMTP settings carry no credentials, so the POP3 password is the only one in play and a
    // refusal can come only from it.
    const bool sent = sending.Send(LinkRequest(), Smtp(server), true, pop);

    const std::vector<tuvaro::testing::Pop3Login> logins = pop3.Logins();
    if (c.expected == Password::Refused) {
      EXPECT_FALSE(sent);
      EXPECT_TRUE(logins.empty());
      // A refused POP login ends the whole sending; the mail is not tried without it.
      EXPECT_TRUE(server.Messages().empty());
      EXPECT_THAT(sending.ErrorText(), HasSubstr("POP server \"127.0.0.1\""));
      continue;
    }
    EXPECT_TRUE(sent) << sending.ErrorText();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].accepted);
    EXPECT_EQ(logins[0].tls, c.expected == Password::Encrypted);
    EXPECT_EQ(server.Messages().size(), 1u);
  }
}

// The connection that only reads the server's capabilities says goodbye like the one that sends,
// instead of leaving the server with a dropped session for every message.
TEST(SendEmailTest, EndsEveryConnectionWithQuit) {
  // One server for each kind of connection: plain, upgraded by STARTTLS, and encrypted from the
  // start. Each may close in its own way.
  const tuvaro::testing::SmtpServerOptions servers[] = {
      {}, {.authMechanisms = {"LOGIN"}, .startTls = true}, {.implicitTls = true}};
  for (const auto& options : servers) {
    SmtpServer server(options);
    Sending sending;
    TMailServer smtp = Smtp(server, "tester", "secret");
    smtp.caFile = server.CaFile();
    smtp.implicitTls = options.implicitTls;

    ASSERT_TRUE(sending.Send(LinkRequest(), smtp)) << sending.ErrorText();

    const std::vector<bool> quits = server.ConnectionsEndedWithQuit();
    // The loop below would pass without checking anything if the list were empty.
    EXPECT_FALSE(quits.empty());
    for (bool quit : quits) EXPECT_TRUE(quit);
  }
}

// Some servers accept mail only from a machine that has logged in to its mailbox shortly before.
// The POP session must therefore be complete before the SMTP connection begins.
TEST(SendEmailTest, LogsInToThePopServerBeforeConnectingToTheSmtpServer) {
  SmtpServer server;
  // User name and password differ from those used elsewhere in these tests, so the login succeeds
  // only with the POP settings.
  Pop3Server pop3({.user = "popper", .password = "pop-secret", .startTls = true});
  Sending sending;
  const TMailServer pop = {.host = "127.0.0.1",
                           .port = pop3.Port(),
                           .userName = "popper",
                           .password = "pop-secret",
                           .caFile = pop3.CaFile()};

  ASSERT_TRUE(sending.Send(LinkRequest(), Smtp(server), true, pop));

  EXPECT_THAT(sending.statusTexts, ElementsAre("Login to POP server... Please wait.",
                                               "Disconnecting from POP server... Please wait.",
                                               kConnecting, kSending, kDisconnecting, kSent));
  const std::vector<tuvaro::testing::Pop3Login> logins = pop3.Logins();
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_TRUE(logins[0].accepted);
  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  // The status texts only show what was announced; the times recorded by the two servers show the
  // order in which it happened.
  EXPECT_LT(logins[0].at, received[0].connectedAt);
}

// The user is shown the server's own reply where there is one, such as the SMTP code 535 or POP3's
// "-ERR", and a text of the program or the network library otherwise.
TEST(SendEmailTest, ReportsEveryFailureAndSendsNothing) {
  struct Case {
    const char* what;
    tuvaro::testing::SmtpServerOptions server{};
    std::string password = "secret";  // of the SMTP login (the server accepts "secret")
    bool popBeforeSmtp = false;
    std::string popPassword = "secret";  // the POP3 server accepts "secret"
    std::string host = "127.0.0.1";
    bool unreachable = false;
    std::string expectedError;
  };
  const Case cases[] = {
      {.what = "refused SMTP login",
       .server = {.authMechanisms = {"LOGIN"}},
       .password = "wrong-pass",
       .expectedError = "535"},
      {.what = "refused POP3 login",
       .popBeforeSmtp = true,
       .popPassword = "wrong-pop",
       .expectedError = "-ERR"},
      {.what = "refused recipient",
       .server = {.refusedRecipient = "john@partner-a.test"},
       .expectedError = "550 5.1.1 Recipient refused"},
      {.what = "unreachable server", .unreachable = true, .expectedError = "Failed to connect"},
      {.what = "a host name that would change the address",
       .host = "127.0.0.1/x?y#z",
       .expectedError = "The mail server \"127.0.0.1/x?y#z:"},
      {.what = "no host name", .host = "", .expectedError = "cannot be used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SmtpServer server(c.server);
    Pop3Server pop3;
    Sending sending;
    // These servers offer no TLS; the refusals under test come from the servers themselves.
    TMailServer smtp = Smtp(server, "tester", c.password);
    smtp.allowUnencryptedPassword = true;
    // The test server keeps running on its own port, but the mail goes to one where nobody
    // answers.
    if (c.unreachable) smtp.port = ClosedPort();
    smtp.host = c.host;
    const TMailServer pop = {.host = "127.0.0.1",
                             .port = pop3.Port(),
                             .userName = "tester",
                             .password = c.popPassword,
                             .allowUnencryptedPassword = true};

    EXPECT_FALSE(sending.Send(LinkRequest(), smtp, c.popBeforeSmtp, pop));

    EXPECT_EQ(sending.statusTexts.back(), kNotSent);
    const std::string error = sending.ErrorText();
    EXPECT_THAT(error, HasSubstr(c.expectedError));
    // No password may appear in the box, whether right or wrong, even when the text repeats a
    // server's reply.
    EXPECT_THAT(error, Not(HasSubstr(c.password)));
    EXPECT_THAT(error, Not(HasSubstr(c.popPassword)));
    EXPECT_TRUE(server.Messages().empty());
  }
}

// A hostile server's refusal reaches the user's message box as its visible words alone: no
// escape sequence to recolour or retitle a terminal, no bell, no override to reverse the text.
TEST(SendEmailTest, AServersRefusalIsShownWithoutItsControlsAndInvisibleCharacters) {
  SmtpServer server({.refusedRecipient = "john@partner-a.test",
                     .refusal = "550 5.1.1 \x1B[8mNo such\x1B[0m user\a\x1B]0;pwned\a "
                                "\u202Eereh\u202C\u200B."});
  Sending sending;
  TMailServer smtp = Smtp(server);
  EXPECT_FALSE(sending.Send(LinkRequest(), smtp));
  // The sequences have to go as a whole: removing only the escape character would leave "[8m" and
  // "pwned" readable. What remains is "No such", " user", " ereh" and the final dot.
  EXPECT_THAT(sending.ErrorText(), HasSubstr("550 5.1.1 No such user ereh."));
  for (const char* hidden : {"\x1B", "\a", "\u202E", "\u200B", "pwned"})
    EXPECT_THAT(sending.ErrorText(), Not(HasSubstr(hidden)));
}

// A link request with one field set to `value` is refused with `expectedError`, and not sent.
void ExpectRefusedWithoutSending(SmtpServer& server, std::string TOutgoingMail::*field,
                                 const std::string& value, const std::string& expectedError) {
  // The field is chosen through a pointer to member, so one table can cover different fields. The
  // caller owns the server and can check after all cases that nothing reached it.
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  mail.*field = value;

  EXPECT_FALSE(sending.Send(mail, Smtp(server)));

  // The missing "Connecting" text shows that the check comes before any attempt to reach the
  // server.
  EXPECT_THAT(sending.statusTexts, ElementsAre(kNotSent));
  EXPECT_EQ(sending.ErrorText(), expectedError);
}

// In a header a line break starts a new line, so "Hi\r\nBcc: ..." would add a recipient the user
// never entered. CR and LF are refused on their own too, even at the very end of a value, where
// they are not trimmed away.
TEST(SendEmailTest, RefusesHeaderTextsWithLineBreaksOrNulls) {
  struct Case {
    const char* what;
    std::string TOutgoingMail::*field;
    // A std::string can hold a null character, but a plain literal would end at it. The recipient
    // name is therefore built with its length: "John", the null and "X" make 6.
    std::string value;
    std::string expectedError;
  };
  const Case cases[] = {
      {"subject", &TOutgoingMail::subject, "Hi\r\nBcc: victim@else.test",
       "The subject must not contain line breaks or null characters."},
      {"sender name", &TOutgoingMail::senderName, "Jane\nBcc: victim@else.test",
       "The sender name must not contain line breaks or null characters."},
      {"recipient name", &TOutgoingMail::recipientName, std::string("John\0X", 6),
       "The recipient name must not contain line breaks or null characters."},
      {"recipient address", &TOutgoingMail::recipientAddress, "a@b.test>\rRCPT TO:<c@d.test",
       "The recipient address must not contain line breaks or null characters."},
      {"sender address", &TOutgoingMail::senderAddress, "jane@my-site.test\n",
       "The sender address must not contain line breaks or null characters."},
  };
  SmtpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefusedWithoutSending(server, c.field, c.value, c.expectedError);
  }
  // One server serves all cases, so this single check after the loop covers them together.
  EXPECT_TRUE(server.Messages().empty());
}

// Several addresses in the recipient box each get an RCPT of their own; the name goes with the
// first address of the To header.
TEST(SendEmailTest, SendsOneRcptPerAddressOfTheRecipientList) {
  SmtpServer server;
  Sending sending;
  TOutgoingMail mail = LinkRequest();
  // Commas and semicolons both separate, blanks around an address are dropped, and so is the empty
  // entry between the two semicolons.
  mail.recipientAddress = " john@partner-a.test, ann@partner-b.test;;sue@partner-c.test ";

  ASSERT_TRUE(sending.Send(mail, Smtp(server)));

  // The raw arguments are compared, so anything behind the closing bracket, such as an added
  // parameter, would fail.
  EXPECT_THAT(server.RcptArguments(),
              ElementsAre("TO:<john@partner-a.test>", "TO:<ann@partner-b.test>",
                          "TO:<sue@partner-c.test>"));
  const std::vector<ReceivedMail> received = server.Messages();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_THAT(received[0].recipients,
              ElementsAre("john@partner-a.test", "ann@partner-b.test", "sue@partner-c.test"));
  // The list is written anew with a comma and a blank between addresses, whatever separators were
  // typed.
  EXPECT_EQ(Parse(received[0].data).headers.at("To"),
            "\"John Smith\" <john@partner-a.test>, ann@partner-b.test, sue@partner-c.test");
}

// An address that could close its angle brackets and add parameters or recipients of its own is
// refused before any connection, with a message that names it.
TEST(SendEmailTest, RefusesAddressesWithCharactersNoAddressMayHoldBeforeConnecting) {
  struct Case {
    std::string TOutgoingMail::*field;
    std::string value;
    std::string expectedError;
  };
  const Case cases[] = {
      {&TOutgoingMail::recipientAddress, "a@x.test>,<b@y.test",
       "The recipient address \"a@x.test>\" cannot be used, because an email address cannot "
       "contain \">\". Separate several addresses with commas."},
      {&TOutgoingMail::recipientAddress, "a@x.test> NOTIFY=SUCCESS,FAILURE ORCPT=rfc822;c@z.test",
       "The recipient address \"a@x.test> NOTIFY=SUCCESS\" cannot be used, because an email "
       "address cannot contain \">\". Separate several addresses with commas."},
      {&TOutgoingMail::recipientAddress, "john smith@partner-a.test",
       "The recipient address \"john smith@partner-a.test\" cannot be used, because an email "
       "address cannot contain blanks. Separate several addresses with commas."},
      {&TOutgoingMail::recipientAddress, "<john@partner-a.test>",
       "The recipient address \"<john@partner-a.test>\" cannot be used, because an email "
       "address cannot contain \"<\". Separate several addresses with commas."},
      {&TOutgoingMail::recipientAddress, " , ; ", "The mail has no recipient address."},
      {&TOutgoingMail::senderAddress, "jane@my-site.test> BODY=8BITMIME",
       "The sender address \"jane@my-site.test> BODY=8BITMIME\" cannot be used, because an "
       "email address cannot contain \">\"."},
  };
  SmtpServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ExpectRefusedWithoutSending(server, c.field, c.value, c.expectedError);
  }
  // The list has an entry for each connection, whether or not it ended with QUIT, so an empty one
  // means the server was never contacted.
  EXPECT_TRUE(server.ConnectionsEndedWithQuit().empty()) << "no connection was made";
  EXPECT_TRUE(server.RcptArguments().empty());
}

}  // namespace
}  // namespace tuvaro::core
