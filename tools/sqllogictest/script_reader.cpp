/*
 * Parses a test script into a list of records. One line reader is shared by all steps: the main
 * loop takes a header line, and the helpers go on from there through the SQL and the expected
 * results, so each must stop exactly at the end of its part. Malformed input ends the whole parse
 * with an EScriptError that names the line.
 */
#include "tools/sqllogictest/script_reader.h"

#include <charconv>
#include <optional>

namespace tuvaro::sqllogictest {
namespace {

// Hands out views into the text without copying, so the text must outlive the reader and the
// views.
class TLineReader {
 public:
  explicit TLineReader(std::string_view text) : text_(text) {}

  // The next line without its line break ("\r\n" too); nullopt at the end of the text.
  std::optional<std::string_view> Next() {
    if (position_ >= text_.size()) return std::nullopt;
    size_t end = text_.find('\n', position_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(position_, end - position_);
    // May point one past the size after a last line without a line feed, hence the >= test above.
    // A line feed at the very end does not produce another empty line: "a\n" is one line.
    position_ = end + 1;
    ++number_;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  }
  // The number of the line returned last, counted from 1; 0 before the first call.
  size_t Number() const { return number_; }

 private:
  std::string_view text_;
  size_t position_ = 0;
  size_t number_ = 0;
};

// Runs of spaces and tabs count as one separator, so no word is empty; a blank line gives no
// words.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t position = 0;
  while (position < line.size()) {
    const size_t start = line.find_first_not_of(" \t", position);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    position = end;
  }
  return words;
}

bool IsBlank(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// At most 60 characters of a line, with bytes outside printable ASCII as "?", so that a binary
// file gives a readable message.
std::string Excerpt(std::string_view line) {
  std::string excerpt(line.substr(0, 60));
  for (char& c : excerpt) {
    if (c < ' ' || c > '~') c = '?';
  }
  return excerpt;
}

// Declared noreturn so that functions such as ParseSortMode may end with it without returning a
// value.
[[noreturn]] void Fail(size_t line, std::string_view message) {
  throw EScriptError("line " + std::to_string(line) + ": " + std::string(message));
}

size_t ParseCount(std::string_view word, size_t line) {
  size_t value = 0;
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // The whole word has to be a number: "12x" stops early and is refused, as are a sign and a value
  // too large for size_t.
  if (error != std::errc() || end != word.data() + word.size()) {
    Fail(line, "a count expected, found '" + std::string(word) + "'");
  }
  return value;
}

TSortMode ParseSortMode(std::string_view word, size_t line) {
  if (word == "nosort") return TSortMode::NoSort;
  if (word == "rowsort") return TSortMode::RowSort;
  if (word == "valuesort") return TSortMode::ValueSort;
  Fail(line, "unknown sort mode '" + std::string(word) + "'");
}

// Reads, for example, "query IT rowsort label-1" as types "IT", sort mode rowsort and label
// "label-1". Sort mode and label may be absent; words after the label are ignored.
void ParseQueryHeader(const std::vector<std::string_view>& words, size_t line,
                      TScriptRecord& record) {
  record.Kind = TRecordKind::Query;
  if (words.size() < 2) Fail(line, "query without column types");
  record.Types = words[1];
  if (record.Types.find_first_not_of("ITR") != std::string::npos) {
    Fail(line, "unknown column type in '" + record.Types + "'");
  }
  if (words.size() > 2) record.SortMode = ParseSortMode(words[2], line);
  if (words.size() > 3) record.Label = words[3];
}

// Reads the SQL lines up to a blank line or, for a query, the "----" line.
void ReadSql(TLineReader& lines, TScriptRecord& record) {
  while (const auto line = lines.Next()) {
    if (IsBlank(*line)) break;
    // Only a query has a result part; in a statement a "----" line stays part of the SQL.
    if (record.Kind == TRecordKind::Query && *line == "----") {
      record.HasExpected = true;
      break;
    }
    if (!record.Sql.empty()) record.Sql += '\n';
    record.Sql += *line;
  }
  if (record.Sql.empty()) Fail(record.Line, "record without SQL");
}

// "<n> values hashing to <md5>" as the only result line gives the hash; other lines are values.
void ReadExpected(TLineReader& lines, TScriptRecord& record) {
  // Taken before the loop moves the reader on, so that a bad hash line is reported under its own
  // number.
  const size_t firstLine = lines.Number() + 1;
  while (const auto line = lines.Next()) {
    // Only a truly empty line ends the results. One made of spaces is kept as a value, unlike in
    // the SQL part, where it ends the record.
    if (line->empty()) break;
    record.Values.emplace_back(*line);
  }
  if (record.Values.size() != 1) return;
  const std::vector<std::string_view> words = SplitWords(record.Values.front());
  // A single line of another shape is an ordinary expected value, not an error.
  if (words.size() != 5 || words[1] != "values" || words[2] != "hashing" || words[3] != "to") {
    return;
  }
  // An MD5 has 32 hex digits; only lower case is accepted, which is also what HashValues writes.
  if (words[4].size() != 32 ||
      words[4].find_first_not_of("0123456789abcdef") != std::string::npos) {
    Fail(firstLine, "malformed hash '" + std::string(words[4]) + "'");
  }
  record.ExpectedAsHash = true;
  record.HashedValueCount = ParseCount(words[0], firstLine);
  record.Hash = words[4];
  // The line was a description of the values, so it must not remain among them.
  record.Values.clear();
}

}  // namespace

// One record is built up over several turns of the loop: condition lines add to it and continue,
// and the header line that follows completes it.
std::vector<TScriptRecord> ReadScript(std::string_view text) {
  std::vector<TScriptRecord> records;
  TLineReader lines(text);
  TScriptRecord record;
  while (const auto line = lines.Next()) {
    if (IsBlank(*line) || line->front() == '#') continue;
    const std::vector<std::string_view> words = SplitWords(*line);
    if (record.Conditions.empty()) record.Line = lines.Number();
    // The line is not blank, so there is at least one word.
    const std::string_view keyword = words.front();
    if ((keyword == "skipif" || keyword == "onlyif") && words.size() >= 2) {
      record.Conditions.push_back({keyword == "skipif", std::string(words[1])});
      continue;
    }
    if (keyword == "statement" && words.size() >= 2 && words[1] == "ok") {
      record.Kind = TRecordKind::StatementOk;
      ReadSql(lines, record);
    } else if (keyword == "statement" && words.size() >= 2 && words[1] == "error") {
      record.Kind = TRecordKind::StatementError;
      ReadSql(lines, record);
    } else if (keyword == "query") {
      ParseQueryHeader(words, lines.Number(), record);
      ReadSql(lines, record);
      if (record.HasExpected) ReadExpected(lines, record);
    } else if (keyword == "hash-threshold" && words.size() == 2) {
      record.Kind = TRecordKind::HashThreshold;
      record.Threshold = ParseCount(words[1], lines.Number());
    } else if (keyword == "halt") {
      // Only recorded; parsing goes on to the end of the text, so the lines after it must be
      // well-formed too.
      record.Kind = TRecordKind::Halt;
    } else {
      Fail(lines.Number(), "unknown record '" + Excerpt(*line) + "'");
    }
    records.push_back(std::move(record));
    // Starts afresh after the move; otherwise conditions or SQL could carry over into the next
    // record.
    record = TScriptRecord();
  }
  return records;
}

bool RecordRunsOn(const TScriptRecord& record, std::string_view engine) {
  for (const TCondition& condition : record.Conditions) {
    // For engine "sqlite", "skipif sqlite" (true == true) and "onlyif mysql" (false == false) both
    // rule the record out, while "skipif mysql" (true == false) lets it through. One such
    // condition is enough; a record without conditions runs everywhere.
    if (condition.SkipIf == (condition.Engine == engine)) return false;
  }
  return true;
}

}  // namespace tuvaro::sqllogictest
