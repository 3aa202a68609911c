/*
 * Parses INI text into a list of classified lines and edits that list, so lines nobody touches
 * keep their text and line breaks. Load splits the text once; a lookup then scans for the first
 * matching header and, up to the next header, for the first matching key. Writing checks and
 * encodes its input before it patches one line or inserts a freshly parsed one. Contents joins the
 * lines again for Save. No index exists beside the list, so an edit has nothing else to update.
 */
#include "platform/ini_file.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::platform {
namespace {

constexpr size_t kNone = std::string::npos;
constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text) {
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

// The size test keeps a lone quote character, which is both front and back, from counting as a
// pair.
bool EnclosedInQuotes(std::string_view text) {
  return text.size() >= 2 && IsQuote(text.front()) && text.front() == text.back();
}

// Trimming comes first so that quotes behind outer blanks are recognised, while blanks inside the
// quotes survive.
std::string_view ValueAsRead(std::string_view raw) {
  std::string_view value = Trim(raw);
  if (EnclosedInQuotes(value)) value = value.substr(1, value.size() - 2);
  return value;
}

// The stored form of a value: quoted when reading would otherwise trim it or strip its quotes.
std::string EncodeValue(std::string_view value) {
  // One extra pair is enough because reading strips exactly one: 'x' is stored as "'x'" and reads
  // back with its own quotes. Inner quotes need no escaping, since only the two ends are examined.
  if (Trim(value).size() != value.size() || EnclosedInQuotes(value)) {
    return "\"" + std::string(value) + "\"";
  }
  return std::string(value);
}

void Reject(std::string_view what, std::string_view text) {
  throw std::invalid_argument("Cannot store " + std::string(what) + " \"" + std::string(text) +
                              "\" in an INI file");
}

void CheckText(std::string_view what, std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos || !IsValidUtf8(text)) {
    Reject(what, text);
  }
}

// Parsing trims names, so a name with outer blanks would never match its own line, and each write
// would add another.
void CheckName(std::string_view what, std::string_view name) {
  CheckText(what, name);
  if (name.empty() || Trim(name).size() != name.size()) Reject(what, name);
}

void CheckSectionName(std::string_view section) {
  CheckName("the section name", section);
  // ParseLine ends a section name at the first ']', so a]b would read back as a.
  if (section.find(']') != std::string_view::npos) Reject("the section name", section);
}

void CheckKeyName(std::string_view key) {
  CheckName("the key name", key);
  // CheckName has already refused an empty name, so front() is valid here.
  if (key.find('=') != std::string_view::npos || key.front() == '[' || key.front() == ';') {
    Reject("the key name", key);
  }
}

}  // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

IniFile IniFile::Load(std::string path) {
  IniFile file(std::move(path));
  const std::optional<std::string> bytes = ReadWholeFile(file.path_);
  if (!bytes) return file;
  const std::string text = TextFromFileBytes(*bytes);
  // The text "a=1\r\nb=2" gives a=1 with ending "\r\n" and b=2 with an empty ending. A final line
  // break adds no empty line after it.
  for (size_t start = 0; start < text.size();) {
    const size_t newline = text.find('\n', start);
    if (newline == kNone) {
      file.lines_.push_back(ParseLine(text.substr(start), ""));
      break;
    }
    // An empty first line has its newline at offset 0, where looking one character back would
    // leave the text.
    const bool crlf = newline > start && text[newline - 1] == '\r';
    const size_t textEnd = crlf ? newline - 1 : newline;
    file.lines_.push_back(ParseLine(text.substr(start, textEnd - start), crlf ? "\r\n" : "\n"));
    start = newline + 1;
  }
  return file;
}

IniFile::Line IniFile::ParseLine(std::string text, std::string ending) {
  Line line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  const std::string_view trimmed = Trim(line.text);
  // A line opening with '[' never becomes a key, even when it lacks ']' and contains '='.
  if (trimmed.starts_with('[')) {
    const size_t close = trimmed.find(']');
    if (close != std::string_view::npos) {
      line.kind = LineKind::Section;
      line.name = Trim(trimmed.substr(1, close - 1));
    }
    return line;
  }
  const size_t equals = line.text.find('=');
  if (trimmed.starts_with(';') || equals == kNone) return line;
  const std::string_view key = Trim(std::string_view(line.text).substr(0, equals));
  if (key.empty()) return line;
  line.kind = LineKind::Key;
  line.name = key;
  // Blanks after '=' belong to the layout, so an update keeps them.
  line.valueStart = std::min(line.text.find_first_not_of(kBlanks, equals + 1), line.text.size());
  return line;
}

size_t IniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::Section && EqualsNoCase(lines_[i].name, section)) return i;
  }
  return kNone;
}

size_t IniFile::SectionEnd(size_t header) const {
  size_t end = header + 1;
  while (end < lines_.size() && lines_[end].kind != LineKind::Section) ++end;
  return end;
}

size_t IniFile::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    if (lines_[i].kind == LineKind::Key && EqualsNoCase(lines_[i].name, key)) return i;
  }
  return kNone;
}

std::optional<std::string> IniFile::Read(std::string_view section, std::string_view key) const {
  const size_t header = FindSection(section);
  if (header == kNone) return std::nullopt;
  const size_t index = FindKey(header, key);
  if (index == kNone) return std::nullopt;
  const Line& line = lines_[index];
  return std::string(ValueAsRead(std::string_view(line.text).substr(line.valueStart)));
}

std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::optional<std::string> value = Read(section, key);
  return value ? std::move(*value) : std::string(defaultValue);
}

bool IniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != kNone;
}

std::vector<std::string> IniFile::ReadKeys(std::string_view section) const {
  std::vector<std::string> keys;
  const size_t header = FindSection(section);
  if (header == kNone) return keys;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    // FindKey returns the first occurrence, so a later duplicate, even in other letter case, fails
    // this test. The cost grows with the square of the section's length.
    if (lines_[i].kind == LineKind::Key && FindKey(header, lines_[i].name) == i) {
      keys.push_back(lines_[i].name);
    }
  }
  return keys;
}

void IniFile::Write(std::string_view section, std::string_view key, std::string_view value) {
  // All checks run before the first change, so a rejected write leaves the lines as they were.
  CheckSectionName(section);
  CheckKeyName(key);
  CheckText("the value", value);
  const std::string stored = EncodeValue(value);
  size_t header = FindSection(section);
  if (header == kNone) {
    header = lines_.size();
    Insert(header, "[" + std::string(section) + "]");
  }
  if (const size_t index = FindKey(header, key); index != kNone) {
    // Only the value changes; the key's spelling and spacing stay as the file has them.
    Line& line = lines_[index];
    // The replacement begins at valueStart, so the stored name and offset stay correct without
    // parsing again.
    line.text.replace(line.valueStart, kNone, stored);
    return;
  }
  // Starting at the header puts the first key of a keyless section directly below it; otherwise
  // comments and blank lines trailing the last key stay behind the new one.
  size_t after = header;
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i) {
    if (lines_[i].kind == LineKind::Key) after = i;
  }
  Insert(after + 1, std::string(key) + "=" + stored);
}

// Only the first occurrence goes, so a later duplicate in the section becomes the one that is
// read.
void IniFile::DeleteKey(std::string_view section, std::string_view key) {
  const size_t header = FindSection(section);
  if (header == kNone) return;
  if (const size_t index = FindKey(header, key); index != kNone) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

void IniFile::EraseSection(std::string_view section) {
  const size_t header = FindSection(section);
  if (header == kNone) return;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
               lines_.begin() + static_cast<std::ptrdiff_t>(SectionEnd(header)));
}

void IniFile::Insert(size_t index, std::string text) {
  // A last line without a line break gets one before anything follows it.
  if (index == lines_.size() && !lines_.empty() && lines_.back().ending.empty()) {
    lines_.back().ending = NewLineEnding();
  }
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(index),
                ParseLine(std::move(text), NewLineEnding()));
}

// New lines follow the first line break found in the file. The reference may point into lines_, so
// it must be copied before the list changes; ParseLine's by-value parameter does that for Insert.
const std::string& IniFile::NewLineEnding() const {
  static const std::string kWindowsLineEnding = "\r\n";
  for (const Line& line : lines_) {
    if (!line.ending.empty()) return line.ending;
  }
  return kWindowsLineEnding;
}

std::string IniFile::Contents() const {
  std::string contents;
  for (const Line& line : lines_) {
    contents += line.text;
    contents += line.ending;
  }
  return contents;
}

void IniFile::Save(FileAccess access) const { SaveWholeFile(path_, Contents(), access); }

}  // namespace tuvaro::platform
