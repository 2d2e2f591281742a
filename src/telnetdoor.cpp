#include "telnetdoor.h"

namespace vantrel {
// Not built yet.
Error launchTelnetDoor(session&, std::string_view, std::string_view, std::string_view, korvaneSocket*) { return {}; }
}  // namespace vantrel
