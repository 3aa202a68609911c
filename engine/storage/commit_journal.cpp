#include "engine/storage/commit_journal.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/base/crc32.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/files/file_list.h"
#include "engine/files/os_file.h"
#include "engine/storage/commit_journal_format.h"
#include "platform/exception_log.h"

namespace tuvaro::engine {

using namespace commit_journal_format;

namespace {

// A deferred record grows in place: the next commit's entries go over its trailer before the
// header names the longer record. So that a process killed between those two writes loses no
// commit the record held, its header keeps the checksum its trailer holds. A carried commit
// leaves the record before as it is and adds a continuation after its trailer. A trailer is only
// whole when everything before it is, so one flush makes the commit durable, and a torn
// continuation (the disk stored its trailer before its entries) is ignored with what follows it.

// Reads look through fewer gathered writes than this one by one, more by the pages they cover.
constexpr std::size_t kPagedOverlayEntries = 32;

// The end of the page that holds offset `at`, or `end` when that comes first.
int64_t PageEndWithin(int64_t at, int64_t end) {
  return std::min(end, (at / kOverlayPageSize + 1) * kOverlayPageSize);
}

// The most pages a checkpoint writes with one call: the image of a run is built in memory.
constexpr std::size_t kCheckpointRunPages = 256;

// The header of an entry of `length` bytes that go to `file` at `offset` (a cut when `cut`).
void StoreEntryHeader(uint8_t* header, uint8_t file, bool cut, uint32_t length, int64_t offset) {
  header[kEntryFileAt] = file;
  header[kEntryCutAt] = cut ? 1 : 0;
  std::memset(header + kEntryKeptAt, 0, kEntryLengthAt - kEntryKeptAt);
  StoreUInt32(header + kEntryLengthAt, length);
  StoreUInt64(header + kEntryOffsetAt, static_cast<uint64_t>(offset));
}

// Ends a record or continuation whose bytes before the trailer are `body` long: the trailer with
// `checksum`, its end mark and the zeros after it.
void SealPiece(uint8_t* record, std::size_t body, uint32_t checksum) {
  StoreUInt32(record + body + kTrailerChecksumAt, checksum);
  StoreUInt32(record + body + kTrailerMarkAt, kEndMark);
  std::memset(record + body + kTrailerSize, 0, kEndZeros);
}

// Seals the continuation at `piece`, whose header and `count` entries take `length` bytes, with
// a trailer whose checksum goes on from `chained`, the one before it; returns that checksum. Room
// for the trailer and the zeros after it must follow the entries.
uint32_t SealContinuation(uint8_t* piece, std::size_t length, uint32_t count, uint32_t chained) {
  StoreUInt32(piece + kContinuationCountAt, count);
  StoreUInt32(piece + kContinuationLengthAt,
              static_cast<uint32_t>(length - kContinuationHeaderSize));
  const uint32_t trailer = Crc32Combine(chained, Crc32(piece, length), length);
  SealPiece(piece, length, trailer);
  return trailer;
}

// Writes the header of a record of `count` entries whose bytes before the trailer are `body`
// long, `entries` the checksum of those after the header; returns the trailer's checksum.
uint32_t StoreHeader(uint8_t* header, uint32_t count, std::size_t body, uint32_t entries) {
  std::memcpy(header + kMagicAt, kMagic, sizeof kMagic);
  StoreUInt32(header + kCountAt, count);
  StoreUInt32(header + kBodyChecksumAt, 0);
  StoreUInt64(header + kLengthAt, body + kTrailerSize);
  const auto wholeChecksum = [&] {
    return Crc32Combine(Crc32(header, kHeaderSize), entries, body - kHeaderSize);
  };
  // The header's kept bytes hold the checksum the trailer holds, computed with them 0, so that
  // the record stays whole up to its trailer once the next commit's entries overwrote that.
  StoreUInt32(header + kBodyChecksumAt, wholeChecksum());
  return wholeChecksum();
}

// Writes the header of a record of `count` entries, `entries` their bytes' checksum, and seals
// it; returns the trailer's checksum.
uint32_t SealRecord(uint8_t* record, uint32_t count, std::size_t body, uint32_t entries) {
  const uint32_t trailer = StoreHeader(record, count, body, entries);
  SealPiece(record, body, trailer);
  return trailer;
}

// Flushes the files set in `files`, every one started before any is waited for: their pages go
// to the disk side by side, where each flush waited for one file's before the next began.
void FlushTogether(const TCommitJournal::TTableFiles& files) {
  for (TFileHandler* file : files) {
    if (file != nullptr) file->StartFlush();
  }
  for (TFileHandler* file : files) {
    if (file != nullptr) file->Flush();
  }
}

}  // namespace

std::size_t TCommitJournal::FileNumber(const TFileHandler& file) const {
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    if (files_[i] == &file) return i;
  }
  table_.Fail(VDB_WRITEERR);
}

void TCommitJournal::Begin(const TTableFiles& files) {
  if (gathering_) return;
  TTableFiles open = files;
  for (TFileHandler*& file : open) {
    if (file != nullptr && !file->IsOpen()) file = nullptr;
  }
  // Deferred commits go on gathering where they stopped; a file opened since joins only after
  // they reached the files.
  if (deferred_ && open != files_) Checkpoint();
  if (open != files_) SettleChain(true);
  flushWanted_.fill(false);
  gathering_ = true;
  if (deferred_) return;
  deferredMark_ = {.length = kHeaderSize, .sideLength = kHeaderSize};
  files_ = open;
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteCapture(this);
  }
  capturedEnds_.fill(0);
  KeepEntries(0);
  SetRecordLength(kHeaderSize);
}

void TCommitJournal::StopGathering() {
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteCapture(nullptr);
  }
  gathering_ = false;
}

void TCommitJournal::Abandon() {
  if (!gathering_) return;
  StopGathering();
  if (!deferred_) {
    KeepEntries(0);
    return;
  }
  // The deferred commits stay; only this commit's writes go.
  KeepEntries(deferredMark_.entries);
  recordLength_ = deferredMark_.length;
  capturedEnds_ = deferredMark_.ends;
  HoldDeferredWrites();
}

void TCommitJournal::SetRecordLength(std::size_t length) {
  record_.Grow(length, recordLength_);
  recordLength_ = length;
}

void TCommitJournal::CaptureWrite(const TFileHandler& file, int64_t offset, const void* data,
                                  int64_t count) {
  if (!gathering_) {
    Checkpoint();
    return const_cast<TFileHandler&>(file).WriteAt(offset, data, count);
  }
  if (count == 0) {
    ReserveWrite(file, offset, 0);
    return;
  }
  std::memcpy(ReserveWrite(file, offset, count), data, static_cast<std::size_t>(count));
}

uint8_t* TCommitJournal::ReserveWrite(const TFileHandler& file, int64_t offset, int64_t count) {
  if (!gathering_) {
    Checkpoint();
    return nullptr;
  }
  const std::size_t number = FileNumber(file);
  TEntry entry{.file = static_cast<uint8_t>(number),
               .cut = count == 0,
               .length = static_cast<uint32_t>(count),
               .offset = offset,
               .data = recordLength_ + kEntryHeaderSize};
  SetRecordLength(entry.data + entry.length);
  uint8_t* header = record_.data() + entry.data - kEntryHeaderSize;
  StoreEntryHeader(header, entry.file, entry.cut, entry.length, offset);
  capturedEnds_[number] = std::max(capturedEnds_[number], offset + count);
  entries_.push_back(entry);
  return record_.data() + entry.data;
}

void TCommitJournal::CaptureFlush(const TFileHandler& file) {
  // Between commits a flush asks for the deferred ones to be durable: the checkpoint flushes
  // every table file.
  if (!gathering_) return Checkpoint();
  flushWanted_[FileNumber(file)] = true;
}

int64_t TCommitJournal::OverlayRead(const TFileHandler& file, int64_t offset, void* buffer,
                                    int64_t count, int64_t got) const {
  auto* bytes = static_cast<uint8_t*>(buffer);
  if (got < count) std::memset(bytes + got, 0, static_cast<std::size_t>(count - got));
  int64_t valid = got;
  if (!gathering_) ++overlaidReads_;
  LayOverWrites(FileNumber(file), offset, count, bytes, valid, entries_.size());
  return valid;
}

void TCommitJournal::LayOverWrites(std::size_t file, int64_t offset, int64_t count, uint8_t* bytes,
                                   int64_t& valid, std::size_t before) const {
  if (before < kPagedOverlayEntries) {
    for (std::size_t i = 0; i < before; ++i) {
      if (entries_[i].file == file)
        LayOver(entries_[i], offset, offset + count, offset, bytes, valid);
    }
    return;
  }
  IndexOverlayPages();
  // Page by page, the writes over it newest first down to one that covers the part read, then
  // laid over it oldest first, as they were made.
  const int64_t end = offset + count;
  for (int64_t page = offset / kOverlayPageSize; page * kOverlayPageSize < end; ++page) {
    const int64_t from = std::max(offset, page * kOverlayPageSize);
    const int64_t to = std::min(end, (page + 1) * kOverlayPageSize);
    overlayHits_.clear();
    for (uint32_t link = overlayPages_.Head(file, page); link != 0;) {
      const TOverlayPages::TLink& at = overlayPages_.Link(link);
      link = at.next;
      if (at.entry >= before) continue;
      const TEntry& entry = entries_[at.entry];
      const int64_t entryEnd = entry.offset + int64_t{entry.length};
      if (entry.offset >= to || entryEnd <= from) continue;
      overlayHits_.push_back(at.entry);
      if (entry.offset <= from && entryEnd >= to) break;
    }
    for (auto hit = overlayHits_.rbegin(); hit != overlayHits_.rend(); ++hit) {
      LayOver(entries_[*hit], from, to, offset, bytes, valid);
    }
  }
}

void TCommitJournal::LayOver(const TEntry& entry, int64_t from, int64_t to, int64_t offset,
                             uint8_t* bytes, int64_t& valid) const {
  if (entry.cut) return;
  const int64_t start = std::max(from, entry.offset);
  const int64_t end = std::min(to, entry.offset + int64_t{entry.length});
  if (start >= end) return;
  std::memcpy(bytes + (start - offset), record_.data() + entry.data + (start - entry.offset),
              static_cast<std::size_t>(end - start));
  valid = std::max(valid, end - offset);
}

void TCommitJournal::IndexOverlayPages() const {
  for (std::size_t i = overlayPages_.Indexed(); i < entries_.size(); ++i) {
    const TEntry& entry = entries_[i];
    overlayPages_.Add(entry.file, entry.offset, entry.cut ? 0 : entry.length);
  }
}

void TCommitJournal::KeepEntries(std::size_t count) {
  entries_.resize(count);
  overlayPages_.Forget(count);
}

int64_t TCommitJournal::CapturedEnd(const TFileHandler& file) const {
  return capturedEnds_[FileNumber(file)];
}

namespace {

// Carried writes beyond this many bytes of record are flushed into the table files. A commit
// writes and checksums only its own entries, so a long carry costs it nothing; each flush of the
// table files costs a commit of the file system's journal per file that grew and a wait for
// every page written since the last one, and the limit spaces them out while keeping the side
// file (reused from its start after each flush) and its replay after a crash a few megabytes.
// At 1 MB a run of appends with memos flushed the table files every dozen commits.
constexpr std::size_t kCarryLimit = 4 * 1024 * 1024;
// Deferred commits reach the table files at 32 MB of writes or this many: each checkpoint costs
// a flush of the side file, which the limits space out, and applies each page written again only
// once; the limits bound the writes kept in memory.
constexpr std::size_t kDeferredLimit = 32 * 1024 * 1024;
constexpr std::size_t kDeferredEntryLimit = 32768;
// The deferred record is sent on its way to the disk each time it has grown by this much.
constexpr std::size_t kDeferredSendStretch = 1024 * 1024;
// Deferred commits follow the records of earlier checkpoints in the side file up to this length:
// each time it is reached the table files are flushed and the side file starts again. The side
// file is read back whole after a crash. Each flush waits for every table page written since the
// last one to reach the disk (at a million index keys, 370 ms for a limit of 64 MB, a fifth of
// the writing time); the longer the chain, the more rewrites of a page each flush writes once.
constexpr std::size_t kChainLimit = 256 * 1024 * 1024;
// A checkpoint costs a flush and the writes of up to the limits above; this many reads
// through the deferred writes (a read call each, where a mapping of the files would do) cost
// about as much, and a scan or a run of lookups goes on for many more.
constexpr uint32_t kOverlaidReadsBeforeCheckpoint = 4096;

}  // namespace

TCommitJournal::~TCommitJournal() {
  platform::LogIfItFails([this] {
    Checkpoint();
    SettleChain(true);
    FlushCarriedWrites();
    MakeSpentMarkDurable();
  });
}

void TCommitJournal::Commit(bool flush) {
  if (!gathering_) return;
  StopGathering();
  if (entries_.empty()) return FlushWantedFiles();
  const bool anyCut =
      std::any_of(entries_.begin(), entries_.end(), [](const TEntry& e) { return e.cut; });
  const bool alone = Exclusive() && !InMemory();
  const bool flushAsked =
      std::find(flushWanted_.begin(), flushWanted_.end(), true) != flushWanted_.end();
  if (alone && !flush && !anyCut && !flushAsked) {
    if (deferred_ && entries_.size() == deferredMark_.entries) return HoldDeferredWrites();
    return Defer();
  }
  // A commit of a table held alone that cannot wait (a cut, which reads through the deferred
  // writes cannot show) has its record on the disk before it changes a table file.
  if (alone) flush = true;
  LeaveDeferred();
  // The record goes over the side file's start in one write, which keeps the commits of the
  // chain until it is there: they are among its writes.
  SettleChain(false);
  const bool compare = flush && WritesStandAlone();
  bool carry = false;
  try {
    OpenSideFile();
    carry = compare && Exclusive() && NameDurable();
    // A record that does not carry the earlier writes replaces theirs only once they are durable.
    if (!carry) FlushCarriedWrites();
    WriteRecord(flush, compare);
  } catch (...) {
    KeepEntries(0);
    // What reached the side file is no whole record; cutting it gives its room back, once the
    // writes it carried are on the disk.
    if (IsOpen()) {
      platform::LogIfItFails([this] {
        FlushCarriedWrites();
        WriteAt(0, nullptr, 0);
      });
    }
    throw;
  }
  try {
    applying_ = true;
    ApplyEntries(files_, entries_, record_.data(), !anyCut, !flush);
    applying_ = false;
  } catch (...) {
    applying_ = false;
    // The whole record stays for the next open; while it carries writes, later records do too.
    if (carry && HoldsUnspentRecord()) CarryRecord();
    KeepEntries(0);
    throw;
  }
  if (carry) {
    CarryRecord();
    KeepEntries(0);
    if (sideLength_ > kCarryLimit) FlushCarriedWrites();
    return;
  }
  for (const TEntry& entry : entries_) {
    if (flush) flushWanted_[entry.file] = true;
  }
  FlushWantedFiles();
  // The spent mark need not be on the disk for the commit to be durable: a record found unspent
  // after a crash is written again over files that hold it already (the same bytes), and each
  // later commit has its own record on the disk before it changes a table file.
  SpendRecord(false);
  KeepEntries(0);
}

void TCommitJournal::FlushWantedFiles() {
  TTableFiles wanted{};
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    if (flushWanted_[i]) wanted[i] = files_[i];
  }
  FlushTogether(wanted);
}

void TCommitJournal::CarryRecord() {
  carriedLength_ = sideLength_;
  carriedCount_ = sideCount_;
  carriedChecksum_ = entriesChecksum_;
  for (const TEntry& entry : entries_) {
    if (carriedFiles_[entry.file] != nullptr) continue;
    carriedFiles_[entry.file] = files_[entry.file];
    files_[entry.file]->SetWriteGuard(this);
  }
}

void TCommitJournal::FlushCarriedWrites() {
  if (carriedCount_ == 0) return;
  FlushTogether(carriedFiles_);
  for (TFileHandler*& file : carriedFiles_) {
    if (file != nullptr) file->SetWriteGuard(nullptr);
    file = nullptr;
  }
  carriedLength_ = kHeaderSize;
  carriedCount_ = 0;
  carriedChecksum_ = 0;
  SpendRecord(false);
}

// The record's own writes into the table files are what it carries.
void TCommitJournal::BeforeDirectChange(TFileHandler&) {
  if (applying_) return;
  Checkpoint();
  SettleChain(true);
  FlushCarriedWrites();
  MakeSpentMarkDurable();
}

void TCommitJournal::Defer() {
  try {
    OpenSideFile();
    // Writes carried for forced commits are made durable first: the deferred record starts at
    // the side file's beginning.
    FlushCarriedWrites();
    WriteDeferredRecord();
  } catch (...) {
    KeepEntries(deferredMark_.entries);
    recordLength_ = deferredMark_.length;
    capturedEnds_ = deferredMark_.ends;
    if (deferred_) HoldDeferredWrites();
    throw;
  }
  HoldDeferredWrites();
  if (recordLength_ > kDeferredLimit || entries_.size() > kDeferredEntryLimit) Checkpoint();
}

void TCommitJournal::WriteDeferredRecord() {
  const std::size_t start = chained_ ? kContinuationHeaderSize : 0;
  if (!CompactDeferredCommit(true, start)) CompactDeferredCommit(false, start);
  if (chained_) {
    WriteChainedCommit();
  } else {
    GrowDeferredRecord();
  }
  wroteRecord_ = true;
  deferredMark_.length = recordLength_;
  deferredMark_.entries = entries_.size();
  deferredMark_.ends = capturedEnds_;
  // The checkpoint waits for the side file to reach the disk: sent on its way a stretch at a
  // time, it is written while the next commits are made.
  const std::size_t written = chained_ ? chainLength_ : deferredMark_.sideLength;
  if (written - sentLength_ >= kDeferredSendStretch) {
    StartFlush();
    sentLength_ = written;
  }
}

void TCommitJournal::GrowDeferredRecord() {
  // The side file holds the earlier deferred commits' entries, with their checksum kept; this
  // commit's go over their trailer, then the header names the longer record.
  const std::size_t from = deferredMark_.sideLength;
  const std::size_t body = from + sideLength_;
  if (from == kHeaderSize) sentLength_ = 0;
  sideRecord_.Grow(sideLength_ + kTrailerSize + kEndZeros, sideLength_);
  const uint32_t entries =
      Crc32Combine(deferredMark_.checksum, Crc32(sideRecord_.data(), sideLength_), sideLength_);
  const uint32_t count = deferredMark_.sideCount + sideCount_;
  std::array<uint8_t, kHeaderSize> header;
  const uint32_t trailer = StoreHeader(header.data(), count, body, entries);
  SealPiece(sideRecord_.data(), sideLength_, trailer);
  WriteAt(static_cast<int64_t>(from), sideRecord_.data(),
          static_cast<int64_t>(sideLength_ + kTrailerSize + kEndZeros));
  WriteAt(0, header.data(), kHeaderSize);
  deferredMark_.sideLength = body;
  deferredMark_.sideCount = count;
  deferredMark_.checksum = entries;
  chainLength_ = body + kTrailerSize;
  chainChecksum_ = trailer;
}

void TCommitJournal::WriteChainedCommit() {
  sideRecord_.Grow(sideLength_ + kTrailerSize + kEndZeros, sideLength_);
  const uint32_t trailer =
      SealContinuation(sideRecord_.data(), sideLength_, sideCount_, chainChecksum_);
  WriteAt(static_cast<int64_t>(chainLength_), sideRecord_.data(),
          static_cast<int64_t>(sideLength_ + kTrailerSize + kEndZeros));
  chainLength_ += sideLength_ + kTrailerSize;
  chainChecksum_ = trailer;
}

bool TCommitJournal::CompactDeferredCommit(bool throughMappings, std::size_t start) {
  sideLength_ = start;
  sideRecord_.Grow(start, 0);
  sideCount_ = 0;
  std::array<int64_t, kTableFileCount> storedEnds;
  storedEnds.fill(-1);
  std::array<int64_t, kTableFileCount> viewEnds{};
  std::array<bool, kTableFileCount> mapped{};
  for (std::size_t i = deferredMark_.entries; i < entries_.size(); ++i) {
    const TEntry& entry = entries_[i];
    int64_t& storedEnd = storedEnds[entry.file];
    if (storedEnd < 0) {
      storedEnd = files_[entry.file]->GetSize();
      mapped[entry.file] = throughMappings && files_[entry.file]->PrepareOverwrites(storedEnd);
      viewEnds[entry.file] = std::max(storedEnd, deferredMark_.ends[entry.file]);
    }
    // A run of pages is compared page by page: each page's bytes before it then lie whole in one
    // earlier write or in the file, where they are compared without being copied first.
    const int64_t entryEnd = entry.offset + int64_t{entry.length};
    for (int64_t from = entry.offset; from < entryEnd;) {
      const int64_t to = PageEndWithin(from, entryEnd);
      const TEntry piece{.file = entry.file,
                         .length = static_cast<uint32_t>(to - from),
                         .offset = from,
                         .data = entry.data + static_cast<std::size_t>(from - entry.offset)};
      const auto compared =
          static_cast<uint32_t>(std::clamp<int64_t>(viewEnds[entry.file] - from, 0, piece.length));
      AddStretchesDiffering(piece, DeferredView(piece, i, compared, storedEnd, mapped[entry.file]),
                            compared);
      from = to;
    }
    viewEnds[entry.file] = std::max(viewEnds[entry.file], entryEnd);
  }
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    if (mapped[i] && !files_[i]->MappingIntact()) return false;
  }
  return true;
}

const uint8_t* TCommitJournal::DeferredView(const TEntry& entry, std::size_t before, uint32_t count,
                                            int64_t storedEnd, bool mapped) {
  if (count == 0) return nullptr;
  const auto inFile = std::clamp<int64_t>(storedEnd - entry.offset, 0, count);
  // Most writes rewrite a page that one write before them holds whole, or that none touched:
  // those bytes are compared where they lie.
  bool untouched = false;
  if (const uint8_t* written = LatestWriteCovering(entry, count, before, untouched)) return written;
  if (storedBytes_.size() < count) storedBytes_.resize(count);
  uint8_t* const view = storedBytes_.data();
  int64_t valid = 0;
  const uint8_t* const stored =
      inFile > 0 ? ReadStoredBytes(entry, static_cast<uint32_t>(inFile), mapped, valid) : view;
  if (untouched && valid == count) return stored;
  if (stored != view) std::memcpy(view, stored, static_cast<std::size_t>(valid));
  std::memset(view + valid, 0, count - static_cast<std::size_t>(valid));
  LayOverWrites(entry.file, entry.offset, count, view, valid, before);
  return view;
}

const uint8_t* TCommitJournal::LatestWriteCovering(const TEntry& entry, uint32_t count,
                                                   std::size_t before, bool& untouched) const {
  untouched = false;
  const int64_t end = entry.offset + int64_t{count};
  if (entry.offset / kOverlayPageSize != (end - 1) / kOverlayPageSize) return nullptr;
  const auto overlaps = [&](const TEntry& write) {
    return write.file == entry.file && !write.cut && write.offset < end &&
           write.offset + int64_t{write.length} > entry.offset;
  };
  const TEntry* latest = nullptr;
  if (before < kPagedOverlayEntries) {
    for (std::size_t i = before; i-- > 0 && latest == nullptr;) {
      if (overlaps(entries_[i])) latest = &entries_[i];
    }
  } else {
    IndexOverlayPages();
    for (uint32_t link = overlayPages_.Head(entry.file, entry.offset / kOverlayPageSize);
         link != 0 && latest == nullptr;) {
      const TOverlayPages::TLink& at = overlayPages_.Link(link);
      link = at.next;
      if (at.entry < before && overlaps(entries_[at.entry])) latest = &entries_[at.entry];
    }
  }
  untouched = latest == nullptr;
  if (latest == nullptr || latest->offset > entry.offset ||
      latest->offset + int64_t{latest->length} < end) {
    return nullptr;
  }
  return record_.data() + latest->data + (entry.offset - latest->offset);
}

bool TCommitJournal::ReadsPiledUp() const {
  return deferred_ && !gathering_ && overlaidReads_ >= kOverlaidReadsBeforeCheckpoint;
}

void TCommitJournal::HoldDeferredWrites() {
  deferred_ = true;
  overlaidReads_ = 0;
  for (TFileHandler* file : files_) {
    if (file == nullptr) continue;
    file->SetWriteCapture(this);
    file->SetWriteGuard(this);
  }
}

void TCommitJournal::LeaveDeferred() {
  if (!deferred_) return;
  deferred_ = false;
  deferredMark_ = {.length = kHeaderSize, .sideLength = kHeaderSize};
  for (TFileHandler* file : files_) {
    if (file == nullptr) continue;
    file->SetWriteCapture(nullptr);
    file->SetWriteGuard(nullptr);
  }
}

void TCommitJournal::Checkpoint() {
  if (!deferred_ || gathering_) return;
  LeaveDeferred();
  try {
    if (!NameDurable()) nameDurable_ = SyncFolderOf(FileName());
    // The one sync that orders the deferred commits: their record is on the disk before any
    // table page of theirs can be.
    Flush();
    applying_ = true;
    ApplyDeferredPages();
    applying_ = false;
  } catch (...) {
    applying_ = false;
    KeepEntries(0);
    throw;
  }
  KeepEntries(0);
  chained_ = true;
  // The table files are flushed, and the record spent, only once the side file has grown long:
  // until then the next deferred commits follow the record, and the system writes the pages
  // applied here in its own time.
  if (chainLength_ > kChainLimit) return SettleChain(true);
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteGuard(this);
  }
}

void TCommitJournal::SettleChain(bool spend) {
  if (!chained_) return;
  FlushTogether(files_);
  chained_ = false;
  chainLength_ = 0;
  sentLength_ = 0;
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteGuard(nullptr);
  }
  if (spend) SpendRecord(false);
}

void TCommitJournal::OpenSideFile() {
  if (IsOpen()) return;
  if (!Exists()) {
    CreateFile();
    Close();
  }
  Open();
  // Writes carried in the side file are only as safe as its name in the folder.
  nameDurable_ = !InMemory() && SyncFolderOf(FileName());
}

void TCommitJournal::PrepareForCommits() {
  if (InMemory()) return;
  if (!IsOpen()) {
    try {
      createdForCommits_ = !Exists();
      if (createdForCommits_) {
        CreateFile();
        TFileHandler::Close();
      }
      Open();
    } catch (const EVDBEngineError&) {
      createdForCommits_ = false;
      return;
    }
  }
  if (nameDurable_ || nameSync_.valid()) return;
  nameSync_ = std::async(std::launch::async, [name = FileName()] { return SyncFolderOf(name); });
}

bool TCommitJournal::NameDurable() {
  if (nameSync_.valid()) nameDurable_ = nameSync_.get();
  return nameDurable_;
}

void TCommitJournal::WriteRecord(bool flush, bool compare) {
  // Whole writes go as gathered; a commit that carries earlier writes always compares.
  if (compare) BuildSideRecord();
  if (compare && carriedLength_ > kHeaderSize) return WriteContinuation(flush);
  TLargeBuffer& buffer = compare ? sideRecord_ : record_;
  const std::size_t body = compare ? sideLength_ : recordLength_;
  const std::size_t length = body + kTrailerSize;
  // Every record ends in zeros, read as no continuation of it.
  const std::size_t written = length + kEndZeros;
  buffer.Grow(written, body);
  uint8_t* const record = buffer.data();
  // The trailer's checksum is the one a continuation goes on from.
  entriesChecksum_ =
      SealRecord(record, compare ? sideCount_ : static_cast<uint32_t>(entries_.size()), body,
                 Crc32(record + kHeaderSize, body - kHeaderSize));
  WriteAt(0, record, static_cast<int64_t>(written));
  if (compare) sideLength_ = length;
  wroteRecord_ = true;
  if (flush) Flush();
}

void TCommitJournal::WriteContinuation(bool flush) {
  // The side file holds the carried entries as the records before wrote them: only the new
  // entries go to it, and the flush takes a few pages where it took the whole record again.
  const std::size_t start = carriedLength_;
  const std::size_t body = sideLength_;
  const std::size_t length = body + kTrailerSize;
  sideRecord_.Grow(length + kEndZeros, body);
  uint8_t* const piece = sideRecord_.data() + start;
  entriesChecksum_ =
      SealContinuation(piece, body - start, sideCount_ - carriedCount_, carriedChecksum_);
  WriteAt(static_cast<int64_t>(start), piece, static_cast<int64_t>(length + kEndZeros - start));
  sideLength_ = length;
  wroteRecord_ = true;
  if (flush) Flush();
}

void TCommitJournal::BuildSideRecord() {
  if (!CompareWithStoredBytes(true)) CompareWithStoredBytes(false);
}

bool TCommitJournal::CompareWithStoredBytes(bool throughMappings) {
  carriedLength_ = std::max(carriedLength_, kHeaderSize);
  // A carried commit's entries follow the header of its continuation.
  sideLength_ =
      carriedLength_ > kHeaderSize ? carriedLength_ + kContinuationHeaderSize : carriedLength_;
  sideCount_ = carriedCount_;
  sideRecord_.Grow(sideLength_, carriedLength_);
  std::array<int64_t, kTableFileCount> oldEnds;
  oldEnds.fill(-1);
  std::array<bool, kTableFileCount> mapped{};
  for (const TEntry& entry : entries_) {
    int64_t& oldEnd = oldEnds[entry.file];
    if (oldEnd < 0) {
      oldEnd = files_[entry.file]->GetSize();
      mapped[entry.file] = throughMappings && files_[entry.file]->PrepareOverwrites(oldEnd);
    }
    AddChangedStretches(entry, oldEnd, mapped[entry.file]);
  }
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    if (mapped[i] && !files_[i]->MappingIntact()) return false;
  }
  return true;
}

// A write compared with the stored bytes must be the only one of the commit to touch them.
bool TCommitJournal::WritesStandAlone() {
  standAlone_.clear();
  for (const TEntry& entry : entries_) {
    if (entry.cut) return false;
    standAlone_.push_back({entry.file, entry.offset, entry.offset + int64_t{entry.length}});
  }
  std::sort(standAlone_.begin(), standAlone_.end());
  for (std::size_t i = 1; i < standAlone_.size(); ++i) {
    const TSpan& prior = standAlone_[i - 1];
    if (standAlone_[i].file == prior.file && standAlone_[i].start < prior.end) return false;
  }
  return true;
}

namespace {

// Stretches of a write that differ from the stored bytes are found in granules of 32 bytes, and
// end at a granule that does not differ: a gap of fewer bytes would cost more as an entry header.
constexpr uint32_t kGranule = 32;

bool GranuleDiffers(const uint8_t* now, const uint8_t* stored, uint32_t at, uint32_t count) {
  if (count - at < kGranule) return std::memcmp(now + at, stored + at, count - at) != 0;
  uint64_t difference = 0;
  for (uint32_t word = 0; word < kGranule; word += 8) {
    difference |= LoadUInt64(now + at + word) ^ LoadUInt64(stored + at + word);
  }
  return difference != 0;
}

// Most of a rewritten page is what it was: unchanged bytes are passed over this many at a time.
constexpr uint32_t kUnchangedRun = 8 * kGranule;

// The first granule from `at` on that may differ.
uint32_t SkipUnchanged(const uint8_t* now, const uint8_t* stored, uint32_t at, uint32_t count) {
  while (count - at >= kUnchangedRun && std::memcmp(now + at, stored + at, kUnchangedRun) == 0) {
    at += kUnchangedRun;
  }
  return at;
}

}  // namespace

void TCommitJournal::AddChangedStretches(const TEntry& entry, int64_t oldEnd, bool mapped) {
  const int64_t storedEnd = std::min(entry.offset + int64_t{entry.length}, oldEnd);
  int64_t compared = 0;
  const uint8_t* const stored =
      storedEnd > entry.offset
          ? ReadStoredBytes(entry, static_cast<uint32_t>(storedEnd - entry.offset), mapped,
                            compared)
          : nullptr;
  AddStretchesDiffering(entry, stored, static_cast<uint32_t>(compared));
}

const uint8_t* TCommitJournal::ReadStoredBytes(const TEntry& entry, uint32_t count, bool mapped,
                                               int64_t& got) {
  const uint8_t* const inPlace =
      mapped ? files_[entry.file]->MappedBytes(entry.offset, count) : nullptr;
  if (inPlace != nullptr) {
    got = count;
    return inPlace;
  }
  if (storedBytes_.size() < count) storedBytes_.resize(count);
  got = files_[entry.file]->ReadAt(entry.offset, storedBytes_.data(), count, true);
  return storedBytes_.data();
}

void TCommitJournal::AddStretchesDiffering(const TEntry& entry, const uint8_t* stored,
                                           uint32_t compared) {
  const uint8_t* const now = record_.data() + entry.data;
  bool open = false;
  uint32_t from = 0;
  uint32_t to = 0;
  for (uint32_t at = 0; at < compared; at += kGranule) {
    at = SkipUnchanged(now, stored, at, compared);
    if (at >= compared) break;
    if (!GranuleDiffers(now, stored, at, compared)) continue;
    if (open && at > to) {
      AddSideEntry(entry, from, to);
      open = false;
    }
    if (!open) from = at;
    open = true;
    to = std::min(at + kGranule, compared);
  }
  // Bytes the file does not hold yet are all new.
  if (compared < entry.length) {
    if (open && compared > to) AddSideEntry(entry, from, to);
    if (!open || compared > to) from = compared;
    open = true;
    to = entry.length;
  }
  if (open) AddSideEntry(entry, from, to);
}

void TCommitJournal::AddSideEntry(const TEntry& entry, uint32_t from, uint32_t to) {
  const std::size_t at = sideLength_;
  const uint32_t length = to - from;
  sideLength_ = at + kEntryHeaderSize + length;
  sideRecord_.Grow(sideLength_, at);
  uint8_t* const header = sideRecord_.data() + at;
  StoreEntryHeader(header, entry.file, entry.cut, length, entry.offset + from);
  if (length > 0)
    std::memcpy(header + kEntryHeaderSize, record_.data() + entry.data + from, length);
  ++sideCount_;
}

void TCommitJournal::Close() {
  if (IsOpen()) {
    Checkpoint();
    SettleChain(true);
    FlushCarriedWrites();
    MakeSpentMarkDurable();
  }
  if (nameSync_.valid()) nameSync_.wait();
  nameSync_ = {};
  TFileHandler::Close();
  nameDurable_ = false;
  wroteRecord_ = false;
  createdForCommits_ = false;
}

namespace {

// The overwrites of a file from which a commit copies them into a mapping of it: a commit of a
// single record overwrites a few pages, each of which costs about as much to fault into the
// mapping as to write, beside the calls that check the file.
constexpr int kOverwritesInPlace = 32;

// Writes pieces that follow each other without a gap in one table file with one vectored write
// per such stretch.
class TStretchWriter {
 public:
  explicit TStretchWriter(const TCommitJournal::TTableFiles& files) : files_(files) {}

  void Add(std::size_t file, int64_t offset, const uint8_t* bytes, int64_t count) {
    if (!parts_.empty() && (file != file_ || offset != end_ || parts_.size() == kMaxParts)) {
      Flush();
    }
    if (parts_.empty()) {
      file_ = file;
      start_ = end_ = offset;
    }
    parts_.push_back({const_cast<uint8_t*>(bytes), static_cast<std::size_t>(count)});
    end_ += count;
  }

  void Flush() {
    if (parts_.empty()) return;
    files_[file_]->WriteVectorAt(start_, parts_.data(), static_cast<int>(parts_.size()));
    parts_.clear();
  }

 private:
  static constexpr std::size_t kMaxParts = 1024;

  const TCommitJournal::TTableFiles& files_;
  std::vector<iovec> parts_;
  std::size_t file_ = 0;
  int64_t start_ = 0;
  int64_t end_ = 0;
};

}  // namespace

void TCommitJournal::ApplyEntries(const TTableFiles& files, const std::vector<TEntry>& entries,
                                  const uint8_t* record, bool growFirst, bool inPlace) {
  TStretchWriter writer(files);
  if (!growFirst) {
    for (const TEntry& entry : entries) {
      if (entry.cut) {
        writer.Flush();
        files[entry.file]->WriteAt(entry.offset, nullptr, 0);
      } else {
        writer.Add(entry.file, entry.offset, record + entry.data, entry.length);
      }
    }
    writer.Flush();
    return;
  }
  // Growing a file needs room on the disk, overwriting it does not: every byte beyond the old
  // ends is written first, so that a full disk stops the commit before anything stored changed.
  std::array<int64_t, kTableFileCount> oldEnds;
  oldEnds.fill(-1);
  for (const TEntry& entry : entries) {
    if (oldEnds[entry.file] < 0) oldEnds[entry.file] = files[entry.file]->GetSize();
  }
  try {
    for (const TEntry& entry : entries) {
      const int64_t end = entry.offset + entry.length;
      const int64_t start = std::max(entry.offset, oldEnds[entry.file]);
      if (end <= start) continue;
      writer.Add(entry.file, start, record + entry.data + (start - entry.offset), end - start);
    }
    writer.Flush();
  } catch (...) {
    CutBackAfterFailedGrowth(files, oldEnds);
    throw;
  }
  // A commit of many rows overwrites pages scattered over the files: copied into a mapping of a
  // file, each costs no system call once the mapping is checked. The writer's pieces go first, in
  // case a later entry covers them.
  std::array<int, kTableFileCount> overwrites{};
  for (const TEntry& entry : entries) {
    if (entry.offset < oldEnds[entry.file]) ++overwrites[entry.file];
  }
  std::array<bool, kTableFileCount> mapped{};
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    mapped[i] =
        inPlace && overwrites[i] >= kOverwritesInPlace && files[i]->PrepareOverwrites(oldEnds[i]);
  }
  for (const TEntry& entry : entries) {
    const int64_t end = std::min(entry.offset + int64_t{entry.length}, oldEnds[entry.file]);
    if (end <= entry.offset) continue;
    const uint8_t* const bytes = record + entry.data;
    if (mapped[entry.file]) {
      writer.Flush();
      if (files[entry.file]->Overwrite(entry.offset, bytes, end - entry.offset)) continue;
      mapped[entry.file] = false;
    }
    writer.Add(entry.file, entry.offset, bytes, end - entry.offset);
  }
  writer.Flush();
}

void TCommitJournal::CutBackAfterFailedGrowth(const TTableFiles& files,
                                              const std::array<int64_t, kTableFileCount>& oldEnds) {
  for (std::size_t i = 0; i < kTableFileCount; ++i) {
    if (oldEnds[i] >= 0) platform::LogIfItFails([&] { files[i]->WriteAt(oldEnds[i], nullptr, 0); });
  }
  // The record goes; the writes it carried for earlier commits must be on the disk first.
  platform::LogIfItFails([this] {
    FlushCarriedWrites();
    WriteAt(0, nullptr, 0);
  });
}

void TCommitJournal::ApplyDeferredPages() {
  // Deferred commits hold no cut: a commit that cuts a file comes after a checkpoint.
  std::array<int64_t, kTableFileCount> oldEnds;
  std::array<int64_t, kTableFileCount> newEnds;
  oldEnds.fill(-1);
  newEnds.fill(-1);
  std::array<std::vector<int64_t>, kTableFileCount> pages;
  for (const TEntry& entry : entries_) {
    if (entry.length == 0) continue;
    if (oldEnds[entry.file] < 0)
      newEnds[entry.file] = oldEnds[entry.file] = files_[entry.file]->GetSize();
    const int64_t end = entry.offset + int64_t{entry.length};
    newEnds[entry.file] = std::max(newEnds[entry.file], end);
    for (int64_t page = entry.offset / kOverlayPageSize; page * kOverlayPageSize < end; ++page) {
      pages[entry.file].push_back(page);
    }
  }
  std::vector<TPageRun> runs;
  for (std::size_t file = 0; file < kTableFileCount; ++file) {
    std::sort(pages[file].begin(), pages[file].end());
    pages[file].erase(std::unique(pages[file].begin(), pages[file].end()), pages[file].end());
    AddPageRuns(file, pages[file], newEnds[file], runs);
  }
  IndexOverlayPages();
  std::unique_ptr<uint8_t[]> image(
      new uint8_t[kCheckpointRunPages * std::size_t{kOverlayPageSize}]);
  // Growing a file needs room on the disk, overwriting it does not: the pages beyond the old ends
  // go first, so that a full disk stops the checkpoint before anything stored changed.
  try {
    for (const TPageRun& run : runs) {
      const int64_t oldEnd = oldEnds[run.file];
      if (run.to > oldEnd)
        WritePageImage(run.file, std::max(run.from, oldEnd), run.to, oldEnd, image.get());
    }
  } catch (...) {
    CutBackAfterFailedGrowth(files_, oldEnds);
    throw;
  }
  for (const TPageRun& run : runs) {
    const int64_t oldEnd = oldEnds[run.file];
    if (run.from < oldEnd)
      WritePageImage(run.file, run.from, std::min(run.to, oldEnd), oldEnd, image.get());
  }
}

void TCommitJournal::AddPageRuns(std::size_t file, const std::vector<int64_t>& pages, int64_t end,
                                 std::vector<TPageRun>& runs) {
  std::size_t first = 0;
  while (first < pages.size()) {
    std::size_t last = first;
    while (last + 1 < pages.size() && pages[last + 1] == pages[last] + 1 &&
           last + 1 - first < kCheckpointRunPages) {
      ++last;
    }
    runs.push_back({.file = file,
                    .from = pages[first] * kOverlayPageSize,
                    .to = std::min((pages[last] + 1) * kOverlayPageSize, end)});
    first = last + 1;
  }
}

void TCommitJournal::WritePageImage(std::size_t file, int64_t from, int64_t to, int64_t oldEnd,
                                    uint8_t* image) {
  // A page whose newest write covers it whole goes from that write; the others are built in
  // `image`: the stored bytes of the pages that no single write covers whole, read a stretch at a
  // time (beyond the old end the file holds zeros where no write lands), with the writes laid over.
  pageParts_.clear();
  builtPages_.clear();
  int64_t unread = -1;
  const auto readStored = [&](int64_t upTo) {
    if (unread < 0) return;
    files_[file]->ReadAt(unread, image + (unread - from), upTo - unread, false);
    unread = -1;
  };
  for (int64_t at = from; at < to;) {
    const int64_t pageEnd = PageEndWithin(at, to);
    const auto length = static_cast<std::size_t>(pageEnd - at);
    if (const uint8_t* latest = NewestWriteCovering(file, at, pageEnd)) {
      readStored(std::min(at, oldEnd));
      pageParts_.push_back({const_cast<uint8_t*>(latest), length});
      at = pageEnd;
      continue;
    }
    const int64_t storedEnd = std::min(pageEnd, oldEnd);
    if (at < storedEnd && !OneWriteCovers(file, at, storedEnd)) {
      if (unread < 0) unread = at;
    } else {
      readStored(std::min(at, oldEnd));
    }
    if (pageEnd > oldEnd) {
      const int64_t zerosFrom = std::max(at, oldEnd);
      std::memset(image + (zerosFrom - from), 0, static_cast<std::size_t>(pageEnd - zerosFrom));
    }
    pageParts_.push_back({image + (at - from), length});
    builtPages_.push_back(at);
    at = pageEnd;
  }
  readStored(std::min(to, oldEnd));
  for (const int64_t at : builtPages_) {
    const int64_t pageEnd = PageEndWithin(at, to);
    int64_t valid = 0;
    LayOverWrites(file, at, pageEnd - at, image + (at - from), valid, entries_.size());
  }
  files_[file]->WriteVectorAt(from, pageParts_.data(), static_cast<int>(pageParts_.size()));
}

const uint8_t* TCommitJournal::NewestWriteCovering(std::size_t file, int64_t from,
                                                   int64_t to) const {
  for (uint32_t link = overlayPages_.Head(file, from / kOverlayPageSize); link != 0;) {
    const TOverlayPages::TLink& at = overlayPages_.Link(link);
    link = at.next;
    const TEntry& entry = entries_[at.entry];
    const int64_t entryEnd = entry.offset + int64_t{entry.length};
    if (entry.offset >= to || entryEnd <= from) continue;
    if (entry.offset > from || entryEnd < to) return nullptr;
    return record_.data() + entry.data + (from - entry.offset);
  }
  return nullptr;
}

bool TCommitJournal::OneWriteCovers(std::size_t file, int64_t from, int64_t to) const {
  for (uint32_t link = overlayPages_.Head(file, from / kOverlayPageSize); link != 0;) {
    const TOverlayPages::TLink& at = overlayPages_.Link(link);
    link = at.next;
    const TEntry& entry = entries_[at.entry];
    if (entry.offset <= from && entry.offset + int64_t{entry.length} >= to) return true;
  }
  return false;
}

void TCommitJournal::SpendRecord(bool flush) {
  static constexpr uint8_t kSpent[sizeof kMagic] = {};
  WriteAt(0, kSpent, sizeof kSpent);
  if (flush) Flush();
  spendPending_ = !flush && !InMemory();
  if (!spendPending_) return;
  for (TFileHandler* file : files_) {
    if (file != nullptr) file->SetWriteGuard(this);
  }
}

// A record the disk may still hold unspent would be written again over whatever files bear the
// table's name after a power cut: once they change outside a commit (a repair, an emptying) or
// may be replaced (a restructure's swap, a rename, a new table after a delete, all of which
// follow a close), that record must be spent on the disk too. Removing the side file would not
// do: the removal is lost with the power unless the folder is synced, which costs more.
void TCommitJournal::MakeSpentMarkDurable() {
  if (!spendPending_) return;
  if (carriedCount_ == 0 && !chained_) {
    for (TFileHandler* file : files_) {
      if (file != nullptr) file->SetWriteGuard(nullptr);
    }
  }
  spendPending_ = false;
  // After engine stop the side file's file object is gone with the registry.
  if (IsOpen() && EngineFileList() != nullptr) Flush();
}

void TCommitJournal::OpenWithMark() {
  OpenSideFile();
  if (!HoldsMark()) SpendRecord(false);
}

bool TCommitJournal::HoldsMark() {
  return IsOpen() && GetSize() >= static_cast<int64_t>(sizeof kMagic);
}

bool TCommitJournal::HoldsWholeRecord() { return IsOpen() && ReadWholeRecord(); }

bool TCommitJournal::HoldsUnspentRecord() {
  uint8_t magic[sizeof kMagic] = {};
  if (!IsOpen() || ReadAt(0, magic, sizeof magic, true) < static_cast<int64_t>(sizeof magic)) {
    return false;
  }
  return std::memcmp(magic, kMagic, sizeof kMagic) == 0;
}

bool TCommitJournal::ReadWholeRecord() {
  KeepEntries(0);
  const int64_t size = GetSize();
  if (size < static_cast<int64_t>(kHeaderSize + kTrailerSize)) return false;
  SetRecordLength(kHeaderSize);
  ReadAt(0, record_.data(), kHeaderSize, false);
  if (std::memcmp(record_.data(), kMagic, sizeof kMagic) != 0) return false;
  const uint64_t length = LoadUInt64(record_.data() + kLengthAt);
  const uint32_t count = LoadUInt32(record_.data() + kCountAt);
  if (length < kHeaderSize + kTrailerSize || length > static_cast<uint64_t>(size)) return false;
  SetRecordLength(static_cast<std::size_t>(length));
  ReadAt(0, record_.data(), static_cast<int64_t>(length), false);
  const std::size_t body = recordLength_ - kTrailerSize;
  const bool trailerMatches = TrailerMatches(body);
  if (!trailerMatches && !BodyChecksumMatches(body)) return false;
  if (!ParseEntries(kHeaderSize, body) || entries_.size() != count) return false;
  // Only a trailer that is there goes on into continuations.
  if (trailerMatches) ReadContinuations(body, size);
  return true;
}

bool TCommitJournal::ParseEntries(std::size_t at, std::size_t end) {
  while (at < end) {
    if (end - at < kEntryHeaderSize) return false;
    const uint8_t* header = record_.data() + at;
    TEntry entry{.file = header[kEntryFileAt],
                 .cut = header[kEntryCutAt] != 0,
                 .length = LoadUInt32(header + kEntryLengthAt),
                 .offset = static_cast<int64_t>(LoadUInt64(header + kEntryOffsetAt)),
                 .data = at + kEntryHeaderSize};
    if (entry.file >= kTableFileCount || entry.offset < 0 || entry.length > end - entry.data) {
      return false;
    }
    entries_.push_back(entry);
    at = entry.data + entry.length;
  }
  return true;
}

void TCommitJournal::ReadContinuations(std::size_t trailer, int64_t size) {
  const auto fileSize = static_cast<uint64_t>(size);
  for (;;) {
    const uint32_t chained = LoadUInt32(record_.data() + trailer + kTrailerChecksumAt);
    const std::size_t start = trailer + kTrailerSize;
    if (start + kContinuationHeaderSize + kTrailerSize > fileSize) return;
    const std::size_t kept = recordLength_;
    SetRecordLength(start + kContinuationHeaderSize);
    ReadAt(static_cast<int64_t>(start), record_.data() + start, kContinuationHeaderSize, false);
    const uint32_t count = LoadUInt32(record_.data() + start + kContinuationCountAt);
    const uint64_t body = start + kContinuationHeaderSize +
                          uint64_t{LoadUInt32(record_.data() + start + kContinuationLengthAt)};
    const std::size_t parsed = entries_.size();
    bool whole = body + kTrailerSize <= fileSize;
    if (whole) {
      SetRecordLength(static_cast<std::size_t>(body + kTrailerSize));
      ReadAt(static_cast<int64_t>(start + kContinuationHeaderSize),
             record_.data() + start + kContinuationHeaderSize,
             static_cast<int64_t>(recordLength_ - start - kContinuationHeaderSize), false);
      const uint8_t* const end = record_.data() + body;
      whole =
          LoadUInt32(end + kTrailerMarkAt) == kEndMark &&
          LoadUInt32(end + kTrailerChecksumAt) ==
              Crc32Combine(chained, Crc32(record_.data() + start, body - start), body - start) &&
          ParseEntries(start + kContinuationHeaderSize, body) && entries_.size() - parsed == count;
    }
    if (!whole) {
      KeepEntries(parsed);
      recordLength_ = kept;
      return;
    }
    trailer = body;
  }
}

bool TCommitJournal::TrailerMatches(std::size_t body) {
  const uint8_t* record = record_.data();
  return LoadUInt32(record + body + kTrailerMarkAt) == kEndMark &&
         LoadUInt32(record + body + kTrailerChecksumAt) == Crc32(record, body);
}

// A deferred record whose trailer the next commit's entries overwrote before the header grew.
bool TCommitJournal::BodyChecksumMatches(std::size_t body) {
  uint8_t* record = record_.data();
  const uint32_t stored = LoadUInt32(record + kBodyChecksumAt);
  if (stored == 0) return false;
  StoreUInt32(record + kBodyChecksumAt, 0);
  const bool matches = Crc32(record, body) == stored;
  StoreUInt32(record + kBodyChecksumAt, stored);
  return matches;
}

bool TCommitJournal::Replay(const TTableFiles& files) {
  if (!IsOpen()) return false;
  if (!ReadWholeRecord()) {
    KeepEntries(0);
    if (GetSize() > 0) WriteAt(0, nullptr, 0);
    return false;
  }
  for (const TEntry& entry : entries_) {
    if (files[entry.file] == nullptr) table_.Fail(VDB_HEADERCORRUPT);
  }
  ApplyEntries(files, entries_, record_.data(), false, false);
  FlushTogether(files);
  SpendRecord(true);
  KeepEntries(0);
  return true;
}

}  // namespace tuvaro::engine
