/*
 * Runs CheckEmailForSpamFilters on made-up emails and compares the whole report with an expected
 * one. The helper functions and constants hold the full wording of the findings, a table pairs
 * emails with the findings they should cause, and Joined puts those together the way the report
 * does. Since the strings must match exactly, a row tests wording, order and separators, and also
 * that no further finding turns up. The default email in Message causes no finding, so a row
 * states just what differs from it.
 */
#include "core/mail/spam_filter_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

// The findings' texts as the user reads them; "%0"/"%1"/"%2" stand for the filled values.
const std::string kEmptyName =
    "* Your from name is empty. The recipient is more likely to open your email message if the "
    "sender has a full name. Your email message would appear more trustable.";
// The name goes in by plain concatenation, so the row with "Jim%1" expects those characters
// unchanged. A check that filled its placeholders one after another over the finished text would
// fail that row.
std::string OneWordName(const std::string& name) {
  return "* Your from name \"" + name +
         "\" doesn't contain your first name and your last name. The recipient is more likely to "
         "open your email message if the sender has a full name.";
}
std::string EndsInNumber(const std::string& address) {
  return "* Your email address \"" + address +
         "\" ends in a number. Many email spam filters will not pass email messages where the "
         "email address ends in a number. Try using a different, more trustable email address.";
}
// The text holds a blank line of its own, the same "\r\n\r\n" that Joined puts between findings.
// Splitting a report at blank lines therefore doesn't give its findings; Salutation has the same
// trait.
std::string FreeProvider(const std::string& address) {
  return "* Your email address \"" + address +
         "\" is from a free email provider. Those email addresses are known to be filtered by "
         "email spam filters.\r\n\r\nIf you have an own web site domain (and as a business you "
         "should have), use an email address from your own domain. Your email message will "
         "appear much more trustable.";
}
// One tag is reported even if the subject holds several. For "ADV: (Spam) note" it is "(Spam)",
// because "(" sorts before "A", although ADV: comes first in the subject.
std::string AdvertisingTag(const std::string& tag) {
  return "* There's the advertising tag \"" + tag +
         "\" in the subject line. This almost guarantees that your email message will be filtered.";
}
const std::string kWhiteSpace =
    "* Your subject line contains a lot of white space. This technique is frequently used in email "
    "spam messages. This means that your email message is very likely to be filtered.";
// Reported once however many marks there are: "now?!!" gives one such finding, and the pair "!!"
// then adds a separate DoubledSigns finding.
const std::string kExclamation =
    "* Your subject line contains an exclamation mark (\"!\"). This makes it more likely that your "
    "email message will be filtered.";
const std::string kQuestion =
    "* Your subject line contains a question mark (\"?\"). This makes it more likely that your "
    "email message will be filtered.";
const std::string kEllipsis =
    "* Your subject line contains an ellipsis (\"...\"). This makes it more likely that your email "
    "message will be filtered.";

// The two values for the `place` parameter below. Findings such as the doubled signs and the
// exaggeration words can come from either part of the email, and these words alone tell the user
// which one.
const std::string kSubject = "in the subject line";
const std::string kMessage = "in the email message";

std::string DoubledSigns(const std::string& pair, const std::string& place) {
  return "* You're using \"" + pair + "\" " + place + " which is typical for spam email messages.";
}
// Names the first two neighbouring upper-case words. The scan stops there, so "FREE OFFER today,
// WOW WOW WOW" yields this one finding and no UpperCaseWords count.
std::string UpperCasePhrase(const std::string& first, const std::string& second,
                            const std::string& place) {
  return "* The phrase \"" + first + " " + second + "\" is written in upper case letters " + place +
         ". Writing words in upper case letters is often used in email spam messages. This means "
         "that your email message will probably be filtered.";
}
// Used when upper-case words stand apart. "THE  END and ABC" counts 3, since the empty field
// between the two blanks keeps THE and END from being neighbours. Numbers such as 2024 and words
// of two characters such as OK are left out, and a single word, like "FREE:" in one of the rows,
// brings no finding.
std::string UpperCaseWords(int count, const std::string& place) {
  return "* " + std::to_string(count) + " words are written in upper case letters " + place +
         ". Every word in upper case letters increases the possibility that your email message "
         "will be filtered.";
}
// Names one link even when more match: "remove.php" sorts before "unsubscribe.php". The text must
// also contain "http:", which "https:" does not, as an s stands before the colon.
std::string UnsubscribeLink(const std::string& link, const std::string& place) {
  return "* The link text \"" + link + "\" " + place +
         " is very often found in spam email messages.";
}
std::string MailtoParameter(const std::string& parameter, const std::string& place) {
  return "* You seem to use a \"mailto:\" link with \"" + parameter + "\" " + place +
         " which is known to trigger email spam filters.";
}
// Serves both nouns and greeting phrases. A greeting phrase keeps its comma, as in "hello,", and
// is found inside other words too: "Delhi, India" contains "hi,".
std::string Salutation(const std::string& salutation, const std::string& place) {
  return "* You're using the salutation \"" + salutation + "\" " + place +
         " as it is frequently found in email spam messages.\r\n\r\nYou'll get a much better "
         "response rate if you personalize the email message. Visit the web site and look for the "
         "name of the contact person. Then the webmaster can be sure that you've visited their "
         "site and that your email message is not spam.";
}
std::string OffensiveWord(const std::string& word, const std::string& place) {
  return "* You're using the word \"" + word + "\" " + place +
         ". This word is likely to be filtered out by email spam filters. And if it passes the "
         "filters, it might offend the recipient.";
}
// Takes the word as the check's list spells it, not as the email does: "FREE:" and "FrEe" are both
// reported as "free".
std::string SpamWord(const std::string& word, const std::string& place) {
  return "* The word \"" + word + "\" " + place +
         " is frequently found in spam email messages. Remove or replace it so that your email "
         "message passes the email filters.";
}
std::string SpamPhrase(const std::string& phrase, const std::string& place) {
  return "* The phrase \"" + phrase + "\" " + place +
         " is often used in spam email messages. Remove or replace it so that your email message "
         "passes the email filters.";
}
// Exaggeration findings come after the spam words and phrases. "amazing" follows "risk free" in
// the expected report although it sorts first, so the sorting holds within a list and not across
// the lists.
std::string ExaggerationWord(const std::string& word, const std::string& place) {
  return "* The word \"" + word + "\" " + place +
         " is one of the exaggeration words often found in spam email messages. Remove or replace "
         "it so that your email message passes the email filters.";
}
std::string ExaggerationPhrase(const std::string& phrase, const std::string& place) {
  return "* The phrase \"" + phrase + "\" " + place +
         " is one of the exaggeration phrases often found in spam email messages. Remove or "
         "replace it so that your email message passes the email filters.";
}

// Gives an empty string for no findings, which is the report a clean email must get.
std::string Joined(const std::vector<std::string>& findings) {
  std::string report;
  for (const std::string& finding : findings) {
    // The separator goes in front of each further finding, so none is left over after the last
    // one.
    if (!report.empty()) report += "\r\n\r\n";
    report += finding;
  }
  return report;
}

// One row of the table. Designated initializers must follow the order of these fields, so moving a
// field means reordering the rows that name it.
struct Message {
  const char* what;
  std::string name = "Jane Miller";
  std::string address = "jane@example.com";
  std::string subject = "Link exchange with example.com";
  // Has to stay free of findings even with the salutation check on; otherwise rows that keep this
  // text would need an extra expected finding.
  std::string text = "Jane Miller wrote this note.\r\nRegards";
  bool checkSalutations = true;
  std::vector<std::string> findings{};
};

// List a new row's findings in the order of the report: sender, subject, then text. Words that sit
// in the text for another reason count as well, which is why the rows with "FREE" also expect
// SpamWord("free").
TEST(CheckEmailForSpamFiltersTest, ReportsFindingsInOrderAndWording) {
  const Message messages[] = {
      {.what = "a clean message has an empty report"},
      {.what = "sender: empty name, number, free provider in this order",
       .name = "",
       .address = "jim7@mail.yahoo.com",
       .findings = {kEmptyName, EndsInNumber("jim7@mail.yahoo.com"),
                    FreeProvider("jim7@mail.yahoo.com")}},
      {.what = "sender: one-word name; a digit in the domain part is no finding",
       .name = "Jim",
       .address = "jim@web2.example",
       .findings = {OneWordName("Jim")}},
      {.what = "sender: a name holding a placeholder is quoted as it stands",
       .name = "Jim%1",
       .findings = {OneWordName("Jim%1")}},
      {.what = "sender: the free-provider fragment is searched after the @ only",
       .address = "hotmail.fan@example.com"},
      {.what = "subject: tag, white space, marks in order; '!!' also in the subject pass",
       .subject = "[ADV] Great   offer... now?!!",
       .findings = {AdvertisingTag("[ADV]"), kWhiteSpace, kExclamation, kQuestion, kEllipsis,
                    DoubledSigns("!!", kSubject)}},
      {.what = "subject: of several tags the first in sorted order is reported",
       .subject = "ADV: (Spam) note",
       .findings = {AdvertisingTag("(Spam)")}},
      {.what = "text: doubled signs in their fixed order",
       .text = "Pay $$ now?? Yes!!",
       .findings = {DoubledSigns("!!", kMessage), DoubledSigns("??", kMessage),
                    DoubledSigns("$$", kMessage)}},
      {.what = "text: two upper-case words in a row form a phrase and end the scan",
       .text = "Get a FREE OFFER today, WOW WOW WOW",
       .findings = {UpperCasePhrase("FREE", "OFFER", kMessage), SpamWord("free", kMessage)}},
      {.what = "text: three separate upper-case words are counted; digits alone are none",
       .text = "one FREE and FREE or\r\nFREE in 2024 sure",
       .findings = {UpperCaseWords(3, kMessage), SpamWord("free", kMessage)}},
      {.what = "text: two blanks give an empty field, which breaks a phrase",
       .text = "THE  END and ABC",
       .findings = {UpperCaseWords(3, kMessage)}},
      {.what = "text: upper-case words shorter than three characters do not count",
       .text = "OK AB IT is NO"},
      {.what = "text: unsubscribe link only when the text holds http:, first in sorted order",
       .text = "See http://example.com/unsubscribe.php or remove.php",
       .findings = {UnsubscribeLink("remove.php", kMessage)}},
      {.what = "text: no http: no unsubscribe link finding",
       .text = "See https://example.com/unsub.php"},
      {.what = "text: mailto parameter",
       .text = "Write to mailto:me@example.com?subject=remove",
       .findings = {MailtoParameter("?subject=remove", kMessage)}},
      {.what = "salutation: noun after a greeting, then the greeting phrase",
       .text = "Dear friend,\r\nhello, there",
       .findings = {Salutation("friend", kMessage), Salutation("hello,", kMessage)}},
      {.what = "salutation: the greeting phrase test is a plain substring test",
       .text = "We met in New Delhi, India",
       .findings = {Salutation("hi,", kMessage)}},
      {.what = "salutation: first noun in sorted order; Sir is followed by a blank here",
       .text = "Dear Sir / Madam",
       .findings = {Salutation("Sir", kMessage)}},
      {.what = "salutation: lines ending in a bare LF break words as CR LF does",
       .text = "Hello webmaster\nthanks",
       .findings = {Salutation("webmaster", kMessage)}},
      {.what = "salutation: not checked without the flag",
       .text = "Dear friend,\r\nhello, there",
       .checkSalutations = false},
      {.what = "words: each hit in sorted order, words and phrases, whole words only",
       .text = "It is FREE: guaranteed. Opt-in now, it is risk free and\tamazing; very good.\r\n"
               "Freedom is no hit.",
       .findings = {SpamWord("free", kMessage), SpamWord("guaranteed", kMessage),
                    SpamWord("opt-in", kMessage), SpamPhrase("risk free", kMessage),
                    ExaggerationWord("amazing", kMessage),
                    ExaggerationPhrase("very good", kMessage)}},
      {.what = "words: an entry with a comma never matches; one with $ matches as written",
       .text = "It is very, very nice to earn $ 5",
       .findings = {SpamPhrase("earn $", kMessage)}},
      {.what = "words: offensive words",
       .text = "That would suck.",
       .findings = {OffensiveWord("suck", kMessage)}},
      // Letters of every script: a word is upper case when its letters that have case are all
      // upper case; scripts without case (Japanese, Chinese, Arabic) have no upper-case words.
      {.what = "scripts: Russian and German words in their usual case",
       .text = "Привет из Москвы, мы фотографируем в München und Köln",
       .findings = {}},
      {.what = "scripts: two Cyrillic upper-case words form a phrase",
       .text = "Мы в ПРИВЕТ МОСКВА",
       .findings = {UpperCasePhrase("ПРИВЕТ", "МОСКВА", kMessage)}},
      {.what = "scripts: German and Greek upper-case words are counted by characters",
       .text = "ÄÖÜ und GRÜSSE, das ΑΘΗΝΑ",
       .findings = {UpperCaseWords(3, kMessage)}},
      {.what = "scripts: words of scripts without case are never upper case",
       .text = "東京の写真スタジオ 北京 摄影工作室 استوديو التصوير 서울 사진",
       .findings = {}},
      {.what = "scripts: spam words are found in any case and beside any script",
       .text = "Фото FrEe für alle",
       .findings = {SpamWord("free", kMessage)}},
      {.what = "passes: the subject pass comes before the message text pass",
       .subject = "Amazing",
       .text = "An amazing site",
       .findings = {ExaggerationWord("amazing", kSubject), ExaggerationWord("amazing", kMessage)}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run shows all failing rows, each named
  // by its `what`.
  for (const Message& m : messages) {
    EXPECT_EQ(CheckEmailForSpamFilters(m.name, m.address, m.subject, m.text, m.checkSalutations),
              Joined(m.findings))
        << m.what;
  }
}

// The sender causes both findings while subject and text are empty. The later passes must then add
// nothing, not even a separator.
TEST(CheckEmailForSpamFiltersTest, ReportNeverEndsWithAnEmptyLine) {
  const std::string report = CheckEmailForSpamFilters("", "a1@example.com", "", "", true);
  EXPECT_EQ(report, Joined({kEmptyName, EndsInNumber("a1@example.com")}));
  // Needs a report of at least two characters, as size() - 2 is unsigned and would wrap around.
  // The two sender findings provide them.
  EXPECT_NE(report.substr(report.size() - 2), "\r\n");
}

}  // namespace
}  // namespace tuvaro::core
