/*
 * Feeds the table files hand-made server replies and checks what their remote readers take from
 * them. A reply is a queue of byte strings that the readers consume strictly in order, so several
 * readers can share one reply if they are called in the order it was written. Data headers,
 * counters, and whole index and blob headers are read this way without a file being opened.
 * Damaged replies must raise VDB_UNCOMPRESS, and where the tests look afterwards, the earlier
 * header or count is still in place.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "data_file_image.h"
#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/reply_params.h"
#include "engine/engine_fixture.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_file_format.h"

namespace tuvaro::engine {
namespace {

using namespace data_file_format;
using testing::EngineErrorOf;
using testing::data_file_image::PartnerFields;
using testing::data_file_image::TTestTable;

// Puts the lowest byte first, as the readers expect: ServerLe(1031, 2) gives the bytes 07 04. The
// size matters as much as the value, since a counter sent in two bytes instead of four is refused.
std::string ServerLe(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
// Sends the bit pattern of the double as eight bytes, so the value arrives exactly, without
// rounding.
std::string ServerDouble(double value) { return ServerLe(std::bit_cast<uint64_t>(value), 8); }

// Parameters as a server sent them, read one by one.
class TServerParams final : public TReplyParams {
 public:
  explicit TServerParams(std::vector<std::string> params) : params_(std::move(params)) {}
  // The returned view points into params_, so the reply has to outlive its use. Running out raises
  // VDB_UNCOMPRESS, the same code the readers raise for a bad value, so a reply cut short and a
  // damaged one look alike to the caller.
  std::string_view GetParam() override {
    if (next_ >= params_.size()) SignalEngineError(VDB_UNCOMPRESS);
    return params_[next_++];
  }
  bool HasMoreParams() const override { return next_ < params_.size(); }

 private:
  std::vector<std::string> params_;
  std::size_t next_ = 0;
};

// The partner table's header as a server sends it, field by field, then its descriptors.
std::vector<std::string> PartnerHeaderParams(bool encrypted = false) {
  // The order is the protocol: 18 header values at positions 0 to 17, then one descriptor per
  // field at 18, 19 and 20. The refusal test replaces values by these positions, so a value added
  // here shifts them.
  std::vector<std::string> params = {ServerLe(9, 4),
                                     ServerLe(1024, 4),
                                     ServerLe(5, 1),
                                     ServerLe(2, 4),
                                     ServerLe(6, 4),
                                     ServerLe(5, 4),
                                     ServerLe(testing::data_file_image::kPartnerRecordSize, 2),
                                     ServerLe(3, 2),
                                     ServerLe(0, 2),
                                     ServerDouble(730120.25),
                                     "Link partners",
                                     ServerLe(encrypted ? 1 : 0, 1),
                                     encrypted ? "secret" : "",
                                     ServerLe(1031, 2),
                                     ServerLe(1, 2),
                                     ServerLe(2, 2),
                                     ServerLe(7, 2),
                                     ServerLe(4, 4)};
  std::string descriptor(kDescriptorSize, '\0');
  for (const TFieldDescriptor& field : PartnerFields()) {
    StoreFieldDescriptor(field, reinterpret_cast<uint8_t*>(descriptor.data()));
    // push_back copies the buffer, which is then filled again for the next field.
    params.push_back(descriptor);
  }
  return params;
}

class TableFilesRemoteTest : public testing::EngineFixture {
 protected:
  // Tests point its Reply at the current reply before each read that goes through the table, and
  // that reply must still be alive then.
  TTestTable table_;
};

TEST_F(TableFilesRemoteTest, DataHeaderAndDescriptorsComeFromTheReply) {
  for (const bool encrypted : {false, true}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "plain");
    TServerParams reply(PartnerHeaderParams(encrypted));
    table_.Reply = &reply;
    TDataFile file(table_);
    file.ReadHeaderFromReply();
    // The reader has to take exactly the 21 values; one left over would be mistaken for the start
    // of whatever is read next.
    EXPECT_FALSE(reply.HasMoreParams());
    // Reading the header from a reply gives the object its layout and counters but opens no file.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetChangeCount(), 9u);
    EXPECT_EQ(file.GetBlobBlockSize(), 1024);
    EXPECT_EQ(file.GetPhysicalRecordCount(), 5u);
    EXPECT_EQ(file.GetFreeRecordHead(), 2u);
    EXPECT_EQ(file.GetLastAutoIncValue(), 5u);
    EXPECT_EQ(file.GetRecordSize(), testing::data_file_image::kPartnerRecordSize);
    EXPECT_EQ(file.GetFieldCount(), 3);
    EXPECT_EQ(file.GetDescription(), "Link partners");
    EXPECT_EQ(file.IsEncrypted(), encrypted);
    EXPECT_EQ(file.GetPassword(), encrypted ? "secret" : "");
    EXPECT_EQ(file.GetLanguageId(), 1031);
    EXPECT_EQ(file.GetUserMinorVersion(), 7);
    EXPECT_EQ(file.GetFieldDef(2)->Name, "Name");
    EXPECT_EQ(file.GetFieldDef(3)->Offset, 41);
    // The header keeps the last update as every data header does.
    double stored = 0;
    std::memcpy(&stored, file.GetHeader().data() + kLastUpdate, sizeof stored);
    // The header stores the date less kLastUpdateBias, while the reply carries it without that
    // shift.
    EXPECT_EQ(stored, 730120.25 - kLastUpdateBias);
    // An encrypted table never holds its password in plain.
    const std::string_view passwordBytes(
        reinterpret_cast<const char*>(file.GetHeader().data()) + kPassword + 1, 6);
    // The plain table has an empty password, so this comparison has weight only in the encrypted
    // pass.
    EXPECT_EQ(passwordBytes == "secret", false) << "password stored in plain";
  }
}

// A header the file could not live with is refused whole: 15002, the old header kept.
TEST_F(TableFilesRemoteTest, HeaderThatDoesNotFitIsRefused) {
  // Spoils one value of an otherwise good header, so that each case can fail for one reason only.
  // The at() call throws if a position no longer exists.
  const auto with = [](std::size_t index, std::string value) {
    std::vector<std::string> params = PartnerHeaderParams();
    params.at(index) = std::move(value);
    return params;
  };
  std::vector<std::string> cutShort = PartnerHeaderParams();
  // The header still announces three fields, so the reader asks for a third descriptor and finds
  // the reply empty.
  cutShort.pop_back();
  TFieldDescriptor outside = PartnerFields()[2];
  // Starting two bytes before the end of the record, the field's data would run past it.
  outside.Offset = testing::data_file_image::kPartnerRecordSize - 2;
  std::string outsideImage(kDescriptorSize, '\0');
  StoreFieldDescriptor(outside, reinterpret_cast<uint8_t*>(outsideImage.data()));
  // Each case breaks a different check: the width of a number, the field count just over its limit
  // (1025), the record size, the reach of a field, and the length and number of descriptors.
  const struct {
    const char* name;
    std::vector<std::string> params;
  } cases[] = {
      {"a counter of two bytes", with(0, ServerLe(9, 2))},
      {"more than 1024 fields", with(7, ServerLe(1025, 2))},
      {"a record smaller than its header", with(6, ServerLe(4, 2))},
      {"a field beyond the record", with(20, outsideImage)},
      {"a descriptor cut short", with(19, std::string(700, '\0'))},
      {"a descriptor missing", cutShort},
  };
  TServerParams good(PartnerHeaderParams());
  table_.Reply = &good;
  TDataFile file(table_);
  // A good header is loaded first, so there is something that a refused one could damage.
  file.ReadHeaderFromReply();
  const auto header = file.GetHeader();
  for (const auto& item : cases) {
    SCOPED_TRACE(item.name);
    TServerParams reply(item.params);
    // Each pass has its own reply object, so the pointer has to be set again before the read.
    table_.Reply = &reply;
    EXPECT_EQ(EngineErrorOf([&] { file.ReadHeaderFromReply(); }), VDB_UNCOMPRESS);
    // Comparing the whole header shows that values read before the bad one, such as the change
    // count, were not taken over either.
    EXPECT_EQ(file.GetHeader(), header);
    EXPECT_EQ(file.GetFieldCount(), 3);
  }
}

TEST_F(TableFilesRemoteTest, CountersComeFromTheReplyOrABlock) {
  TServerParams header(PartnerHeaderParams());
  table_.Reply = &header;
  TDataFile file(table_);
  file.ReadHeaderFromReply();

  TServerParams reply({ServerLe(10, 4), ServerLe(0, 4), ServerLe(8, 4), ServerLe(7, 4),
                       ServerLe(11, 4), ServerDouble(730121.0), ServerLe(7, 4)});
  table_.Reply = &reply;
  // The data file's counters come first in the reply and the index's record count last, so this
  // call must precede the index's read from the same reply below.
  file.ReadCountersFromReply();
  EXPECT_EQ(file.GetChangeCount(), 10u);
  EXPECT_EQ(file.GetFreeRecordHead(), 8u);
  EXPECT_EQ(file.GetPhysicalRecordCount(), 7u);
  EXPECT_EQ(file.GetLastAutoIncValue(), 7u);
  EXPECT_EQ(LoadUInt32(file.GetHeader().data() + kBlobChangeNumber), 11u);
  // Counters leave the field layout alone, so it need not be sent again with them.
  EXPECT_EQ(file.GetFieldCount(), 3);

  TIndexFile index(table_);
  index.ReadRecordCountFromReply();
  EXPECT_EQ(index.GetRecordCount(), 7u);
  TServerParams block({ServerLe(12, 4), ServerLe(0, 4), ServerLe(9, 4), ServerLe(8, 4),
                       ServerLe(11, 4), ServerDouble(0), ServerLe(8, 4)});
  // The block is passed in directly and does not go through the table's Reply. The order is the
  // same: data counters first, then the record count for the index, here 8.
  file.ReadCountersFromBlock(block);
  index.ReadRecordCountFromBlock(block);
  EXPECT_EQ(file.GetChangeCount(), 12u);
  EXPECT_EQ(index.GetRecordCount(), 8u);

  // Two values are enough to begin with, but the third is missing, so the read fails part-way.
  TServerParams cut({ServerLe(12, 4), ServerLe(0, 4)});
  EXPECT_EQ(EngineErrorOf([&] { file.ReadCountersFromBlock(cut); }), VDB_UNCOMPRESS);
}

TEST_F(TableFilesRemoteTest, IndexAndBlobHeadersComeWhole) {
  std::string indexHeader(kIndexPageSize, '\0');
  InitNewIndexFileHeader(reinterpret_cast<uint8_t*>(indexHeader.data()));
  indexHeader[kIndexHeaderIndexCount] = 2;
  StoreUInt32(reinterpret_cast<uint8_t*>(indexHeader.data()) + kIndexHeaderRecordCount, 44);
  std::string blobHeader(blob_file_format::kHeaderSize, '\0');
  blobHeader[blob_file_format::kVersion] = 5;
  StoreUInt32(reinterpret_cast<uint8_t*>(blobHeader.data()), 3);
  // Each header is a single value holding the complete image, index before blob, and the reads
  // below follow that order.
  TServerParams reply({indexHeader, blobHeader});
  table_.Reply = &reply;
  TIndexFile index(table_);
  TBlobFile blobs(table_);
  index.ReadHeaderFromReply();
  blobs.ReadHeaderFromReply();
  EXPECT_EQ(index.GetIndexCount(), 2);
  EXPECT_EQ(index.GetRecordCount(), 44u);
  EXPECT_EQ(blobs.GetChangeCount(), 3u);

  std::string tooMany = indexHeader;
  tooMany[kIndexHeaderIndexCount] = 33;
  // One index too many, one byte too few and one byte too many. A refused read still uses up its
  // value, so the second index read meets the short header and the blob read the long one.
  TServerParams bad({tooMany, indexHeader.substr(1), blobHeader + "x"});
  table_.Reply = &bad;
  EXPECT_EQ(EngineErrorOf([&] { index.ReadHeaderFromReply(); }), VDB_UNCOMPRESS);
  EXPECT_EQ(EngineErrorOf([&] { index.ReadHeaderFromReply(); }), VDB_UNCOMPRESS);
  EXPECT_EQ(EngineErrorOf([&] { blobs.ReadHeaderFromReply(); }), VDB_UNCOMPRESS);
  // After two refused headers the count is still that of the good one.
  EXPECT_EQ(index.GetIndexCount(), 2);
}

}  // namespace
}  // namespace tuvaro::engine
