/*
 * Inflates a zlib stream in memory under a size limit and tests whether the result is long enough.
 * A failed inflation passes through the size test as false.
 */
#include "smartart/image_probes.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace kavlo::smartart {

// A failure gives false even when zero bytes are expected.
bool inflated_size_reaches(InflationOutcome outcome, std::uint64_t expected) {
  return outcome && outcome->size() >= expected;
}

InflationOutcome inflate_bounded(std::string_view data, std::uint64_t limit) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::unexpected(std::string("zlib could not start"));
  std::string out;
  std::string_view input = data;
  char buffer[16384];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (stream.avail_in == 0 && !input.empty()) {
      // zlib counts its input in a uInt, so longer data is handed over in pieces.
      const std::size_t step = std::min<std::size_t>(input.size(), std::numeric_limits<uInt>::max());
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
      stream.avail_in = static_cast<uInt>(step);
      input.remove_prefix(step);
    }
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      inflateEnd(&stream);
      return std::unexpected(std::string("damaged zlib stream"));
    }
    const std::size_t produced = sizeof buffer - stream.avail_out;
    // Tested before appending, so the output never grows past the limit; a total equal to it is
    // accepted.
    if (out.size() + produced > limit) {
      inflateEnd(&stream);
      return std::unexpected(std::string("inflated data exceeds its limit"));
    }
    out.append(buffer, produced);
    // No progress is possible: the input ended inside the stream.
    if (rc == Z_BUF_ERROR) break;
  }
  inflateEnd(&stream);
  // Reached without the end mark only through the break above. Bytes after the end of the stream
  // are ignored.
  if (rc != Z_STREAM_END) return std::unexpected(std::string("truncated zlib stream"));
  return out;
}

}  // namespace kavlo::smartart
