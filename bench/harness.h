// What the benchmarks share: a caller's loopback line, starting programs
// the way a BBS starts the door, reading the caller's end against a byte
// count, the kernel's figures for a running process, and small statistics.
// Linux only.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::bench {

using Clock = std::chrono::steady_clock;

// Prints the text on standard error and ends the run: a benchmark that
// cannot measure what it claims prints no figure for it.
[[noreturn]] void fail(const std::string& what);

double msSince(Clock::time_point from, Clock::time_point to);

// Median and 99th percentile of a set of samples (milliseconds).
struct Summary {
  double median = 0;
  double p99 = 0;
};
Summary summarize(std::vector<double> samples);

// A connected TCP pair on 127.0.0.1, both ends with TCP_NODELAY. The
// caller's end is close-on-exec; the other end is inheritable, as a BBS
// hands it to the door.
struct Line {
  int caller = -1;
  int far = -1;
};
Line connectLine();
void closeFd(int& fd);

// Starts a program with standard input and output on /dev/null (output on
// `outFd` when it is not -1) and standard error on /dev/null.
pid_t spawn(const std::vector<std::string>& argv, int outFd = -1);
// Waits for the program's end; kills it when it is still running after
// `limit`. Returns false when it had to be killed.
bool reap(pid_t pid, std::chrono::milliseconds limit);

// Reads the caller's end until `want` bytes have come or `limit` passes.
// `firstByte` gets the time the first of them arrived, `reads` the count of
// recv calls it took. False on a time-out or a closed line; the bytes read
// stay in `got`.
bool readBytes(int fd, std::size_t want, std::chrono::milliseconds limit, std::string& got,
               Clock::time_point* firstByte = nullptr, int* reads = nullptr);

// The door on one caller's line, started as a BBS starts it: DOOR32.SYS in
// a node directory names the inherited descriptor.
class Door {
 public:
  Door(const std::string& binary, const std::filesystem::path& dir, const std::string& csv);
  ~Door();
  Door(const Door&) = delete;
  Door& operator=(const Door&) = delete;

  pid_t pid() const { return pid_; }
  int caller() const { return line_.caller; }
  Clock::time_point started() const { return started_; }
  // Hangs up the caller's end and waits for the door to end.
  void hangUp();

 private:
  Line line_;
  pid_t pid_ = -1;
  Clock::time_point started_;
};

// Kernel figures of a running process.
struct ProcFigures {
  std::uint64_t cpuNs = 0;        // time on a CPU, user and system
  std::uint64_t voluntary = 0;    // sleeps: one per wake-up after a wait
  std::uint64_t involuntary = 0;  // preemptions
  std::uint64_t hwmKiB = 0;       // peak resident set (VmHWM)
};
ProcFigures procFigures(pid_t pid);

// The machine, for the heading of the table.
std::string cpuModel();
std::string kernelRelease();
std::string loadAverage();

}  // namespace vantrel::bench
