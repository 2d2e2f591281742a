// The whole path as a caller meets it: Debian's telnet client, under a
// pseudo-terminal, calls a BBS host (tools/bbshost) whose door runs this
// companion; a row of the list points at a second host on loopback with a
// list of its own. Enter there shows the second board; leaving it brings
// the first list back, read afresh.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace telnetdoor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;  // only a broken run waits this long

// A process this test started, stopped by its own id if the test fails.
struct child {
  pid_t pid = -1;
  ~child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  int wait() {
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
};

// Output of a descriptor gathered until a text shows up.
class reader {
 public:
  explicit reader(int fd) : fd_(fd) {}
  // True once text appears after the mark; the mark then moves past it.
  bool expect(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  std::string tail() const { return seen_.substr(mark_ > 2000 ? mark_ - 2000 : 0); }
  const std::string& all() const { return seen_; }

 private:
  int fd_;
  std::string seen_;
  std::size_t mark_ = 0;
};

// A BBS host serving the door with its own list and this companion; the
// port it chose is read from its standard output.
class host {
 public:
  host(const fs::path& dir, const std::string& csvText) {
    fs::create_directories(dir);
    csv_ = (dir / "affiliates.csv").string();
    std::ofstream(csv_) << csvText;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {BBSHOST_BIN, "-p", "0", "-1", "-c", csv_, "-n", (dir / "nodes").string(),
                                     "-d", VANTREL_BIN, "-t", TELNETDOOR_BIN};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn(&proc_.pid, BBSHOST_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_ = out[0];
    reader r(out_);
    if (!r.expect("ready\n")) return;
    std::size_t at = r.all().find("telnet 127.0.0.1:");
    if (at != std::string::npos) port_ = r.all().substr(at + 17, r.all().find('\n', at) - at - 17);
  }
  ~host() {
    if (out_ >= 0) close(out_);
  }
  const std::string& port() const { return port_; }
  const std::string& csv() const { return csv_; }
  int wait() { return proc_.wait(); }

 private:
  child proc_;
  int out_ = -1;
  std::string port_;
  std::string csv_;
};

TEST(HostEndToEnd, TelnetCallerVisitsAnotherBoardAndComesBack) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "/usr/bin/telnet is not installed";
  char tmpl[] = "/tmp/telnetdoor-e2e-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  struct cleanup {
    fs::path d;
    ~cleanup() {
      std::error_code ec;
      fs::remove_all(d, ec);
    }
  } cleanup{dir};

  host far(dir / "far", "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                        "Distant Lantern,lantern.example:23,Ivo,Mystic\n");
  ASSERT_FALSE(far.port().empty());
  host near(dir / "near", "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                          "Far Shore,127.0.0.1:" + far.port() + ",Vex,Korvane\n");
  ASSERT_FALSE(near.port().empty());

  int master = -1;
  winsize ws{24, 80, 0, 0};
  child telnet;
  telnet.pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(telnet.pid, 0);
  if (telnet.pid == 0) {
    setenv("TERM", "ansi", 1);
    execl("/usr/bin/telnet", "telnet", "127.0.0.1", near.port().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  reader screen(master);
  auto type = [&](const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };

  ASSERT_TRUE(screen.expect("Far Shore")) << screen.tail();
  type("\r");
  const std::string farAt = "127.0.0.1:" + far.port();
  ASSERT_TRUE(screen.expect("Calling \x1b[1;37;44m" + farAt)) << screen.tail();
  ASSERT_TRUE(screen.expect("Connected to " + farAt + ".")) << screen.tail();
  ASSERT_TRUE(screen.expect("Distant Lantern")) << screen.tail();

  // A row added to the first list meanwhile is on the list drawn after.
  { std::ofstream(near.csv(), std::ios::app) << "Fresh Tide,fresh.example:23,Ona,Mystic\n"; }
  type("\x1b");
  ASSERT_TRUE(screen.expect("Returning to the BBS...")) << screen.tail();
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  ASSERT_TRUE(screen.expect("Connection closed by " + farAt + ".")) << screen.tail();
  ASSERT_TRUE(screen.expect("Fresh Tide")) << screen.tail();
  EXPECT_EQ(screen.all().find("TelnetDoor ended"), std::string::npos);
  int status = far.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  type("\x1b");
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  status = telnet.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  close(master);
  status = near.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace telnetdoor::test
