// Runs the external telnet door for the selected BBS on the caller's
// connection and waits for it.
#pragma once

#include <string_view>

#include "error.h"

namespace vantrel {

class session;
class korvaneSocket;

// Returns an error only from a refusal's pause (the caller gone); after a
// run of the child, successful or not, no error. ws: the caller's socket
// carries WebSocket frames, which the child is told through DOOR32_FRAMING.
Error launchTelnetDoor(session& s, std::string_view telnetDoorPath,
                       std::string_view address, std::string_view dropPath,
                       korvaneSocket* sock, bool ws = false);

}  // namespace vantrel
