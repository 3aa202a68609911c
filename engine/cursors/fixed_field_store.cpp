#include "engine/cursors/fixed_field_store.h"

#include <algorithm>
#include <cstring>

#include "engine/base/field_types.h"

namespace tuvaro::engine {
namespace {

// The types whose value is a number of a few bytes: what list filters over flags, counts and
// dates compare. Strings, BLOBs and raw bytes are left to the records.
bool IsFixedSizeType(uint8_t type) {
  switch (type) {
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeWord:
    case kTypeInteger:
    case kTypeDate:
    case kTypeTime:
    case kTypeFloat:
    case kTypeTimestamp:
    case kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

// The bytes of a stored text field held: none for a NULL, else its null flag and its value up to
// the first zero, which is all any reader of a text reads (the rest is zeros, or left over from a
// longer value).
uint16_t HeldTextLength(const uint8_t* flagAndValue, uint16_t length) {
  if (flagAndValue[0] == 0) return 0;
  const auto* value = reinterpret_cast<const char*>(flagAndValue + 1);
  return static_cast<uint16_t>(1 + strnlen(value, length - 1u));
}

// Room reserved for the texts of a record at the start of a fill: enough for a short text in each
// field, so that a store of a hundred thousand records seldom moves.
constexpr std::size_t kTextBytesExpected = 32;

// The words of a held-records bitmap of `slots` records.
std::size_t HeldWords(uint32_t slots) { return (std::size_t{slots} + 31) / 32; }

}  // namespace

void TFixedFieldStore::BeginFill(std::span<const TFieldDescriptor> fields, uint32_t slots,
                                 std::span<const TFieldDescriptor> texts, TMemoReader memos) {
  // A refill keeps the room of the last fill: the pages of a store of 100,000 records, given back
  // and taken again at every pass, cost more than filling them.
  Forget();
  for (const TFieldDescriptor& field : fields) {
    const auto length = static_cast<uint16_t>(field.DataSize + 1);
    if (!field.IsStored() || !IsFixedSizeType(field.Type) ||
        bytesPerRecord_ + length > kMostBytesPerRecord) {
      continue;
    }
    spans_.push_back({.Offset = field.Offset, .Length = length});
    bytesPerRecord_ += length;
  }
  for (const TFieldDescriptor& field : texts) {
    const bool memo = field.Type == kTypeBlob && field.SubType == kSubTypeMemo && memos;
    std::vector<TSpan>& spans = memo ? memoSpans_ : textSpans_;
    const bool taken = std::any_of(spans.begin(), spans.end(),
                                   [&](const TSpan& span) { return span.Offset == field.Offset; });
    if (!field.IsStored() || (field.Type != kTypeString && !memo) || taken) continue;
    spans.push_back({.Offset = field.Offset, .Length = static_cast<uint16_t>(field.DataSize + 1)});
  }
  if ((bytesPerRecord_ == 0 && !HoldsTexts()) ||
      std::size_t{slots} * (bytesPerRecord_ + (HoldsTexts() ? 4 : 0)) > kMostBytes) {
    Drop();
    return;
  }
  slots_ = slots;
  bytes_.assign(std::size_t{slots} * bytesPerRecord_, 0);
  if (HoldsTexts()) {
    textStarts_.assign(slots, 0);
    const std::size_t count = textSpans_.size() + memoSpans_.size();
    texts_.reserve(std::min(kMostBytes, std::size_t{slots} * kTextBytesExpected * count));
  }
  held_.assign(HeldWords(slots), 0);
  if (!memoSpans_.empty()) memoReader_ = std::move(memos);
  filling_ = true;
}

bool TFixedFieldStore::ContinueFill(std::span<const TFieldDescriptor> fields, uint32_t slots,
                                    uint64_t generation, TMemoReader memos) {
  if (!CurrentAt(generation) ||
      !std::all_of(fields.begin(), fields.end(),
                   [this](const auto& field) { return Holds(field); }) ||
      (!memoSpans_.empty() && !memos)) {
    return false;
  }
  if (slots > slots_) {
    slots_ = slots;
    bytes_.resize(std::size_t{slots} * bytesPerRecord_);
    if (HoldsTexts()) textStarts_.resize(slots);
    held_.resize(HeldWords(slots));
  }
  if (!memoSpans_.empty()) memoReader_ = std::move(memos);
  current_ = false;
  filling_ = true;
  return true;
}

void TFixedFieldStore::EndFill(uint64_t generation, uint64_t now) {
  if (!filling_) return;
  filling_ = false;
  // The reader may point into the filter that ran the fill.
  memoReader_ = nullptr;
  if (generation != now) {
    Drop();
    return;
  }
  generation_ = generation;
  current_ = true;
}

void TFixedFieldStore::Drop() {
  Forget();
  bytes_.shrink_to_fit();
  textStarts_.shrink_to_fit();
  texts_.shrink_to_fit();
  held_.shrink_to_fit();
}

void TFixedFieldStore::Forget() {
  spans_.clear();
  textSpans_.clear();
  memoSpans_.clear();
  memoReader_ = nullptr;
  bytesPerRecord_ = 0;
  slots_ = 0;
  bytes_.clear();
  textStarts_.clear();
  texts_.clear();
  held_.clear();
  filling_ = current_ = false;
}

bool TFixedFieldStore::Holds(const TFieldDescriptor& field) const {
  if (!field.IsStored()) return false;
  const uint32_t end = uint32_t{field.Offset} + field.DataSize + 1;
  const auto within = [&](const TSpan& span) {
    return field.Offset >= span.Offset && end <= uint32_t{span.Offset} + span.Length;
  };
  return std::any_of(spans_.begin(), spans_.end(), within) ||
         std::any_of(textSpans_.begin(), textSpans_.end(), within) ||
         std::any_of(memoSpans_.begin(), memoSpans_.end(), within);
}

int32_t TFixedFieldStore::FixedPlace(const TFieldDescriptor& field) const {
  int32_t place = 0;
  for (const TSpan& span : spans_) {
    if (span.Offset == field.Offset && span.Length == field.DataSize + 1) return place;
    place += span.Length;
  }
  return -1;
}

int32_t TFixedFieldStore::TextIndex(const TFieldDescriptor& field) const {
  const bool memo = field.Type == kTypeBlob;
  const std::vector<TSpan>& spans = memo ? memoSpans_ : textSpans_;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TSpan& span = spans[i];
    if (span.Offset == field.Offset && span.Length == field.DataSize + 1) {
      return static_cast<int32_t>(i + (memo ? textSpans_.size() : 0));
    }
  }
  return -1;
}

void TFixedFieldStore::ReadTexts(uint32_t record, std::span<std::string_view> texts) const {
  const uint8_t* text = texts_.data() + textStarts_[record - 1];
  for (std::string_view& read : texts) {
    // A held text or memo is its null flag and its text; nothing for a NULL.
    const std::span<const uint8_t> held = NextHeld(text);
    read = held.empty()
               ? std::string_view()
               : std::string_view(reinterpret_cast<const char*>(held.data()) + 1, held.size() - 1);
  }
}

void TFixedFieldStore::PlaceInto(uint32_t record, uint8_t* image,
                                 std::span<uint16_t> placed) const {
  const uint8_t* held = bytes_.data() + std::size_t{record - 1} * bytesPerRecord_;
  for (const TSpan& span : spans_) {
    std::memcpy(image + span.Offset, held, span.Length);
    held += span.Length;
  }
  if (textSpans_.empty()) return;
  const uint8_t* text = texts_.data() + textStarts_[record - 1];
  for (std::size_t i = 0; i < textSpans_.size(); ++i) {
    const TSpan& span = textSpans_[i];
    const std::span<const uint8_t> held = NextHeld(text);
    const auto length = static_cast<uint16_t>(held.size());
    std::memcpy(image + span.Offset, held.data(), length);
    // The rest of the field reads as zeros: only what an earlier text left there is cleared.
    const uint16_t written = std::min(placed[i], span.Length);
    if (written > length) std::memset(image + span.Offset + length, 0, written - length);
    placed[i] = length;
  }
}

void TFixedFieldStore::KeepRecord(uint32_t record, const uint8_t* image, uint64_t generation) {
  if (!current_) return;
  if (record > slots_ + 1 || std::size_t{record} * bytesPerRecord_ > kMostBytes) {
    Drop();
    return;
  }
  if (record > slots_) {
    slots_ = record;
    bytes_.resize(std::size_t{slots_} * bytesPerRecord_);
    if (HoldsTexts()) textStarts_.resize(slots_);
    held_.resize(HeldWords(slots_));
  }
  generation_ = generation;
  if (memoSpans_.empty()) {
    CopyOut(record, image);
  } else {
    SetHeld(record, false);
  }
}

bool TFixedFieldStore::CopyOut(uint32_t record, const uint8_t* image) {
  uint8_t* held = bytes_.data() + std::size_t{record - 1} * bytesPerRecord_;
  for (const TSpan& span : spans_) {
    std::memcpy(held, image + span.Offset, span.Length);
    held += span.Length;
  }
  if (HoldsTexts() && !AppendTexts(record, image)) return false;
  SetHeld(record, true);
  return true;
}

void TFixedFieldStore::SetHeld(uint32_t record, bool held) {
  const uint32_t bit = 1u << ((record - 1) % 32);
  uint32_t& word = held_[(record - 1) / 32];
  word = held ? word | bit : word & ~bit;
}

bool TFixedFieldStore::AppendTexts(uint32_t record, const uint8_t* image) {
  // A record taken again (changed by this cursor) leaves its old texts behind as garbage; the
  // limit on all bytes bounds it.
  const std::size_t start = texts_.size();
  for (const TSpan& span : textSpans_) {
    const uint16_t length = HeldTextLength(image + span.Offset, span.Length);
    if (!AppendHeld({}, {reinterpret_cast<const char*>(image + span.Offset), length})) return false;
  }
  for (const TSpan& span : memoSpans_) {
    bool isNull = false;
    const std::string_view text = memoReader_(span.Offset, image, isNull);
    if (text.size() > kMostMemoBytes) {
      texts_.resize(start);
      return false;
    }
    if (!AppendHeld(isNull ? std::string_view() : "\1", text)) return false;
  }
  textStarts_[record - 1] = static_cast<uint32_t>(start);
  return true;
}

bool TFixedFieldStore::AppendHeld(std::string_view flag, std::string_view bytes) {
  const auto length = static_cast<uint16_t>(flag.size() + bytes.size());
  if (BytesTaken() + sizeof length + length > kMostBytes) {
    Drop();
    return false;
  }
  const auto* lengthBytes = reinterpret_cast<const uint8_t*>(&length);
  texts_.insert(texts_.end(), lengthBytes, lengthBytes + sizeof length);
  texts_.insert(texts_.end(), flag.begin(), flag.end());
  texts_.insert(texts_.end(), bytes.begin(), bytes.end());
  return true;
}

std::size_t TFixedFieldStore::BytesTaken() const {
  return bytes_.size() + texts_.size() + textStarts_.size() * sizeof(uint32_t) +
         held_.size() * sizeof(uint32_t);
}

}  // namespace tuvaro::engine
