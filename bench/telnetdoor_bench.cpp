// The companion telnet door's relay, measured on loopback beside baselines
// taken in the same run: the direct connection (the limit), Debian's
// `socat -b65536` as a peer relay, and a splice(2) relay through pipes,
// written here only to weigh it against the companion's read/write loop.
// A program that prints figures, not a test.
//
// Usage: telnetdoor_bench [--mib N] [--trips N] [--idle SECONDS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "spawn_posix.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Appends strerror(errno), so it must be called right after the failing call, before anything else
// changes errno.
[[noreturn]] void fail(const std::string& what) {
  vantrel::bench::fail(what + ": " + std::strerror(errno));
}

void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The zeroed address leaves port 0, so the kernel picks a free port, and getsockname reads it back
// into `port`.
int listener(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    fail("listen");
  }
  port = ntohs(a.sin_port);
  return fd;
}

int dial(int port) {
  // The socket is close-on-exec, so relays started later do not inherit it.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) fail("connect");
  noDelay(fd);
  return fd;
}

int acceptOne(int l) {
  pollfd p{l, POLLIN, 0};
  // Waits at most 10 s for the relay or the direct caller to connect.
  if (poll(&p, 1, 10000) <= 0) fail("no call came");
  int fd = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) fail("accept");
  noDelay(fd);
  return fd;
}

// A relay with all its standard streams on the null device.
pid_t spawn(std::vector<std::string> args) {
  pid_t pid = -1;
  int rc = vantrel::test::spawnProgram(pid, args, vantrel::test::environmentWith());
  // spawnProgram returns an error number; putting it in errno lets the local fail print its text.
  if (rc != 0) {
    errno = rc;
    fail("start " + args[0]);
  }
  return pid;
}

// splice(2) both ways through a pipe each: the bytes never enter user space.
[[noreturn]] void spliceRelay(int a, int b) {
  int ab[2], ba[2];
  if (pipe2(ab, O_NONBLOCK) != 0 || pipe2(ba, O_NONBLOCK) != 0) _exit(1);
  // Widens both pipes so that a single splice can move up to 1 MiB.
  fcntl(ab[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(ba[1], F_SETPIPE_SZ, 1 << 20);
  fcntl(a, F_SETFL, O_NONBLOCK);
  fcntl(b, F_SETFL, O_NONBLOCK);
  // inAb and inBa count the bytes sitting in each pipe. POLLOUT is requested only on a side that
  // has bytes to deliver, so poll does not wake just because a socket is writable.
  std::size_t inAb = 0, inBa = 0;
  const unsigned flags = SPLICE_F_MOVE | SPLICE_F_NONBLOCK;
  for (;;) {
    pollfd p[2] = {{a, static_cast<short>(POLLIN | (inBa ? POLLOUT : 0)), 0},
                   {b, static_cast<short>(POLLIN | (inAb ? POLLOUT : 0)), 0}};
    if (poll(p, 2, -1) < 0) continue;
    // Each pass first pulls whatever each socket holds into its pipe. EAGAIN leaves the counts
    // unchanged.
    ssize_t n = splice(a, nullptr, ab[1], nullptr, 1 << 20, flags);
    // Zero from a socket means that side closed, which ends the relay. _exit skips the exit
    // handlers inherited from the parent through fork.
    if (n == 0) _exit(0);
    if (n > 0) inAb += static_cast<std::size_t>(n);
    n = splice(b, nullptr, ba[1], nullptr, 1 << 20, flags);
    if (n == 0) _exit(0);
    if (n > 0) inBa += static_cast<std::size_t>(n);
    // Then pushes what is queued to the opposite socket; when that socket is full, only part may
    // go.
    if (inAb) {
      n = splice(ab[0], nullptr, b, nullptr, inAb, flags);
      if (n > 0) inAb -= static_cast<std::size_t>(n);
    }
    if (inBa) {
      n = splice(ba[0], nullptr, a, nullptr, inBa, flags);
      if (n > 0) inBa -= static_cast<std::size_t>(n);
    }
  }
}

enum class kind { direct, companion, socat, splice };

// One path from the caller to the board.
struct path {
  kind k;
  int caller = -1;
  int board = -1;
  pid_t relay = -1;

  // Leaves `caller` and `board` as the two ends the measurements use. Every relay connects to the
  // same listener that the board end is accepted from.
  path(kind which, const std::string& telnetdoor, const std::filesystem::path& scratch) : k(which) {
    int port = 0;
    int l = listener(port);
    if (k == kind::direct) {
      caller = dial(port);
      board = acceptOne(l);
      close(l);
      return;
    }
    // On relayed paths, `lent` is the inheritable far end, handed to the relay by its number.
    const vantrel::bench::Line line = vantrel::bench::connectLine();
    const int lent = line.far;
    caller = line.caller;
    if (k == kind::companion) {
      // The drop file's second line names the lent descriptor, as a BBS does for a door.
      std::ofstream(scratch / "door32.sys") << "2\n" << lent << "\n38400\nbench\n1\nBench\nbench\n10\n60\n1\n1\n";
      relay = spawn({telnetdoor, "-S127.0.0.1:" + std::to_string(port), "-D" + (scratch / "door32.sys").string(), "-W0"});
    } else if (k == kind::socat) {
      relay = spawn({"socat", "-b65536", "FD:" + std::to_string(lent), "TCP:127.0.0.1:" + std::to_string(port) + ",nodelay"});
    } else {
      // The parent dials the board before fork so the child inherits that socket. The parent then
      // closes its copy, leaving the child as its only holder.
      int out = dial(port);
      relay = fork();
      if (relay == 0) spliceRelay(lent, out);
      close(out);
    }
    // The relay holds its own copy of the far end, so the parent's copy is no longer needed.
    close(lent);
    // Accepted only after the relay has started, since it is the relay that connects to the board.
    board = acceptOne(l);
    close(l);
    // The companion writes status text to the caller. Reading it off here keeps it out of the
    // bytes that the measurements count.
    if (k == kind::companion) drain("Connected to");
  }
  // Closing both sockets first lets the relay see the line end. SIGTERM and waitpid then make sure
  // the relay is gone before the next path starts.
  ~path() {
    close(caller);
    close(board);
    if (relay > 0) {
      kill(relay, SIGTERM);
      waitpid(relay, nullptr, 0);
    }
  }
  // The companion's status lines, up to the end of the one holding text.
  void drain(const std::string& text) {
    std::string got;
    char c;
    // Stops only when the text has arrived and the line holding it is complete. The ||
    // short-circuits, so back() is never reached on an empty string. It reads one byte per recv so
    // nothing past that line is consumed.
    while (got.find(text) == std::string::npos || got.back() != '\n') {
      if (recv(caller, &c, 1, 0) != 1) fail("the companion's status line");
      got += c;
    }
  }
};

const char* name(kind k) {
  switch (k) {
    case kind::direct: return "direct (no relay)";
    case kind::companion: return "telnetdoor";
    case kind::socat: return "socat -b65536";
    case kind::splice: return "splice relay (sketch)";
  }
  return "";
}

// MB/s of `bytes` from one end to the other, read in 64 KiB pieces.
double throughput(int from, int to, std::size_t bytes) {
  // The sender runs in its own thread so sending and receiving overlap. It stops quietly on an
  // error, while the reader ends the run.
  std::thread sender([from, bytes] {
    std::vector<char> buf(1 << 16, 'x');
    for (std::size_t sent = 0; sent < bytes;) {
      ssize_t n = send(from, buf.data(), std::min(buf.size(), bytes - sent), MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  });
  std::vector<char> buf(1 << 16);
  const auto start = Clock::now();
  std::size_t got = 0;
  while (got < bytes) {
    ssize_t n = recv(to, buf.data(), buf.size(), 0);
    if (n <= 0) fail("throughput read");
    got += static_cast<std::size_t>(n);
  }
  // Time runs from just before the first recv to the last byte, and MB here means 10^6 bytes.
  // Example: 256 MiB, which is 268,435,456 bytes, in 0.5 s gives about 537 MB/s.
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  sender.join();
  return static_cast<double>(bytes) / 1e6 / s;
}

// Median microseconds for one byte to the board and its echo back.
double roundTrip(int caller, int board, int trips) {
  std::thread echo([board, trips] {
    char c;
    for (int i = 0; i < trips; ++i) {
      if (recv(board, &c, 1, 0) != 1 || send(board, &c, 1, MSG_NOSIGNAL) != 1) return;
    }
  });
  std::vector<double> us;
  char c = 'k';
  for (int i = 0; i < trips; ++i) {
    const auto t0 = Clock::now();
    if (send(caller, &c, 1, MSG_NOSIGNAL) != 1 || recv(caller, &c, 1, 0) != 1) fail("round trip");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  echo.join();
  // nth_element places the middle value without a full sort. For 2000 trips it is element 1000,
  // the upper of the two middle values.
  std::nth_element(us.begin(), us.begin() + us.size() / 2, us.end());
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t mib = 256;
  int trips = 2000;
  int idle = 10;
  // Options are read as flag and value pairs. An unknown flag is skipped together with its value,
  // and a trailing flag without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--mib") mib = std::stoul(argv[i + 1]);
    if (a == "--trips") trips = std::stoi(argv[i + 1]);
    if (a == "--idle") idle = std::stoi(argv[i + 1]);
  }
  // With SIGPIPE ignored, a send to a relay that closed early returns an error instead of killing
  // the benchmark.
  signal(SIGPIPE, SIG_IGN);
  // The companion refuses loopback boards unless they are allowed.
  setenv("TELNETDOOR_ALLOW", "127.0.0.0/8,::1", 1);
  const std::string telnetdoor = TELNETDOOR_BENCH_BIN;
  // The process id keeps concurrent runs from sharing a scratch directory.
  const auto scratch = std::filesystem::temp_directory_path() / ("telnetdoor-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(scratch);
  // Only this path is checked; when it is not executable there, the socat row is skipped.
  const bool haveSocat = access("/usr/bin/socat", X_OK) == 0;

  std::printf("telnetdoor relay on 127.0.0.1, %zu MiB each way, %d round trips; load average %s\n\n",
              mib, trips, vantrel::bench::loadAverage().c_str());
  std::printf("%-24s %14s %14s %16s\n", "path", "caller->board", "board->caller", "1-byte round trip");
  // socatRtt starts at -1 to mark socat as not measured, which suppresses the summary line.
  double directRtt = 0, socatRtt = -1, companionRtt = 0;
  for (kind k : {kind::direct, kind::companion, kind::socat, kind::splice}) {
    if (k == kind::socat && !haveSocat) {
      std::printf("%-24s (socat is not installed)\n", name(k));
      continue;
    }
    double up, down, rtt;
    {
      // The inner scope destroys the path, and with it the relay, before the row is printed and
      // the next path is built.
      path p(k, telnetdoor, scratch);
      // Both directions and then the round trip run on one connection. Each direction moves mib
      // MiB: mib << 20 is 268,435,456 bytes for the default 256.
      up = throughput(p.caller, p.board, mib << 20);
      down = throughput(p.board, p.caller, mib << 20);
      rtt = roundTrip(p.caller, p.board, trips);
    }
    if (k == kind::direct) directRtt = rtt;
    if (k == kind::socat) socatRtt = rtt;
    if (k == kind::companion) companionRtt = rtt;
    std::printf("%-24s %9.0f MB/s %9.0f MB/s %10.1f us", name(k), up, down, rtt);
    // Direct runs first in the loop, so directRtt is already set when the relayed rows subtract
    // it.
    if (k != kind::direct) std::printf("  (+%.1f us)", rtt - directRtt);
    std::printf("\n");
  }
  if (socatRtt >= 0) {
    std::printf("\nround trip the relay adds: telnetdoor %.1f us, socat %.1f us (aim: at most half of socat's)\n",
                companionRtt - directRtt, socatRtt - directRtt);
  }

  {
    // A fresh companion connection carries no traffic while CPU time and voluntary context
    // switches are sampled before and after the sleep. Example: 5,000,000 ns over 10 s is 5e6 /
    // 1e10 * 100 = 0.05 % of a core.
    path p(kind::companion, telnetdoor, scratch);
    const vantrel::bench::ProcFigures before = vantrel::bench::procFigures(p.relay);
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    const vantrel::bench::ProcFigures after = vantrel::bench::procFigures(p.relay);
    std::printf("\nconnected and idle for %d s: CPU %.4f %% of a core (aim < 0.05 %%), %llu wake-ups\n", idle,
                static_cast<double>(after.cpuNs - before.cpuNs) / (idle * 1e9) * 100.0,
                static_cast<unsigned long long>(after.voluntary - before.voluntary));
  }
  std::printf("load average at the end %s\n", vantrel::bench::loadAverage().c_str());
  std::error_code ec;
  // The error_code overload keeps a failed cleanup from throwing at exit.
  std::filesystem::remove_all(scratch, ec);
  return 0;
}
