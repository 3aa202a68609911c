#pragma once

#include <cstddef>
#include <cstdint>

namespace tuvaro::engine {

// Layout of a message between the remote client and its server; requests and replies alike,
// every integer little-endian:
//   offset 0  uint32  total length of the message, header included
//   offset 4  uint16  request code (request) or result code (reply: 0, an engine error code, or
//                     11284 for a server callback)
//   offset 6  uint32  length of the data part (compressed length when compressed)
//   offset 10         data part: parameters, each a uint32 length and that many bytes
inline constexpr std::size_t kMessageTotalLengthOffset = 0;
inline constexpr std::size_t kMessageTotalLengthSize = 4;
inline constexpr std::size_t kMessageCodeOffset = 4;
inline constexpr std::size_t kMessageDataLengthOffset = 6;
inline constexpr std::size_t kMessageHeaderSize = 10;
inline constexpr std::size_t kParamLengthSize = 4;

// The largest message, and the largest inflated data part, taken from a server: a length beyond
// it is a broken or hostile peer, never a reason to allocate.
inline constexpr uint32_t kMaxMessageLength = 64u << 20;

// Messages travel in pieces of at most this many bytes.
inline constexpr std::size_t kTransferPieceSize = 65536;

// This client's version x 10000, sent in both handshakes.
inline constexpr int64_t kClientVersion = 32100;
// The version of a server that names none in its handshake reply.
inline constexpr int64_t kUnversionedServerVersion = 30300;

// Server versions (x 10000) from which newer forms of requests may be used.
inline constexpr int64_t kServerVersion304 = 30400;  // LockProtocol, newer open/create/filter forms
inline constexpr int64_t kServerVersion308 = 30800;
inline constexpr int64_t kServerVersion309 = 30900;  // REQUEST_CANCELRECORD
inline constexpr int64_t kServerVersion311 = 31100;  // newer record and BLOB requests

// Transport kinds (RemoteType).
inline constexpr uint8_t kRemoteTypeCompressed = 0;
inline constexpr uint8_t kRemoteTypePlain = 1;

}  // namespace tuvaro::engine
