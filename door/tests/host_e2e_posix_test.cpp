// The door as a caller meets it: Debian's telnet client, under a
// pseudo-terminal, dials the BBS host (tools/bbshost), which hands the
// connection to the door; Enter on a row runs the sample telnet door on that
// same connection, and after it the list is read and drawn afresh.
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
#include <fstream>
#include <string>

#include "paths.h"
#include "sampledoor_support.h"

extern char** environ;

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kPatience = 30s;  // only a broken run waits this long

// A process this test started, stopped by its own id if the test fails.
struct Child {
  pid_t pid = -1;
  ~Child() {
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
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  // True once text appears after the mark; the mark then moves past it.
  bool expect(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
      std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return seen_.find(text, mark_) != std::string::npos;
      seen_.append(buf, n);
    }
  }
  std::string tail() const { return seen_.substr(mark_ > 2000 ? mark_ - 2000 : 0); }
  const std::string& all() const { return seen_; }

 private:
  int fd_;
  std::string seen_;
  std::size_t mark_ = 0;
};

std::string toolPath(const char* name) {
  return utf8Path(fsPath(executablePath()).parent_path() / name);
}

TEST(HostEndToEnd, TelnetCallerRunsTheTelnetDoorAndReturnsToAFreshList) {
  if (access("/usr/bin/telnet", X_OK) != 0) GTEST_SKIP() << "/usr/bin/telnet is not installed";
  test::TempDir tmp;
  const std::string csv = tmp.file("affiliates.csv");
  {
    std::ofstream out(csv);
    out << "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
        << "Harbor Light,harbor.example:2323,Nell,Korvane\n";
  }
  // The sample door waits for a key after its report, on every way out of
  // this test only.
  struct WaitForKey {
    WaitForKey() { test::setEnv("VANTREL_SAMPLEDOOR_WAITKEY", "1"); }
    ~WaitForKey() { test::setEnv("VANTREL_SAMPLEDOOR_WAITKEY", ""); }
  } waitForKey;
  test::setEnv("VANTREL_SAMPLEDOOR_REPORT", "");
  test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "");

  // The host on a free port; it names the port on its standard output.
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  std::string host = toolPath(VANTREL_BBSHOST);
  std::string nodes = tmp.file("nodes");
  std::vector<std::string> args = {host, "-p", "0", "-1", "-c", csv, "-n", nodes,
                                   "-d", VANTREL_BIN, "-t", test::sampleDoorPath()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Child bbs;
  ASSERT_EQ(posix_spawn(&bbs.pid, host.c_str(), &fa, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  Reader hostOut(out[0]);
  ASSERT_TRUE(hostOut.expect("ready\n")) << hostOut.all();
  std::size_t at = hostOut.all().find("telnet 127.0.0.1:");
  ASSERT_NE(at, std::string::npos);
  std::string port = hostOut.all().substr(at + 17, hostOut.all().find('\n', at) - at - 17);

  // The caller: telnet on a terminal of its own.
  int master = -1;
  winsize ws{24, 80, 0, 0};
  Child telnet;
  telnet.pid = forkpty(&master, nullptr, nullptr, &ws);
  ASSERT_GE(telnet.pid, 0);
  if (telnet.pid == 0) {
    setenv("TERM", "ansi", 1);
    execl("/usr/bin/telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  Reader screen(master);
  auto type = [&](const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  };

  ASSERT_TRUE(screen.expect("Harbor Light")) << screen.tail();
  type("\r");
  ASSERT_TRUE(screen.expect("Connecting to \x1b[1;37;44mharbor.example:2323")) << screen.tail();
  // The sample door writes to this same client over the inherited socket.
  ASSERT_TRUE(screen.expect("sampledoor report\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("arg 1: -Sharbor.example:2323\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("stdout: /dev/null\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect(" blocking\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("Press a key to go back to the door.")) << screen.tail();

  // A row added while the telnet door runs is on the list drawn after it.
  { std::ofstream(csv, std::ios::app) << "Fresh Tide,fresh.example:23,Ona,Mystic\n"; }
  type("x");
  ASSERT_TRUE(screen.expect("Fresh Tide")) << screen.tail();

  type("\x1b");
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  int status = telnet.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  close(master);
  status = bbs.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(out[0]);
}

}  // namespace
}  // namespace vantrel
