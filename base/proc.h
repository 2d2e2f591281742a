// Processes: the running program's own path and starting the telnet door.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"

namespace vantrel {

struct childSpec {
  std::string program;            // as the sysop gave it
  std::vector<std::string> args;  // after the program's own name
  std::string workDir;            // empty: the door's own
  // Over the BBS socket: the one handle the child inherits (in blocking
  // mode); standard handles on the null device and a hidden window.
  // Without it the child shares the door's standard handles.
  std::optional<uint32_t> socket;
  // Changes to the door's environment for the child: "NAME=VALUE" sets a
  // variable, a bare "NAME" removes it. Everything else is inherited.
  std::vector<std::string> env{};
};

// The environment a child gets: base with every variable that a change
// names removed, then the changes that set a value appended. Names compare
// exactly, or ignoring ASCII case (Windows).
std::vector<std::string> childEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& changes,
                                          bool ignoreCase);

// Starts the child, waits for it and reports the run: no error for exit
// code 0; "exit status N", a killed-by-signal message or the platform's
// start-failure message otherwise.
Error runChild(const childSpec& child);

// The running program's full path, or empty when it cannot be learnt.
std::string executablePath();

// The program's arguments after its own name, as UTF-8.
std::vector<std::string> programArgs(int argc, char** argv);

}  // namespace vantrel
