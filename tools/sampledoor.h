// A stand-in for the telnet door in tests and trials: it reports what it was
// given (arguments, working directory, standard handles, open descriptors,
// the socket named by its dropfile) and exits with a chosen code.
// These are its platform parts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sampledoor {

// Starts what the socket calls need.
void initPlatform();
// "stdin: ...", "stdout: ...", "stderr: ..." lines, each ending in CR LF.
std::string standardHandles();
// The open descriptors, "0 1 2 7"; "n/a" where they cannot be listed.
std::string openDescriptors();
// The job the process runs in: "kill on close" (it ends when the job's
// last handle closes), "kept" (a job that does not end it), "none", or
// "n/a" where there are no jobs.
std::string jobState();
// "blocking", "non-blocking" or "unknown".
std::string socketMode(uint64_t handle);
bool writeSocket(uint64_t handle, std::string_view data);
// Waits for one byte and returns it; -1 when the connection is gone.
int readSocketByte(uint64_t handle);

}  // namespace sampledoor
