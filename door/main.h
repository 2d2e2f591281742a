// Start-up and the list loop that owns the run.
#pragma once

#include <string>
#include <vector>

#include "dropfile.h"
#include "error.h"

namespace vantrel {

class session;
class korvaneSocket;

// The affiliate list loop; no error means the caller left with Esc.
Error runDoor(session& s, const std::string& telnetDoor, const std::string& dropArg,
              const std::string& csvPath, const dropfile* rec, korvaneSocket* sock,
              bool ws = false);

// The whole door, from the arguments after the program's name to the
// goodbye; returns the exit status (always 0).
int doorMain(const std::vector<std::string>& args);

}  // namespace vantrel
