#include "console.h"

namespace vantrel {
// Not built yet.
std::string toConsoleText(std::string_view bytes) { return std::string(bytes); }
}  // namespace vantrel
