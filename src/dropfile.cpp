#include "dropfile.h"

namespace vantrel {
// Not built yet.
Result<std::string> resolveDropfile(std::string_view) { return {{}, Error::msg("not built")}; }
Result<dropfile> loadDropfile(std::string_view) { return {{}, Error::msg("not built")}; }
}  // namespace vantrel
