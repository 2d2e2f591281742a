// DOOR32.SYS as the BBS might leave it: any bytes at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dropfile.h"
#include "fuzz_conn.h"
#include "temp_file.h"
#include "text.h"

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path =
      fuzz::writeScratch("door32.sys", std::string_view(reinterpret_cast<const char*>(data), size));
  Result<dropfile> d = loadDropfile(path);
  if (!d.err.ok()) return 0;
  // Text lines come back trimmed.
  for (const std::string* s : {&d.value.bbsID, &d.value.realName, &d.value.alias}) {
    if (trimSpace(*s).size() != s->size()) fuzz::fail("a text line kept white space at its ends");
  }
  return 0;
}
