#pragma once

#include <functional>
#include <string>
#include <string_view>

// The text work of the link-request composer: mail template files, the variables of a message,
// the checks a message must pass, word wrapping and the partner's e-mail history. Pure functions;
// any thread.
namespace tuvaro::core {

// The subject of a template file that has no "Subject:" line.
inline constexpr std::string_view kNoSubject = "No subject";

// One mail template as its file holds it.
struct TMailTemplate {
  std::string subject;
  std::string text;
};

// Reads a template file's content: "Subject:" (found anywhere, without regard to case) followed
// by the subject up to the first CR LF, then the text. Without "Subject:" the subject is
// kNoSubject and the text the whole content; when the first CR LF is missing or does not follow
// "Subject:" with at least one character between them, subject and text are both empty.
TMailTemplate ParseMailTemplate(std::string_view content);

// The content of a template file: "Subject:" + subject + CR LF + text.
std::string MailTemplateFileText(std::string_view subject, std::string_view text);

// A template name as typed made a file name: without the characters file names do not allow
// (\ / : * ? " < > |), trimmed, and with ".txt" appended unless it already ends so (exact case).
// Empty when nothing is left.
std::string MailTemplateFileName(std::string_view typedName);

// The URL as "<<recipient-URL>>" shows it: "http://www." addresses (scheme in any case) lose
// "http://", and a final "/" is dropped.
std::string GetShortURL(std::string_view url);

// The registrable domain of `url` without its top-level domain, and without a second-level
// ".co"/".com" ending as well ("example.co.uk" and "example.com.au" give "example"). Empty for an
// empty URL.
std::string GetDomainWithoutTopLevelDomain(std::string_view url);

// A full name's first names: the text before its last blank; the whole text when its only blank
// is the first character or it has none.
std::string GetFirstName(std::string_view fullName);
// A full name's last name: the text after its last blank; the whole text when it has no blank.
std::string GetLastName(std::string_view fullName);

// Replaces the thirteen template variables (each wherever it occurs, without regard to case, in
// the table's order) by `valueOf(index)`, asked only for variables that occur.
std::string ReplaceTemplateVariables(std::string_view text,
                                     const std::function<std::string(int index)>& valueOf);

// Where a message still holds a placeholder: the first `open` and, after it, the first `close`
// of the whole text. `start` is the 0-based offset of `open`, `length` runs through the end of
// `close`. False when either is missing or `close` comes first.
bool FindPlaceholder(std::string_view text, std::string_view open, std::string_view close,
                     int& start, int& length);

// A recipient address pasted as a "mailto:" link: the address without the scheme and without
// its query, and the "?subject=" value (up to the next "&", not decoded). Texts that do not begin
// with "mailto:" (any case) come back unchanged with no subject.
struct TMailtoParts {
  std::string address;
  std::string subject;
};
TMailtoParts SplitMailtoLink(std::string_view text);

// The message with every line longer than `width` characters broken into lines that fit where
// possible: breaks after a blank, tab or one of ! , - . ; ? (taking the blanks after it along),
// never inside double quotes nor inside a web or e-mail address (a word with "://", "www." or an
// '@' followed by a '.'); a word longer than the width stays whole. Every line break and empty
// line of the message stays as it is, and the continuations of an indented or quoted ("> ")
// line repeat its indent. Apostrophes are not quotes.
std::string WrapEmailMessage(std::string_view text, int width);

// One entry of the partner's e-mail history ("Date:", "From:", "To:", "Subject:", an empty line,
// the message) with CR LF line ends, followed, when there is an earlier history, by an empty line,
// "---", an empty line and that history.
struct TEmailHistoryEntry {
  std::string dateText;
  std::string senderName;
  std::string senderAddress;
  std::string recipientName;
  std::string recipientAddress;
  std::string subject;
  std::string message;
};
std::string PrependEmailHistoryEntry(const TEmailHistoryEntry& entry,
                                     std::string_view earlierHistory);

}  // namespace tuvaro::core
