// The list file's reader from memory: the records and the list's rows of
// any text. Both readers agree on whether the text reads and on its fault;
// every row kept is cleaned to its columns.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csv.h"
#include "fuzz_conn.h"

using namespace vantrel;

namespace {

bool clean(const std::string& value, std::size_t max) {
  if (value.size() > max) return false;
  for (char c : value) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto records = readCsv(text);
  auto rows = parseAffiliates(text);
  if (records.err.ok() != rows.err.ok()) fuzz::fail("records and rows read differently");
  if (!records.err.ok()) {
    if (records.err.message() != rows.err.message()) fuzz::fail("records and rows fail differently");
    return 0;
  }
  if (rows.value.size() > records.value.size()) fuzz::fail("more rows than records");
  for (const affiliate& a : rows.value) {
    if (a.Name.empty() && a.Address.empty()) fuzz::fail("a row without name and address");
    if (!clean(a.Name, 24) || !clean(a.Sysop, 14) || !clean(a.Type, 10)) fuzz::fail("a value not cleaned");
  }
  return 0;
}
