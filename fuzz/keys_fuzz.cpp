// The key decoder, fed from memory: the first byte picks where the waits
// run out between the other bytes. Every key is a known code, no byte makes
// more than two keys, and a time-out always leaves the decoder between keys.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_conn.h"
#include "key_decoder.h"

using namespace vantrel;

namespace {

bool knownKey(int k) { return (k >= 0 && k <= 255) || (k >= keyUp && k <= keyEnd); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  fuzz::Steps timeouts(data[0]);
  keyDecoder d;
  std::vector<int> keys;
  for (std::size_t i = 1; i < size; ++i) {
    const std::size_t before = keys.size();
    d.feed(data[i], keys);
    if (keys.size() - before > 2) fuzz::fail("one byte made more than two keys");
    if (timeouts.next(4) == 0) {
      const bool wasIdle = d.idle();
      const std::size_t had = keys.size();
      d.timeout(keys);
      if (!d.idle()) fuzz::fail("a time-out left a key half-read");
      if (keys.size() - had != (wasIdle ? 0u : 1u)) fuzz::fail("a time-out made the wrong number of keys");
    }
  }
  d.timeout(keys);
  if (!d.idle()) fuzz::fail("the last time-out left a key half-read");
  if (keys.size() > 2 * size) fuzz::fail("more keys than bytes allow");
  for (int k : keys) {
    if (!knownKey(k)) fuzz::fail("unknown key code");
  }
  return 0;
}
