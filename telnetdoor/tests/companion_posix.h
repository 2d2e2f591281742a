// The built companion run as the door runs it on Linux: a loopback line
// whose door end it inherits by the number in DOOR32.SYS, a board on
// loopback to call, and the companion's process.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "spawn_posix.h"

namespace telnetdoor::test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Only a broken run waits this long.
constexpr milliseconds kPatience{20000};

inline void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// A listener on 127.0.0.1 (or another loopback address: "127.0.0.2",
// "::1") with a port the system chose.
class board {
 public:
  explicit board(int backlog = 4, const char* at = "127.0.0.1") {
    sockaddr_storage ss{};
    socklen_t len = 0;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET, at, &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      len = sizeof *v4;
    } else if (inet_pton(AF_INET6, at, &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      len = sizeof *v6;
    }
    fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(fd_, backlog) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      ADD_FAILURE() << "board at " << at << ": " << std::strerror(errno);
      return;
    }
    port_ = ntohs(ss.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  }
  bool listening() const { return port_ != 0; }
  ~board() {
    closeFd(conn_);
    closeFd(fd_);
    for (int& f : fillers_) closeFd(f);
  }
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Fills the accept queue: later connects get no answer at all.
  void fillQueue() {
    for (int i = 0; i < 64; ++i) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(static_cast<uint16_t>(port_));
      connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(f);
      pollfd p{f, POLLOUT, 0};
      if (poll(&p, 1, 100) == 0) return;  // this one hangs: the queue is full
    }
    ADD_FAILURE() << "the accept queue never filled";
  }

  // The companion's call; false when none came in time.
  bool accepts() {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) return false;
    conn_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
  }
  // True when no call is waiting to be taken: after a companion that
  // refused to call has ended, its call would be queued here by now.
  bool noCallCame() {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 200) == 0;
  }
  int conn() const { return conn_; }
  void hangsUp() { closeFd(conn_); }
  // A close with SO_LINGER 0: the companion's end gets a reset.
  void resets() {
    linger l{1, 0};
    setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closeFd(conn_);
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  int conn_ = -1;
  std::vector<int> fillers_;
};

// A free port on 127.0.0.1 with nothing listening: a call is refused.
inline int closedPort() {
  board b(1);
  return b.port();
}

// One wait for what comes on fd before the deadline, appended to got.
enum class arrival { data, end, timeUp };
inline arrival receiveBefore(int fd, std::string& got, Clock::time_point until) {
  auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
  if (left <= 0) return arrival::timeUp;
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(left)) <= 0) return arrival::timeUp;
  char buf[65536];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return arrival::end;  // an error ends the line as well
  got.append(buf, static_cast<std::size_t>(n));
  return arrival::data;
}

// What arrives on fd until text has come or the time is up.
inline bool readUntil(int fd, std::string& got, std::string_view text, milliseconds limit = kPatience) {
  const auto until = Clock::now() + limit;
  while (got.find(text) == std::string::npos) {
    if (receiveBefore(fd, got, until) != arrival::data) return false;
  }
  return true;
}

// True when the peer of fd has closed (end of input within the limit);
// data before the end is appended to got.
inline bool seesEnd(int fd, std::string& got, milliseconds limit = kPatience) {
  const auto until = Clock::now() + limit;
  for (;;) {
    arrival a = receiveBefore(fd, got, until);
    if (a != arrival::data) return a == arrival::end;
  }
}

inline void sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      ADD_FAILURE() << "send: " << std::strerror(errno);
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One caller's line: the caller's end, and the door's end that the
// companion inherits; the door's end stays open after the companion, as
// the BBS keeps it.
struct line {
  int caller = -1;
  int door = -1;
  line() {
    vantrel::test::LoopbackPair pair = vantrel::test::openLentLoopbackPair();
    if (!pair.ok()) {
      ADD_FAILURE() << "line: " << pair.error;
      return;
    }
    caller = static_cast<int>(pair.peer);
    door = static_cast<int>(pair.door);
  }
  ~line() {
    closeFd(caller);
    closeFd(door);
  }
  // The door's end still works: bytes go both ways after the companion.
  void stillUsable() {
    sendAll(door, "back");
    std::string got;
    EXPECT_TRUE(readUntil(caller, got, "back", milliseconds(5000)));
    sendAll(caller, "list");
    got.clear();
    int flags = fcntl(door, F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0) << "the door's end is left non-blocking";
    EXPECT_TRUE(readUntil(door, got, "list", milliseconds(5000)));
  }
};

inline std::string door32(int handle, int commType = 2) {
  return std::to_string(commType) + "\r\n" + std::to_string(handle) +
         "\r\n38400\r\nKorvane\r\n7\r\nAda Caller\r\nada\r\n50\r\n60\r\n1\r\n1\r\n";
}

// The rules that let the companion call the tests' boards on loopback.
inline const std::string kAllowLoopback = "TELNETDOOR_ALLOW=127.0.0.0/8,::1";

// The environment for the companion: env, then this process's variables
// but DOOR32_FRAMING and TELNETDOOR_ALLOW. Loopback is allowed unless env
// sets TELNETDOOR_ALLOW itself ("TELNETDOOR_ALLOW=": no rules).
inline std::vector<std::string> companionEnvironment(std::vector<std::string> env) {
  auto sets = [](const std::string& e, std::string_view name) { return e.rfind(name, 0) == 0; };
  if (std::none_of(env.begin(), env.end(), [&](const std::string& e) { return sets(e, "TELNETDOOR_ALLOW="); })) {
    env.insert(env.begin(), kAllowLoopback);
  }
  for (const std::string& e : vantrel::test::environmentWith()) {
    if (!sets(e, "DOOR32_FRAMING=") && !sets(e, "TELNETDOOR_ALLOW=")) env.push_back(e);
  }
  return env;
}

// The companion's process: standard input and output on the null device,
// standard error in a file. program: the built one, or a copy of it.
class companion {
 public:
  companion(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
            const std::string& program = TELNETDOOR_BIN) {
    char tmpl[] = "/tmp/telnetdoor-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    vantrel::test::SpawnStreams to;
    to.stderrPath = (dir_ / "stderr").string();
    int rc = vantrel::test::spawnProgram(pid_, argv, companionEnvironment(env), to);
    if (rc != 0) ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
  }
  ~companion() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  companion(const companion&) = delete;
  companion& operator=(const companion&) = delete;

  // The exit status, or -1 when it was still running after the limit.
  int exitStatus(milliseconds limit = kPatience) {
    std::optional<int> status = vantrel::test::waitForExit(pid_, limit);
    if (!status) return -1;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  }

  pid_t pid() const { return pid_; }

  std::string stderrText() const {
    std::ifstream in(dir_ / "stderr", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
};

// A scratch folder with a DOOR32.SYS in it.
class node {
 public:
  explicit node(const std::string& text) {
    char tmpl[] = "/tmp/telnetdoor-node-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::ofstream(dir_ / "door32.sys", std::ios::binary) << text;
  }
  ~node() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dropfile() const { return (dir_ / "door32.sys").string(); }
  std::string dir() const { return dir_.string(); }

 private:
  std::filesystem::path dir_;
};

// n bytes of a fixed random sequence: a transfer whose every byte counts.
inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(n, '\0');
  for (std::size_t i = 0; i + 8 <= n; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&s[i], &v, 8);
  }
  return s;
}

// What fd receives until end of input or `count` bytes.
inline std::string receiveAll(int fd, std::size_t count) {
  std::string got;
  got.reserve(count);
  std::vector<char> buf(1 << 16);
  while (got.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(kPatience.count())) <= 0) break;
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    got.append(buf.data(), static_cast<std::size_t>(n));
  }
  return got;
}

}  // namespace telnetdoor::test
