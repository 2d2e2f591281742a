// The door's telnet filter, fed from memory: the first byte picks where the
// rest is cut into pieces. Whatever the cuts, the data and the answers are
// those of the whole fed at once; every answer is one well-formed command.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_conn.h"
#include "telnet_filter.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  telnetFilter whole;
  std::string wholeData, wholeAnswers;
  whole.feed(stream, wholeData, wholeAnswers);

  telnetFilter cut;
  std::string cutData, cutAnswers;
  for (const std::string& piece : fuzz::FuzzConn::cut(stream, data[0], false)) {
    cut.feed(piece, cutData, cutAnswers);
  }
  if (cutData != wholeData || cutAnswers != wholeAnswers) fuzz::fail("cuts changed what the filter gave");

  if (wholeData.size() > stream.size()) fuzz::fail("more data out than bytes in");
  if (wholeAnswers.size() % 3 != 0) fuzz::fail("an answer is not three bytes");
  for (std::size_t i = 0; i < wholeAnswers.size(); i += 3) {
    const auto iac = static_cast<unsigned char>(wholeAnswers[i]);
    const auto verb = static_cast<unsigned char>(wholeAnswers[i + 1]);
    if (iac != kTelnetIac || verb < kTelnetWill || verb > kTelnetDont) fuzz::fail("malformed answer");
  }
  return 0;
}
