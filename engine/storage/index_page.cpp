/*
 * Holds one B-tree page in memory as an array of fixed-stride entries and does the work on it:
 * turning it into and from its stored image, searching it, and editing the tree around it. Loading
 * unpacks an image into entries, searches report 1-based positions and running key counts, and
 * edits follow the path in TIndexContext, where Level picks the current depth and Position and
 * ParentPage tell how the descent got there. An insert splits overfull pages and carries the new
 * entry up; a delete merges or evens out underfull ones. Compressed leaves need CalcCompression
 * after a change to their entries, because both the fullness tests and packing use its results.
 * Entry buffers and spare pages come from the pool at the end.
 */
#include "engine/storage/index_page.h"

#include <algorithm>
#include <cstring>

#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/base/sortable_keys.h"
#include "engine/storage/large_buffer.h"

namespace tuvaro::engine {
namespace {

constexpr uint32_t kEntryBufferStep = 4096;
// A compressed leaf is full once its entries pack into more than the entry area.
constexpr uint32_t kCompressedFullSize = kPageEntryAreaSize + 1;
// Pages of at most this many entries have the starts of all their keys fetched before a search.
constexpr int kPrefetchedEntries = 32;

// Copies byte by byte because an entry's numbers follow a key of arbitrary length and so may lie
// at unaligned addresses.
uint32_t LoadNative32(const uint8_t* source) {
  uint32_t value;
  std::memcpy(&value, source, sizeof value);
  return value;
}

void StoreNative32(uint8_t* destination, uint32_t value) {
  std::memcpy(destination, &value, sizeof value);
}

// Holds a page of the owner for the rest of a scope.
class THeldPage {
 public:
  THeldPage(TIndexPageOwner* owner, TPage* page) : owner_(owner), page_(page) {}
  ~THeldPage() { owner_->ReleasePage(page_); }
  // Copying is ruled out because two holders of one page would release it twice.
  THeldPage(const THeldPage&) = delete;
  THeldPage& operator=(const THeldPage&) = delete;
  TPage* operator->() const { return page_; }
  TPage& operator*() const { return *page_; }

 private:
  TIndexPageOwner* owner_;
  TPage* page_;
};

// Moves the context's path up one level for the rest of a scope.
class TLevelUp {
 public:
  // The level is saved rather than counted back up, so the destructor restores it even when code
  // in the scope has changed it.
  explicit TLevelUp(TIndexContext& context) : context_(context), saved_(context.Level) {
    --context_.Level;
  }
  ~TLevelUp() { context_.Level = saved_; }
  TLevelUp(const TLevelUp&) = delete;
  TLevelUp& operator=(const TLevelUp&) = delete;

 private:
  TIndexContext& context_;
  uint8_t saved_;
};

// A search reports position 0 for a key smaller than all entries. On a branch such a key belongs
// under the first child, so 0 becomes 1 before the position is used to read an entry.
uint16_t AtLeastOne(uint16_t position) { return std::max<uint16_t>(position, 1); }

}  // namespace

// Hands the buffer back with the capacity it was allocated with, not the current size, since the
// memory resource finds the matching free list by that number.
void TEntryBytes::Release() {
  if (bytes_ != nullptr) memory_->deallocate(bytes_, capacity_);
  bytes_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}

// Grows to exactly the size asked for and zeroes each byte past the old size, also when a shrunken
// buffer grows again within its capacity. Shrinking keeps the buffer and changes only the size.
void TEntryBytes::resize(std::size_t size) {
  if (size > capacity_) {
    // Release below sets size_ to 0, so the old size is kept aside. The new buffer is allocated
    // before the old one goes, which leaves the contents intact if the allocation throws.
    const std::size_t kept = size_;
    auto* grown = static_cast<uint8_t*>(memory_->allocate(size));
    if (kept > 0) std::memcpy(grown, bytes_, kept);
    Release();
    bytes_ = grown;
    size_ = kept;
    capacity_ = size;
  } else if (size < size_) {
    size_ = size;
    return;
  }
  std::memset(bytes_ + size_, 0, size - size_);
  size_ = size;
}

TEntryBytes& TEntryBytes::operator=(const TEntryBytes& other) {
  if (this == &other) return *this;
  // Dropping a buffer that is too small first spares resize from copying old bytes that the next
  // step overwrites.
  if (other.size_ > capacity_) Release();
  resize(other.size_);
  if (size_ > 0) std::memcpy(bytes_, other.bytes_, size_);
  return *this;
}

// Must run before entries are addressed or images are read, since the key size sets every offset
// within an entry.
void TPage::SetIndex(uint8_t slot, const TIndexDescriptor& descriptor) {
  slot_ = slot;
  keySize_ = descriptor.KeySize();
  descending_ = descriptor.Descending();
  unique_ = descriptor.Unique();
  noKeyCounts_ = descriptor.NoKeyCounts();
  // Two bits are kept: 1 turns on shared-prefix compression and 2 trailing-zero compression, so 3
  // means both.
  compression_ = descriptor.Compression() & 3;
}

// Empties the page for reuse but leaves its page number, index settings and buffer size alone;
// those are set separately.
void TPage::Clear() {
  std::fill(entries_.begin(), entries_.end(), 0);
  kind_ = 0;
  packedSize_ = 0;
  entryCount_ = 0;
  priorPage_ = 0;
  nextPage_ = 0;
  free_ = false;
  changed_ = false;
}

// Compares the in-memory form, entry bytes included, but not the packed size or the free and
// changed flags.
bool TPage::SameEntries(const TPage& other) const {
  if (pageNumber_ != other.pageNumber_ || slot_ != other.slot_ || kind_ != other.kind_ ||
      keySize_ != other.keySize_ || entryCount_ != other.entryCount_ ||
      priorPage_ != other.priorPage_ || nextPage_ != other.nextPage_) {
    return false;
  }
  // EntryOffset of the position after the last entry is the byte length of all entries, so spare
  // buffer space does not take part.
  return entryCount_ == 0 ||
         std::memcmp(entries_.data(), other.entries_.data(), EntryOffset(entryCount_ + 1)) == 0;
}

// Copies everything but the owner, the changed flag included, so the copy of a page with unsaved
// changes counts as changed too.
void TPage::Assign(const TPage& other) {
  pageNumber_ = other.pageNumber_;
  kind_ = other.kind_;
  packedSize_ = other.packedSize_;
  entryCount_ = other.entryCount_;
  priorPage_ = other.priorPage_;
  nextPage_ = other.nextPage_;
  free_ = other.free_;
  slot_ = other.slot_;
  keySize_ = other.keySize_;
  descending_ = other.descending_;
  unique_ = other.unique_;
  noKeyCounts_ = other.noKeyCounts_;
  compression_ = other.compression_;
  headerImage_ = other.headerImage_;
  entries_ = other.entries_;
  changed_ = other.changed_;
}

// An uncompressed page never holds more than a full leaf and the entry that splits it: its buffer
// gets room for exactly those at once, so that a page costs one allocation and little fresh
// memory. A compressed leaf may hold more and grows in steps as it needs to.
void TPage::EnsureEntryCapacity(uint16_t n) {
  const std::size_t needed = std::size_t(n) * EntrySize();
  if (entries_.size() >= needed) return;
  const std::size_t fullLeaf =
      (kPageEntryAreaSize / StoredEntrySize(keySize_, false) + 1u) * EntrySize();
  // The largest of the three wins. Once a compressed leaf has outgrown the full-leaf size, it
  // gains at least 4096 bytes at a time, so a run of inserts does not reallocate for each entry.
  entries_.resize(std::max({needed, fullLeaf, entries_.size() + kEntryBufferStep}));
}

void TPage::AllocRawBuffer() {
  if (entries_.size() < kIndexPageSize) entries_.resize(kIndexPageSize);
}

// Adds or drops entries at the end. Everything past the new end is zeroed, so dropped entries
// leave no bytes that a later larger count would bring back.
void TPage::SetEntryCount(uint16_t n) {
  if (n == entryCount_) return;
  EnsureEntryCapacity(n);
  const std::size_t keep = std::size_t(n) * EntrySize();
  std::fill(entries_.begin() + std::min(keep, entries_.size()), entries_.end(), 0);
  entryCount_ = n;
  MarkChanged();
}

// The setters for links and kind return early on an equal value, so that a page is not marked
// changed, and later written, for nothing.
void TPage::SetPriorPage(uint32_t page) {
  if (priorPage_ == page) return;
  priorPage_ = page;
  MarkChanged();
}

void TPage::SetNextPage(uint32_t page) {
  if (nextPage_ == page) return;
  nextPage_ = page;
  MarkChanged();
}

void TPage::SetPageKind(uint8_t kind) {
  if (kind_ == kind) return;
  kind_ = kind;
  MarkChanged();
}

void TPage::SetFree(bool free) {
  free_ = free;
  MarkChanged();
}

// A compressed leaf has no fixed number of entries and reports 0. Callers must therefore test for
// compressed leaves before they compare a count with the capacity.
uint16_t TPage::GetCapacity() const {
  if (IsLeaf() && compression_ != 0) return 0;
  return kPageEntryAreaSize / StoredEntrySize(keySize_, IsCounted());
}

// Full means one entry too many, not exactly filled: with a capacity of 10, a page of 10 entries
// is not full and one of 11 is. The insert happens first and the split follows.
bool TPage::IsFull() const {
  if (IsCompressedLeaf()) return packedSize_ >= kCompressedFullSize;
  return entryCount_ > GetCapacity();
}

uint32_t TPage::GetEntryLink(uint16_t i) const {
  if (entryCount_ == 0) return 0;
  return LoadNative32(GetEntry(i) + EntryLinkOffset(keySize_));
}

void TPage::SetEntryLink(uint16_t i, uint32_t link) {
  if (entryCount_ == 0) return;
  StoreNative32(GetEntry(i) + EntryLinkOffset(keySize_), link);
  MarkChanged();
}

uint32_t TPage::GetEntryKeyCount(uint16_t i) const {
  if (entryCount_ == 0) return 0;
  // A leaf entry stands for one key, itself, so leaves need no stored count.
  if (IsLeaf()) return 1;
  return LoadNative32(GetEntry(i) + EntryKeyCountOffset(keySize_));
}

void TPage::SetEntryKeyCount(uint16_t i, uint32_t count) {
  // Leaves and indexes without counts ignore the call, which lets the insert and split code pass
  // counts without checking the page's kind.
  if (entryCount_ == 0 || !IsCounted()) return;
  StoreNative32(GetEntry(i) + EntryKeyCountOffset(keySize_), count);
  MarkChanged();
}

void TPage::SetEntryKey(const uint8_t* key, uint16_t i) {
  // Moves instead of copying, so the key may come from an entry of this same page.
  std::memmove(GetEntry(i), key, keySize_);
  MarkChanged();
}

uint32_t TPage::GetTotalKeyCount() const {
  // The position after the last entry makes the sum cover all entries of a branch.
  return IsLeaf() ? entryCount_ : GetKeyCountBefore(entryCount_ + 1);
}

// Counts the keys that lie before entry i, in the whole subtrees on a branch. With child counts 4,
// 6 and 5, i = 3 gives 10; i = 0 and i = 1 both give 0, and an i beyond the end is cut to the full
// sum.
uint32_t TPage::GetKeyCountBefore(uint16_t i) const {
  if (IsLeaf()) return i > 0 ? i - 1u : 0u;
  uint32_t sum = 0;
  const uint16_t last = std::min<uint16_t>(i > 0 ? i - 1 : 0, entryCount_);
  const uint32_t countOffset = EntryKeyCountOffset(keySize_);
  for (uint16_t k = 1; k <= last; ++k) sum += LoadNative32(GetEntry(k) + countOffset);
  return sum;
}

// Inserts after entry pos, where 0 means before the first, and returns the new entry's position in
// pos. With three entries and pos 1, entries 2 and 3 move to 3 and 4 and the new one becomes 2.
// The link and key count start at zero and are for the caller to set.
void TPage::InsertKeyAt(const uint8_t* key, uint16_t& pos) {
  EnsureEntryCapacity(entryCount_ + 1);
  // Positions are 1-based, so this offset is that of entry pos + 1. It is computed after the
  // capacity call, which may move the buffer.
  uint8_t* slot = entries_.data() + std::size_t(pos) * EntrySize();
  std::memmove(slot + EntrySize(), slot, std::size_t(entryCount_ - pos) * EntrySize());
  // The whole slot is cleared, so no byte of the entry that was there shows up in the link, the
  // count or a comparison of pages.
  std::memset(slot, 0, EntrySize());
  std::memcpy(slot, key, keySize_);
  ++entryCount_;
  ++pos;
  MarkChanged();
}

// An out-of-range pos is first brought to the nearest entry. Afterwards pos names the entry that
// followed the removed one, or the new last entry, or 0 once the page is empty.
void TPage::RemoveEntryAt(uint16_t& pos) {
  if (entryCount_ == 0) return;
  pos = std::clamp<uint16_t>(pos, 1, entryCount_);
  uint8_t* slot = GetEntry(pos);
  std::memmove(slot, slot + EntrySize(), std::size_t(entryCount_ - pos) * EntrySize());
  std::memset(GetEntry(entryCount_), 0, EntrySize());
  --entryCount_;
  pos = std::min(pos, entryCount_);
  MarkChanged();
}

// --- Compression ----------------------------------------------------------------------------

// Non-unique keys keep their 4-byte record-ID suffix apart from the trailing-zero part, except
// under compression 3 when the shared prefix reaches into the suffix.
bool TPage::HasSuffixSplit(uint8_t prefix) const {
  if (unique_) return false;
  return compression_ == 2 || (compression_ == 3 && keySize_ - prefix > 4);
}

// Reads the lengths stored beside the entry, so CalcCompression must have set them for this entry
// first.
uint32_t TPage::CompressedEntryCost(uint16_t i) const {
  const uint32_t prefix = (compression_ & 1) ? EntryPrefix(i) : 0;
  const uint32_t zeros = (compression_ & 2) ? EntryZeros(i) : 0;
  return CompressedEntrySize(compression_, keySize_, prefix, zeros);
}

// Recomputes every entry's prefix and zero lengths and the packed size from scratch. An insert or
// removal also changes the prefix of the entry after it, so patching a single entry would not do.
void TPage::CalcCompression() {
  if (!IsCompressedLeaf() || entryCount_ == 0) {
    packedSize_ = 0;
    return;
  }
  const uint16_t k = keySize_;
  uint32_t packed = 0;
  for (uint16_t i = 1; i <= entryCount_; ++i) {
    const uint8_t* key = GetEntry(i);
    uint16_t prefix = 0;
    // The first entry has no predecessor on its page and gets prefix 0, so a page can be unpacked
    // without reading another.
    if ((compression_ & 1) && i > 1) prefix = CommonPrefixLength(GetEntry(i - 1), key, k);
    uint16_t zeros = 0;
    if (compression_ & 2) {
      if (HasSuffixSplit(static_cast<uint8_t>(prefix))) {
        // Counting starts at the last byte before the 4-byte suffix and stops at the shared
        // prefix, so no byte is saved twice. For a 12-byte key with prefix 5, at most 12 - 4 - 5 =
        // 3 zeros count.
        zeros = TrailingZeroCount(key + k - 5, static_cast<uint16_t>(k - 4 - prefix));
      } else if (unique_ || compression_ == 2) {
        zeros = TrailingZeroCount(key + k - 1, static_cast<uint16_t>(k - prefix));
      }
    }
    EntryPrefix(i) = static_cast<uint8_t>(prefix);
    EntryZeros(i) = static_cast<uint8_t>(zeros);
    packed += CompressedEntryCost(i);
  }
  // The size is kept in 16 bits. Capping it leaves a far overfull page recognisable as overfull,
  // where 65537 would wrap to 1 and look nearly empty.
  packedSize_ = static_cast<uint16_t>(std::min<uint32_t>(packed, 0xFFFF));
}

// --- Images ---------------------------------------------------------------------------------

std::size_t TPage::PackEntries(uint8_t* area) const {
  // A raw page has no entries to convert; its area is copied as it stands and fills the image.
  if (kind_ == kPageRawData) {
    std::memcpy(area, entries_.data(), kPageEntryAreaSize);
    return kPageEntryAreaSize;
  }
  return IsCompressedLeaf() ? PackCompressedEntries(area) : PackPlainEntries(area);
}

// Links and counts are kept in native byte order in memory and written little-endian, so images do
// not depend on the machine. A key count takes space in the image only where the page is counted.
std::size_t TPage::PackPlainEntries(uint8_t* area) const {
  const uint16_t k = keySize_;
  const bool counted = IsCounted();
  uint8_t* out = area;
  for (uint16_t i = 1; i <= entryCount_; ++i) {
    const uint8_t* entry = GetEntry(i);
    std::memcpy(out, entry, k);
    StoreUInt32(out + EntryLinkOffset(k), LoadNative32(entry + EntryLinkOffset(k)));
    if (counted) {
      StoreUInt32(out + EntryKeyCountOffset(k), LoadNative32(entry + EntryKeyCountOffset(k)));
    }
    out += StoredEntrySize(k, counted);
  }
  return static_cast<std::size_t>(out - area);
}

// Writes for each entry the control bytes, the key's middle part, the record-ID suffix if it is
// kept apart, and the link. Prefix and zeros come from CalcCompression, so an edit after it would
// give a wrong image.
std::size_t TPage::PackCompressedEntries(uint8_t* area) const {
  const uint16_t k = keySize_;
  uint8_t* out = area;
  for (uint16_t i = 1; i <= entryCount_; ++i) {
    const uint8_t* entry = GetEntry(i);
    const uint8_t prefix = (compression_ & 1) ? EntryPrefix(i) : 0;
    const uint8_t zeros = (compression_ & 2) ? EntryZeros(i) : 0;
    if (compression_ & 1) *out++ = prefix;
    if (compression_ & 2) *out++ = zeros;
    const bool split = HasSuffixSplit(prefix);
    const uint16_t mainEnd = split ? k - kRecordIdSuffixSize : k;
    // For a non-unique 12-byte key under compression 3 with prefix 5 and 2 zeros, mainEnd is 8 and
    // 8 - 2 - 5 = 1 byte is stored. The entry takes 2 + 1 + 4 + 4 = 11 bytes.
    const uint16_t stored = mainEnd - zeros - prefix;
    std::memcpy(out, entry + prefix, stored);
    out += stored;
    if (split) {
      std::memcpy(out, entry + mainEnd, kRecordIdSuffixSize);
      out += kRecordIdSuffixSize;
    }
    StoreUInt32(out, LoadNative32(entry + EntryLinkOffset(k)));
    out += kEntryLinkSize;
  }
  return static_cast<std::size_t>(out - area);
}

// Rebuilds the entries from a stored area. The kind, packed size and index settings must be in
// place, because they decide the format. The count is set last, so a page that fails on the way
// stays empty.
void TPage::UnpackEntries(const uint8_t* area, uint16_t count) {
  const uint16_t k = keySize_;
  entryCount_ = 0;
  EnsureEntryCapacity(count);
  // The clearing is also what restores trailing zeros: unpacking skips over them and relies on the
  // buffer holding zeros there.
  std::fill(entries_.begin(), entries_.end(), 0);
  const uint8_t* in = area;
  const uint8_t* end = area + (IsCompressedLeaf() ? packedSize_ : kPageEntryAreaSize);
  if (!IsCompressedLeaf()) {
    const uint32_t stride = StoredEntrySize(k, IsCounted());
    // The multiplication is done in size_t before a byte is read, so a bad count is caught before
    // the loop would run past the area.
    if (std::size_t(count) * stride > kPageEntryAreaSize) owner_->Fail(VDB_INDEXCORRUPT);
    for (uint16_t i = 1; i <= count; ++i, in += stride) {
      uint8_t* entry = GetEntry(i);
      std::memcpy(entry, in, k);
      StoreNative32(entry + EntryLinkOffset(k), LoadUInt32(in + EntryLinkOffset(k)));
      if (IsCounted()) {
        StoreNative32(entry + EntryKeyCountOffset(k), LoadUInt32(in + EntryKeyCountOffset(k)));
      }
    }
    entryCount_ = count;
    return;
  }
  for (uint16_t i = 1; i <= count; ++i) {
    uint8_t* entry = GetEntry(i);
    const int control = (compression_ & 1) + ((compression_ & 2) >> 1);
    if (end - in < control) owner_->Fail(VDB_INDEXCORRUPT);
    const uint8_t prefix = (compression_ & 1) ? *in++ : 0;
    const uint8_t zeros = (compression_ & 2) ? *in++ : 0;
    const bool split = HasSuffixSplit(prefix);
    const int mainEnd = split ? k - kRecordIdSuffixSize : k;
    const int stored = mainEnd - zeros - prefix;
    const int suffix = split ? kRecordIdSuffixSize : 0;
    // Checks the lengths before they are used. The first entry has nothing to share a prefix with,
    // and a prefix of 9 with 5 zeros in a unique 12-byte key would give a stored length of -2. The
    // last test keeps the read within the packed bytes.
    if ((i == 1 && prefix != 0) || stored < 0 || end - in < stored + suffix + kEntryLinkSize) {
      owner_->Fail(VDB_INDEXCORRUPT);
    }
    // The previous entry is already complete at this point, so its start can be copied whatever
    // prefix it was itself built from.
    if (prefix > 0) std::memcpy(entry, GetEntry(i - 1), prefix);
    std::memcpy(entry + prefix, in, stored);
    in += stored;
    if (split) {
      std::memcpy(entry + mainEnd, in, kRecordIdSuffixSize);
      in += kRecordIdSuffixSize;
    }
    StoreNative32(entry + EntryLinkOffset(k), LoadUInt32(in));
    in += kEntryLinkSize;
    EntryPrefix(i) = prefix;
    EntryZeros(i) = zeros;
  }
  entryCount_ = count;
}

// Unscrambles in place, so the caller's buffer holds the plain image afterwards. With headerOnly
// the links and kind are usable but the page reports no entries.
void TPage::LoadFromBuffer(uint8_t* image, bool headerOnly) {
  // A page that fails to load holds no entries, whatever page it was before.
  entryCount_ = 0;
  if (owner_->Encrypted()) UnscrambleBuffer(image, kIndexPageSize, PageScramblerSeeds());
  std::memcpy(headerImage_.data(), image, kPageHeaderSize);
  kind_ = image[kPageKindOffset];
  // Kinds are numbered up to the raw-data kind, and a larger value cannot be interpreted.
  if (kind_ > kPageRawData) owner_->Fail(VDB_INDEXCORRUPT);
  packedSize_ = LoadUInt16(image + kPagePackedSizeOffset);
  priorPage_ = LoadUInt32(image + kPagePriorOffset);
  nextPage_ = LoadUInt32(image + kPageNextOffset);
  free_ = false;
  changed_ = false;
  if (kind_ == kPageRawData) {
    AllocRawBuffer();
    entryCount_ = 0;
    std::memcpy(entries_.data(), image + kPageHeaderSize, kPageEntryAreaSize);
    return;
  }
  if (headerOnly) {
    std::fill(entries_.begin(), entries_.end(), 0);
    entryCount_ = 0;
    return;
  }
  // The packed size becomes the end of the readable area in UnpackEntries, so it has to be bounded
  // before that call.
  if (IsCompressedLeaf() && packedSize_ > kPageEntryAreaSize) owner_->Fail(VDB_INDEXCORRUPT);
  UnpackEntries(image + kPageHeaderSize, LoadUInt16(image + kPageEntryCountOffset));
}

// Writes a complete image and marks the page unchanged. A free page keeps its kind and links but
// is stored with no entries and a zeroed entry area.
void TPage::SaveToBuffer(uint8_t* image) {
  // Has to come before packing, which writes without checking for space.
  if (!free_ && !FitsEntryArea()) owner_->Fail(VDB_INDEXCORRUPT);
  std::memset(image, 0, kPageHeaderSize);
  image[kPageKindOffset] = kind_;
  StoreUInt16(image + kPageEntryCountOffset, free_ ? 0 : entryCount_);
  StoreUInt32(image + kPagePriorOffset, priorPage_);
  StoreUInt32(image + kPageNextOffset, nextPage_);
  StoreUInt16(image + kPagePackedSizeOffset, IsCompressedLeaf() && !free_ ? packedSize_ : 0);
  // Only the bytes after the entries need clearing: the image buffer is reused.
  const std::size_t packed = free_ ? 0 : PackEntries(image + kPageHeaderSize);
  if (packed > kPageEntryAreaSize) owner_->Fail(VDB_INDEXCORRUPT);
  std::memset(image + kPageHeaderSize + packed, 0, kPageEntryAreaSize - packed);
  // The header copy is taken before scrambling, so it holds plain bytes as it does after a load.
  std::memcpy(headerImage_.data(), image, kPageHeaderSize);
  if (owner_->Encrypted()) ScrambleBuffer(image, kIndexPageSize, PageScramblerSeeds());
  changed_ = false;
}

// An overfull page (left by an edit that failed half-way) must never be written past its image.
bool TPage::FitsEntryArea() const {
  if (kind_ == kPageRawData) return true;
  if (IsCompressedLeaf()) return packedSize_ <= kPageEntryAreaSize;
  return std::size_t(entryCount_) * StoredEntrySize(keySize_, IsCounted()) <= kPageEntryAreaSize;
}

// --- Searches -------------------------------------------------------------------------------

void TPage::RequireEntries(const TIndexContext& context) const {
  if (entryCount_ == 0) context.Fail(VDB_INDEXCORRUPT);
}

// 0 with pos at an equal entry; otherwise non-zero with pos at the last entry smaller than the
// key (0 when the key is smaller than all).
int TPage::BinarySearch(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const {
  int lo = 1;
  int hi = entryCount_;
  // Long keys stand few to a page, each on cache lines of its own, and a page reached in a descent
  // is seldom in the processor's cache: fetching the start of every key at once lets their misses
  // overlap, where the halving would wait for one after another.
  if (hi <= kPrefetchedEntries) {
    for (uint16_t i = 1; i <= hi; ++i) __builtin_prefetch(GetEntry(i));
  }
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int order = context.CompareKeys(GetEntry(static_cast<uint16_t>(mid)), key, keySize_);
    if (order == 0) {
      pos = static_cast<uint16_t>(mid);
      return 0;
    }
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  pos = static_cast<uint16_t>(hi);
  return 1;
}

// Reports a match only on a leaf. An equal key in a branch only shows which child to descend into,
// and pos names that child.
bool TPage::FindKey(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const {
  RequireEntries(context);
  const bool equal = BinarySearch(context, key, pos) == 0;
  pos = AtLeastOne(pos);
  return equal && IsLeaf();
}

// Leaves pos at 0 when the key sorts before all entries, which is what InsertKeyAt takes to insert
// at the front.
void TPage::FindInsertPosition(const TIndexContext& context, const uint8_t* key,
                               uint16_t& pos) const {
  RequireEntries(context);
  BinarySearch(context, key, pos);
}

void TPage::FindEntryPosition(const TIndexContext& context, const uint8_t* key,
                              uint16_t& pos) const {
  FindInsertPosition(context, key, pos);
  pos = AtLeastOne(pos);
}

// Adds the keys before the found entry to running, so calls down a descent add up to a rank.
// Unlike FindKey, it also returns true for an equal key on a branch.
bool TPage::FindKeyCounted(const TIndexContext& context, const uint8_t* key, bool forward,
                           uint16_t& pos, uint32_t& running) const {
  RequireEntries(context);
  const bool equal = BinarySearch(context, key, pos) == 0;
  if (!equal && forward && IsLeaf()) {
    // A forward search on a leaf wants the first entry not smaller than the key, which is one past
    // the position found. If the key is greater than all, pos stays on the last entry, so the
    // caller still has to compare.
    pos = std::min<uint16_t>(pos + 1, entryCount_);
  } else {
    pos = AtLeastOne(pos);
  }
  running += GetKeyCountBefore(pos);
  return equal;
}

// Stands on the first leaf entry not smaller than the key, or on the last if there is none; on a
// branch it picks the child that covers the key. An empty page gives position 1 and leaves running
// alone.
void TPage::FindRangeStart(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                           uint16_t& pos) const {
  if (entryCount_ == 0) {
    pos = 1;
    return;
  }
  const bool equal = BinarySearch(context, key, pos) == 0;
  if (!equal) {
    pos = IsLeaf() ? std::min<uint16_t>(pos + 1, entryCount_) : AtLeastOne(pos);
  }
  running += GetKeyCountBefore(pos);
}

// Stands on the last entry not greater than the key. Position 1 also results when all entries are
// greater, so it does not by itself prove that the first entry is in the range.
void TPage::FindRangeEnd(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                         uint16_t& pos) const {
  if (entryCount_ == 0) {
    pos = 1;
    return;
  }
  BinarySearch(context, key, pos);
  pos = AtLeastOne(pos);
  running += GetKeyCountBefore(pos);
}

// Finds the entry to stand on (leaf) or descend into (branch) for startKey, never past an entry
// greater than limitKey; running grows by the key counts before the reported entry.
bool TPage::ScanToKey(const TIndexContext& context, const uint8_t* startKey, bool stopAtGreater,
                      uint16_t& pos, uint32_t& running, const uint8_t* limitKey) const {
  bool found = false;
  // This start value stands if the loop finds neither an equal nor a greater entry: the key lies
  // after all entries, and the last one is the nearest.
  pos = entryCount_ > 0 ? entryCount_ : 1;
  for (uint16_t i = 1; i <= entryCount_; ++i) {
    const uint8_t* key = GetEntry(i);
    // The limit is tested before the start key, so an entry past the limit is not reported even if
    // it equals the start key.
    if (limitKey != nullptr && context.CompareKeys(key, limitKey, keySize_) > 0) {
      pos = AtLeastOne(i - 1);
      break;
    }
    const int order = context.CompareKeys(key, startKey, keySize_);
    if (order == 0) {
      pos = i;
      found = IsLeaf();
      break;
    }
    if (order > 0) {
      // On a leaf with keys 10, 20, 30 and start key 25, stopAtGreater gives position 3 and
      // otherwise 2. A branch steps back, because the child before the greater key covers the
      // start key.
      pos = (IsLeaf() && (stopAtGreater || i == 1)) ? i : AtLeastOne(i - 1);
      break;
    }
  }
  running += GetKeyCountBefore(pos);
  return found;
}

void TPage::FirstPosition(uint16_t& pos, uint32_t& running) const {
  pos = 1;
  running = 1;
}

void TPage::LastPosition(uint32_t& running, uint16_t& pos) const {
  pos = entryCount_;
  running += GetKeyCountBefore(entryCount_);
}

// --- Bitmap walks ---------------------------------------------------------------------------

namespace {
bool InBitmap(const TRecordsBitmap& bitmap, uint32_t record) {
  // Entry links beyond the bitmap are treated as not set. The upper bound also keeps the cast to a
  // signed number in range.
  return record >= 1 && record <= static_cast<uint32_t>(bitmap.Size()) &&
         bitmap.GetBit(static_cast<int32_t>(record));
}
}  // namespace

// Moves forward from pos to the first entry whose record is in the bitmap and adds the entries
// passed to skipped: from 2 to a match at 4 adds 2. Without a match pos stops on the last entry
// and skipped matches that move.
bool TPage::NextInBitmap(int32_t& skipped, uint16_t& pos, const TRecordsBitmap& bitmap) const {
  for (; pos >= 1 && pos <= entryCount_; ++pos, ++skipped) {
    if (InBitmap(bitmap, GetEntryLink(pos))) return true;
    if (pos == entryCount_) return false;
  }
  return false;
}

bool TPage::PriorInBitmap(int32_t& skipped, uint16_t& pos, const TRecordsBitmap& bitmap) const {
  for (; pos >= 1 && pos <= entryCount_; --pos, --skipped) {
    if (InBitmap(bitmap, GetEntryLink(pos))) return true;
    // Returning before the step down keeps pos at 1 and skipped in line with it.
    if (pos == 1) return false;
  }
  return false;
}

bool TPage::NextInBitmapUpTo(const TIndexContext& context, int32_t& running,
                             const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                             uint16_t& pos) const {
  for (; pos >= 1 && pos <= entryCount_; ++pos, ++running) {
    // The limit is tested before the bitmap, so a false result can mean either that the limit was
    // passed or that the page ran out. The position tells the entry where the walk stopped.
    if (context.CompareKeys(GetEntry(pos), limitKey, keySize_) > 0) return false;
    if (InBitmap(bitmap, GetEntryLink(pos))) return true;
    if (pos == entryCount_) return false;
  }
  return false;
}

bool TPage::PriorInBitmapDownTo(const TIndexContext& context, int32_t& running,
                                const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                                uint16_t& pos) const {
  for (; pos >= 1 && pos <= entryCount_; --pos, --running) {
    if (context.CompareKeys(GetEntry(pos), limitKey, keySize_) < 0) return false;
    if (InBitmap(bitmap, GetEntryLink(pos))) return true;
    if (pos == 1) return false;
  }
  return false;
}

// Sets the bits of all records from pos up to the key. True means the page ended before a greater
// key appeared, so the walk may go on in the next page; false leaves pos on the first greater
// entry.
bool TPage::MarkRecordsUpTo(const TIndexContext& context, const uint8_t* key, uint16_t& pos,
                            TRecordsBitmap& bitmap) const {
  const auto mark = [&](uint16_t i) {
    const uint32_t record = GetEntryLink(i);
    if (record >= 1 && record <= static_cast<uint32_t>(bitmap.Size())) {
      bitmap.SetBit(static_cast<int32_t>(record));
    }
  };
  if (entryCount_ == 0) return true;
  // Entries are sorted, so if the last one is within the range all are, and one comparison
  // replaces one for each entry.
  if (context.CompareKeys(GetEntry(entryCount_), key, keySize_) <= 0) {
    for (uint16_t i = AtLeastOne(pos); i <= entryCount_; ++i) mark(i);
    pos = entryCount_;
    return true;
  }
  for (pos = AtLeastOne(pos); pos <= entryCount_; ++pos) {
    if (context.CompareKeys(GetEntry(pos), key, keySize_) > 0) return false;
    mark(pos);
  }
  return true;
}

// Counts entries whose record numbers run on without a gap, starting with the one at pos. Links 7,
// 8, 9, 12 read forward from the first give 3. The result is at least 1, even for a max of 0.
uint16_t TPage::CountConsecutiveRecords(uint16_t max, bool forward, uint16_t pos) const {
  if (entryCount_ == 0) owner_->Fail(VDB_INDEXCORRUPT);
  pos = std::clamp<uint16_t>(pos, 1, entryCount_);
  uint16_t count = 1;
  uint32_t record = GetEntryLink(pos);
  while (count < max) {
    if (forward ? pos >= entryCount_ : pos <= 1) break;
    pos = forward ? pos + 1 : pos - 1;
    const uint32_t expected = forward ? record + 1 : record - 1;
    if (GetEntryLink(pos) != expected) break;
    record = expected;
    ++count;
  }
  return count;
}

// --- Tree edits -----------------------------------------------------------------------------

void TPage::MoveEntries(TPage& from, uint16_t first, uint16_t count, TPage& to, uint16_t after) {
  if (count == 0) return;
  const uint32_t size = from.EntrySize();
  // May move the target's buffer, so the gap address is taken after it.
  to.EnsureEntryCapacity(to.entryCount_ + count);
  uint8_t* gap = to.entries_.data() + std::size_t(after) * size;
  std::memmove(gap + std::size_t(count) * size, gap, std::size_t(to.entryCount_ - after) * size);
  std::memcpy(gap, from.GetEntry(first), std::size_t(count) * size);
  to.entryCount_ += count;
  uint8_t* hole = from.GetEntry(first);
  const uint16_t tail = from.entryCount_ - (first + count - 1);
  std::memmove(hole, hole + std::size_t(count) * size, std::size_t(tail) * size);
  from.entryCount_ -= count;
  // Clears the vacated slots at the end, as RemoveEntryAt does.
  std::memset(from.entries_.data() + std::size_t(from.entryCount_) * size, 0,
              std::size_t(count) * size);
  from.MarkChanged();
  to.MarkChanged();
}

// A parent entry repeats the first key of its child, so a new first key must be copied upwards,
// and further up for as long as the entry is the first of its own page. With positions 3, 1, 1 at
// levels 1 to 3, entry 1 at level 2 and entry 3 at level 1 get the key.
void TPage::UpdateParentKeys(TIndexContext& context) {
  if (entryCount_ == 0) return;
  std::array<uint8_t, kMaxKeySize> firstKey;
  // The key is copied out first, so it does not depend on this page's buffer while the parents are
  // fetched.
  std::memcpy(firstKey.data(), GetEntry(1), keySize_);
  const uint8_t saved = context.Level;
  while (context.Level > 1 && AtLeastOne(context.Position[context.Level]) == 1) {
    const uint32_t parentNumber = context.ParentPage[context.Level];
    if (parentNumber == 0) context.Fail(VDB_INDEXCORRUPT);
    THeldPage parent(owner_, owner_->RequirePage(context, parentNumber));
    --context.Level;
    parent->SetEntryKey(firstKey.data(), AtLeastOne(context.Position[context.Level]));
  }
  context.Level = saved;
}

// Pages a split chain starting here may need: one per page that would overflow on receiving one
// more entry, going up while the pages keep overflowing, plus a new root when the root splits.
uint16_t TPage::SplitChainLength(TIndexContext& context) {
  const auto wouldOverflow = [](const TPage& page) {
    if (page.IsCompressedLeaf()) {
      // A new entry costs at most its longest form and may cost its successor as much again.
      return page.packedSize_ + 2u * MaxCompressedEntrySize(page.keySize_) >= kCompressedFullSize;
    }
    return page.entryCount_ + 1u > page.GetCapacity();
  };
  // Pages looked at on the way up, released however the walk ends.
  struct THeldPages {
    TIndexPageOwner* owner;
    TIndexContext& context;
    uint8_t level;
    std::vector<TPage*> pages;
    ~THeldPages() {
      // The walk lowers the context's level, and the edit that follows needs it back at the page
      // where it started.
      context.Level = level;
      for (TPage* page : pages) owner->ReleasePage(page);
    }
  } held{owner_, context, context.Level, {}};
  uint16_t needed = 0;
  TPage* page = this;
  while (wouldOverflow(*page)) {
    ++needed;
    if (page->IsRoot()) {
      // A root split adds a level, so the walk must really have arrived at level 1 and the tree
      // must have depth to spare.
      if (context.Level != 1 || held.level >= kMaxTreeDepth) context.Fail(VDB_TABLEFULL);
      ++needed;
      break;
    }
    const uint32_t parentNumber = context.ParentPage[context.Level];
    if (parentNumber == 0) context.Fail(VDB_INDEXCORRUPT);
    page = owner_->RequirePage(context, parentNumber);
    held.pages.push_back(page);
    --context.Level;
  }
  return needed;
}

void TPage::ReserveForInsert(TIndexContext& context) {
  const uint16_t needed = SplitChainLength(context);
  if (needed > 0) owner_->ReservePages(context, needed);
}

// Inserts after the position the search left in the context. If the page overflows, the split and
// the parent's new entry follow from here.
void TPage::InsertEntry(TIndexContext& context, const uint8_t* key, uint32_t keyCount,
                        uint32_t link) {
  // Comes before the first change, so if the walk up or the reservation fails, the entries are
  // still as they were.
  ReserveForInsert(context);

  uint16_t pos = context.Position[context.Level];
  InsertKeyAt(key, pos);
  context.Position[context.Level] = pos;
  SetEntryLink(pos, link);
  SetEntryKeyCount(pos, keyCount);
  CalcCompression();
  // Done before the split, which leaves the first key where it is, so the parent's entry for this
  // page stays right afterwards.
  UpdateParentKeys(context);
  if (!IsFull()) return;

  // Split turns a root into an ordinary leaf or branch, so the question has to be asked before it.
  const bool wasRoot = IsRoot();
  THeldPage sibling(owner_, owner_->AllocPage(context));
  Split(context, *sibling, EntriesKeptBySplit(pos));
  if (wasRoot) {
    GrowRoot(context, *sibling);
  } else {
    InsertIntoParent(context, *sibling);
  }
}

// A page that overflowed with a new entry after its last, and has no page after it, keeps all its
// old entries and the sibling starts with the new one: keys inserted in ascending order (new
// record IDs, the common case) so leave their pages full, where halving left every page half
// empty. Any other split halves the page, leaving room on both sides for inserts between.
uint16_t TPage::EntriesKeptBySplit(uint16_t newEntry) const {
  // With a capacity of 10 and the new key as the 11th, 10 entries stay and 1 moves. Otherwise 11 -
  // 5 = 6 stay and 5 move.
  if (newEntry == entryCount_ && nextPage_ == 0) return entryCount_ - 1;
  return entryCount_ - entryCount_ / 2;
}

// Moves the entries after the first `kept` ones to the sibling and links it in behind this page.
// The parent is left to the caller.
void TPage::Split(TIndexContext& context, TPage& sibling, uint16_t kept) {
  const uint8_t kind = (kind_ == kPageRootBranch || kind_ == kPageBranch) ? kPageBranch : kPageLeaf;
  SetPageKind(kind);
  sibling.SetPageKind(kind);
  MoveEntries(*this, static_cast<uint16_t>(kept + 1), static_cast<uint16_t>(entryCount_ - kept),
              sibling, 0);
  sibling.SetPriorPage(pageNumber_);
  // The sibling takes over the old next link, and the old next page is corrected, before this
  // page's own link is overwritten.
  sibling.SetNextPage(nextPage_);
  if (nextPage_ != 0) {
    THeldPage oldNext(owner_, owner_->RequirePage(context, nextPage_));
    oldNext->SetPriorPage(sibling.pageNumber_);
  }
  SetNextPage(sibling.pageNumber_);
  CalcCompression();
  // The sibling's first entry lost its predecessor and can no longer share a prefix, so it may
  // pack larger than before.
  sibling.CalcCompression();
  if (IsCompressedLeaf()) BalanceCompressedSplit(context, sibling);
}

// A split compressed leaf may still not pack into a page: entries move across one by one.
void TPage::BalanceCompressedSplit(TIndexContext& context, TPage& sibling) {
  // Halving by count need not halve the bytes, as some keys pack far worse than others. One entry
  // is always left behind, since a page without a first key could not be entered in the parent.
  while (packedSize_ > kPageEntryAreaSize && entryCount_ > 1) {
    MoveEntries(*this, entryCount_, 1, sibling, 0);
    CalcCompression();
    sibling.CalcCompression();
  }
  while (sibling.packedSize_ > kPageEntryAreaSize && sibling.entryCount_ > 1) {
    MoveEntries(sibling, 1, 1, *this, entryCount_);
    CalcCompression();
    sibling.CalcCompression();
  }
  // The second loop can fill this page again, so both are checked once more at the end.
  if (packedSize_ > kPageEntryAreaSize || sibling.packedSize_ > kPageEntryAreaSize) {
    context.Fail(VDB_INDEXCORRUPT);
  }
}

// Puts a new root above the two halves of the old one, with one entry for each. It runs after
// Split, because it takes over the halves' first keys and final key counts.
void TPage::GrowRoot(TIndexContext& context, TPage& sibling) {
  if (context.Level != 1) context.Fail(VDB_TABLEFULL);
  THeldPage root(owner_, owner_->AllocPage(context));
  root->SetPageKind(kPageRootBranch);
  owner_->SetRootPage(slot_, root->PageNumber());
  uint16_t pos = 0;
  root->InsertKeyAt(GetEntry(1), pos);
  // InsertKeyAt has advanced pos to 1 here and advances it to 2 for the sibling, so the two
  // entries end up in key order.
  root->SetEntryLink(pos, pageNumber_);
  root->SetEntryKeyCount(pos, GetTotalKeyCount());
  root->InsertKeyAt(sibling.GetEntry(1), pos);
  root->SetEntryLink(pos, sibling.pageNumber_);
  root->SetEntryKeyCount(pos, sibling.GetTotalKeyCount());
}

void TPage::InsertIntoParent(TIndexContext& context, TPage& sibling) {
  const uint32_t parentNumber = context.ParentPage[context.Level];
  if (parentNumber == 0) context.Fail(VDB_INDEXCORRUPT);
  THeldPage parent(owner_, owner_->RequirePage(context, parentNumber));
  // From here the context speaks about the parent, which the recursive calls below need. The
  // parent number is read before this, while Level still names the child.
  TLevelUp up(context);
  uint16_t& q = context.Position[context.Level];
  q = AtLeastOne(q);
  // This page gave entries to the sibling, so its old count in the parent is too high.
  parent->SetEntryKeyCount(q, GetTotalKeyCount());
  // A local copy of the key does not depend on the sibling's buffer while the parent is edited.
  std::array<uint8_t, kMaxKeySize> siblingKey;
  std::memcpy(siblingKey.data(), sibling.GetEntry(1), keySize_);
  // The parent's own split check ran with the leaf's reservation, which counted this level.
  uint16_t pos = q;
  parent->InsertKeyAt(siblingKey.data(), pos);
  // q refers to the context itself, so the path now leads to the sibling's entry.
  q = pos;
  parent->SetEntryLink(pos, sibling.pageNumber_);
  parent->SetEntryKeyCount(pos, sibling.GetTotalKeyCount());
  if (!parent->IsFull()) return;
  const bool wasRoot = parent->IsRoot();
  THeldPage parentSibling(owner_, owner_->AllocPage(context));
  parent->Split(context, *parentSibling, parent->EntriesKeptBySplit(pos));
  if (wasRoot) {
    parent->GrowRoot(context, *parentSibling);
  } else {
    parent->InsertIntoParent(context, *parentSibling);
  }
}

// Joins the two neighbours to each other, so A, B, C becomes A, C. The page's own links are
// cleared last because both steps read them, and it has to happen before the page is freed.
void TPage::UnlinkFromSiblings(TIndexContext& context) {
  if (priorPage_ != 0) {
    THeldPage prior(owner_, owner_->RequirePage(context, priorPage_));
    prior->SetNextPage(nextPage_);
  }
  if (nextPage_ != 0) {
    THeldPage next(owner_, owner_->RequirePage(context, nextPage_));
    next->SetPriorPage(priorPage_);
  }
  SetPriorPage(0);
  SetNextPage(0);
}

// Removes the entry at the context's position. Rebalance calls this again on the parent one level
// up, so a delete can climb to the root.
void TPage::DeleteEntry(TIndexContext& context) {
  RequireEntries(context);
  uint16_t pos = context.Position[context.Level];
  RemoveEntryAt(pos);
  context.Position[context.Level] = pos;
  CalcCompression();
  // An empty page has no first key to pass up; its entry in the parent is dealt with in Rebalance.
  if (entryCount_ > 0) UpdateParentKeys(context);

  // Compressed leaves hold as many entries as pack, so they are never joined, only dropped when
  // empty.
  const bool underfull = IsCompressedLeaf() ? entryCount_ == 0 : entryCount_ < GetCapacity() / 2;
  if (!underfull) return;
  if (IsRoot()) {
    CollapseRoot(context);
  } else {
    Rebalance(context);
  }
}

// A branch root with a single child adds a level without choosing anything, so the child becomes
// the root. An empty root leaves the index with root page 0. Any other underfull root stays as it
// is.
void TPage::CollapseRoot(TIndexContext& context) {
  if (kind_ == kPageRootBranch && entryCount_ == 1) {
    THeldPage child(owner_, owner_->RequirePage(context, GetEntryLink(1)));
    owner_->SetRootPage(slot_, child->PageNumber());
    // IsLeaf is read from the old kind before the new kind replaces it.
    child->SetPageKind(child->IsLeaf() ? kPageRootLeaf : kPageRootBranch);
    child->SetPriorPage(0);
    child->SetNextPage(0);
    owner_->FreePage(context, this);
  } else if (entryCount_ == 0) {
    owner_->FreePage(context, this);
    owner_->SetRootPage(slot_, 0);
  }
}

void TPage::Rebalance(TIndexContext& context) {
  const uint32_t parentNumber = context.ParentPage[context.Level];
  if (parentNumber == 0) context.Fail(VDB_INDEXCORRUPT);
  THeldPage parent(owner_, owner_->RequirePage(context, parentNumber));
  TLevelUp up(context);
  uint16_t& q = context.Position[context.Level];
  q = AtLeastOne(q);
  // An empty page leaves the tree: kept, it would lie on the path of every later search of its
  // key range. An only child (splits of the last page in ascending key order leave them) has no
  // sibling under the same parent; the sibling links lead to another parent's page, and joining
  // it would break both parents' entries.
  if (entryCount_ == 0 && (IsCompressedLeaf() || parent->EntryCount() < 2)) {
    UnlinkFromSiblings(context);
    owner_->FreePage(context, this);
    parent->DeleteEntry(context);
    return;
  }
  // An only child that still has entries stays underfull, as there is no sibling under this parent
  // to join.
  if (parent->EntryCount() < 2) return;
  if (q != 1) {
    // The sibling link and the parent must agree on the neighbour. If they do not, moving entries
    // would damage the tree further.
    if (priorPage_ == 0 || parent->GetEntryLink(q - 1) != priorPage_) {
      context.Fail(VDB_INDEXCORRUPT);
    }
    THeldPage prior(owner_, owner_->RequirePage(context, priorPage_));
    // The comparison is strict: with a capacity of 10, 4 and 5 entries merge into 9, while 4 and 6
    // are shared out as 5 and 5. A merged page so has room for at least one more entry.
    if (GetCapacity() > entryCount_ + prior->EntryCount()) {
      MergeIntoPrior(context, *parent, *prior, q);
    } else {
      ShareWithPrior(*parent, *prior, q);
    }
    return;
  }
  // Only the first child gets here, so q is 1 and the neighbour is the parent's second entry.
  if (nextPage_ == 0 || parent->GetEntryLink(q + 1) != nextPage_) context.Fail(VDB_INDEXCORRUPT);
  THeldPage next(owner_, owner_->RequirePage(context, nextPage_));
  if (GetCapacity() > entryCount_ + next->EntryCount()) {
    MergeIntoNext(context, *parent, *next, q);
  } else {
    ShareWithNext(*parent, *next, q);
  }
}

// The prior page keeps its first key, so its parent entry needs only a new count. The entry for
// this page, at q, is then deleted, which may make the parent underfull in turn.
void TPage::MergeIntoPrior(TIndexContext& context, TPage& parent, TPage& prior, uint16_t q) {
  MoveEntries(*this, 1, entryCount_, prior, prior.entryCount_);
  UnlinkFromSiblings(context);
  owner_->FreePage(context, this);
  parent.SetEntryKeyCount(q - 1, prior.GetTotalKeyCount());
  context.Position[context.Level] = q;
  parent.DeleteEntry(context);
}

// Evens out the two pages with an odd entry going to the prior one: 8 and 3 become 6 and 5. The
// moves change this page's first key, so its key in the parent is rewritten along with both
// counts.
void TPage::ShareWithPrior(TPage& parent, TPage& prior, uint16_t q) {
  const uint16_t total = entryCount_ + prior.entryCount_;
  const uint16_t priorKeeps = total - total / 2;
  if (prior.entryCount_ > priorKeeps) {
    MoveEntries(prior, priorKeeps + 1, prior.entryCount_ - priorKeeps, *this, 0);
  } else {
    MoveEntries(*this, 1, priorKeeps - prior.entryCount_, prior, prior.entryCount_);
  }
  parent.SetEntryKey(GetEntry(1), q);
  parent.SetEntryKeyCount(q - 1, prior.GetTotalKeyCount());
  parent.SetEntryKeyCount(q, GetTotalKeyCount());
}

// The entries go in front of the next page's, which gives that page a new first key. Its parent
// entry is corrected before the one at q is deleted, after which it takes position q and its key
// is passed further up.
void TPage::MergeIntoNext(TIndexContext& context, TPage& parent, TPage& next, uint16_t q) {
  MoveEntries(*this, 1, entryCount_, next, 0);
  UnlinkFromSiblings(context);
  owner_->FreePage(context, this);
  parent.SetEntryKey(next.GetEntry(1), q + 1);
  parent.SetEntryKeyCount(q + 1, next.GetTotalKeyCount());
  context.Position[context.Level] = q;
  parent.DeleteEntry(context);
}

// Here the odd entry goes to the next page: 4 and 7 become 5 and 6. The next page's first key
// changes in either direction, so its parent key is renewed.
void TPage::ShareWithNext(TPage& parent, TPage& next, uint16_t q) {
  const uint16_t total = entryCount_ + next.entryCount_;
  const uint16_t pageKeeps = total / 2;
  if (entryCount_ < pageKeeps) {
    MoveEntries(next, 1, pageKeeps - entryCount_, *this, entryCount_);
  } else {
    MoveEntries(*this, pageKeeps + 1, entryCount_ - pageKeeps, next, 0);
  }
  parent.SetEntryKeyCount(q, GetTotalKeyCount());
  parent.SetEntryKey(next.GetEntry(1), q + 1);
  parent.SetEntryKeyCount(q + 1, next.GetTotalKeyCount());
}

// --- Pool -----------------------------------------------------------------------------------

namespace {
constexpr std::size_t kEntryBlockSize = 64 * 1024;
constexpr std::size_t kEntryAlignment = alignof(std::max_align_t);
}  // namespace

// Single buffers are not returned to the system before this, so the memory must outlive all
// buffers carved from its blocks.
TEntryMemory::~TEntryMemory() {
  for (const TBlock& block : blocks_) FreeLargeBlock(block.bytes, block.size);
}

// Blocks double from 64 KB as the cache grows, up to a huge page: a small table keeps little
// memory, and a large cache takes few page faults.
void TEntryMemory::AddBlock() {
  // The first block has 64 KB, the next 128 KB, and so on up to the limit.
  const std::size_t size =
      std::clamp(blocks_.empty() ? 0 : 2 * blocks_.back().size, kEntryBlockSize, kHugePageSize);
  // Room in the list is made first, so adding the new block to it cannot throw and leave the block
  // without an owner.
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back({AllocateLargeBlock(size), size});
  // New buffers are cut from the newest block only; what was left at the end of the one before
  // stays unused.
  blockUsed_ = 0;
}

// Tries a free buffer of the same rounded size first and cuts a new one from the current block
// otherwise. Since a block has at least 64 KB, any size that passes the heap test fits into a
// fresh one.
void* TEntryMemory::do_allocate(std::size_t bytes, std::size_t alignment) {
  // Rounding up keeps the next buffer in the block aligned: with an alignment of 16, 100 bytes
  // take 112.
  bytes = (bytes + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
  // A buffer of a size no block takes comes from the heap.
  if (bytes > kEntryBlockSize || alignment > kEntryAlignment) {
    return ::operator new(bytes, std::align_val_t(kEntryAlignment));
  }
  for (TFreeList& list : freeLists_) {
    if (list.bytes != bytes || list.buffers.empty()) continue;
    void* buffer = list.buffers.back();
    list.buffers.pop_back();
    return buffer;
  }
  if (blocks_.empty() || blocks_.back().size - blockUsed_ < bytes) AddBlock();
  void* buffer = blocks_.back().bytes + blockUsed_;
  blockUsed_ += bytes;
  return buffer;
}

void TEntryMemory::do_deallocate(void* buffer, std::size_t bytes, std::size_t alignment) {
  // Rounding and the heap test must match do_allocate exactly, or a buffer would go back to a
  // place it did not come from.
  bytes = (bytes + kEntryAlignment - 1) / kEntryAlignment * kEntryAlignment;
  if (bytes > kEntryBlockSize || alignment > kEntryAlignment) {
    ::operator delete(buffer, std::align_val_t(kEntryAlignment));
    return;
  }
  for (TFreeList& list : freeLists_) {
    if (list.bytes != bytes) continue;
    list.buffers.push_back(buffer);
    return;
  }
  // The first buffer returned of a given size opens a list for that size.
  freeLists_.push_back({bytes, {buffer}});
}

// Hands out a spare page if there is one, emptied but with its entry buffer kept, which saves an
// allocation. Page number and index settings may still be those of its former use.
std::unique_ptr<TPage> TPageStack::Get() {
  if (spare_.empty()) return std::make_unique<TPage>(owner_, &entryMemory_);
  std::unique_ptr<TPage> page = std::move(spare_.back());
  spare_.pop_back();
  page->Clear();
  page->ResetUse();
  return page;
}

void TPageStack::Put(std::unique_ptr<TPage> page) {
  // A null page is ignored, and a page beyond the stack's capacity is destroyed when the parameter
  // goes out of scope.
  if (page && spare_.size() < kCapacity) spare_.push_back(std::move(page));
}

}  // namespace tuvaro::engine
