// The built door run as a BBS runs it: the caller's connection is a real
// TCP connection whose door end the door inherits as a descriptor named in
// DOOR32.SYS; the test plays both the BBS and the caller.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_process.h"

extern char** environ;

namespace vantrel::test {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kNegotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00";
const std::string kGoodbye = "\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h  Returning to the BBS...\r\n";

// The list is long enough for the door to have a row to move to.
const char* const kCsv =
    "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
    "Aurora Hub,aurora.example:23,Vex,Korvane\n"
    "Basalt Board,basalt.example:2323,Rook,Mystic\n";

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

class DoorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vantrel-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    fs::create_directory(dir_ / "node1");
    std::ofstream(dir_ / "affiliates.csv") << kCsv;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeFd(line_.caller);
    closeFd(line_.door);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void writeDropfile(unsigned handle) {
    std::ofstream f(dir_ / "node1" / "DOOR32.SYS");
    f << "2\n" << handle << "\n38400\nKorvane\n7\nAda Caller\nada\n50\n60\n1\n1\n";
  }

  // Starts the door with standard input on the null device and standard
  // error in a file.
  void startDoor(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {VANTREL_BIN, "-D" + (dir_ / "node1").string(),
                                     "-C" + (dir_ / "affiliates.csv").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const std::string errPath = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = posix_spawn(&pid_, VANTREL_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ASSERT_EQ(rc, 0) << std::strerror(rc);
  }

  // The door's exit status, or -1 when it has not ended within the limit
  // (it is killed then).
  int waitDoor(std::chrono::seconds limit = seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        ADD_FAILURE() << "door ended by signal " << WTERMSIG(status);
        return -2;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    ADD_FAILURE() << "door still running after " << limit.count() << " s";
    return -1;
  }

  // Reads the caller's end until `needle` has come `times` times; all that
  // was read stays in screen_.
  bool callerSees(const std::string& needle, int times = 1, std::chrono::seconds limit = seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int seen = 0;
      for (auto at = screen_.find(needle); at != std::string::npos; at = screen_.find(needle, at + 1)) ++seen;
      if (seen >= times) return true;
      const auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{line_.caller, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = recv(line_.caller, buf, sizeof buf, 0);
      if (n <= 0) return false;
      screen_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void callerTypes(std::string_view keys) {
    ASSERT_EQ(send(line_.caller, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
  }

  std::string stderrText() {
    std::ifstream f(dir_ / "stderr.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }

  fs::path dir_;
  LoopbackLine line_;
  pid_t pid_ = -1;
  std::string screen_;
};

TEST_F(DoorEndToEnd, CallerBrowsesAndLeavesWithEsc) {
  line_ = openLoopbackLine();
  ASSERT_GE(line_.door, 0);
  writeDropfile(static_cast<unsigned>(line_.door));
  startDoor();
  ASSERT_TRUE(callerSees(kNegotiation));
  EXPECT_EQ(screen_.substr(0, kNegotiation.size()), kNegotiation);
  ASSERT_TRUE(callerSees("Basalt Board")) << screen_;
  ASSERT_TRUE(callerSees("ESC Exit")) << screen_;

  callerTypes("\x1b[B");  // Down: the whole screen again
  ASSERT_TRUE(callerSees("ESC Exit", 2)) << screen_;
  callerTypes("\x1b");  // Esc alone, taken as Esc once the decoder's wait runs out
  ASSERT_TRUE(callerSees(kGoodbye)) << screen_;
  EXPECT_EQ(waitDoor(), 0);
  EXPECT_EQ(screen_.substr(screen_.size() - kGoodbye.size()), kGoodbye);
  EXPECT_EQ(stderrText(), "");

  // The door never closes the BBS's socket: the BBS carries on with it.
  ASSERT_EQ(send(line_.door, "back at the BBS", 15, MSG_NOSIGNAL), 15);
  ASSERT_TRUE(callerSees("back at the BBS"));
  callerTypes("x");
  char c = 0;
  EXPECT_EQ(recv(line_.door, &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
}

// Hang-up (an orderly close) and a reset both end the run; the door then
// says goodbye into the dead line and exits with status 0, never killed by
// the write to a closed connection.
TEST_F(DoorEndToEnd, CallerGoneEndsTheDoorWithStatusZero) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "hang-up");
    screen_.clear();
    line_ = openLoopbackLine();
    ASSERT_GE(line_.door, 0);
    writeDropfile(static_cast<unsigned>(line_.door));
    startDoor();
    ASSERT_TRUE(callerSees("ESC Exit")) << screen_;
    if (reset) {
      linger l{1, 0};
      setsockopt(line_.caller, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    const auto start = std::chrono::steady_clock::now();
    closeFd(line_.caller);
    EXPECT_EQ(waitDoor(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
    EXPECT_EQ(stderrText(), "");
    closeFd(line_.door);
  }
}

// A handle that names no socket in the door's process: the notice on
// standard error, then the console (here the null device, which ends the
// run at once).
TEST_F(DoorEndToEnd, HandleThatIsNoSocketFallsBackToTheConsole) {
  writeDropfile(987);
  startDoor();
  EXPECT_EQ(waitDoor(), 0);
  EXPECT_EQ(stderrText(),
            "Korvane socket 987: handle 987 is not a socket: Bad file descriptor\n"
            "falling back to local console\n");
}

}  // namespace

}  // namespace vantrel::test
