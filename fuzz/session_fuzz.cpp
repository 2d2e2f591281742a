// The telnet filter, the key decoder and the line editor over input cut
// into arbitrary pieces with pauses: the first byte picks the cuts, the
// second the calls (keys or lines, and each line's maximum), the rest is
// what the caller sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_conn.h"
#include "session.h"
#include "text.h"

using namespace vantrel;

namespace {

// What the line editor hands back: code points 32 to 255 in UTF-8, at most
// one byte over the maximum (a two-byte character may end past it).
void checkLine(const LineResult& line, std::size_t max) {
  if (!line.accepted) {
    if (!line.text.empty()) fuzz::fail("a refused line carries text");
    return;
  }
  if (line.text.size() > max + 1) fuzz::fail("line longer than its maximum");
  for (std::size_t i = 0; i < line.text.size();) {
    Rune r = decodeRune(line.text, i);
    if (!r.valid || r.value < 32 || r.value > 255) fuzz::fail("line holds a character that was not typed");
    i += r.size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  fuzz::FuzzConn conn(fuzz::FuzzConn::cut(stream, data[0], true));
  fuzz::Steps calls(data[1]);
  session s(conn, nullptr, false);
  // Every call takes at least one byte or ends the input, so this ends.
  for (;;) {
    if (calls.next(3) == 0) {
      const std::size_t max = calls.next(40);
      LineResult line = s.readLine(max);
      checkLine(line, max);
      if (!line.err.ok()) {
        if (!line.err.isEndOfInput()) fuzz::fail("line ended by an error other than end of input");
        break;
      }
    } else {
      KeyResult k = s.readKey();
      if (!k.err.ok()) {
        if (!k.err.isEndOfInput()) fuzz::fail("key ended by an error other than end of input");
        break;
      }
      if (k.key < 0 || (k.key > 255 && (k.key < keyUp || k.key > keyEnd))) fuzz::fail("unknown key code");
    }
  }
  s.Close();
  return 0;
}
