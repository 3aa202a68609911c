/*
 * Feeds hand-built wire messages to TRemoteReply and checks both what it reads and how it refuses
 * bad input. A message is a U32 total length, a U16 code and a U32 data length, followed by
 * parameters that each have a U32 length in front. Load fills the buffer and unpacks it, after
 * which the getters take the parameters in order. Bad lengths, bad compressed data and numbers of
 * the wrong size must all signal VDB_UNCOMPRESS. The last test damages valid replies at random and
 * accepts no other error.
 */
#include "engine/remote/remote_reply.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/engine_fixture.h"
#include "engine/remote/remote_message_format.h"
#include "engine/remote/reply_probe.h"
#include "engine/remote/scripted_server.h"

namespace tuvaro::engine {
namespace {

using testing::Deflate;
using testing::EngineErrorOf;
using testing::I64;
using testing::JoinParams;
using testing::Message;
using testing::ProbeRecordBlock;
using testing::ProbeReply;
using testing::U16;
using testing::U32;
using testing::U8;

// Replaces the whole buffer, so one reply object can be loaded repeatedly; Unpack must run after
// each fill and before any getter.
void Load(TRemoteReply& reply, const std::string& wire, bool compressed) {
  reply.Buffer().assign(wire.begin(), wire.end());
  reply.Unpack(compressed);
}

TEST(RemoteReplyTest, ReadsCodeAndParametersInOrder) {
  TRemoteReply reply;
  // 513 is 0x0201: its two bytes differ, so reading them in the wrong order would give 258.
  Load(reply, Message(0, JoinParams({U32(77), I64(30400), "text", "", U8(1), U16(513)})), false);
  EXPECT_EQ(reply.Code(), 0);
  EXPECT_EQ(reply.GetUInt32(), 77u);
  EXPECT_EQ(reply.GetInt64(), 30400);
  EXPECT_EQ(reply.GetText(), "text");
  EXPECT_EQ(reply.GetParam(), "");
  EXPECT_TRUE(reply.GetBool());
  EXPECT_TRUE(reply.HasMoreParams());
  EXPECT_EQ(reply.GetUInt16(), 513);
  EXPECT_FALSE(reply.HasMoreParams());
  // Reading past the last parameter is an error, which keeps it distinct from the empty parameter
  // read above.
  EXPECT_EQ(EngineErrorOf([&] { reply.GetParam(); }), VDB_UNCOMPRESS);
}

TEST(RemoteReplyTest, CompressedDataPartIsInflatedAndTheLengthsRewritten) {
  const std::string data = JoinParams({std::string(20000, 'r'), U32(5)});
  TRemoteReply reply;
  Load(reply, Message(9729, Deflate(data)), true);
  EXPECT_EQ(reply.Code(), 9729);
  // The total is that of the inflated message: the data is 4 + 20000 + 4 + 4 = 20012 bytes, which
  // makes 20022 with the header.
  EXPECT_EQ(reply.TotalLength(), 10 + data.size());
  EXPECT_EQ(reply.GetParam(), std::string(20000, 'r'));
  EXPECT_EQ(reply.GetUInt32(), 5u);
  // An empty data part has nothing to inflate.
  Load(reply, Message(0, ""), true);
  EXPECT_FALSE(reply.HasMoreParams());
}

TEST(RemoteReplyTest, LengthsThatDoNotFitSignalUncompress) {
  // Seventeen bytes: the header's 10, a length of 4 and "abc". The cases below replace one field,
  // such as a data length of 8 where 7 bytes follow. The inflating case reaches the limit with its
  // data alone, so the header takes it over.
  const std::string good = Message(0, JoinParams({"abc"}));
  const struct {
    const char* what;
    std::string wire;
    bool compressed;
  } cases[] = {
      {"total below the header", U32(9) + U16(0) + U32(0), false},
      {"total above the limit", U32(kMaxMessageLength + 1) + good.substr(4), false},
      {"total beyond the bytes", U32(good.size() + 1) + good.substr(4), false},
      {"shorter than a header", good.substr(0, 8), false},
      {"data length beyond the message", good.substr(0, 6) + U32(8) + good.substr(10), false},
      {"data length far beyond", good.substr(0, 6) + U32(0xFFFFFFFF) + good.substr(10), false},
      {"parameter beyond the data", Message(0, U32(4) + "abc"), false},
      {"parameter length huge", Message(0, U32(0xFFFFFFFF) + "abc"), false},
      {"parameter length cut", Message(0, "ab"), false},
      {"data part not zlib", Message(0, "no zlib here"), true},
      {"data part cut short", Message(0, Deflate(JoinParams({"abc"})).substr(0, 6)), true},
      {"data inflating beyond the limit",
       Message(0, Deflate(std::string(kMaxMessageLength, '\0'), 1)), true},
  };
  for (const auto& c : cases) {
    TRemoteReply reply;
    // Bad message lengths show up while unpacking, but a bad parameter length only when that
    // parameter is read, so all parameters are drained.
    EXPECT_EQ(EngineErrorOf([&] {
                Load(reply, c.wire, c.compressed);
                while (reply.HasMoreParams()) reply.GetParam();
              }),
              VDB_UNCOMPRESS)
        << c.what;
  }
}

TEST(RemoteReplyTest, NumbersMustHaveTheirOwnSize) {
  TRemoteReply reply;
  Load(reply, Message(0, JoinParams({U16(1), U32(1), "", std::string(9, 'x')})), false);
  EXPECT_EQ(EngineErrorOf([&] { reply.GetUInt32(); }), VDB_UNCOMPRESS);
  // A failed read still uses up its parameter: had GetUInt32 stayed on the U16(1), this call would
  // succeed.
  EXPECT_EQ(EngineErrorOf([&] { reply.GetUInt16(); }), VDB_UNCOMPRESS);
  EXPECT_EQ(EngineErrorOf([&] { reply.GetUInt8(); }), VDB_UNCOMPRESS);
  EXPECT_EQ(EngineErrorOf([&] { reply.GetInt64(); }), VDB_UNCOMPRESS);
}

// Valid replies of each shape the client reads: a handshake, an error reply, record data, and
// server callbacks of every kind that carries parameters.
std::vector<std::string> SeedReplies() {
  const std::vector<std::vector<std::string>> dataParts = {
      {U32(77), I64(30400)},
      {"user", "database", "Partners", "Name", "ByName", "message"},
      {std::string(300, 'd'), U32(12), "", U16(3)},
      {U16(1), std::string(8, 'r'), U32(4)},
      {U16(2), "Verifying", U16(50)},
      {U16(8), U8(1), "text", U8(2), U8(3)},
      {U16(9), "text", U16(7)},
      {U16(15), U16(9)},
  };
  std::vector<std::string> seeds;
  for (std::size_t i = 0; i < dataParts.size(); ++i) {
    // Codes go by position: row 1 is the error reply, rows 3 and up are callbacks, and rows 0 and
    // 2 have code 0. A row inserted in between would shift them.
    const uint16_t code = i >= 3 ? VDB_REMOTECALLBACK : (i == 1 ? VDB_KEYVIOL : 0);
    seeds.push_back(Message(code, JoinParams(dataParts[i])));
  }
  return seeds;
}

// Damages one place of `wire`: a byte, a length-sized window set to a telling value, a cut or
// extra bytes.
void Mutate(std::string& wire, std::mt19937& random) {
  // Gives an index below `size`, or 0 for size 0, where the modulo would be undefined.
  auto at = [&](std::size_t size) { return size == 0 ? 0 : random() % size; };
  // Values on either side of the four-byte parameter length and the ten-byte header, the present
  // size, the limit and the extremes of 32 bits.
  const uint32_t telling[] = {0,
                              1,
                              3,
                              4,
                              9,
                              10,
                              0x7FFFFFFF,
                              0xFFFFFFFF,
                              static_cast<uint32_t>(wire.size()),
                              kMaxMessageLength,
                              static_cast<uint32_t>(random())};
  switch (random() % 4) {
    case 0:
      if (!wire.empty()) wire[at(wire.size())] = static_cast<char>(random());
      break;
    case 1:
      if (wire.size() >= 4) {
        const std::string value = U32(telling[random() % std::size(telling)]);
        // The start lies between 0 and size - 4, so the window fits; with four bytes it can only
        // be 0.
        wire.replace(at(wire.size() - 3), 4, value);
      }
      break;
    case 2:
      // The new size may be anything from 0 to the present one, so this can also leave the message
      // whole.
      wire.resize(at(wire.size() + 1));
      break;
    default:
      wire += std::string(random() % 16, static_cast<char>(random()));
  }
}

// A record-block reply: two records and the end of the table, each answer a code, the cursor
// state and a record image (an empty parameter after a code other than 0).
std::string SeedRecordBlock() {
  std::vector<std::string> params;
  for (const uint16_t code : {0, 0, static_cast<int>(VDB_EOF)}) {
    // Fourteen parameters and the record image make 15 per answer, 45 in the block. The last flag
    // is 1 only in the answer that ends the table.
    const std::vector<std::string> answer = {U16(code), U32(1),  U32(5),  U32(10),      U32(40),
                                             U32(0),    U32(11), U32(77), U32(3),       I64(0),
                                             U32(10),   U32(5),  U8(0),   U8(code != 0)};
    params.insert(params.end(), answer.begin(), answer.end());
    params.push_back(code == 0 ? std::string(testing::kProbeRecordSize, 'r') : std::string());
  }
  return Message(0, JoinParams(params));
}

// Damaged replies, plain and compressed, never crash the parser: each is read whole or ends with
// 15002. Runs under the sanitizers too, which catch any read beyond a buffer. Record blocks are
// read as a cursor reads them.
TEST(RemoteReplyTest, DamagedRepliesGiveUncompressOrParse) {
  // The fixed seed repeats the same damage on every run of a build, so the round number in a
  // failure is enough to find it again.
  std::mt19937 random(20);
  std::vector<std::string> seeds = SeedReplies();
  const std::string block = SeedRecordBlock();
  // The undamaged block must parse, or the rejections counted later would say nothing about the
  // damage.
  ASSERT_EQ(ProbeRecordBlock(block, false), 0);
  seeds.push_back(block);
  int rejected = 0;
  int rejectedBlocks = 0;
  for (int round = 0; round < 30000; ++round) {
    const bool compressed = round % 2 == 1;
    const std::string& seed = seeds[random() % seeds.size()];
    // The block is recognised by its address, so it must remain the last seed and the vector must
    // not change during the loop.
    const bool isBlock = &seed == &seeds.back();
    // Odd rounds rebuild the message from its code at byte 4 and its data from byte 10. Damage
    // comes after deflating, so it hits the compressed stream as well as the header.
    std::string wire = compressed
                           ? Message(LoadUInt16(reinterpret_cast<const uint8_t*>(seed.data()) + 4),
                                     Deflate(seed.substr(10)))
                           : seed;
    for (int damage = 1 + random() % 3; damage > 0; --damage) Mutate(wire, random);
    const uint16_t code =
        isBlock ? ProbeRecordBlock(wire, compressed) : ProbeReply(wire, compressed);
    // Success is allowed because damage may touch only the contents of a parameter, which no
    // length check can notice.
    ASSERT_TRUE(code == 0 || code == VDB_UNCOMPRESS) << "round " << round << " code " << code;
    rejected += code == VDB_UNCOMPRESS;
    rejectedBlocks += isBlock && code == VDB_UNCOMPRESS;
  }
  EXPECT_GT(rejected, 1000);  // the damage reached the length checks
  EXPECT_GT(rejectedBlocks, 500);
}

}  // namespace
}  // namespace tuvaro::engine
