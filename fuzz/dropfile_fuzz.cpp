// DOOR32.SYS as the BBS might leave it, any bytes at all, parsed from
// memory and checked against a plain reading of the format: lines end at
// line feeds, none may pass 65,535 bytes, eleven are needed, text lines
// come back trimmed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dropfile.h"
#include "fuzz_conn.h"
#include "text.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<dropfile> d = parseDropfile(text, "/bbs/door32.sys");

  std::vector<std::string_view> lines;
  bool tooLong = false;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.size() > 65535) tooLong = true;
    lines.push_back(line);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
  }
  if (tooLong) {
    if (d.err.message() != "dropfile line too long") fuzz::fail("an over-long line passed");
    return 0;
  }
  if (lines.size() < 11) {
    if (d.err.message() != "dropfile /bbs/door32.sys is not DOOR32.SYS (need 11 lines)") {
      fuzz::fail("a short file passed");
    }
    return 0;
  }
  if (!d.err.ok()) fuzz::fail("a well-formed file failed");
  if (d.value.path != "/bbs/door32.sys") fuzz::fail("the path was not kept");
  auto textLine = [&](std::size_t n) {
    std::string_view line = lines[n - 1];
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(trimSpace(line));
  };
  if (d.value.bbsID != textLine(4) || d.value.realName != textLine(6) || d.value.alias != textLine(7)) {
    fuzz::fail("a text line reads otherwise");
  }
  return 0;
}
