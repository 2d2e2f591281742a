// The WebSocket frame reader. The same frames are read twice: once as one
// uninterrupted stream, once cut into pieces with deadlines passing between
// them, as the key decoder's short waits cut a slow link. Both reads must
// deliver the same bytes, answer the same pings and end the same way.
// The first byte picks the cuts and the read sizes, the rest are frames.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_conn.h"
#include "ws.h"

using namespace vantrel;

namespace {

struct Outcome {
  std::string data;
  std::string written;
  std::string end;  // the message of the error that ended the reading
};

Outcome readAll(std::string_view stream, uint32_t seed, bool interrupted) {
  fuzz::FuzzConn raw(fuzz::FuzzConn::cut(stream, seed, interrupted));
  wsBridge bridge(raw, true);
  fuzz::Steps sizes(seed + 1);
  Outcome out;
  bool timed = interrupted;
  for (;;) {
    (void)bridge.SetReadDeadline(timed ? Clock::now() + std::chrono::milliseconds(180) : kNoDeadline);
    char buf[64];
    IoResult r = bridge.Read(std::span<char>(buf, 1 + sizes.next(sizeof buf)));
    out.data.append(buf, r.n);
    if (r.err.ok()) {
      if (r.n == 0) fuzz::fail("read returned nothing and no error");
      timed = interrupted;
      continue;
    }
    // A passed deadline is retried without one, which never returns it
    // again: the loop ends.
    if (r.err.timeout() && timed) {
      timed = false;
      continue;
    }
    out.end = r.err.message();
    // The end of input stays the end, also after a close frame.
    if (r.err.isEndOfInput() && !bridge.Read(std::span<char>(buf, sizeof buf)).err.isEndOfInput()) {
      fuzz::fail("input went on after its end");
    }
    break;
  }
  out.written = raw.written;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome whole = readAll(stream, data[0], false);
  Outcome cut = readAll(stream, data[0], true);
  if (whole.data != cut.data) fuzz::fail("interrupted reads delivered other bytes");
  if (whole.written != cut.written) fuzz::fail("interrupted reads answered otherwise");
  if (whole.end != cut.end) fuzz::fail("interrupted reads ended otherwise");
  return 0;
}
