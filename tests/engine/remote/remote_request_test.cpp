/*
 * Checks the exact bytes a request message is made of, and the lookup of request names by code.
 * Each request test resets a request to a code, puts its parameters, packs it and only then reads
 * the message. Expected bytes come from the scripted server's own encoders, so the client's
 * framing is not compared with itself.
 */
#include "engine/remote/remote_request.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/remote/request_codes.h"
#include "engine/remote/scripted_server.h"

namespace tuvaro::engine {
namespace {

using testing::I64;
using testing::U16;
using testing::U32;
using testing::U8;

std::string MessageText(std::span<const uint8_t> message) {
  // The explicit size keeps the zero bytes that fill most length fields.
  return std::string(reinterpret_cast<const char*>(message.data()), message.size());
}

TEST(RemoteRequestTest, CodeSevenWithTheParameterAbcIsSeventeenBytes) {
  TRemoteRequest request;
  request.Reset(REQUEST_ADDPASSWORD);
  request.PutParam("abc");
  request.Pack(false);
  // The data part is 4 length bytes plus 3 of text, 7 in all; the 10-byte header makes 17.
  EXPECT_EQ(MessageText(request.Message()), U32(17) + U16(7) + U32(7) + U32(3) + "abc");
}

TEST(RemoteRequestTest, NumbersTravelAsTheirLittleEndianBytes) {
  TRemoteRequest request;
  request.Reset(REQUEST_SESSIONPARAMS);
  request.PutBool(true);
  request.PutUInt8(15);
  request.PutUInt16(0x1234);
  request.PutUInt32(0xA1B2C3D4);
  request.PutInt64(-2);
  request.PutParam("");
  request.Pack(false);
  // Each value follows its own length, so 0x1234 travels as 2, then 34 12; the empty text is a
  // zero length alone.
  const std::string data = U32(1) + U8(1) + U32(1) + U8(15) + U32(2) + U16(0x1234) + U32(4) +
                           U32(0xA1B2C3D4) + U32(8) + I64(-2) + U32(0);
  EXPECT_EQ(MessageText(request.Message()), testing::Message(3, data));
}

TEST(RemoteRequestTest, CompressedDataPartCarriesItsCompressedLength) {
  TRemoteRequest request;
  request.Reset(REQUEST_ADDPASSWORD);
  const std::string password(5000, 'p');
  request.PutParam(password);
  request.Pack(true);
  const std::string message = MessageText(request.Message());
  const auto* header = reinterpret_cast<const uint8_t*>(message.data());
  ASSERT_LT(message.size(), 200u);
  EXPECT_EQ(testing::ReadLe32(header), message.size());
  // The data length sits at offset 6, after the 4-byte total and 2-byte code.
  EXPECT_EQ(testing::ReadLe32(header + 6), message.size() - 10);
  // The parameter's length prefix is compressed along with its text.
  EXPECT_EQ(testing::Inflate(message.substr(10)), U32(5000) + password);
}

TEST(RemoteRequestTest, ResetStartsAnEmptyRequestOnTheKeptBuffer) {
  TRemoteRequest request;
  request.Reset(REQUEST_ADDPASSWORD);
  request.PutParam(std::string(100000, 'x'));
  request.Pack(true);
  request.Reset(REQUEST_DELALLPASSWORDS);
  request.Pack(false);
  EXPECT_EQ(request.Code(), REQUEST_DELALLPASSWORDS);
  // Without parameters only the header remains, so leftovers of the large request would show.
  EXPECT_EQ(MessageText(request.Message()), U32(10) + U16(9) + U32(0));
}

TEST(RequestCodesTest, NamesOfAssignedAndUnassignedCodes) {
  const struct {
    uint16_t code;
    // The cases straddle the edges of the gaps: 116 and 120 have names, 117 and 119 between them
    // give an empty one.
    const char* name;
  } cases[] = {{0, "REQUEST_RECONNECT"},
               {75, "REQUEST_CALLBACKRESPONSE"},
               {82, "REQUEST_CONNECTPARAMS"},
               {116, "REQUEST_EXPORTTABLE"},
               {117, ""},
               {119, ""},
               {120, "REQUEST_TEXTINDEXPARAMS"},
               {138, "REQUEST_DELETERECORDBLOCK"},
               {139, ""},
               {200, ""},
               {65535, ""}};
  for (const auto& c : cases) EXPECT_EQ(GetRequestName(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace tuvaro::engine
