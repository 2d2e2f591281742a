// The companion's pure pieces on one input: the -S address, the console
// client's telnet answers to a board's bytes, and the keys it sends. The
// first byte picks the piece; nothing may crash, and an address that parses
// must print as one that parses to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address.h"
#include "terminal.h"

using namespace telnetdoor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto r = parseAddress(input);
      if (r.err.ok()) {
        auto again = parseAddress(r.value.text());
        if (!again.err.ok() || again.value.host != r.value.host || again.value.port != r.value.port) {
          std::abort();
        }
      }
      break;
    }
    case 1: {
      terminalNegotiator n;
      std::string shown, answers;
      n.feed(input, shown, answers);
      break;
    }
    default: {
      std::string out;
      (void)keysForBoard(input, out);
      break;
    }
  }
  return 0;
}
