#pragma once

// TFixedFieldStore: some short fields of the records of a table, as one cursor's passes over
// them saw them, keyed by record number: the small fixed-size fields (booleans, small and plain
// integers, dates, times, floats) of every record after a pass over all of them, or the fields a
// filter reads (texts and memos among them) of the records a filter's scan read. A filter that
// reads only held fields is answered from here without reading the records again: the records of a
// partner table are about 3 KB, the fields such a filter reads a few dozen bytes.
//
// The store is true for the data file's stored images generation it was filled (or last kept up)
// at, and for the slots the record cache does not hold: a record changed in the cache is newer
// than the store, and any write to the file or drop of the cache moves the generation
// (TDataFile::StoredImagesGeneration). Owned by its cursor; used on the cursor's thread.

#include <cstdint>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/storage/field_descriptor.h"
#include "engine/storage/large_buffer.h"

namespace tuvaro::engine {

class TFixedFieldStore {
 public:
  // During a fill: the text of the memo at `offset` of the stored image `image`, and whether it is
  // NULL; the text stays valid until the next call.
  using TMemoReader =
      std::function<std::string_view(uint16_t offset, const uint8_t* image, bool& isNull)>;

  // Starts a fill of slots 1..`slots` with the fixed-size stored fields among `fields` (whose
  // offsets are those of the stored record image), as many as fit kMostBytesPerRecord, and the
  // stored text fields among `texts`, and, with a `memos` reader, the memos among `texts`. Keeps
  // nothing when no field qualifies or the store would take more than kMostBytes. The store is
  // not current until EndFill.
  void BeginFill(std::span<const TFieldDescriptor> fields, uint32_t slots,
                 std::span<const TFieldDescriptor> texts = {}, TMemoReader memos = {});
  // Goes on filling a store current at `generation` that holds every field of `fields`: the
  // records taken are added to those held (their memos read through `memos`). False when the
  // store is not current or lacks one of the fields.
  bool ContinueFill(std::span<const TFieldDescriptor> fields, uint32_t slots, uint64_t generation,
                    TMemoReader memos = {});
  // During a fill: the stored image of record `record` (1..slots); a record held already stays
  // as it is (a fill goes on only at the generation the store is current at). True when the
  // record is now held as `image` holds it; false for one held already, one not held (a memo
  // too long) and outside a fill.
  bool Take(uint32_t record, const uint8_t* image) {
    return filling_ && !HoldsRecord(record) && CopyOut(record, image);
  }
  // Ends the fill begun at `generation`; the store becomes current when the file's generation is
  // still that (`now`), else it is dropped.
  void EndFill(uint64_t generation, uint64_t now);
  // Forgets every record and gives the memory back.
  void Drop();

  // The store is current at the data file's stored images generation `generation`.
  bool CurrentAt(uint64_t generation) const { return current_ && generation == generation_; }
  // Slots 1..SlotCount() may be held.
  uint32_t SlotCount() const { return slots_; }
  // Record `record` (1..SlotCount()) is held.
  bool HoldsRecord(uint32_t record) const {
    return (held_[(record - 1) / 32] >> ((record - 1) % 32)) & 1u;
  }
  // Which of records 32 * word + 1 .. 32 * word + 32 are held, the lowest bit the first (as the
  // words of TRecordsBitmap); none past SlotCount().
  uint32_t HeldBits(std::size_t word) const { return word < held_.size() ? held_[word] : 0; }
  // The null flag and value of `field` (a field of the stored record image) are held, or the
  // text of the memo `field`.
  bool Holds(const TFieldDescriptor& field) const;
  // Writes the held bytes of record `record` (held) into `image` at their places; the other bytes
  // of `image` stay as they are. `placed` (TextFieldCount() entries) holds for each text field
  // how far the last PlaceInto into the same image wrote, kNothingPlaced for an image not placed
  // into before, and is brought up to date.
  void PlaceInto(uint32_t record, uint8_t* image, std::span<uint16_t> placed) const;
  std::size_t TextFieldCount() const { return textSpans_.size(); }

  // Read in place by a condition evaluated over the store (TFixedFieldCondition):
  // where the null flag and value of the fixed-size field `field` lie among the FixedBytes of a
  // record, or -1 when the store does not hold the field there;
  int32_t FixedPlace(const TFieldDescriptor& field) const;
  const uint8_t* FixedBytes(uint32_t record) const {
    return bytes_.data() + std::size_t{record - 1} * bytesPerRecord_;
  }
  // the index among the held texts of the whole text field or memo `field`, or -1;
  int32_t TextIndex(const TFieldDescriptor& field) const;
  // and the null flag and value bytes held for text `index` of record `record` (held), the value
  // up to its first zero: empty for a NULL.
  std::span<const uint8_t> HeldText(uint32_t record, std::size_t index) const {
    const uint8_t* text = texts_.data() + textStarts_[record - 1];
    for (std::size_t i = 0; i < index; ++i) NextHeld(text);
    return NextHeld(text);
  }
  // The held texts of record `record` (held) as an expression reads them, in the order of
  // TextIndex: up to the first zero, the empty text for a NULL; the first `texts.size()` of them
  // (at most HeldTextCount()), found in one walk over the record's texts.
  void ReadTexts(uint32_t record, std::span<std::string_view> texts) const;
  std::size_t HeldTextCount() const { return textSpans_.size() + memoSpans_.size(); }
  static constexpr uint16_t kNothingPlaced = UINT16_MAX;
  // A change of the cursor that owns the store wrote record `record` (at most one past the
  // slots held) as `image`, and nothing else changed: the store holds it (a store of memos,
  // whose new texts the image does not hold, no longer holds the record) and is current at
  // `generation`.
  void KeepRecord(uint32_t record, const uint8_t* image, uint64_t generation);

  // The bytes of fixed-size fields a record may keep, and all records together.
  static constexpr uint32_t kMostBytesPerRecord = 32;
  static constexpr std::size_t kMostBytes = std::size_t{128} << 20;
  // A record whose memo is longer is not held: the store is for short texts.
  static constexpr std::size_t kMostMemoBytes = 4096;

 private:
  // The null flag and value bytes of one field in the stored record image.
  struct TSpan {
    uint16_t Offset = 0;
    uint16_t Length = 0;
  };

  // The held bytes at `text` among a record's texts (a 16-bit length and that many bytes);
  // `text` moves on to the next.
  static std::span<const uint8_t> NextHeld(const uint8_t*& text) {
    uint16_t length = 0;
    std::memcpy(&length, text, sizeof length);
    const std::span<const uint8_t> held(text + sizeof length, length);
    text += sizeof length + length;
    return held;
  }
  // Holds record `record` as `image` holds it; false when it is not held (AppendTexts).
  bool CopyOut(uint32_t record, const uint8_t* image);
  // Appends the texts and memos of `image` to texts_; false when the record is not held: a memo
  // past kMostMemoBytes, or the store dropped past kMostBytes.
  bool AppendTexts(uint32_t record, const uint8_t* image);
  // Appends a 16-bit length and `bytes`; false (the store dropped) past kMostBytes.
  bool AppendHeld(std::string_view flag, std::string_view bytes);
  void SetHeld(uint32_t record, bool held);
  std::size_t BytesTaken() const;
  bool HoldsTexts() const { return !textSpans_.empty() || !memoSpans_.empty(); }
  // Forgets every record, keeping the room of the bytes for a refill.
  void Forget();

  std::vector<TSpan> spans_;
  // The text fields held: their null flag and value bytes up to the value's first zero, nothing
  // for a NULL (placed back, the rest of the field is zeros).
  std::vector<TSpan> textSpans_;
  // The memos held: their texts follow the text fields' in a record's texts. Read through
  // memoReader_ during a fill.
  std::vector<TSpan> memoSpans_;
  TMemoReader memoReader_;
  uint32_t bytesPerRecord_ = 0;
  uint32_t slots_ = 0;
  // Record n's fixed-size bytes start at (n - 1) * bytesPerRecord_.
  std::vector<uint8_t> bytes_;
  // Record n's texts start at texts_[textStarts_[n - 1]]: per text field a 16-bit length and that
  // many bytes of its null flag and value; per memo the same, its null flag 1 and its text. Tens of
  // megabytes for a large table: their blocks come as whole huge pages, since on some virtual
  // machines every small page the system maps for the process costs a trip through the host.
  std::vector<uint32_t> textStarts_;
  std::vector<uint8_t, TLargeBlockAllocator<uint8_t>> texts_;
  // Bit (n - 1) % 32 of word (n - 1) / 32: record n is held.
  std::vector<uint32_t> held_;
  uint64_t generation_ = 0;
  bool filling_ = false;
  bool current_ = false;
};

}  // namespace tuvaro::engine
