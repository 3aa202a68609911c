#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tuvaro::testing {

// One line of the control channel between a fixture and its server script (the same format as
// control_line.py): a name, then fields that are bare words or key=value pairs, each part
// percent-encoded so that any bytes survive. Fields keep their order; keys may repeat.
class ControlLine {
 public:
  explicit ControlLine(std::string name);

  // Appends a key=value field; returns *this for chaining.
  ControlLine& Add(std::string_view key, std::string_view value);
  ControlLine& Add(std::string_view key, long long value);
  // Appends a bare word (e.g. a marker that starts a group of fields).
  ControlLine& AddWord(std::string_view word);

  // The line as sent, without the line end.
  std::string Encode() const;
  // Parses one line (without its line end). Malformed escapes are kept as they stand.
  static ControlLine Decode(std::string_view line);

  const std::string& Name() const { return name_; }
  // The value of the first field with this key; nullopt when there is none.
  std::optional<std::string> Value(std::string_view key) const;
  // The value of the first field with this key as a number; throws std::runtime_error when the
  // key is missing or its value is no number.
  long long Number(std::string_view key) const;
  // The values of every field with this key, in order.
  std::vector<std::string> Values(std::string_view key) const;

 private:
  struct Field {
    std::string key;
    std::optional<std::string> value;  // nullopt for a bare word
  };

  std::string name_;
  std::vector<Field> fields_;
};

}  // namespace tuvaro::testing
