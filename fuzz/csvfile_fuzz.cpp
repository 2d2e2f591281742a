// The list file's reader and writer on disk. The input is a list file
// followed, after the last 0x00 byte, by one row to append (four fields
// split on 0x01). The file must read the same from memory and from disk;
// when it reads, appending the row must leave it reading with that row
// last.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "fuzz_conn.h"
#include "temp_file.h"
#include "text.h"
#include "ui.h"

using namespace vantrel;

namespace {

affiliate rowFrom(std::string_view text) {
  std::string f[4];
  for (int i = 0; i < 4; ++i) {
    std::size_t cut = i < 3 ? text.find('\x01') : std::string_view::npos;
    f[i] = std::string(text.substr(0, cut));
    text = cut == std::string_view::npos ? std::string_view() : text.substr(cut + 1);
  }
  // The dialog's line editor never yields control bytes; the address is
  // the one field stored without dropping them.
  std::erase_if(f[1], [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  return {f[0], f[1], f[2], f[3]};
}

bool same(const affiliate& a, const affiliate& b) {
  return a.Name == b.Name && a.Address == b.Address && a.Sysop == b.Sysop && a.Type == b.Type;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.rfind('\0');
  std::string_view file = input.substr(0, split);
  std::string_view rowText = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  auto records = readCsv(file);
  const std::string path = fuzz::writeScratch("affiliates.csv", file);
  auto before = loadAffiliates(path);
  if (records.err.ok() != before.err.ok()) fuzz::fail("file and memory read differently");
  if (!records.err.ok()) {
    if (records.err.message() != before.err.message()) fuzz::fail("file and memory fail differently");
    return 0;
  }
  if (before.value.size() > records.value.size()) fuzz::fail("more rows than records");
  auto fromMemory = parseAffiliates(file);
  if (fromMemory.value.size() != before.value.size()) fuzz::fail("file and memory give other rows");
  for (std::size_t i = 0; i < before.value.size(); ++i) {
    if (!same(fromMemory.value[i], before.value[i])) fuzz::fail("file and memory give other rows");
  }
  if (split == std::string_view::npos) return 0;

  const affiliate row = rowFrom(rowText);
  if (Error err = appendAffiliate(path, row); !err.ok()) fuzz::fail("append failed");
  auto after = loadAffiliates(path);
  if (!after.err.ok()) fuzz::fail("the list no longer reads after an append");

  // The reader cleans what it reads once more; the row otherwise comes
  // back as written, after every row that was there.
  affiliate want{clip(clip(row.Name, 24), 24), std::string(trimSpace(trimSpace(row.Address))),
                 clip(clip(row.Sysop, 14), 14), clip(clip(row.Type, 10), 10)};
  std::vector<affiliate> expected = before.value;
  const bool firstRecord = records.value.empty();
  if (!(want.Name.empty() && want.Address.empty()) && !(firstRecord && isHeader(want))) {
    expected.push_back(want);
  }
  if (after.value.size() != expected.size()) fuzz::fail("append changed the number of rows wrongly");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!same(after.value[i], expected[i])) fuzz::fail("a row reads back otherwise");
  }
  return 0;
}
