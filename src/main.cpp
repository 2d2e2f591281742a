#include "main.h"

namespace vantrel {
// Not built yet.
Error runDoor(session&, const std::string&, const std::string&, const std::string&, const dropfile*, korvaneSocket*) { return {}; }
int doorMain(const std::vector<std::string>&) { return 0; }
}  // namespace vantrel
