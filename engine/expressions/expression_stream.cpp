/*
 * Turns an expression tree into a flat byte stream and back. Each node becomes one record of
 * length-prefixed items followed by its links, and the records lie in pre-order: a node, its left
 * subtree, its right subtree, then its third child or its arguments, depending on the form. The
 * writer works out subtree sizes first, because a record holds the positions of children that are
 * written after it. The reader takes only the argument-list form and rebuilds the tree by
 * following the record order. RecordSize, WriteRecordItems and ReadRecordItems describe the same
 * layout and must change together.
 */
#include "engine/expressions/expression_stream.h"

#include <cstring>
#include <string_view>

namespace tuvaro::engine {
namespace {

// Every item, even a single byte, is preceded by its length as four bytes, lowest byte first.
constexpr std::size_t kItemHeader = 4;
constexpr std::size_t kMaxNameLength = 255;
// Bounds the reader's recursion, since a stream can nest one level deeper with every record. The
// root counts as depth 0.
constexpr int kMaxDepth = 4096;

// kPlain stores Third and leaves out Arguments; kWithArgs stores Arguments and leaves out Third.
enum class TStreamForm { kPlain, kWithArgs };

// Bytes of a node's own record: 14 items plus 3 (plain) or 4 (argument-list) positions.
std::size_t RecordSize(const TExpToken& node, TStreamForm form) {
  // Plain links are left, right and third; the other form has left, right, argument count and
  // first argument. A node with empty text, name and value takes 98 bytes in the plain form and
  // 106 with arguments.
  const std::size_t links = form == TStreamForm::kPlain ? 3 : 4;
  return (14 + links) * kItemHeader + node.Text.size() + 1 + 1 + 1 + node.ColumnName.size() + 2 +
         4 + node.ValueSize() + 1 + 4 + 1 + 1 + 1 + 1 + links * 4;
}

std::size_t SubtreeSize(const TExpToken* node, TStreamForm form) {
  if (node == nullptr) return 0;
  std::size_t size = RecordSize(*node, form) + SubtreeSize(node->Left.get(), form) +
                     SubtreeSize(node->Right.get(), form);
  if (form == TStreamForm::kPlain) return size + SubtreeSize(node->Third.get(), form);
  for (const TExpTokenPtr& argument : node->Arguments) size += SubtreeSize(argument.get(), form);
  return size;
}

class TStreamWriter {
 public:
  TStreamWriter(std::vector<uint8_t>& stream, TStreamForm form) : stream_(stream), form_(form) {}

  // Writes the subtree's records from the current end of the stream.
  void WriteSubtree(const TExpToken& node) {
    // Positions count from the start of the stream. The root sits at 0, so no child can, which
    // leaves 0 free to mean "no child".
    const uint32_t start = static_cast<uint32_t>(stream_.size());
    uint32_t next = start + static_cast<uint32_t>(RecordSize(node, form_));
    // Gives a child the next free position and moves past its whole subtree. With a root record of
    // 107 bytes and a left subtree of 110, left becomes 107 and right 217.
    const auto placeChild = [&](const TExpToken* child) {
      if (child == nullptr) return uint32_t{0};
      const uint32_t position = next;
      next += static_cast<uint32_t>(SubtreeSize(child, form_));
      return position;
    };
    const uint32_t left = placeChild(node.Left.get());
    const uint32_t right = placeChild(node.Right.get());
    WriteRecordItems(node);
    WriteNumber(left);
    WriteNumber(right);
    if (form_ == TStreamForm::kPlain) {
      WriteNumber(placeChild(node.Third.get()));
    } else {
      uint32_t count = 0;
      uint32_t first = 0;
      for (const TExpTokenPtr& argument : node.Arguments) {
        // Null slots are neither counted here nor written below, so the count equals the number of
        // argument records that follow.
        if (!argument) continue;
        const uint32_t position = placeChild(argument.get());
        if (count++ == 0) first = position;
      }
      WriteNumber(count);
      WriteNumber(first);
    }
    // The subtrees must be written in the order placeChild was called, or the stored positions
    // would point at other records.
    for (const TExpToken* child : {node.Left.get(), node.Right.get()}) {
      if (child) WriteSubtree(*child);
    }
    if (form_ == TStreamForm::kPlain) {
      if (node.Third) WriteSubtree(*node.Third);
      return;
    }
    for (const TExpTokenPtr& argument : node.Arguments) {
      if (argument) WriteSubtree(*argument);
    }
  }

 private:
  void WriteItem(const void* bytes, std::size_t length) {
    const auto size = static_cast<uint32_t>(length);
    for (int i = 0; i < 4; ++i) stream_.push_back(static_cast<uint8_t>(size >> (8 * i)));
    const auto* begin = static_cast<const uint8_t*>(bytes);
    stream_.insert(stream_.end(), begin, begin + length);
  }

  // The item's length is the size of the argument's type, so changing the type of a node member
  // changes the layout and the byte counts in RecordSize. A negative number keeps its two's
  // complement bytes and reads back unchanged.
  template <class Number>
  void WriteNumber(Number value) {
    uint8_t bytes[sizeof(Number)];
    for (std::size_t i = 0; i < sizeof(Number); ++i) {
      bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
    }
    WriteItem(bytes, sizeof bytes);
  }

  void WriteRecordItems(const TExpToken& node) {
    WriteItem(node.Text.data(), node.Text.size());
    WriteNumber(node.Class);
    WriteNumber(node.Code);
    WriteNumber(node.Flags[0]);
    WriteItem(node.ColumnName.data(), node.ColumnName.size());
    WriteNumber(node.FieldNumber);
    WriteNumber(node.ValueSize());
    WriteItem(node.Value(), node.ValueSize());
    WriteNumber(static_cast<uint8_t>(node.IsNull));
    WriteNumber(node.PartialLength);
    WriteNumber(static_cast<uint8_t>(node.CaseInsensitive));
    WriteNumber(node.EngineType);
    WriteNumber(node.SubType);
    WriteNumber(node.Decimals);
  }

  std::vector<uint8_t>& stream_;
  TStreamForm form_;
};

// Replaces whatever the stream held. A null tree gives an empty stream, which
// DeserializeExpressionTree reads back as a null tree.
std::size_t Serialize(const TExpToken* tree, std::vector<uint8_t>& stream, TStreamForm form) {
  stream.clear();
  if (tree == nullptr) return 0;
  stream.reserve(SubtreeSize(tree, form));
  TStreamWriter(stream, form).WriteSubtree(*tree);
  return stream.size();
}

// Reads items in order; every read checks the bounds and the length the layout requires.
class TStreamReader {
 public:
  explicit TStreamReader(std::span<const uint8_t> stream) : stream_(stream) {}

  bool AtEnd() const { return position_ == stream_.size(); }

  // Returns null on any malformed record, and the nodes read so far are released with their
  // owners. Parent is not set here.
  TExpTokenPtr ReadSubtree(int depth) {
    if (depth > kMaxDepth) return nullptr;
    TExpTokenPtr node = NewExpToken();
    uint32_t left = 0, right = 0, argumentCount = 0, firstArgument = 0;
    if (!ReadRecordItems(*node) || !ReadNumber(left) || !ReadNumber(right) ||
        !ReadNumber(argumentCount) || !ReadNumber(firstArgument)) {
      return nullptr;
    }
    // A position is only tested for zero; the child itself is read from the current place, which
    // is where the writer put it.
    if (left != 0 && !(node->Left = ReadSubtree(depth + 1))) return nullptr;
    if (right != 0 && !(node->Right = ReadSubtree(depth + 1))) return nullptr;
    // Without a first argument the count must be 0 too.
    if (firstArgument == 0) return argumentCount == 0 ? std::move(node) : nullptr;
    // Checked before the resize, so that a false count cannot ask for a huge array.
    if (argumentCount > Remaining()) return nullptr;  // every record takes bytes
    node->Arguments.resize(argumentCount);
    for (TExpTokenPtr& argument : node->Arguments) {
      if (!(argument = ReadSubtree(depth + 1))) return nullptr;
    }
    return node;
  }

 private:
  std::size_t Remaining() const { return stream_.size() - position_; }

  // Yields a view into the stream, not a copy. The length is compared with what remains rather
  // than added to the position, so a huge length cannot overflow.
  bool ReadItem(std::span<const uint8_t>& bytes) {
    if (Remaining() < kItemHeader) return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(stream_[position_ + i]) << (8 * i);
    position_ += kItemHeader;
    if (length > Remaining()) return false;
    bytes = stream_.subspan(position_, length);
    position_ += length;
    return true;
  }

  template <class Number>
  bool ReadNumber(Number& value) {
    std::span<const uint8_t> bytes;
    // A number stored with another width is refused, not widened or cut.
    if (!ReadItem(bytes) || bytes.size() != sizeof(Number)) return false;
    uint64_t number = 0;
    for (std::size_t i = 0; i < sizeof(Number); ++i) number |= uint64_t{bytes[i]} << (8 * i);
    value = static_cast<Number>(number);
    return true;
  }

  bool ReadFlag(bool& value) {
    uint8_t byte = 0;
    if (!ReadNumber(byte)) return false;
    value = byte != 0;
    return true;
  }

  bool ReadText(std::string& text, std::size_t maxLength) {
    std::span<const uint8_t> bytes;
    if (!ReadItem(bytes) || bytes.size() > maxLength) return false;
    text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  }

  bool ReadRecordItems(TExpToken& node) {
    uint32_t valueSize = 0;
    std::span<const uint8_t> value;
    // The chain stops at the first failure and its order is the order of the items in the stream.
    // The text needs no limit of its own, as ReadItem already keeps it within the stream.
    if (!ReadText(node.Text, stream_.size()) || !ReadNumber(node.Class) || !ReadNumber(node.Code) ||
        !ReadNumber(node.Flags[0]) || !ReadText(node.ColumnName, kMaxNameLength) ||
        !ReadNumber(node.FieldNumber) || !ReadNumber(valueSize) || !ReadItem(value) ||
        value.size() != valueSize) {
      return false;
    }
    // The declared size has been matched with the bytes actually present, so the value buffer
    // cannot grow past the stream's length.
    node.SetValueSize(valueSize);
    if (valueSize != 0) std::memcpy(node.Value(), value.data(), valueSize);
    return ReadFlag(node.IsNull) && ReadNumber(node.PartialLength) &&
           ReadFlag(node.CaseInsensitive) && ReadNumber(node.EngineType) &&
           ReadNumber(node.SubType) && ReadNumber(node.Decimals);
  }

  std::span<const uint8_t> stream_;
  std::size_t position_ = 0;
};

}  // namespace

std::size_t SerializeExpressionTree(const TExpToken* tree, std::vector<uint8_t>& stream) {
  return Serialize(tree, stream, TStreamForm::kPlain);
}

std::size_t SerializeExpressionTreeWithArgs(const TExpToken* tree, std::vector<uint8_t>& stream) {
  return Serialize(tree, stream, TStreamForm::kWithArgs);
}

// Expects the form written by SerializeExpressionTreeWithArgs: a plain stream of a single node
// ends after its third link, so reading the fourth fails. On failure the tree stays null, so the
// result tells an empty stream from a bad one.
bool DeserializeExpressionTree(std::span<const uint8_t> stream, TExpTokenPtr& tree) {
  tree.reset();
  if (stream.empty()) return true;
  TStreamReader reader(stream);
  TExpTokenPtr root = reader.ReadSubtree(0);
  // Bytes left over after the root's subtree make the whole stream invalid.
  if (!root || !reader.AtEnd()) return false;
  tree = std::move(root);
  return true;
}

}  // namespace tuvaro::engine
