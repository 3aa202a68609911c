/*
 * Checks an e-mail's sender, subject and text against fixed word lists and simple patterns, and
 * returns a readable report of what a spam filter might object to. CheckEmailForSpamFilters passes
 * the parts to one SpamReport, whose checks append their findings to a shared string in the order
 * they run. The subject goes through its own checks and then through the same wording checks as
 * the message text. Checks that depend on punctuation or letter case read the text as written,
 * while whole words and phrases are sought in a copy from WordForm, where punctuation marks have
 * become blanks.
 */
#include "core/mail/spam_filter_check.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/text/text_utilities.h"
#include "core/text/unicode_case.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

// --- Word lists
// Each list is tested in case-insensitive sorted order: that order decides which hit is reported
// where only the first one counts, and the order of the findings where every hit counts.

template <std::size_t N>
using WordList = std::array<std::string_view, N>;

// Takes the list by value and sorts that copy, so the constants below are ordered at compile time
// and can be written in any order. The count is given by hand: too many entries do not compile,
// and each one too few leaves an empty entry in the array.
template <std::size_t N>
constexpr WordList<N> SortedIgnoringCase(WordList<N> list) {
  std::sort(list.begin(), list.end(), platform::TCaseInsensitiveLess{});
  return list;
}

// Needs a sorted list, because adjacent_find compares only neighbours. Entries that differ only in
// case, such as "Friend" and "friend", count as duplicates.
template <std::size_t N>
constexpr bool HasNoDuplicates(const WordList<N>& sorted) {
  return std::adjacent_find(sorted.begin(), sorted.end(), platform::EqualsNoCase) == sorted.end();
}

// Host-name fragments of the large free web-mail services.
constexpr auto FreeMailProviders =
    SortedIgnoringCase<6>({"aol.", "gmail.", "gmx.net", "hotmail.", "outlook.", "yahoo."});

// Only the first hit in sorted order is reported, wherever it stands in the subject: "ADV: (Spam)
// offer" is reported for "(Spam)", because "(" sorts before the letters.
constexpr auto AdvertisingTags =
    SortedIgnoringCase<5>({"[ADV]", "(ADV)", "(Spam)", "[Spam]", "ADV:"});

// Sought as plain substrings, and a shorter entry sorts before a longer one that starts with it. A
// link to "remove.html" is therefore reported as "remove.htm".
constexpr auto UnsubscribeLinkTexts = SortedIgnoringCase<35>({
    "remove.asp",        "remove.cgi",
    "remove.htm",        "remove.html",
    "remove.php",        "remove.pl",
    "removerequest.asp", "removerequest.cgi",
    "removerequest.htm", "removerequest.html",
    "removerequest.php", "removerequest.pl",
    "removerequest/",    "remove/",
    "unsub.asp",         "unsub.cgi",
    "unsub.htm",         "unsub.html",
    "unsub.php",         "unsub.pl",
    "unsubscribe.asp",   "unsubscribe.cgi",
    "unsubscribe.htm",   "unsubscribe.html",
    "unsubscribe.php",   "unsubscribe.pl",
    "unsubscribe/",      "unsub/",
    "verify.asp",        "verify.cgi",
    "verify.htm",        "verify.html",
    "verify.php",        "verify.pl",
    "verify/",
});

// The question mark is part of each entry, so a parameter is found only where it comes first in
// the link. "?subject=remove" also covers longer subjects such as "?subject=remove%20me".
constexpr auto MailtoParameters = SortedIgnoringCase<3>({"?e=", "?email=", "?subject=remove"});

// A noun must follow the greeting directly, so "Dear online friend" needs its own entry beside
// "friend". The noun must also end at a blank, so "friends" does not match "friend". "/" is not a
// word break, so "Sir/Madam" stays one word.
constexpr auto SalutationNouns = SortedIgnoringCase<26>({
    "ebusiness professional",
    "entrepreneur",
    "fellow Internet entrepreneur",
    "fellow online entrepreneur",
    "fellow Web entrepreneur",
    "friend",
    "Internet business enthusiast",
    "Internet entrepreneur",
    "Internet friend",
    "Internet marketer",
    "online business enthusiast",
    "online entrepreneur",
    "online friend",
    "online marketer",
    "owner of",
    "professional webmaster",
    "Sir",
    "Sir/Madam",
    "Sir / Madam",
    "Sirs",
    "surfer",
    "Web business enthusiast",
    "Web entrepreneur",
    "Web friend",
    "Web marketer",
    "webmaster",
});

// These entries end in punctuation or are whole phrases and are sought in the unchanged text. In
// the word form the "," and "!" would already be blanks and "hello," could not be found.
constexpr auto GreetingPhrases =
    SortedIgnoringCase<9>({"hello!", "hello,", "hi!", "hi,", "Good day!", "Good day,", "greetings!",
                           "greetings,", "to whom it may concern"});

// Matched as whole words only; a substring search would also hit harmless words such as "document"
// or "circumstance".
constexpr auto OffensiveWords = SortedIgnoringCase<3>({"cum", "fuck", "suck"});

// Each entry found gives its own finding, so "risk free" is reported for "free" and again for
// "risk free". "risk-free" gives one finding, because the hyphen does not split words. Matching is
// by whole words, so longer forms such as "one time mailing" need entries of their own.
constexpr auto SpamPhrases = SortedIgnoringCase<51>({
    "1000%",
    "1000 %",
    "100 percent",
    "one hundred percent",
    "one-hundred percent",
    "100%",
    "100 %",
    "1618",
    "boost",
    "click below",
    "disclaimer",
    "earn $",
    "earn US$",
    "free",
    "gratis",
    "guaranteed",
    "if you do not wish to",
    "if you don't wish to",
    "if you no longer wish to",
    "limited time only",
    "make $",
    "make US$",
    "no obligation",
    "one time mail",
    "one time mailing",
    "one time message",
    "one time offer",
    "only this month",
    "only this week",
    "opt in",
    "opt-in",
    "opt out",
    "opt-out",
    "receive further",
    "risk free",
    "risk-free",
    "secret",
    "secrets",
    "spam",
    "this message is sent in compliance",
    "this month only",
    "this week only",
    "to be removed",
    "to be unsubscribed from",
    "to remove yourself",
    "to stop getting",
    "top stop receiving",
    "to unsubscribe from",
    "UCE",
    "unsubscribe",
    "we honor all removal requests",
});

// Inflected forms are listed separately because only whole words match: "effective" does not find
// "effectively", and "hot" does not find "hotel".
constexpr auto ExaggerationPhrases = SortedIgnoringCase<43>({
    "amazing",        "biggest",         "cheapest",
    "completely",     "effective",       "effectively",
    "excellence",     "excellent",       "exclusive",
    "extremely",      "fantastic",       "fastest",
    "greatly",        "hardest",         "hot",
    "huge",           "immediate",       "immediately",
    "important",      "incredible",      "ingenious",
    "instantly",      "is the first",    "largest",
    "lowest",         "most successful", "much better",
    "perfect",        "proven",          "revolutionary",
    "significant",    "strongest",       "surefire",
    "sure-fire",      "totally",         "ultimately",
    "unbelievable",   "very, very",      "very good",
    "very high",      "very very",       "you'll enjoy",
    "you will enjoy",
});

// A duplicate in a list whose hits all count would put the same finding into the report twice. The
// check also stops the build when a list's count is two or more too high, since the unfilled
// entries are empty and equal.
static_assert(HasNoDuplicates(FreeMailProviders) && HasNoDuplicates(AdvertisingTags) &&
              HasNoDuplicates(UnsubscribeLinkTexts) && HasNoDuplicates(MailtoParameters) &&
              HasNoDuplicates(SalutationNouns) && HasNoDuplicates(GreetingPhrases) &&
              HasNoDuplicates(OffensiveWords) && HasNoDuplicates(SpamPhrases) &&
              HasNoDuplicates(ExaggerationPhrases));

// Greetings that, directly followed by one of SalutationNouns, make an impersonal salutation;
// tested in this order against the word form.
constexpr std::array<std::string_view, 4> kSalutationGreetings = {" dear ", " hello ", " Good day ",
                                                                  " hi "};

// --- Report texts

constexpr std::string_view kEmptySenderNameText =
    "* Your from name is empty. The recipient is more likely to open your email message if the "
    "sender has a full name. Your email message would appear more trustable.";
// The number in a placeholder is the position of the value in the Add call. A number without a
// value stays in the report as written, so change a text and its Add call together.
constexpr std::string_view kOneWordSenderNameText =
    "* Your from name \"%0\" doesn't contain your first name and your last name. The recipient is "
    "more likely to open your email message if the sender has a full name.";
constexpr std::string_view kAddressEndsInNumberText =
    "* Your email address \"%0\" ends in a number. Many email spam filters will not pass email "
    "messages where the email address ends in a number. Try using a different, more trustable "
    "email address.";
constexpr std::string_view kFreeProviderText =
    "* Your email address \"%0\" is from a free email provider. Those email addresses are known to "
    "be filtered by email spam filters.\r\n\r\n"
    "If you have an own web site domain (and as a business you should have), use an email address "
    "from your own domain. Your email message will appear much more trustable.";
constexpr std::string_view kAdvertisingTagText =
    "* There's the advertising tag \"%0\" in the subject line. This almost guarantees that your "
    "email message will be filtered.";
constexpr std::string_view kSubjectWhiteSpaceText =
    "* Your subject line contains a lot of white space. This technique is frequently used in email "
    "spam messages. This means that your email message is very likely to be filtered.";
constexpr std::string_view kSubjectExclamationMarkText =
    "* Your subject line contains an exclamation mark (\"!\"). This makes it more likely that your "
    "email message will be filtered.";
constexpr std::string_view kSubjectQuestionMarkText =
    "* Your subject line contains a question mark (\"?\"). This makes it more likely that your "
    "email message will be filtered.";
constexpr std::string_view kSubjectEllipsisText =
    "* Your subject line contains an ellipsis (\"...\"). This makes it more likely that your email "
    "message will be filtered.";
constexpr std::string_view kDoubledSignsText =
    "* You're using \"%0\" %1 which is typical for spam email messages.";
constexpr std::string_view kUpperCasePhraseText =
    "* The phrase \"%0 %1\" is written in upper case letters %2. Writing words in upper case "
    "letters is often used in email spam messages. This means that your email message will "
    "probably be filtered.";
constexpr std::string_view kUpperCaseWordsText =
    "* %0 words are written in upper case letters %1. Every word in upper case letters increases "
    "the possibility that your email message will be filtered.";
constexpr std::string_view kUnsubscribeLinkText =
    "* The link text \"%0\" %1 is very often found in spam email messages.";
constexpr std::string_view kMailtoParameterText =
    "* You seem to use a \"mailto:\" link with \"%0\" %1 which is known to trigger email spam "
    "filters.";
constexpr std::string_view kSalutationText =
    "* You're using the salutation \"%0\" %1 as it is frequently found in email spam messages."
    "\r\n\r\n"
    "You'll get a much better response rate if you personalize the email message. Visit the web "
    "site and look for the name of the contact person. Then the webmaster can be sure that you've "
    "visited their site and that your email message is not spam.";
constexpr std::string_view kOffensiveWordText =
    "* You're using the word \"%0\" %1. This word is likely to be filtered out by email spam "
    "filters. And if it passes the filters, it might offend the recipient.";
// The wording check picks this text for an entry without a blank ("free") and the next one for an
// entry with a blank ("no obligation"). The two exaggeration texts are paired in the same way.
constexpr std::string_view kSpamWordText =
    "* The word \"%0\" %1 is frequently found in spam email messages. Remove or replace it so that "
    "your email message passes the email filters.";
constexpr std::string_view kSpamPhraseText =
    "* The phrase \"%0\" %1 is often used in spam email messages. Remove or replace it so that "
    "your "
    "email message passes the email filters.";
constexpr std::string_view kExaggerationWordText =
    "* The word \"%0\" %1 is one of the exaggeration words often found in spam email messages. "
    "Remove or replace it so that your email message passes the email filters.";
constexpr std::string_view kExaggerationPhraseText =
    "* The phrase \"%0\" %1 is one of the exaggeration phrases often found in spam email messages. "
    "Remove or replace it so that your email message passes the email filters.";

// Inserted in the middle of a sentence, hence the lower case and the missing full stop. The place
// is "%1" in the wording texts, but "%2" in kUpperCasePhraseText, where "%0" and "%1" are the two
// words.
constexpr std::string_view kInSubjectLine = "in the subject line";
constexpr std::string_view kInEmailMessage = "in the email message";

// Ends each finding while the report grows; Take cuts off the last one by this length.
constexpr std::string_view kParagraphBreak = "\r\n\r\n";

// --- Helpers

// Without regard to case in every script, as a filter reads a message.
bool Contains(std::string_view text, std::string_view part) {
  return ContainsFoldedCase(text, part);
}

// The first entry of `list` that `text` contains; empty when none.
template <std::size_t N>
std::string_view FirstContained(std::string_view text, const WordList<N>& list) {
  // The order of the list decides, not the position in the text. The result is a view of the
  // list's own literal, so it stays valid after `text` is gone.
  for (std::string_view entry : list) {
    if (Contains(text, entry)) return entry;
  }
  return {};
}

// Fills "%0", "%1", ... in one pass, so that a value which itself holds "%1" (a sender name, an
// upper-case word) is inserted as it stands instead of being filled in turn.
std::string FillPlaceholders(std::string_view text,
                             std::initializer_list<std::string_view> values) {
  std::string result;
  result.reserve(text.size() + 64);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The lower bound is tested first, so the difference is never negative when it is converted to
    // size_t. Characters beyond the last value, digits or not, fail the size test and are copied
    // as they are. Only one digit is read: "%10" would be value 1 followed by "0".
    const bool isPlaceholder = text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '0' &&
                               static_cast<std::size_t>(text[i + 1] - '0') < values.size();
    if (isPlaceholder) {
      // The increment inside the index steps onto the digit, and the loop's own increment then
      // passes it.
      result += values.begin()[text[++i] - '0'];
    } else {
      result += text[i];
    }
  }
  return result;
}

bool IsLineBreakAt(std::string_view text, std::size_t i) {
  return text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
}

// `text` with each CR LF turned into one blank, and each other line-break byte (a lone LF, as
// Linux editors write lines, or a lone CR) into a blank too, and with every byte for which
// `isBlank` holds turned into a blank as well.
template <typename IsBlank>
std::string WithBlanks(std::string_view text, IsBlank isBlank) {
  std::string result;
  // The two spare bytes are for the blanks that WordForm puts around the result.
  result.reserve(text.size() + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips the CR of a pair, so that the LF alone yields the blank: "a\r\nb" becomes "a b", while
    // "a\n\nb" gets two blanks.
    if (IsLineBreakAt(text, i)) ++i;
    const char c = text[i];
    result += c == '\r' || c == '\n' || isBlank(c) ? ' ' : c;
  }
  return result;
}

// The text with line breaks turned into blanks.
std::string LinesAsBlanks(std::string_view text) {
  return WithBlanks(text, [](char) { return false; });
}

// The word form: the text between two blanks, with tabs, line breaks and the punctuation marks
// . ! ? , ; : turned into blanks, so that " word " finds whole words and phrases.
std::string WordForm(std::string_view text) {
  // Blanks are not merged: "Hello, friend!" becomes " Hello  friend  " with two blanks in the
  // middle, so a phrase with a single blank does not match across a comma. Quotes, brackets,
  // hyphens, slashes and "%" stay part of the word, which lets entries such as "opt-in" and "100%"
  // match.
  constexpr std::string_view kWordBreaks = "\t.!?,;:";
  return ' ' + WithBlanks(text, [&](char c) { return kWordBreaks.find(c) != kWordBreaks.npos; }) +
         ' ';
}

// The first of SalutationNouns that directly follows one of the greetings in the word form;
// empty when none.
std::string_view FindImpersonalSalutation(std::string_view words) {
  std::string salutation;
  // The nouns form the outer loop, so their sorted order decides the result: a text with "Hi Sir"
  // and later "Dear friend" yields "friend".
  for (std::string_view noun : SalutationNouns) {
    for (std::string_view greeting : kSalutationGreetings) {
      // The greeting brings its own blanks, so " dear " and "friend" give " dear friend ", bounded
      // as a whole phrase on both sides.
      salutation.assign(greeting).append(noun).append(" ");
      if (Contains(words, salutation)) return noun;
    }
  }
  return {};
}

// --- The checks

class SpamReport {
 public:
  // The flag switches off only the salutation check, for the subject as well as for the message
  // text.
  explicit SpamReport(bool checkSalutations) : checkSalutations_(checkSalutations) {}

  void CheckSender(std::string_view name, std::string_view address);
  void CheckSubjectLine(std::string_view subject);
  // The checks of the wording, run for the subject and then for the message text.
  void CheckWording(std::string_view text, std::string_view place);

  // The findings, separated by an empty line, without one at the end.
  std::string Take() {
    // Every addition to the report ends with the separator, so a report that is not empty is at
    // least that long. An empty result means that there were no findings.
    if (!report_.empty()) report_.resize(report_.size() - kParagraphBreak.size());
    // A member is not moved implicitly on return, hence std::move. It leaves the report in an
    // unspecified state, so call this once, after the last check.
    return std::move(report_);
  }

 private:
  // The only place that extends the report. It ends each finding with the separator, which Take
  // relies on.
  void Add(std::string_view text, std::initializer_list<std::string_view> values = {}) {
    report_ += FillPlaceholders(text, values);
    report_ += kParagraphBreak;
  }

  // In these checks `raw` is the text as written, `words` its word form, and `place` the phrase
  // that tells the user where the finding is.
  void CheckDoubledSigns(std::string_view raw, std::string_view place);
  void CheckUpperCase(std::string_view raw, std::string_view place);
  void CheckLinks(std::string_view raw, std::string_view place);
  void CheckSalutations(std::string_view raw, std::string_view words, std::string_view place);
  template <std::size_t N>
  void CheckWholeWords(std::string_view words, const WordList<N>& list, std::string_view place,
                       std::string_view wordText, std::string_view phraseText);

  bool checkSalutations_;
  std::string report_;
};

void SpamReport::CheckSender(std::string_view name, std::string_view address) {
  if (name.empty()) {
    Add(kEmptySenderNameText);
  } else if (name.find(' ') == name.npos) {
    Add(kOneWordSenderNameText, {name});
  }
  const std::size_t at = address.find('@');
  const std::string_view localPart = address.substr(0, at);
  if (!localPart.empty() && platform::IsAsciiDigit(localPart.back())) {
    Add(kAddressEndsInNumberText, {address});
  }
  const std::string_view domainPart = at == address.npos ? "" : address.substr(at + 1);
  if (!FirstContained(domainPart, FreeMailProviders).empty()) Add(kFreeProviderText, {address});
}

void SpamReport::CheckSubjectLine(std::string_view subject) {
  if (std::string_view tag = FirstContained(subject, AdvertisingTags); !tag.empty()) {
    Add(kAdvertisingTagText, {tag});
  }
  // Takes three blanks in a row; two are accepted.
  if (Contains(subject, "   ")) Add(kSubjectWhiteSpaceText);
  // These tests are independent of each other and of the wording checks that follow: a subject
  // ending in "!!" is reported here for the mark and again by CheckDoubledSigns for the pair.
  if (Contains(subject, "!")) Add(kSubjectExclamationMarkText);
  if (Contains(subject, "?")) Add(kSubjectQuestionMarkText);
  if (Contains(subject, "...")) Add(kSubjectEllipsisText);
}

void SpamReport::CheckWording(std::string_view text, std::string_view place) {
  // Built once and shared by the salutation and whole-word checks. The sign, upper-case and link
  // checks get the original text, since the word form has lost marks such as "!!" and the dots in
  // "remove.php".
  const std::string words = WordForm(text);
  CheckDoubledSigns(text, place);
  CheckUpperCase(text, place);
  CheckLinks(text, place);
  if (checkSalutations_) CheckSalutations(text, words, place);
  // The same text serves for words and phrases, because the list holds single words only.
  CheckWholeWords(words, OffensiveWords, place, kOffensiveWordText, kOffensiveWordText);
  CheckWholeWords(words, SpamPhrases, place, kSpamWordText, kSpamPhraseText);
  CheckWholeWords(words, ExaggerationPhrases, place, kExaggerationWordText,
                  kExaggerationPhraseText);
}

void SpamReport::CheckDoubledSigns(std::string_view raw, std::string_view place) {
  // Each pair is reported at most once per text, however often it occurs; "!!!" contains "!!" and
  // gives one finding.
  for (std::string_view pair : {"!!", "??", "$$"}) {
    if (Contains(raw, pair)) Add(kDoubledSignsText, {pair, place});
  }
}

// Two upper-case words in a row are reported as a phrase and end the scan; otherwise three or
// more upper-case words anywhere are reported by their number. Fields are split at single blanks.
void SpamReport::CheckUpperCase(std::string_view raw, std::string_view place) {
  // Owns the characters that the views below point to, so it must outlive the loop. Only line
  // breaks are replaced; punctuation stays attached to its word and is passed on to
  // IsUpperCaseWord.
  const std::string line = LinesAsBlanks(raw);
  const std::string_view rest = line;
  std::string_view previousWord;
  int count = 0;
  // The "<=" lets a last, empty field through when the text is empty or ends in a blank. After the
  // last field `start` is one past the size, which ends the loop.
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find(' ', start), rest.size());
    const std::string_view field = rest.substr(start, end - start);
    start = end + 1;
    if (!IsUpperCaseWord(field)) {
      // Forgetting the previous word here means that only direct neighbours form a phrase. "BIG
      // sale HUGE range LAST day" has three separate upper-case words and is reported by the
      // number 3.
      previousWord = {};
      continue;
    }
    ++count;
    if (!previousWord.empty()) {
      Add(kUpperCasePhraseText, {previousWord, field, place});
      // Keeps the count from being reported besides the phrase. In "BIG sale HUGE range LAST DAY"
      // the count is already 4 when "LAST DAY" is found.
      count = 0;
      break;
    }
    previousWord = field;
  }
  if (count >= 3) Add(kUpperCaseWordsText, {std::to_string(count), place});
}

void SpamReport::CheckLinks(std::string_view raw, std::string_view place) {
  if (Contains(raw, "http:")) {
    if (std::string_view link = FirstContained(raw, UnsubscribeLinkTexts); !link.empty()) {
      Add(kUnsubscribeLinkText, {link, place});
    }
  }
  if (Contains(raw, "mailto:")) {
    if (std::string_view parameter = FirstContained(raw, MailtoParameters); !parameter.empty()) {
      Add(kMailtoParameterText, {parameter, place});
    }
  }
}

void SpamReport::CheckSalutations(std::string_view raw, std::string_view words,
                                  std::string_view place) {
  // Both searches can add a finding: "Hello, dear friend" is reported for "friend" from the word
  // form and then for "hello," from the text as written.
  if (std::string_view noun = FindImpersonalSalutation(words); !noun.empty()) {
    Add(kSalutationText, {noun, place});
  }
  if (std::string_view phrase = FirstContained(raw, GreetingPhrases); !phrase.empty()) {
    Add(kSalutationText, {phrase, place});
  }
}

template <std::size_t N>
void SpamReport::CheckWholeWords(std::string_view words, const WordList<N>& list,
                                 std::string_view place, std::string_view wordText,
                                 std::string_view phraseText) {
  std::string padded;
  for (std::string_view entry : list) {
    // The blanks on both sides make the match a whole word: " free " is not in " freedom ". The
    // first and last words match too, because the word form begins and ends with a blank.
    padded.assign(" ").append(entry).append(" ");
    if (Contains(words, padded)) {
      // Runs once per entry, not per occurrence, and the loop goes on after a hit. A hyphenated
      // entry such as "opt-in" has no blank and gets the text for words.
      Add(entry.find(' ') == entry.npos ? wordText : phraseText, {entry, place});
    }
  }
}

}  // namespace

// The order of the calls is the order of the findings. A word such as "free" in both subject and
// message gives two findings that differ in the place named. The message text gets the wording
// checks only, so a single "!" there is not reported.
std::string CheckEmailForSpamFilters(std::string_view senderName, std::string_view senderAddress,
                                     std::string_view subject, std::string_view messageText,
                                     bool checkSalutations) {
  SpamReport report(checkSalutations);
  report.CheckSender(senderName, senderAddress);
  report.CheckSubjectLine(subject);
  report.CheckWording(subject, kInSubjectLine);
  report.CheckWording(messageText, kInEmailMessage);
  return report.Take();
}

}  // namespace tuvaro::core
