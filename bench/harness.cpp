/*
 * Gives the benchmarks their shared plumbing: a loopback line whose far end a spawned program
 * inherits, process start and reaping with a time limit, timed reads of a byte count, kernel
 * figures from /proc, and median and p99 statistics. Door ties these together. Its constructor
 * opens a Line, writes a DOOR32.SYS that names the inheritable end, spawns the binary and closes
 * its own copy of that end. hangUp closes the caller's end and reaps the door through reap. Setup
 * failures go through fail, which ends the process instead of returning an error.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "loopback_pair.h"
#include "spawn_posix.h"

extern char** environ;

namespace vantrel::bench {

// program_invocation_short_name is the GNU variable holding the running program's base name, so
// each message starts with the program's own name.
void fail(const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what.c_str());
  std::exit(1);
}

// The result is fractional, so spans under a millisecond keep their value, and it is signed: a
// `to` earlier than `from` gives a negative count.
double msSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Takes the samples by value because it sorts them; empty input gives zero for both figures.
// Example: ten samples give a median that averages the 5th and 6th smallest and a rank of
// ceil(9.9) = 10, so p99 is the largest. A single sample gives rank ceil(0.99) = 1 and is both
// figures.
Summary summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  const double median = n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  // Nearest rank: the smallest sample with at least 99% of them at or below it.
  std::size_t rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(n)));
  return {median, samples[std::max<std::size_t>(rank, 1) - 1]};
}

namespace {

// The result is ignored: without TCP_NODELAY the line still works, but Nagle's algorithm may hold
// back small writes and inflate one-byte round trips.
void noDelay(int fd) {
  int one = 1;
  (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

}  // namespace

// The pair's `peer` end becomes the caller's side and its `door` end becomes the far side that a
// spawned program inherits. A pair that did not open ends the run.
Line connectLine() {
  // The door inherits its end, as from a BBS.
  test::LoopbackPair pair = test::openLentLoopbackPair();
  if (!pair.ok()) fail(pair.error);
  Line l;
  l.caller = static_cast<int>(pair.peer);
  l.far = static_cast<int>(pair.door);
  noDelay(l.caller);
  noDelay(l.far);
  return l;
}

// Resets the descriptor to -1, so a second call, or a destructor after an explicit close, does
// nothing.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The argv pointers point into `args`, which stays alive until posix_spawn returns. argv[0] is
// used as the path, with no PATH search. posix_spawn reports failure in its return value, not in
// errno, hence strerror(rc). Descriptors without close-on-exec, such as a Line's far end, pass
// through to the child.
pid_t spawn(const std::vector<std::string>& args, int outFd) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (outFd >= 0) {
    posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) fail("start " + args[0] + ": " + std::strerror(rc));
  return pid;
}

bool reap(pid_t pid, std::chrono::milliseconds limit) {
  // A process descriptor wakes the wait the moment the program ends, which
  // matters for timing a program that lives 2 ms.
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // A readable descriptor (rc 1) means the program ended. A time-out (rc 0) kills it, and in both
  // cases waitpid collects it. A poll error other than EINTR, or a failed pidfd_open, falls
  // through to the polling loop.
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int rc;
    do {
      rc = poll(&p, 1, static_cast<int>(limit.count()));
    } while (rc < 0 && errno == EINTR);
    close(pidfd);
    if (rc == 0) kill(pid, SIGKILL);
    if (rc >= 0) {
      waitpid(pid, nullptr, 0);
      return rc == 1;
    }
  }
  // The fallback checks every 200 µs. A waitpid error other than EINTR, such as a pid that is not
  // a child, counts as ended.
  const auto until = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return false;
}

bool readBytes(int fd, std::size_t want, std::chrono::milliseconds limit, std::string& got,
               Clock::time_point* firstByte, int* reads) {
  const auto until = Clock::now() + limit;
  // Only bytes added in this call count (`had` marks the start), so `got` may already hold earlier
  // data. The time limit covers the whole call, not each recv.
  const std::size_t had = got.size();
  char buf[65536];
  while (got.size() - had < want) {
    // A blocking recv under poll: the same wake-up a waiting reader pays.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int rc = poll(&p, 1, static_cast<int>(left));
    if (rc < 0 && errno == EINTR) continue;
    if (rc <= 0) return false;
    // Asks for no more than is still wanted, so any bytes past `want` stay in the socket for the
    // next read.
    ssize_t n = recv(fd, buf, std::min(sizeof buf, want - (got.size() - had)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // Stamped when the first chunk of this call has been received.
    if (firstByte != nullptr && got.size() == had) *firstByte = Clock::now();
    if (reads != nullptr) ++*reads;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

Door::Door(const std::string& binary, const std::filesystem::path& dir, const std::string& csv) {
  // The static counter gives each Door in the process its own node directory: node1, node2 and so
  // on.
  static int nodes = 0;
  const std::filesystem::path node = dir / ("node" + std::to_string(++nodes));
  std::filesystem::create_directories(node);
  line_ = connectLine();
  {
    std::ofstream f(node / "DOOR32.SYS", std::ios::binary);
    // The second line carries the far descriptor's number, which the child sees unchanged because
    // spawn does not remap it.
    f << "2\n" << line_.far << "\n38400\nKorvane\n7\nAda Caller\nada\n50\n60\n1\n1\n";
    if (!f) fail("write " + (node / "DOOR32.SYS").string());
  }
  // Taken before spawn, so times measured from started() include the program's start-up.
  started_ = Clock::now();
  pid_ = spawn({binary, "-D" + node.string(), "-C" + csv, "-T/bin/false"});
  // The door has its own copy now; the BBS would keep its copy, but the
  // benchmark has no use for it.
  closeFd(line_.far);
}

Door::~Door() { hangUp(); }

// Repeated calls do nothing more, because the caller end and pid_ are reset, so the destructor
// after an explicit hangUp is harmless. Closing the caller's end tells the door the caller has
// gone. A door still running after 5 s is killed and the run ends.
void Door::hangUp() {
  closeFd(line_.caller);
  if (pid_ > 0) {
    if (!reap(pid_, std::chrono::seconds(5))) fail("the door did not end after the caller hung up");
    pid_ = -1;
  }
}

ProcFigures procFigures(pid_t pid) {
  ProcFigures f;
  const std::string base = "/proc/" + std::to_string(pid) + "/";
  // schedstat counts CPU time in nanoseconds; stat's clock ticks (10 ms)
  // are too coarse for a process that sleeps almost all the time.
  std::ifstream sched(base + "schedstat");
  if (!(sched >> f.cpuNs)) {
    std::ifstream stat(base + "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name in parentheses can hold spaces or ')', so parsing starts after the last
    // ')'. The +2 skips ") ", so the first token read is field 3.
    std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) fail("read " + base + "stat");
    std::istringstream rest(text.substr(paren + 2));
    std::string field;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      // Fields 14 and 15 are utime and stime, counted in clock ticks.
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    // Converts ticks to nanoseconds: at 100 ticks per second, each tick is 10,000,000 ns.
    f.cpuNs = (utime + stime) * (1000000000ULL / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK)));
  }
  std::ifstream status(base + "status");
  std::string key;
  std::uint64_t value = 0;
  // Reads whitespace-separated tokens. Each wanted key is followed by its number, and VmHWM's kB
  // unit is simply read as the next token.
  while (status >> key) {
    if (key == "VmHWM:" && status >> value) f.hwmKiB = value;
    if (key == "voluntary_ctxt_switches:" && status >> value) f.voluntary = value;
    if (key == "nonvoluntary_ctxt_switches:" && status >> value) f.involuntary = value;
  }
  return f;
}

std::string cpuModel() {
  std::ifstream f("/proc/cpuinfo");
  std::string line;
  while (std::getline(f, line)) {
    // rfind at position 0 tests for a prefix, and the first matching line wins. The +2 skips the
    // ": " after the key.
    if (line.rfind("model name", 0) == 0) {
      std::size_t colon = line.find(':');
      if (colon != std::string::npos) return line.substr(colon + 2);
    }
  }
  return "unknown";
}

std::string kernelRelease() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return std::string(u.sysname) + " " + u.release;
}

std::string loadAverage() {
  // The first three fields are the 1, 5 and 15 minute load averages.
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  f >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace vantrel::bench
