#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_io.h"

namespace tuvaro::platform {

// An INI file read and written with the rules of the Windows profile-string services:
//   - section and key names match without regard to ASCII letter case;
//   - values are read trimmed of blanks and tabs, then without one pair of enclosing double or
//     single quotes;
//   - when a section or a key occurs twice, the first occurrence wins (for reading and writing);
//   - writing updates a key in place, adds a new key after the last key of its section and a new
//     section at the end; comments, unknown keys and every untouched line stay byte for byte;
//   - a written value reads back byte for byte (it is quoted when trimming or quote removal would
//     change it).
// The whole file is held in memory; Save replaces it atomically. One instance belongs to one
// thread at a time; nothing is shared between instances.
class IniFile {
 public:
  // An empty document that Save will write to `path`.
  explicit IniFile(std::string path);

  // Reads `path`; a missing file gives an empty document. Text that is not UTF-8 is read as
  // Windows-1252. Raises FileError when the file exists but cannot be read.
  static IniFile Load(std::string path);

  const std::string& Path() const { return path_; }

  // The value of the key, or nothing when the section or the key is missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  // The value of the key, or `defaultValue` when it is missing.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  bool SectionExists(std::string_view section) const;
  // The key names of the section in file order (first occurrence of each), as spelt in the file.
  std::vector<std::string> ReadKeys(std::string_view section) const;

  // Sets the key's value in memory (Save writes it). Raises std::invalid_argument for names or
  // values that an INI line cannot hold: an empty name, a line break, a section name with ']', a
  // key name with '=' or beginning with '[' or ';', names with leading or trailing blanks, or text
  // that is not valid UTF-8.
  void Write(std::string_view section, std::string_view key, std::string_view value);
  // Removes the key's line, if any.
  void DeleteKey(std::string_view section, std::string_view key);
  // Removes the section's header and every line up to the next section, if it exists.
  void EraseSection(std::string_view section);

  // The file's bytes as Save writes them.
  std::string Contents() const;
  // Replaces the file atomically (see SaveWholeFile); Private files get mode 0600. Raises
  // FileError when the file cannot be written; the old file is then left as it was.
  void Save(FileAccess access = FileAccess::Normal) const;

 private:
  enum class LineKind { Other, Section, Key };
  struct Line {
    std::string text;    // without its line break
    std::string ending;  // "\r\n", "\n" or, for a last line without one, empty
    LineKind kind = LineKind::Other;
    std::string name;       // the section or key name, trimmed
    size_t valueStart = 0;  // for keys: offset of the value in `text`, after leading blanks
  };

  static Line ParseLine(std::string text, std::string ending);
  // Index of the first header of `section`, or npos.
  size_t FindSection(std::string_view section) const;
  // One past the last line of the section whose header is at `header`.
  size_t SectionEnd(size_t header) const;
  // Index of the first line of `key` in the section at `header`, or npos.
  size_t FindKey(size_t header, std::string_view key) const;
  void Insert(size_t index, std::string text);
  const std::string& NewLineEnding() const;

  std::string path_;
  std::vector<Line> lines_;
};

}  // namespace tuvaro::platform
