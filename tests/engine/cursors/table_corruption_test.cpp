// The standing corruption test. Copies of the Partners fixture are damaged (every header byte of
// the three files in turn, each descriptor field, truncations, random bytes in index pages, BLOB
// blocks and records, chain loops); for each copy the table is opened and read record by record,
// by every index and every memo, then checked as the program checks it (verify; repair when
// damaged; verify again), and read once more. Every step either succeeds or raises an engine error;
// nothing crashes, hangs or overflows (the sanitizer build runs it); a repair never leaves fewer
// readable records than the read before it found, never cuts into a whole record slot or BLOB
// block, and leaves clean what it mends.
//
// The suite runs a sample of every kind of damage. TUVARO_CORRUPTION_ROUNDS=n runs n copies:
// every systematic damage first, then random ones, and prints the counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/partners_fixture.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::kPartnersDataStart;
using testing::kPartnersNotesOffset;
using testing::kPartnersRecordSize;

constexpr int64_t kBlobHeader = blob_file_format::kHeaderSize;
constexpr int64_t kBlockSize = 512;
// The sample of the suite's run.
constexpr std::size_t kSuiteCopies = 72;

// The three files of one copy, held in memory while they are damaged.
struct TFiles {
  Bytes Data;
  Bytes Index;
  Bytes Blobs;
};
enum TFileKind { kDataFile, kIndexFile, kBlobFile };
Bytes& FileOf(TFiles& files, TFileKind kind) {
  return kind == kDataFile ? files.Data : kind == kIndexFile ? files.Index : files.Blobs;
}
const Bytes& FileOf(const TFiles& files, TFileKind kind) {
  return FileOf(const_cast<TFiles&>(files), kind);
}
int64_t HeaderSizeOf(TFileKind kind) {
  return kind == kDataFile    ? kPartnersDataStart
         : kind == kIndexFile ? int64_t{kIndexPageSize}
                              : int64_t{blob_file_format::kHeaderSize};
}
const char* NameOf(TFileKind kind) {
  return kind == kDataFile ? "data" : kind == kIndexFile ? "index" : "BLOB";
}

struct TDamage {
  std::string What;
  std::function<void(TFiles&)> Apply;
};
using TDamages = std::vector<TDamage>;

TDamage SetBytes(std::string what, TFileKind kind, int64_t offset, Bytes bytes) {
  return {std::move(what), [=](TFiles& files) {
            Bytes& file = FileOf(files, kind);
            for (std::size_t i = 0; i < bytes.size(); ++i) {
              if (offset + static_cast<int64_t>(i) < static_cast<int64_t>(file.size())) {
                file[static_cast<std::size_t>(offset) + i] = bytes[i];
              }
            }
          }};
}
TDamage SetUInt32(std::string what, TFileKind kind, int64_t offset, uint32_t value) {
  Bytes bytes(4);
  StoreUInt32(bytes.data(), value);
  return SetBytes(std::move(what), kind, offset, bytes);
}
TDamage Cut(TFileKind kind, int64_t size) {
  return {std::string("cut the ") + NameOf(kind) + " file to " + std::to_string(size),
          [=](TFiles& files) { FileOf(files, kind).resize(static_cast<std::size_t>(size)); }};
}

// What the damages aim at, read from the fixture's bytes.
struct TLayout {
  explicit TLayout(const TFiles& files) : files_(files) {}

  uint32_t Root(uint8_t slot) const {
    return LoadUInt32(&files_.Index[IndexDescriptorOffset(slot) + TIndexDescriptor::kRootPage]);
  }
  uint32_t Pages() const { return static_cast<uint32_t>(files_.Index.size() / kIndexPageSize); }
  int64_t Page(uint32_t n) const { return int64_t{n} * kIndexPageSize; }
  uint32_t FirstChild(uint32_t page) const {
    return LoadUInt32(&files_.Index[Page(page) + kPageHeaderSize + 36]);  // after ByName's key
  }
  uint32_t Blocks() const {
    return static_cast<uint32_t>((files_.Blobs.size() - kBlobHeader) / kBlockSize);
  }
  int64_t Block(uint32_t n) const { return kBlobHeader + int64_t{n - 1} * kBlockSize; }
  uint32_t NextBlock(uint32_t n) const {
    return LoadUInt32(&files_.Blobs[Block(n) + blob_file_format::kNextBlock]);
  }
  int64_t Record(uint32_t n) const { return kPartnersDataStart + int64_t{n - 1} * 55; }
  uint32_t Memo(uint32_t n) const {
    return LoadUInt32(&files_.Data[Record(n) + kPartnersNotesOffset + 1]);
  }
  // The first record whose memo takes three blocks or more.
  uint32_t LongMemoRecord() const {
    for (uint32_t n = 1;; ++n) {
      const uint32_t first = Memo(n);
      if (first != 0 && NextBlock(first) != 0 && NextBlock(NextBlock(first)) != 0) return n;
    }
  }

 private:
  const TFiles& files_;
};

// Every damage the deep run goes through in order, by kind.
std::vector<TDamages> SystematicDamages(const TFiles& pristine) {
  const TLayout layout(pristine);
  std::vector<TDamages> kinds;

  const struct {
    TFileKind kind;
    int64_t size;
  } headers[] = {{kDataFile, data_file_format::kHeaderSize},
                 {kIndexFile, kIndexPageSize},
                 {kBlobFile, kBlobHeader}};
  for (const auto& header : headers) {
    TDamages damages;
    for (int64_t at = 0; at < header.size; ++at) {
      const uint8_t flipped = static_cast<uint8_t>(
          ~FileOf(const_cast<TFiles&>(pristine), header.kind)[static_cast<std::size_t>(at)]);
      damages.push_back(
          SetBytes(std::string(NameOf(header.kind)) + " header byte " + std::to_string(at),
                   header.kind, at, {flipped}));
    }
    kinds.push_back(std::move(damages));
  }

  TDamages descriptors;
  const struct {
    const char* name;
    int offset;
    int width;
  } fields[] = {{"number", 0, 2},         {"name length", 2, 1},  {"name", 3, 1},
                {"type", 84, 1},          {"subtype", 85, 1},     {"declared size", 86, 1},
                {"decimals", 87, 1},      {"data size", 88, 1},   {"data decimals", 89, 1},
                {"offset", 90, 2},        {"required", 92, 1},    {"case", 93, 1},
                {"minimum", 94, 1},       {"maximum", 145, 1},    {"default", 196, 1},
                {"calculated", 247, 1},   {"descending", 253, 1}, {"origin", 254, 1},
                {"source field", 355, 2}, {"position", 357, 2},   {"database", 359, 1},
                {"description", 33, 1}};
  for (int position = 1; position <= 4; ++position) {
    for (const auto& field : fields) {
      const int64_t at = data_file_format::DescriptorOffset(position) + field.offset;
      const uint8_t stored = pristine.Data[static_cast<std::size_t>(at)];
      for (const uint8_t value : {uint8_t{0}, uint8_t{0xFF}, static_cast<uint8_t>(stored + 1)}) {
        descriptors.push_back(SetBytes(
            "field " + std::to_string(position) + " " + field.name + " := " + std::to_string(value),
            kDataFile, at + field.width - 1, {value}));
      }
    }
  }
  kinds.push_back(std::move(descriptors));

  TDamages cuts;
  for (const TFileKind kind : {kDataFile, kIndexFile, kBlobFile}) {
    const auto size = static_cast<int64_t>(FileOf(pristine, kind).size());
    const int64_t header = HeaderSizeOf(kind);
    for (const int64_t at : {int64_t{0}, header / 2, header - 1, header, header + 1, size / 3,
                             size / 2 + 7, size - 300, size - 1}) {
      cuts.push_back(Cut(kind, at));
    }
  }
  kinds.push_back(std::move(cuts));

  TDamages chains;
  const uint32_t byName = layout.Root(testing::kPartnersByName);
  const uint32_t leaf = layout.FirstChild(byName);
  const auto descriptor = [](uint8_t slot, uint32_t field) {
    return IndexDescriptorOffset(slot) + field;
  };
  chains.push_back(SetUInt32("ByName's first child is its root", kIndexFile,
                             layout.Page(byName) + kPageHeaderSize + 32, byName));
  chains.push_back(SetUInt32("first ByName leaf's next is itself", kIndexFile,
                             layout.Page(leaf) + kPageNextOffset, leaf));
  chains.push_back(SetUInt32("first ByName leaf's next is the root", kIndexFile,
                             layout.Page(leaf) + kPageNextOffset, byName));
  chains.push_back(SetUInt32("ByName's free head is its root", kIndexFile,
                             descriptor(testing::kPartnersByName, TIndexDescriptor::kFreeHead),
                             byName));
  chains.push_back(SetUInt32("ByName's free head is a leaf", kIndexFile,
                             descriptor(testing::kPartnersByName, TIndexDescriptor::kFreeHead),
                             leaf));
  chains.push_back(SetUInt32("Sys Deleted's root is ByName's", kIndexFile,
                             descriptor(kSysDeletedSlot, TIndexDescriptor::kRootPage), byName));
  chains.push_back(SetUInt32("ByCount's root is a ByName leaf", kIndexFile,
                             descriptor(testing::kPartnersByCount, TIndexDescriptor::kRootPage),
                             leaf));
  const uint32_t record = layout.LongMemoRecord();
  const uint32_t first = layout.Memo(record);
  const uint32_t second = layout.NextBlock(first);
  const uint32_t other = layout.Memo(record + 1);
  const int64_t nextOf = blob_file_format::kNextBlock;
  chains.push_back(SetUInt32("memo chain's first block leads to itself", kBlobFile,
                             layout.Block(first) + nextOf, first));
  chains.push_back(SetUInt32("memo chain's second block leads back to the first", kBlobFile,
                             layout.Block(second) + nextOf, first));
  chains.push_back(SetUInt32("memo chain leads into another record's memo", kBlobFile,
                             layout.Block(first) + nextOf, other));
  chains.push_back(SetUInt32("memo chain leads past the file", kBlobFile,
                             layout.Block(second) + nextOf, layout.Blocks() + 1));
  chains.push_back(SetUInt32("BLOB free head is a block in use", kBlobFile,
                             blob_file_format::kFirstFreeBlock, first));
  chains.push_back(SetUInt32("two records share a memo", kDataFile,
                             layout.Record(record + 1) + kPartnersNotesOffset + 1, first));
  chains.push_back(SetUInt32("memo pointer past the file", kDataFile,
                             layout.Record(record) + kPartnersNotesOffset + 1,
                             layout.Blocks() + 1));
  chains.push_back(SetUInt32("memo pointer negative", kDataFile,
                             layout.Record(record) + kPartnersNotesOffset + 1, 0x80000001u));
  chains.push_back(SetUInt32("free record head is a record in use", kDataFile,
                             data_file_format::kFirstFreeRecord, 5));
  const auto fifth = static_cast<std::size_t>(layout.Record(5));
  chains.push_back({"deleted record whose free link is itself", [fifth](TFiles& files) {
                      files.Data[fifth] = 1;
                      StoreUInt32(&files.Data[fifth + 1], 5);
                      StoreUInt32(&files.Data[data_file_format::kFirstFreeRecord], 5);
                    }});
  kinds.push_back(std::move(chains));

  std::mt19937 random(1501);
  TDamages pages;
  for (uint32_t page = 1; page < layout.Pages(); ++page) {
    const int64_t at = layout.Page(page) + random() % kIndexPageSize;
    pages.push_back(SetBytes(
        "index page " + std::to_string(page) + " byte " + std::to_string(at % kIndexPageSize),
        kIndexFile, at, {static_cast<uint8_t>(random())}));
  }
  kinds.push_back(std::move(pages));
  TDamages blocks;
  for (uint32_t block = 1; block <= layout.Blocks(); block += 37) {
    const int64_t at = layout.Block(block) + random() % kBlockSize;
    blocks.push_back(SetBytes("BLOB block " + std::to_string(block) + " byte " +
                                  std::to_string((at - kBlobHeader) % kBlockSize),
                              kBlobFile, at, {static_cast<uint8_t>(random())}));
  }
  kinds.push_back(std::move(blocks));
  TDamages records;
  for (uint32_t n = 1; n <= testing::kPartnersRecords; n += 61) {
    const int64_t at = layout.Record(n) + random() % kPartnersRecordSize;
    records.push_back(SetBytes("record " + std::to_string(n) + " byte " +
                                   std::to_string((at - kPartnersDataStart) % kPartnersRecordSize),
                               kDataFile, at, {static_cast<uint8_t>(random())}));
  }
  kinds.push_back(std::move(records));
  return kinds;
}

// A few random bytes anywhere in one file, or a random cut.
TDamage RandomDamage(uint32_t seed, const TFiles& pristine) {
  std::mt19937 random(seed);
  const auto kind = static_cast<TFileKind>(random() % 3);
  const auto size = static_cast<int64_t>(FileOf(pristine, kind).size());
  if (random() % 8 == 0) return Cut(kind, random() % size);
  Bytes bytes(1 + random() % 8);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  // Headers are small and dense with meaning: one damage in three lands in one.
  const int64_t at = random() % 3 == 0 ? random() % HeaderSizeOf(kind) : random() % size;
  return SetBytes("random " + std::to_string(bytes.size()) + " bytes at " + std::to_string(at) +
                      " of the " + NameOf(kind) + " file",
                  kind, at, bytes);
}

// Takes `copies` damages: every systematic one and random ones beyond them when there are that
// many, else an even share of each kind, spread over the kind.
TDamages ChooseDamages(const std::vector<TDamages>& kinds, const TFiles& pristine,
                       std::size_t copies) {
  std::size_t total = 0;
  for (const TDamages& kind : kinds) total += kind.size();
  TDamages chosen;
  if (copies >= total) {
    for (const TDamages& kind : kinds) chosen.insert(chosen.end(), kind.begin(), kind.end());
    for (uint32_t seed = 1; chosen.size() < copies; ++seed) {
      chosen.push_back(RandomDamage(seed, pristine));
    }
    return chosen;
  }
  const std::size_t perKind = (copies + kinds.size() - 1) / kinds.size();
  for (const TDamages& kind : kinds) {
    const std::size_t share = std::min(kind.size(), perKind);
    for (std::size_t i = 0; i < share; ++i) chosen.push_back(kind[i * kind.size() / share]);
  }
  return chosen;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// The counts of a run.
struct TTally {
  std::size_t Copies = 0;
  std::map<std::string, std::map<uint16_t, std::size_t>> Errors;  // by step and code
  std::size_t Repairs = 0;                                        // repairs that ran to their end
  std::size_t RefusedRepairs = 0;  // repairs that found what they cannot mend (8961)
  std::size_t CleanCopies = 0;     // damage the checks do not see (or that did no harm)
  std::size_t OpenedBefore = 0;
  std::size_t OpenedAfter = 0;

  void Print(std::ostream& out) const {
    out << "corruption run: " << Copies << " copies, " << Repairs << " repairs, " << RefusedRepairs
        << " refused repairs, " << CleanCopies
        << " copies without findings; table opened before repair " << OpenedBefore << ", after "
        << OpenedAfter << "\n";
    for (const auto& [step, codes] : Errors) {
      out << "  " << step << ":";
      for (const auto& [code, count] : codes) out << " " << code << " x" << count;
      out << "\n";
    }
  }
};

class TableCorruptionTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    const std::string& fixture = testing::PartnersFolder();
    pristine_.Data = ReadFile(fixture + "/Partners.DAT");
    pristine_.Index = ReadFile(fixture + "/Partners.IDX");
    pristine_.Blobs = ReadFile(fixture + "/Partners.BLB");
    // Caches that hold the whole table keep each copy's many passes off the system calls.
    GetEngine().SetDataBufferSize(8 << 20);
    GetEngine().SetDataBufferCount(1 << 16);
    GetEngine().SetBlobBufferSize(8 << 20);
    GetEngine().SetBlobBufferCount(1 << 16);
    directory_ = GetEngine().OpenDirectory("Corrupt", folder_.Path(), false);
  }

  std::string PathOf(const char* extension) const {
    return folder_.File(std::string("Partners") + extension);
  }
  void WriteCopy(const TFiles& files) const {
    WriteFile(PathOf(".DAT"), files.Data);
    WriteFile(PathOf(".IDX"), files.Index);
    WriteFile(PathOf(".BLB"), files.Blobs);
  }

  // Runs `body`, counting the engine error it raises under `step`; returns its code (0 when
  // none). A failed step leaves no table open behind it.
  uint16_t Counted(const std::string& step, const std::function<void()>& body) {
    uint16_t code = 0;
    try {
      body();
    } catch (const EVDBEngineError& error) {
      code = error.ErrorCode();
      ++tally_.Errors[step][code];
    } catch (const std::exception& error) {
      ADD_FAILURE() << step << " raised " << error.what();
      code = 0xFFFF;
    }
    EXPECT_TRUE(directory_->Tables().empty()) << step << " left the table open";
    return code;
  }

  std::unique_ptr<TDataCursor> Cursor() const {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName("Partners");
    cursor->SetExclusive(true);
    return cursor;
  }

  // Runs `step` on an open cursor of the table.
  uint16_t Step(const std::string& step, const std::function<void(TDataCursor&)>& body) {
    return Counted(step, [&] {
      auto cursor = Cursor();
      cursor->Open();
      body(*cursor);
      cursor->Close(false);
    });
  }

  // The table as a user reads it: its live records one by one, each memo, and every index.
  // Returns the live records read before anything failed.
  uint32_t ReadTable(const std::string& step, bool* opened = nullptr) {
    uint32_t live = 0;
    bool open = false;
    Step(step, [&](TDataCursor& cursor) {
      open = true;
      testing::ReadLiveRecords(cursor, live);
      ReadMemos(cursor);
      TIndexFile& index = cursor.Table().IndexFile();
      for (uint8_t slot = 1; slot <= index.GetIndexCount(); ++slot) ReadIndex(cursor, slot);
      ReadIndex(cursor, kSysDeletedSlot);
    });
    if (opened != nullptr) *opened = open;
    return live;
  }

  // The count of records the index header keeps may be damaged too; the tree's own entries
  // bound the walk.
  static void ReadIndex(TDataCursor& cursor, uint8_t slot) {
    testing::ReadByIndex(cursor, slot, testing::CountLeafEntries(cursor, slot) + 1);
  }

  static void ReadMemos(TDataCursor& cursor) {
    TDataFile& data = cursor.Table().DataFile();
    if (!cursor.Table().HasOpenBlobFile()) return;
    TBlobFile& blobs = cursor.Table().BlobFile();
    const TFieldDescriptor* notes = data.GetFieldDef(4);
    if (notes == nullptr || notes->Type != kTypeBlob) return;
    TRecordsBitmap claimed;
    for (uint32_t n = 1; n <= data.GetPhysicalRecordCount(); ++n) {
      TRecord* record = nullptr;
      while (!data.GetRecord(&cursor, n, {.ReadAhead = true}, record)) {
      }
      const uint8_t* value = record->GetBuffer() + notes->Offset + 1;
      uint32_t first = LoadUInt32(value);
      const uint32_t blobId = LoadUInt32(value + 4);
      const bool deleted = record->IsDeleted();
      data.ReleaseRecord(record);
      if (!deleted) blobs.VerifyRecordBlob(nullptr, true, first, blobId, n, false, claimed);
    }
  }

  struct TCheck {
    uint16_t Code = 0;   // the engine error that ended it, 0 when none
    bool Clean = false;  // ran to its end and found nothing
    std::vector<std::string> Findings;
  };

  // The table's verification or repair, as the program runs it on its own cursor.
  TCheck CheckTable(const std::string& step, bool verifyOnly) {
    TCheck check;
    check.Code = Counted(step, [&] {
      auto cursor = Cursor();
      cursor->SetLogCallback([&check](TDataCursor&, std::string_view line) {
        if (!line.starts_with("Verification of table ") && !line.starts_with("Repair of table ")) {
          check.Findings.emplace_back(line);
        }
      });
      check.Clean = cursor->VerifyOrRepairTable({.VerifyOnly = verifyOnly});
    });
    return check;
  }

  // A repair may cut a torn slot or block off a file, never a whole one of the table as built.
  static void ExpectNoWholeSlotCut(int64_t before, const std::string& path, int64_t start,
                                   int64_t slot) {
    if (before <= start) return;
    const auto after = static_cast<int64_t>(std::filesystem::file_size(path));
    EXPECT_GE(after, start + (before - start) / slot * slot) << "records cut";
  }
  static int64_t SizeOf(const std::string& path) {
    return static_cast<int64_t>(std::filesystem::file_size(path));
  }

  void RunCopy(const TDamage& damage) {
    SCOPED_TRACE(damage.What);
    TFiles files = pristine_;
    damage.Apply(files);
    WriteCopy(files);
    ++tally_.Copies;

    bool opened = false;
    const uint32_t before = ReadTable("read", &opened);
    tally_.OpenedBefore += opened;
    // The program's check: verify; repair when damaged; verify again.
    const bool clean = CheckTable("verify", true).Clean;
    tally_.CleanCopies += clean;
    // With nothing found the table is left as it was: it reads as before.
    if (clean) {
      tally_.OpenedAfter += opened;
      return;
    }

    const int64_t data = SizeOf(PathOf(".DAT"));
    const int64_t blobs = SizeOf(PathOf(".BLB"));
    const TCheck repair = CheckTable("repair", false);
    ExpectNoWholeSlotCut(data, PathOf(".DAT"), kPartnersDataStart, kPartnersRecordSize);
    ExpectNoWholeSlotCut(blobs, PathOf(".BLB"), kBlobHeader, kBlockSize);
    if (repair.Code == 0) ++tally_.Repairs;
    if (repair.Code == VDB_HEADERCORRUPT) ++tally_.RefusedRepairs;

    const TCheck again = CheckTable("verify again", true);
    if (repair.Code == 0) {
      EXPECT_TRUE(again.Clean) << "after repair: " << ::testing::PrintToString(again.Findings);
    }
    bool reopened = false;
    EXPECT_GE(ReadTable("read again", &reopened), before);
    tally_.OpenedAfter += reopened;
  }

  TFiles pristine_;
  TDataDirectory* directory_ = nullptr;
  TTally tally_;
};

TEST_F(TableCorruptionTest, DamagedCopiesGiveEngineErrorsAndRepairsKeepEveryReadableRecord) {
  const char* rounds = std::getenv("TUVARO_CORRUPTION_ROUNDS");
  const std::size_t copies = rounds != nullptr ? std::strtoul(rounds, nullptr, 10) : kSuiteCopies;
  for (const TDamage& damage : ChooseDamages(SystematicDamages(pristine_), pristine_, copies)) {
    RunCopy(damage);
    if (rounds != nullptr && tally_.Copies % 500 == 0) std::cerr << tally_.Copies << " copies\n";
  }
  if (rounds != nullptr) tally_.Print(std::cout);
}

}  // namespace
}  // namespace tuvaro::engine
