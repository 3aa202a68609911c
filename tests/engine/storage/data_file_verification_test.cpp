/*
 * Exercises the check and repair of a table file's header and field descriptors against byte
 * images damaged in one place each. Each test builds a well-formed partner image, alters it,
 * writes it to disk and runs VerifyHeader on it, collecting the lines it logs. The two case tables
 * separate damage that a repair can mend without losing complete records from damage it must
 * refuse, and one loop per table runs each image through verification and then through repair. A
 * repair becomes permanent only when the header and the field descriptors are written after it, so
 * the tests compare the bytes on disk or open the file again. The last test goes one step further
 * and rebuilds the chain of free slots after the header repair.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data_file_image.h"
#include "engine/engine_fixture.h"
#include "engine/storage/data_file.h"
#include "engine/storage/verify_log.h"

namespace tuvaro::engine {
namespace {

using namespace testing::data_file_image;
using testing::EngineErrorOf;
using Lines = std::vector<std::string>;

// Collects the lines a verification writes.
struct TLogLines {
  Lines Written;
  // The returned sink captures this object's address, so the TLogLines must outlive every use of
  // it. Each line is copied, because the string_view need not stay valid after the call.
  TVerifyLog Sink() {
    return [this](std::string_view line) { Written.emplace_back(line); };
  }
};

// Positions count from 1, as field numbers do: position 1 lies directly after the file header,
// position 3 two descriptors further on. The pointer goes stale once the image is resized.
uint8_t* Descriptor(Bytes& image, int position) {
  return image.data() + kHeaderSize + kDescriptorSize * (position - 1);
}

// Stores a length byte followed by the characters, without a terminator and without a bound. Text
// longer than its slot runs into the bytes behind it, which the cases for overlong names and
// minimums rely on. The length byte limits the text to 255 characters.
void StoreText(uint8_t* at, std::string_view text) {
  at[0] = static_cast<uint8_t>(text.size());
  std::memcpy(at + 1, text.data(), text.size());
}

// The partner table with `records` records named "r<n>", damaged by `damage`.
Bytes DamagedPartners(uint32_t records, const std::function<void(Bytes&)>& damage) {
  // The damage runs on the finished image, so its offsets refer to a well-formed file, and it may
  // also resize the image to add or cut a tail.
  Bytes image = GoldenImage(PartnerFields(), kPartnerRecordSize, records);
  damage(image);
  return image;
}

// Takes its argument by value, so the expected lines in the case table stay as they are.
Lines Fixed(Lines lines) {
  for (std::string& line : lines) line += ", error fixed";
  return lines;
}

// Fixture that puts an image on disk, runs the check on it and opens the result again. Every case
// uses the same file name, so each Open replaces what the previous case left there.
class DataFileVerificationTest : public testing::EngineFixture {
 protected:
  std::string Name() const { return folder_.File("PARTNERS.DAT"); }

  // Makes no ValidateHeader call, unlike Reopen, because the images given to it are mostly damaged
  // on purpose and have to get as far as VerifyHeader.
  std::unique_ptr<TDataFile> Open(const Bytes& image) {
    WriteFile(Name(), image);
    auto file = std::make_unique<TDataFile>(table_);
    file->SetFileName(Name());
    file->SetExclusive(true);
    file->Open();
    return file;
  }

  // Verifies (or repairs and writes header and descriptors, as the table's repair does).
  bool Run(const Bytes& image, bool verifyOnly, Lines& lines) {
    // The file object lives only for this call, so it is gone before a test reads the bytes back
    // or opens the file again.
    auto file = Open(image);
    TLogLines log;
    // When a repair is refused this call throws, so neither the writes nor the assignment to lines
    // below take place and the caller's lines keep their earlier contents.
    const bool result = file->VerifyHeader(log.Sink(), verifyOnly);
    if (!verifyOnly) {
      file->WriteHeader(false);
      file->WriteFieldDefs();
    }
    lines = log.Written;
    return result;
  }

  // The repaired file as the next open sees it: it must pass every open check.
  std::unique_ptr<TDataFile> Reopen() {
    // Uses a second table object, so that nothing the damaged image set up in table_ can help the
    // reopened file pass.
    auto file = std::make_unique<TDataFile>(reader_);
    file->SetFileName(Name());
    file->SetExclusive(true);
    file->Open();
    EXPECT_NO_THROW(file->ValidateHeader());
    return file;
  }

  // The name's text begins at byte 10 of the record, one past the field's offset of 9, and is read
  // up to its terminating zero. It is copied before the record is released.
  static std::string NameOf(TDataFile& file, uint32_t n) {
    TRecord* record = nullptr;
    EXPECT_TRUE(file.GetRecord(nullptr, n, {.ReadAhead = true}, record));
    std::string name(reinterpret_cast<const char*>(record->GetBuffer() + 10));
    file.ReleaseRecord(record);
    return name;
  }

  TTestTable table_;
  TTestTable reader_;
};

TEST_F(DataFileVerificationTest, ConsistentFileHasNoFindingsAndRepairStillResetsTheFreeHead) {
  const Bytes image = DamagedPartners(3, [](Bytes& b) {
    // Record 2 starts one record size after the first. Its first byte marks it deleted, and the
    // next four hold the number of the next free slot, where 0 ends the chain.
    uint8_t* second = b.data() + kPartnerRecordsStart + kPartnerRecordSize;
    second[0] = 1;  // deleted, the whole chain
    StoreUInt32(second + 1, 0);
    StoreUInt32(&b[kFirstFreeRecord], 2);
  });
  Lines lines;
  EXPECT_TRUE(Run(image, true, lines));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(ReadFile(Name()), image);

  // A repair with no findings still returns true and logs nothing, yet it changes the header: the
  // free head drops to 0, the version becomes the current one and the change count rises. Slot 2
  // is then deleted but on no chain until a pass over the records frees it again.
  EXPECT_TRUE(Run(image, false, lines));
  EXPECT_TRUE(lines.empty());
  const Bytes repaired = ReadFile(Name());
  EXPECT_EQ(LoadUInt32(&repaired[kFirstFreeRecord]), 0u);
  EXPECT_EQ(repaired[kVersion], kCurrentVersion);
  EXPECT_GT(LoadUInt32(&repaired[kChangeCount]), LoadUInt32(&image[kChangeCount]));
  EXPECT_EQ(repaired.size(), image.size());
  auto file = Reopen();
  EXPECT_EQ(NameOf(*file, 3), "r3");
}

// One damage with what both modes must log and what must survive. The image is built from the
// damage twice over, once for verification and once for repair, so neither run sees the other's
// effects.
struct MendableCase {
  const char* what;
  uint32_t records;
  std::function<void(Bytes&)> damage;
  Lines verifyLines;
  // Differs from the verification's lines where mending one fault removes another. With a record
  // size of 47 over three records of 46 bytes, verification divides 138 by 47, gets 2 with 44 left
  // over, and reports alignment and count too; repair restores 46 first, and both findings vanish.
  Lines repairLines;  // before their ", error fixed"; the verification's lines when empty
  // Complete records only: a file cut 10 bytes short of its third record keeps 2.
  uint32_t recordsKept;
  // Null where the record count and the names already show the whole result.
  std::function<void(TDataFile&)> check;
};

std::string Text(TDataFile& file, int position) { return file.GetFieldDef(position)->Name; }

// Must stay above the case table, which builds strings from it: namespace-scope objects in one
// file are initialized in the order of their definitions.
const std::string kLongName = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghi";  // 35

// Each damage the header check mends: its verification lines, its repair lines, and the repaired
// file, which opens cleanly and keeps every complete record.
const MendableCase kMendableCases[] = {
    {"blank name",
     3,
     [](Bytes& b) { StoreText(Descriptor(b, 2) + 2, "  "); },
     {"Invalid field name (blank) for field # 2 in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(Text(f, 2), "Repaired_Fld2"); }},
    {"blank name whose repair name is taken",
     3,
     [](Bytes& b) {
       StoreText(Descriptor(b, 2) + 2, "");
       // Differs from the generated name only in case, which is enough to make that name count as
       // taken.
       StoreText(Descriptor(b, 3) + 2, "repaired_fld2");
     },
     {"Invalid field name (blank) for field # 2 in table header"},
     {},
     3,
     [](TDataFile& f) {
       EXPECT_EQ(Text(f, 2), "Repaired_Fld2_2");
       EXPECT_EQ(Text(f, 3), "repaired_fld2");
     }},
    {"first character",
     3,
     [](Bytes& b) { Descriptor(b, 2)[3] = '7'; },
     {"Invalid field name (first character) for field 7ame in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(Text(f, 2), "_7ame"); }},
    {"first character of a 30-character name",
     3,
     [](Bytes& b) { StoreText(Descriptor(b, 2) + 2, "1" + kLongName.substr(0, 29)); },
     {"Invalid field name (first character) for field 1" + kLongName.substr(0, 29) +
      " in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(Text(f, 2), "_1" + kLongName.substr(0, 28)); }},
    {"name longer than its 30 bytes",
     3,
     [](Bytes& b) { StoreText(Descriptor(b, 2) + 2, kLongName); },
     {"Invalid field name (too long) for field " + kLongName + " in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(Text(f, 2), kLongName.substr(0, 30)); }},
    {"two names equal but for case",
     3,
     [](Bytes& b) { StoreText(Descriptor(b, 3) + 2, "NAME"); },
     {"Invalid field name (duplicate) for field Name in table header",
      "Invalid field name (duplicate) for field NAME in table header"},
     {"Invalid field name (duplicate) for field Name in table header"},
     3,
     [](TDataFile& f) {
       // Only the first of the pair is renamed. After that the second no longer clashes, so it
       // keeps its name and the repair logs one line where verification logs two.
       EXPECT_EQ(Text(f, 2), "Name_2");
       EXPECT_EQ(Text(f, 3), "NAME");
     }},
    {"integer with a size",
     3,
     [](Bytes& b) { Descriptor(b, 3)[86] = 4; },
     {"Invalid field length for field Count in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetFieldDef(3)->DeclaredSize, 0); }},
    {"string of 251 in an empty table",
     0,
     [](Bytes& b) { Descriptor(b, 2)[86] = 251; },
     {"Invalid field length for field Name in table header (251)",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header"},
     {},
     0,
     [](TDataFile& f) {
       // The size is cut to 250, which is possible only because the table is empty; the same
       // damage with records present is among the refused cases.
       EXPECT_EQ(f.GetFieldDef(2)->DeclaredSize, 250);
       // Name starts at 9 and takes 252 bytes, two more than its size, so Count moves to 261.
       // Count's own 5 bytes bring the record to 266.
       EXPECT_EQ(f.GetFieldDef(3)->Offset, 9 + 252);
       EXPECT_EQ(f.GetRecordSize(), 9 + 252 + 5);
     }},
    {"default, minimum and maximum no integers",
     3,
     [](Bytes& b) {
       // Default, minimum and maximum lie at 196, 94 and 145 in the descriptor. Minimum and
       // maximum are 51 bytes apart: a length byte and 50 characters.
       StoreText(Descriptor(b, 3) + 196, "abc");
       // A valid number, but not an integer, so it must be rejected for an integer field.
       StoreText(Descriptor(b, 3) + 94, "1.5");
       StoreText(Descriptor(b, 3) + 145, "x");
     },
     {"Invalid default value for field Count in table header",
      "Invalid minimum value for field Count in table header",
      "Invalid maximum value for field Count in table header"},
     {},
     3,
     [](TDataFile& f) {
       EXPECT_EQ(f.GetFieldDef(3)->DefaultValue, "");
       EXPECT_EQ(f.GetFieldDef(3)->MinValue, "");
       EXPECT_EQ(f.GetFieldDef(3)->MaxValue, "");
     }},
    // Its bytes run over the maximum's length byte as well.
    {"minimum longer than its 50 bytes",
     3,
     [](Bytes& b) { StoreText(Descriptor(b, 2) + 94, std::string(60, 'm')); },
     {"Invalid minimum value for field Name in table header",
      "Invalid maximum value for field Name in table header"},
     {},
     3,
     [](TDataFile& f) {
       // The 60 characters fill bytes 95 to 154 of the descriptor and so cover byte 145, the
       // maximum's length. It then reads as 'm', 109, which is over 50, so both values are
       // reported and emptied.
       EXPECT_EQ(f.GetFieldDef(2)->MinValue, "");
       EXPECT_EQ(f.GetFieldDef(2)->MaxValue, "");
     }},
    {"decimals on an integer",
     3,
     [](Bytes& b) { Descriptor(b, 3)[87] = 2; },
     {"Invalid field decimals for field Count in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetFieldDef(3)->DeclaredDecimals, 0); }},
    {"auto-increment offset",
     3,
     [](Bytes& b) { StoreUInt16(Descriptor(b, 1) + 90, 9); },
     {"Invalid field offset for field ID in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetFieldDef(1)->Offset, 5); }},
    {"field offset",
     3,
     [](Bytes& b) { StoreUInt16(Descriptor(b, 3) + 90, 40); },
     {"Invalid field offset for field Count in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetFieldDef(3)->Offset, 41); }},
    {"field number",
     3,
     [](Bytes& b) { StoreUInt16(Descriptor(b, 3), 2); },
     {"Invalid field number for field Count in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetFieldDef(3)->Number, 3); }},
    {"record size in the header",
     3,
     [](Bytes& b) { StoreUInt16(&b[kRecordSize], 47); },
     {"Invalid physical record length in table header",
      "Physical records not aligned on even record size boundaries",
      "Physical record count not correct"},
     {"Invalid physical record length in table header"},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetRecordSize(), kPartnerRecordSize); }},
    {"record size 0",
     3,
     [](Bytes& b) { StoreUInt16(&b[kRecordSize], 0); },
     {"Invalid physical record length in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetRecordSize(), kPartnerRecordSize); }},
    {"half a record at the end",
     3,
     [](Bytes& b) { b.resize(b.size() + kPartnerRecordSize / 2); },
     {"Physical records not aligned on even record size boundaries"},
     {},
     3,
     nullptr},
    {"half a record and a count that counts it",
     3,
     [](Bytes& b) {
       // The header stores the next record number, one more than the count, so 5 claims four
       // records where three are complete and half of one follows.
       b.resize(b.size() + kPartnerRecordSize / 2);
       StoreUInt32(&b[kNextRecordNumber], 5);
     },
     {"Physical records not aligned on even record size boundaries",
      "Physical record count not correct"},
     {},
     3,
     nullptr},
    {"file cut inside its last record",
     3,
     [](Bytes& b) { b.erase(b.end() - 10, b.end()); },
     {"Physical records not aligned on even record size boundaries",
      "Physical record count not correct"},
     {},
     2,
     nullptr},
    {"record count",
     3,
     [](Bytes& b) { StoreUInt32(&b[kNextRecordNumber], 9); },
     {"Physical record count not correct"},
     {},
     3,
     nullptr},
    {"free head past the records",
     3,
     [](Bytes& b) { StoreUInt32(&b[kFirstFreeRecord], 4); },
     {"Invalid next free record pointer"},
     {},
     3,
     nullptr},
    {"negative free head",
     3,
     [](Bytes& b) { StoreUInt32(&b[kFirstFreeRecord], 0xFFFFFFFF); },
     {"Invalid next free record pointer"},
     {},
     3,
     nullptr},
    {"language the system cannot collate",
     3,
     [](Bytes& b) { StoreUInt16(&b[kLanguageId], 0xFF); },
     {"Invalid language id in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetLanguageId(), 0); }},
    {"BLOB field count",
     3,
     [](Bytes& b) { StoreUInt16(&b[kBlobFieldCount], 2); },
     {"Invalid BLOB field count in table header"},
     {},
     3,
     [](TDataFile& f) { EXPECT_EQ(f.GetBlobFieldCount(), 0); }},
};

TEST_F(DataFileVerificationTest, EachDamageIsReportedAndRepairedKeepingTheRecords) {
  // Both runs return false, since the result tells whether anything was found, not whether it was
  // mended.
  for (const MendableCase& c : kMendableCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = DamagedPartners(c.records, c.damage);
    Lines lines;
    EXPECT_FALSE(Run(image, true, lines));
    // Compares whole lists, so the order of the findings is part of what is tested.
    EXPECT_EQ(lines, c.verifyLines);
    EXPECT_EQ(ReadFile(Name()), image) << "verification changed the file";

    // Run writes the damaged image afresh, so the repair starts from the same bytes as the
    // verification did.
    EXPECT_FALSE(Run(image, false, lines));
    EXPECT_EQ(lines, Fixed(c.repairLines.empty() ? c.verifyLines : c.repairLines));
    auto file = Reopen();
    EXPECT_EQ(file->GetPhysicalRecordCount(), c.recordsKept);
    for (uint32_t n = 1; n <= c.recordsKept; ++n)
      EXPECT_EQ(NameOf(*file, n), "r" + std::to_string(n));
    if (c.check) c.check(*file);
  }
}

// One damage that a repair must refuse. The repair lines are spelled out in full, because only
// some of them end in "error cannot be fixed"; the others could be mended alone but stay as they
// are once the whole repair is refused.
struct UnmendableCase {
  const char* what;
  std::function<void(Bytes&)> damage;
  Lines verifyLines;
  Lines repairLines;
};

// Damage after which the records' layout cannot be trusted: the repair reports and refuses.
const UnmendableCase kUnmendableCases[] = {
    {"type 0",
     [](Bytes& b) { Descriptor(b, 3)[84] = 0; },
     {"Invalid field data type (Unknown) for field Count in table header",
      "Invalid physical record length in table header"},
     {"Invalid field data type (Unknown) for field Count in table header, error cannot be fixed",
      "Invalid physical record length in table header, error cannot be fixed"}},
    {"string of size 0",
     [](Bytes& b) { Descriptor(b, 2)[86] = 0; },
     {"Invalid field length for field Name in table header (0)",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header"},
     {"Invalid field length for field Name in table header (0), error cannot be fixed",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header, error cannot be fixed"}},
    // Mending the size would read every stored record in another layout.
    {"string of 251 with records",
     [](Bytes& b) { Descriptor(b, 2)[86] = 251; },
     {"Invalid field length for field Name in table header (251)",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header"},
     {"Invalid field length for field Name in table header (251)",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header, error cannot be fixed"}},
    {"auto-increment field turned into a stored integer",
     [](Bytes& b) {
       // As an auto-increment field, ID lies at byte 5, ahead of the stored fields. As a stored
       // integer it would belong at 9 and take 5 bytes, pushing Name to 14 and Count to 46, so
       // every offset and the record size disagree with the file.
       Descriptor(b, 1)[85] = 0;
       b.resize(b.size() + 7);  // and a torn record, which the refused repair must not cut
     },
     {"Invalid field offset for field ID in table header",
      "Invalid field offset for field Name in table header",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header",
      "Physical records not aligned on even record size boundaries"},
     {"Invalid field offset for field ID in table header",
      "Invalid field offset for field Name in table header",
      "Invalid field offset for field Count in table header",
      "Invalid physical record length in table header, error cannot be fixed",
      "Physical records not aligned on even record size boundaries"}},
};

TEST_F(DataFileVerificationTest, RepairThatCannotKeepTheRecordsRefusesAndChangesNothing) {
  for (const UnmendableCase& c : kUnmendableCases) {
    SCOPED_TRACE(c.what);
    const Bytes image = DamagedPartners(3, c.damage);
    Lines lines;
    EXPECT_FALSE(Run(image, true, lines));
    EXPECT_EQ(lines, c.verifyLines);

    // Run throws here before it hands over its lines, so this part checks only the error code and
    // that the file's bytes are unchanged.
    EXPECT_EQ(EngineErrorOf([&] { Run(image, false, lines); }), VDB_HEADERCORRUPT);
    EXPECT_EQ(ReadFile(Name()), image);
    // A second attempt with its own log, which survives the exception and so shows what was
    // reported before the refusal. The expected lines include findings that come after the one
    // that cannot be fixed, so the check runs to its end before it throws.
    auto file = Open(image);
    TLogLines log;
    EXPECT_EQ(EngineErrorOf([&] { file->VerifyHeader(log.Sink(), false); }), VDB_HEADERCORRUPT);
    EXPECT_EQ(log.Written, c.repairLines);
    // After a refusal the same file object must also decline to write, so that a caller who
    // catches the error and goes on cannot store a half-mended header.
    EXPECT_FALSE(file->WriteHeader(false));
    EXPECT_FALSE(file->WriteFieldDefs());
  }
}

TEST_F(DataFileVerificationTest, RepairedHeaderLetsTheFreeChainBeRebuiltWithoutItsLoop) {
  // Slots 1 and 3 deleted, each naming the other as the next free slot.
  const Bytes image = DamagedPartners(3, [](Bytes& b) {
    // 4 - n links slot 1 to 3 and slot 3 to 1, a loop that following the chain would never leave.
    for (uint32_t n : {1u, 3u}) {
      uint8_t* slot = b.data() + kPartnerRecordsStart + (n - 1) * kPartnerRecordSize;
      slot[0] = 1;
      StoreUInt32(slot + 1, 4 - n);
    }
    StoreUInt32(&b[kFirstFreeRecord], 1);
  });
  auto file = Open(image);
  TLogLines log;
  // Returns true although the chain loops: the head, 1, is a valid record number, and the check of
  // the header does not report the links between slots.
  EXPECT_TRUE(file->VerifyHeader(log.Sink(), false));
  // The table's record pass puts every deleted slot back on the chain.
  for (uint32_t n = 1; n <= file->GetPhysicalRecordCount(); ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file->GetRecord(nullptr, n, kNoReadAhead, record));
    // Relies on the repair having reset the free head to 0. Freeing slot 1 then makes it the end
    // of the chain, and freeing slot 3 puts it in front, linked to 1.
    if (record->IsDeleted()) file->FreeRecordSlot(record);
    file->ReleaseRecord(record);
  }
  std::vector<uint32_t> taken;
  // Three allocations for two free slots: the third shows that the chain ends, as a remaining loop
  // would hand out a slot already taken.
  for (int i = 0; i < 3; ++i) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file->AllocRecordSlot(nullptr, record));
    record->Clear(true);
    taken.push_back(record->RecordNumber());
    file->ReleaseRecord(record);
  }
  // The slot freed last is reused first, so 3 comes before 1. With the chain empty, the next
  // record is added behind the three existing ones as number 4.
  EXPECT_EQ(taken, (std::vector<uint32_t>{3, 1, 4}));
  // Record 2 was not deleted, so neither the rebuilding nor the allocations may touch it.
  EXPECT_EQ(NameOf(*file, 2), "r2");
}

}  // namespace
}  // namespace tuvaro::engine
