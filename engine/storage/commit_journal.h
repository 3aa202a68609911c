#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <vector>

#include "engine/files/file_handler.h"
#include "engine/storage/large_buffer.h"
#include "engine/storage/overlay_pages.h"
#include "engine/storage/table_file_owner.h"

namespace tuvaro::engine {

// The side file that makes a table's commit all or nothing. While a commit gathers its writes
// (Begin), the table files hand them here instead of to the disk; Commit then writes every new
// image into the side file as one record that ends in a checksum, and only after that record is
// whole (and, when flushing, on disk) overwrites the table files with it and marks the record
// spent. A process killed before the record is whole leaves the table files untouched and a
// partial record, which the next open discards; killed after, it leaves a whole record, which the
// next open writes again (Replay) before anything reads the table. The stored formats of the
// table files do not change. A spent mark need not reach the disk at once (a record found unspent
// is written again over files that hold it), but it does before the table files change outside
// a commit or close, after which other files may take the table's name: a record must never be
// written over files it was not made for.
//
// A commit that cannot be written (a full disk) changes nothing: the side file is cut, and the
// files that had started to grow are cut back to their old ends before any byte of them was
// overwritten.
//
// Owned by its table; used on the table's session thread.
//
// A commit forced to disk on a table this process holds alone keeps only what it changes in the
// record, and its record carries on the writes of the commits forced before it whose table files
// were not yet made durable: such a commit costs one flush of the side file only (its new
// entries go after the record before as a continuation, which leaves that record whole whatever
// part of them reaches the disk). The table files are flushed (and the record spent) once the
// carried writes grow past a limit, before any other change of the files or a close (TWriteGuard),
// before a commit that cannot carry them, and when the side file closes.
//
// A commit not forced to disk on a table this process holds alone is deferred: its record goes to
// the side file without a flush, and its writes stay here, where reads of the table files see
// them, instead of reaching the files. The commits deferred after it add to the same record,
// each reduced to the bytes it changes. At a checkpoint the side file is flushed once, and only
// then are the writes applied to the table files; so no table page of a commit reaches the disk
// before its record, and a power cut leaves each deferred commit whole or absent. The record
// stays after a checkpoint, and the next deferred commits follow it as continuations, so that the
// table files need no flush of their own until the side file has grown long, the side file is
// written from its start again, a table file changes outside a commit, or the table closes: a
// replay writes the record and every whole continuation again. A checkpoint comes when the
// deferred writes grow past a limit, before a forced commit or a commit that cuts a file, before
// any other change of the files or a close, and when a table file is flushed.
class TCommitJournal final : public TFileHandler, public TWriteCapture, public TWriteGuard {
 public:
  // The table files a record can name, by their number in it.
  static constexpr std::size_t kTableFileCount = 3;
  using TTableFiles = std::array<TFileHandler*, kTableFileCount>;

  explicit TCommitJournal(const TTableFileOwner& table) : table_(table) {}
  ~TCommitJournal() override;
  TCommitJournal(const TCommitJournal&) = delete;
  TCommitJournal& operator=(const TCommitJournal&) = delete;

  // Starts gathering the writes of `files` (those that are open). Nothing when gathering already.
  void Begin(const TTableFiles& files);
  bool Gathering() const { return gathering_; }
  // Writes what was gathered through the side file (flushing the side file before the table files
  // and those before the record is spent when `flush`, unless the record carries the writes on),
  // and stops gathering. On failure the
  // gathered writes are forgotten and the error passes on; the table files then hold their old
  // contents, unless overwriting them failed, which the whole record mends at the next open.
  void Commit(bool flush);
  // Stops gathering and forgets what was gathered.
  void Abandon();

  // Makes the deferred commits durable and applies them to the table files (see above). Nothing
  // when none is deferred.
  void Checkpoint();
  bool DefersWrites() const { return deferred_; }
  // A long run of reads without a commit went through the deferred commits' writes: once those
  // reach the table files, the reads go through the files' mappings again.
  bool ReadsPiledUp() const;

  // Flushes the table files that hold carried writes and spends the record. Nothing when no
  // writes are carried.
  void FlushCarriedWrites();
  bool CarriesWrites() const { return carriedCount_ > 0; }

  // A commit was written through the side file since it was opened.
  bool WroteRecord() const { return wroteRecord_; }
  // Readies the side file of a table held alone for its commits when the table opens: creates
  // it when missing and makes its name durable on a thread of its own, so that no commit syncs
  // the folder on the caller's thread (one that relies on the name waits for that thread). A side
  // file that cannot be made now is left to the first commit, which reports why.
  void PrepareForCommits();
  // The side file did not exist until PrepareForCommits made it.
  bool CreatedForCommits() const { return createdForCommits_; }
  void Close() override;

  // Opens the side file of a table other processes share, making it a spent record when it is
  // missing or shorter than the mark (cut by a failed commit, or left so by a killed process):
  // the table's readers watch the mark, which a commit keeps set while it overwrites the table
  // files. The caller keeps the table's writers out.
  void OpenWithMark();
  // The side file is open and long enough to hold the mark.
  bool HoldsMark();

  // The side file holds a whole, unspent record.
  bool HoldsWholeRecord();
  // The side file holds a record, whole or partial, that is not spent.
  bool HoldsUnspentRecord();
  // Writes a whole, unspent record into `files` again, flushes them and marks the record spent;
  // a partial record is discarded. True when a record was written.
  bool Replay(const TTableFiles& files);

  // --- TWriteCapture ------------------------------------------------------------------------
  void CaptureWrite(const TFileHandler& file, int64_t offset, const void* data,
                    int64_t count) override;
  uint8_t* ReserveWrite(const TFileHandler& file, int64_t offset, int64_t count) override;
  void CaptureFlush(const TFileHandler& file) override;
  int64_t OverlayRead(const TFileHandler& file, int64_t offset, void* buffer, int64_t count,
                      int64_t got) const override;
  int64_t CapturedEnd(const TFileHandler& file) const override;

  // --- TWriteGuard --------------------------------------------------------------------------
  void BeforeDirectChange(TFileHandler& file) override;

 private:
  // One gathered write: `length` bytes at `offset` of table file `file`, kept at `data` in the
  // record; a cut of the file at `offset` when `cut`.
  struct TEntry {
    uint8_t file = 0;
    bool cut = false;
    uint32_t length = 0;
    int64_t offset = 0;
    std::size_t data = 0;
  };

  std::size_t FileNumber(const TFileHandler& file) const;
  // Indexes the gathered writes not indexed yet by their pages.
  void IndexOverlayPages() const;
  // Lays the part of `entry` within [`from`, `to`) over `bytes`, which holds the file's bytes from
  // `offset`; `valid` grows to the end of what was laid.
  void LayOver(const TEntry& entry, int64_t from, int64_t to, int64_t offset, uint8_t* bytes,
               int64_t& valid) const;
  // Lays the gathered writes before the `before`th over `bytes`, which holds `count` bytes of
  // table file `file` from `offset`, as LayOver does.
  void LayOverWrites(std::size_t file, int64_t offset, int64_t count, uint8_t* bytes,
                     int64_t& valid, std::size_t before) const;
  // Keeps the first `count` gathered writes.
  void KeepEntries(std::size_t count);
  // Makes the record `length` bytes long, keeping the bytes in use; its buffer only ever grows.
  void SetRecordLength(std::size_t length);
  void StopGathering();
  // Flushes the table files the gathered writes asked to flush.
  void FlushWantedFiles();
  // Opens the side file, creating it when it does not exist.
  void OpenSideFile();
  void WriteRecord(bool flush, bool compare);
  // Adds the carried commit's entries after the record it continues, as a continuation.
  void WriteContinuation(bool flush);
  // Fills `sideRecord_` after the carried writes with the gathered ones, each write that
  // overwrites stored bytes reduced to the stretches where it changes them.
  void BuildSideRecord();
  // BuildSideRecord's work, reading the stored bytes of a file held alone through its mapping
  // when `throughMappings` (no read call per write); false when a mapped page could not be read
  // in, which leaves the record unsound.
  bool CompareWithStoredBytes(bool throughMappings);
  void CarryRecord();
  // No write of the commit is a cut or overlaps another.
  bool WritesStandAlone();
  void AddChangedStretches(const TEntry& entry, int64_t oldEnd, bool mapped);
  // The first `count` bytes the table file holds where `entry` writes, `got` of them there:
  // in place through the file's mapping when `mapped` allows, else read into `storedBytes_`.
  const uint8_t* ReadStoredBytes(const TEntry& entry, uint32_t count, bool mapped, int64_t& got);
  // Adds the stretches of `entry` that differ from the `compared` bytes at `stored` (the bytes
  // it overwrites), and all of it beyond them, as entries of `sideRecord_`.
  void AddStretchesDiffering(const TEntry& entry, const uint8_t* stored, uint32_t compared);
  void AddSideEntry(const TEntry& entry, uint32_t from, uint32_t to);
  // The parts of each write beyond the file's old end first, then what overwrites; a failure of
  // the first part cuts the files back and passes on. With `inPlace` (a commit not forced to
  // disk) the overwrites are copied into mappings of the files where they allow: flushing a file
  // write-protects its mapped pages, which made each store of the next commit wait for its page.
  void ApplyEntries(const TTableFiles& files, const std::vector<TEntry>& entries,
                    const uint8_t* record, bool growFirst, bool inPlace);
  // Marks the record spent, on the disk too when `flush`; otherwise the table files are guarded
  // until MakeSpentMarkDurable.
  void SpendRecord(bool flush);
  void MakeSpentMarkDurable();
  // Writes the gathered commit into the side file after the deferred ones, without a flush, and
  // keeps its writes from the table files.
  void Defer();
  void WriteDeferredRecord();
  // The deferred commit's entries go into the side file's record, which grows in place...
  void GrowDeferredRecord();
  // ... or, after a checkpoint that left its record in place, after the chain as a continuation.
  void WriteChainedCommit();
  // Flushes the table files the chain's checkpoints applied to and, with `spend`, spends the
  // record: before the side file is written again from its start, a table file changes outside a
  // commit, or the table files change. Nothing when no chain is kept.
  void SettleChain(bool spend);
  // Fills `sideRecord_` from `start` on with the entries of the commit being deferred, each
  // write reduced to the stretches where it changes what the table files and the writes before
  // it hold: most commits rewrite whole index pages to change a few bytes of each, and the side
  // file's bytes all go to the disk at the checkpoint. The writes kept here stay whole, so that a
  // read finds a page's latest image in one write. Reads the table files through their mappings
  // when `throughMappings`; false when a mapped page could not be read in, which leaves it
  // unsound.
  bool CompactDeferredCommit(bool throughMappings, std::size_t start);
  // The first `count` bytes `entry` overwrites as the table file (stored up to `storedEnd`) and
  // the gathered writes before the `before`th hold them.
  const uint8_t* DeferredView(const TEntry& entry, std::size_t before, uint32_t count,
                              int64_t storedEnd, bool mapped);
  // The bytes the latest write before the `before`th holds for the first `count` bytes `entry`
  // overwrites, when it covers them all and they lie in one page; nullptr otherwise, with
  // `untouched` set when no write before it touches them.
  const uint8_t* LatestWriteCovering(const TEntry& entry, uint32_t count, std::size_t before,
                                     bool& untouched) const;
  // The table files' writes and reads go through this journal between commits too, and their
  // direct changes and closes ask for a checkpoint first.
  void HoldDeferredWrites();
  // A stretch of whole pages of table file `file` a checkpoint writes with one call: the bytes
  // [`from`, `to`), `to` short of a page's end only at the file's new end.
  struct TPageRun {
    std::size_t file = 0;
    int64_t from = 0;
    int64_t to = 0;
  };
  // Applies the deferred writes to the table files as the latest images of the whole pages they
  // touch, in page order, each run of consecutive pages with one write: most commits write the
  // same index pages again, and many small writes each cost the system a page of its own. The
  // pages beyond the files' old ends go first, as in ApplyEntries.
  void ApplyDeferredPages();
  // Adds the runs of the sorted, distinct `pages` of table file `file`, which ends at `end`.
  static void AddPageRuns(std::size_t file, const std::vector<int64_t>& pages, int64_t end,
                          std::vector<TPageRun>& runs);
  // Writes the latest image of [`from`, `to`) of table file `file`, which held `oldEnd` bytes
  // before the checkpoint, built in `image`: the stored bytes with the deferred writes laid over.
  void WritePageImage(std::size_t file, int64_t from, int64_t to, int64_t oldEnd, uint8_t* image);
  // One deferred write covers [`from`, `to`), which lies in one page, whole.
  bool OneWriteCovers(std::size_t file, int64_t from, int64_t to) const;
  // The bytes of the newest deferred write over [`from`, `to`), which lies in one page, when it
  // covers them all; nullptr otherwise.
  const uint8_t* NewestWriteCovering(std::size_t file, int64_t from, int64_t to) const;
  // After a failed write beyond the old ends of the table files: cuts them back to those ends
  // (those not written are -1) and drops the record, once the writes it carried are durable.
  void CutBackAfterFailedGrowth(const TTableFiles& files,
                                const std::array<int64_t, kTableFileCount>& oldEnds);
  void LeaveDeferred();
  // Reads the side file's record into `record_` and its entries into `entries_`; false when it
  // holds no whole, unspent record.
  bool ReadWholeRecord();
  bool TrailerMatches(std::size_t body);
  // Parses the entries of `record_` in [`at`, `end`); false when they do not fill it.
  bool ParseEntries(std::size_t at, std::size_t end);
  // Reads the whole continuations after the record's trailer at `trailer` into `record_` and
  // their entries into `entries_`, up to the first that is torn or stale.
  void ReadContinuations(std::size_t trailer, int64_t size);
  bool BodyChecksumMatches(std::size_t body);

  const TTableFileOwner& table_;
  bool gathering_ = false;
  bool wroteRecord_ = false;
  TTableFiles files_{};
  std::array<bool, kTableFileCount> flushWanted_{};
  std::array<int64_t, kTableFileCount> oldEnds_{};
  std::array<int64_t, kTableFileCount> capturedEnds_{};
  std::vector<TEntry> entries_;
  mutable TOverlayPages overlayPages_;
  mutable std::vector<uint32_t> overlayHits_;
  // The gathered writes as a record: header, entries with their bytes, trailer. Its first
  // `recordLength_` bytes are in use. It goes to the side file as it is unless the commit compares.
  TLargeBuffer record_;
  std::size_t recordLength_ = 0;
  // The record of a commit that compares, as written to the side file (or the entries of a
  // deferred commit as they go to it), and the stored bytes its writes are compared with.
  TLargeBuffer sideRecord_;
  std::size_t sideLength_ = 0;
  uint32_t sideCount_ = 0;
  std::vector<uint8_t> storedBytes_;
  struct TSpan {
    uint8_t file;
    int64_t start;
    int64_t end;
    auto operator<=>(const TSpan&) const = default;
  };
  std::vector<TSpan> standAlone_;
  // A checkpoint's run of pages as it goes to the file, and the pages of it built in its image.
  std::vector<iovec> pageParts_;
  std::vector<int64_t> builtPages_;
  // The first `carriedLength_` bytes of `sideRecord_` are the side file's record and its
  // continuations, with the `carriedCount_` entries of earlier commits that the files in
  // `carriedFiles_` may not hold on the disk yet.
  std::size_t carriedLength_ = 0;
  uint32_t carriedCount_ = 0;
  // The checksums in the trailer of the carried record or continuation and in the one written
  // last.
  uint32_t carriedChecksum_ = 0;
  uint32_t entriesChecksum_ = 0;
  TTableFiles carriedFiles_{};
  bool applying_ = false;
  // The side file's spent mark is not on the disk yet: the disk may still hold the record unspent.
  bool spendPending_ = false;
  // Commits are deferred; `record_` holds their writes up to `deferredMark_.length` bytes (and
  // `entries` entries), and the side file their record, reduced to the bytes they change, up to
  // `sideLength` bytes (and `sideCount` entries), whose entries' checksum is `checksum`.
  bool deferred_ = false;
  struct TDeferredMark {
    std::size_t length = 0;
    std::size_t entries = 0;
    std::array<int64_t, kTableFileCount> ends{};
    std::size_t sideLength = 0;
    uint32_t sideCount = 0;
    uint32_t checksum = 0;
  };
  TDeferredMark deferredMark_;
  // The side file holds the record of deferred commits that a checkpoint applied to the table
  // files without flushing them, `chainLength_` bytes with the continuations after it, the last
  // trailer's checksum `chainChecksum_`: the next deferred commits go after it as continuations.
  bool chained_ = false;
  std::size_t chainLength_ = 0;
  uint32_t chainChecksum_ = 0;
  // The side file's bytes sent on their way to the disk since it started again.
  std::size_t sentLength_ = 0;
  // Reads laid over the deferred commits since the last of them.
  mutable uint32_t overlaidReads_ = 0;
  // Whether the side file's name is on the disk (its folder written through since it was
  // opened); a sync still under way on its own thread is waited for.
  bool NameDurable();
  // The side file's name is on the disk (its folder written through since it was opened).
  bool nameDurable_ = false;
  // The folder's sync that PrepareForCommits started, until a commit or the close waits for it.
  std::future<bool> nameSync_;
  bool createdForCommits_ = false;
};

}  // namespace tuvaro::engine
