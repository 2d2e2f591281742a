// The companion's pure pieces on one input: the -S address, the console
// client's telnet answers to a board's bytes, the keys it sends, and the
// sysop's allow rules. The first byte picks the piece; nothing may crash,
// an address that parses must print as one that parses to the same, and a
// rule file's fault line fits the caller's screen in ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "address.h"
#include "callerlines.h"
#include "policy.h"
#include "terminal.h"

using namespace telnetdoor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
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
    case 2: {
      std::string out;
      (void)keysForBoard(input, out);
      break;
    }
    default: {
      destinationPolicy p;
      p.addFileRules(input);
      p.addVariableRules(input);
      const std::string& line = p.brokenLine();
      if (line.size() > kTextWidth) std::abort();
      for (char c : line) {
        if (c < 0x20 || c > 0x7e) std::abort();
      }
      (void)p.allows(ipAddress::v4(127, 0, 0, 1), 23);
      break;
    }
  }
  return 0;
}
