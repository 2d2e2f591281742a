// The affiliate list file: read whole, appended one row at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace vantrel {

struct affiliate {
  std::string Name;
  std::string Address;
  std::string Sysop;
  std::string Type;
};

// Reads every record of a CSV text in the list file's dialect, or the
// first fault ("parse error on line %d, column %d: %v").
Result<std::vector<std::vector<std::string>>> readCsv(std::string_view data);
// One record in the writing form, ending with "\n".
std::string csvRecord(const std::vector<std::string>& fields);

bool isHeader(const affiliate& row);
// The list's rows from a list file's text held in memory.
Result<std::vector<affiliate>> parseAffiliates(std::string_view data);
// A missing file is an empty list and no error.
Result<std::vector<affiliate>> loadAffiliates(const std::string& path);
// Appends one cleaned row, with the header row first for a new file.
Error appendAffiliate(const std::string& path, const affiliate& row);

// Callers add rows only while the list file is smaller than this. Lists
// hold tens to hundreds of rows, and every caller's door reads the whole
// file at each list screen: a list that scripted callers keep growing
// would slow every node and in the end fill the machine's memory. 1 MiB is
// about 30,000 rows of typical length. The sysop's own edits are not
// limited, and a larger file is still read as before.
inline constexpr std::uintmax_t kCallerListLimit = 1024 * 1024;
// True when the list file holds kCallerListLimit bytes or more. A missing
// file is not full; one whose size cannot be read is left to the append
// to report.
bool listIsFull(const std::string& path);

}  // namespace vantrel
