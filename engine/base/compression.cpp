/*
 * Packs and unpacks whole buffers with zlib: compression allocates the worst case once and trims
 * it, while decompression, not knowing the output size, inflates in a loop into a buffer that
 * grows up to a cap.
 */
#include "engine/base/compression.h"

#include <zlib.h>

#include <algorithm>

#include "engine/base/engine_error.h"

namespace tuvaro::engine {

std::vector<uint8_t> CompressBuffer(std::string_view input) {
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  std::vector<uint8_t> output(length);
  if (compress2(output.data(), &length, reinterpret_cast<const Bytef*>(input.data()),
                static_cast<uLong>(input.size()), Z_BEST_COMPRESSION) != Z_OK) {
    SignalEngineError(VDB_COMPRESS);
  }
  // compress2 has replaced the worst-case bound in length with the number of bytes written.
  output.resize(length);
  return output;
}

std::vector<uint8_t> DecompressBuffer(std::string_view input, std::size_t maxLength) {
  // One byte beyond the limit is room enough to tell an output that is too long.
  const std::size_t room = maxLength + 1;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) SignalEngineError(VDB_UNCOMPRESS);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  std::vector<uint8_t> output(std::min(std::max<std::size_t>(input.size() * 4, 256), room));
  int status = Z_OK;
  while (status == Z_OK && stream.total_out <= maxLength) {
    // Doubling stops at room: with maxLength 1000 and 100 input bytes the buffer goes 400, 800,
    // 1001, so inflate has space on every pass.
    if (stream.total_out == output.size()) output.resize(std::min(output.size() * 2, room));
    stream.next_out = output.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(output.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
    if (status == Z_BUF_ERROR && stream.avail_out != 0) break;  // the input ended early
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  const bool complete =
      status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= maxLength;
  output.resize(stream.total_out);
  // Runs ahead of the check so that a failing input releases zlib's state too.
  inflateEnd(&stream);
  if (!complete) SignalEngineError(VDB_UNCOMPRESS);
  return output;
}

}  // namespace tuvaro::engine
