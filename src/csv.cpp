/*
 * Every call returns empty tables, records or affiliate lists, isHeader is always false, and
 * appending an affiliate always fails with "not built".
 */
#include "csv.h"

namespace vantrel {
// Not built yet.
Result<std::vector<std::vector<std::string>>> readCsv(std::string_view) { return {}; }
std::string csvRecord(const std::vector<std::string>&) { return {}; }
bool isHeader(const affiliate&) { return false; }
Result<std::vector<affiliate>> loadAffiliates(const std::string&) { return {}; }
Error appendAffiliate(const std::string&, const affiliate&) { return Error::msg("not built"); }
}  // namespace vantrel
