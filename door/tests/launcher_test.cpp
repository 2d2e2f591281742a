#include "launcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths.h"
#include "sampledoor_support.h"
#include "scripted_conn.h"
#include "session.h"
#include "ui.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using test::ScriptedConn;

// What the screen primitives write, taken from the primitives themselves so
// that these tests follow the launcher's own bytes only.
std::string pauseBytes() {
  ScriptedConn c;
  c.input("x");
  session s(c, nullptr, false);
  c.clearOutput();
  (void)pause(s, "Hit any key");
  return c.output();
}

std::string clsBytes() {
  ScriptedConn c;
  session s(c, nullptr, false);
  c.clearOutput();
  s.cls();
  s.flush();
  return c.output();
}

// The report doubles backslashes (Windows paths hold them).
std::string doubled(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

std::string redLine(const std::string& text) {
  return "\r\n\x1b[1;31;44m  " + text + "\x1b[0m\r\n";
}

std::string connecting(const std::string& address) {
  return "\x1b[1;33;44m\r\n  Connecting to \x1b[1;37;44m" + address + "\x1b[1;33;44m ...\x1b[0m\r\n";
}

// The console path: no socket, the sample door writing its report to a file.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::setEnv("DOOR32_FRAMING", "websocket");  // inherited from elsewhere
    report_ = tmp_.path() / "report.txt";
    test::setEnv("VANTREL_SAMPLEDOOR_REPORT", utf8Path(report_));
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "0");
    drop_ = tmp_.file("node 1 dir/door32.sys");
    s_.emplace(conn_, nullptr, false);
    conn_.clearOutput();
  }
  void TearDown() override {
    test::setEnv("DOOR32_FRAMING", "");
    test::setEnv("VANTREL_SAMPLEDOOR_REPORT", "");
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "");
  }

  Error launch(const std::string& door, const std::string& address) {
    return launchTelnetDoor(*s_, door, address, drop_, nullptr);
  }
  bool childRan() const { return fs::exists(report_); }
  // Everything the caller has been sent, the buffer's rest included.
  std::string shown() {
    s_->flush();
    return conn_.output();
  }
  std::map<std::string, std::string> report() const {
    return test::parseReport(test::readFile(report_));
  }

  test::TempDir tmp_;
  fs::path report_;
  std::string drop_;
  ScriptedConn conn_;
  std::optional<session> s_;
};

TEST_F(LaunchTest, RefusalsShowTheirLineAndPauseWithoutStartingTheDoor) {
  const std::string door = test::sampleDoorPath();
  const std::string missing = tmp_.file("no such door");
  struct Case {
    std::string door, address, line;
  } cases[] = {
      {"", "bbs.example.com", "SysOp: set -T to the telnetdoor path."},
      {" \t ", "bbs.example.com", "SysOp: set -T to the telnetdoor path."},
      {"", "", "SysOp: set -T to the telnetdoor path."},
      {door, "", "That entry has no telnet address."},
      {door, "  ", "That entry has no telnet address."},
      {missing, "bbs.example.com", "Cannot find telnetdoor: " + missing},
      {" " + door, "bbs.example.com", "Cannot find telnetdoor:  " + door},
  };
  for (const auto& c : cases) {
    conn_.clearOutput();
    conn_.input("k");
    Error err = launch(c.door, c.address);
    EXPECT_TRUE(err.ok()) << c.line << ": " << err.message();
    EXPECT_EQ(shown(), redLine(c.line) + pauseBytes()) << c.line;
    EXPECT_FALSE(childRan()) << c.line;
  }
}

TEST_F(LaunchTest, CallerGoneDuringARefusalIsReturned) {
  Error err = launch("", "bbs.example.com");
  EXPECT_TRUE(err.isEndOfInput()) << err.message();
}

TEST_F(LaunchTest, CleanRunShowsTheAddressAsStoredAndNothingAfter) {
  conn_.input("q");
  s_->pushRaw("\n");  // the LF of the CR LF that ended the Enter
  const std::string address = " bbs.example.com:2323 ";
  Error err = launch(test::sampleDoorPath(), address);
  EXPECT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(shown(), clsBytes() + connecting(address) + "\x1b[?25h" + "\x1b[?25l");
  auto r = report();
  // On the console the door removes the framing variable for the child.
  EXPECT_EQ(r["framing"], "(unset)");
  EXPECT_EQ(r["args"], "3");
  EXPECT_EQ(r["arg 1"], "-Sbbs.example.com:2323");
  EXPECT_EQ(r["arg 2"], "-D" + doubled(drop_));
  EXPECT_EQ(r["arg 3"], "-W0");
  // Read-ahead from before the run is gone: the next key is the caller's.
  KeyResult k = s_->readKey();
  EXPECT_EQ(k.key, 'q');
}

// A line that notes, for each write, whether the child had already run.
class WatchedConn : public ScriptedConn {
 public:
  explicit WatchedConn(fs::path report) : report_(std::move(report)) {}
  IoResult Write(std::string_view data) override {
    childHadRun.push_back(fs::exists(report_));
    return ScriptedConn::Write(data);
  }
  std::vector<bool> childHadRun;

 private:
  fs::path report_;
};

// The "Connecting to" line and the shown cursor are on the caller's screen
// before the child starts: each leaves in a write of its own before the run.
TEST_F(LaunchTest, ConnectingLineReachesTheCallerBeforeTheChildStarts) {
  WatchedConn conn(report_);
  session s(conn, nullptr, false);
  conn.clearOutput();
  conn.childHadRun.clear();
  s.print("screen before");
  Error err = launchTelnetDoor(s, test::sampleDoorPath(), "bbs.example.com", drop_, nullptr);
  ASSERT_TRUE(err.ok()) << err.message();
  s.flush();
  EXPECT_EQ(conn.writes, (std::vector<std::string>{"screen before" + clsBytes() + connecting("bbs.example.com"),
                                                    "\x1b[?25h", "\x1b[?25l"}));
  EXPECT_EQ(conn.childHadRun, (std::vector<bool>{false, false, true}));
}

TEST_F(LaunchTest, FailedRunIsReportedButNoError) {
  struct Case {
    std::string exitCode;
    std::string key;  // empty: the caller hangs up during the pause
  } cases[] = {{"1", "k"}, {"255", "k"}, {"1", ""}};
  for (const auto& c : cases) {
    conn_.clearOutput();
    if (!c.key.empty()) conn_.input(c.key);
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", c.exitCode);
    Error err = launch(test::sampleDoorPath(), "bbs.example.com");
    EXPECT_TRUE(err.ok()) << err.message();
    std::string expected = clsBytes() + connecting("bbs.example.com") + "\x1b[?25h" +
                           "\x1b[?25l" + redLine("TelnetDoor ended: exit status " + c.exitCode);
    if (!c.key.empty()) {
      EXPECT_EQ(shown(), expected + pauseBytes()) << "exit " << c.exitCode;
    } else {
      EXPECT_EQ(shown().substr(0, expected.size()), expected);
    }
  }
}

TEST_F(LaunchTest, DirectoryAsDoorPassesTheCheckButFailsToStart) {
  conn_.input("k");
  const std::string dir = utf8Path(tmp_.path());
  Error err = launch(dir, "bbs.example.com");
  EXPECT_TRUE(err.ok()) << err.message();
  std::string head = clsBytes() + connecting("bbs.example.com") + "\x1b[?25h" + "\x1b[?25l" +
                     "\r\n\x1b[1;31;44m  TelnetDoor ended: start " + dir + ": ";
  std::string out = shown();
  ASSERT_EQ(out.substr(0, head.size()), head);
  std::string rest = out.substr(head.size());
  std::string tail = "\x1b[0m\r\n" + pauseBytes();
  ASSERT_GT(rest.size(), tail.size());
  EXPECT_EQ(rest.substr(rest.size() - tail.size()), tail);
  std::string message = rest.substr(0, rest.size() - tail.size());
  EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
}

// Each address reaches the door as one argument, whatever it holds.
TEST_F(LaunchTest, AddressArrivesAsOneTrimmedArgument) {
  struct Case {
    std::string address, arg;
  } cases[] = {
      {"  My BBS  ", "-SMy BBS"},
      {"\t\"quoted\" name ", "-S\"quoted\" name"},
      {"-leading-dash", "-S-leading-dash"},
      {"a;b|c&d $(e) `f` <g> *? %PATH% ^", "-Sa;b|c&d $(e) `f` <g> *? %PATH% ^"},
      {"back\\slash\\", "-Sback\\\\slash\\\\"},  // the report doubles backslashes
      {std::string(5000, 'x') + " " + std::string(5000, 'y'),
       "-S" + std::string(5000, 'x') + " " + std::string(5000, 'y')},
  };
  for (const auto& c : cases) {
    fs::remove(report_);
    Error err = launch(test::sampleDoorPath(), c.address);
    ASSERT_TRUE(err.ok()) << err.message();
    auto r = report();
    EXPECT_EQ(r["args"], "3") << c.arg.substr(0, 40);
    EXPECT_EQ(r["arg 1"], c.arg);
    EXPECT_EQ(r["arg 3"], "-W0");
  }
}

// The door runs in its own directory; a relative path is found where the
// launcher checked it, against the door's working directory.
TEST_F(LaunchTest, RelativeDoorPathRunsInTheDoorsDirectory) {
  fs::path door = fsPath(test::sampleDoorPath());
  fs::path saved = fs::current_path();
  fs::current_path(door.parent_path().parent_path());
  std::string relative = utf8Path(door.parent_path().filename() / door.filename());
  Error err = launch(relative, "bbs.example.com");
  fs::current_path(saved);
  ASSERT_TRUE(err.ok()) << err.message();
  EXPECT_EQ(shown(), clsBytes() + connecting("bbs.example.com") + "\x1b[?25h\x1b[?25l");
  auto r = report();
  std::string cwd = r["cwd"];
  for (std::size_t i = 0; (i = cwd.find("\\\\", i)) != std::string::npos; ++i) cwd.erase(i, 1);
  EXPECT_TRUE(fs::equivalent(fsPath(cwd), door.parent_path())) << cwd;
  EXPECT_EQ(r["arg 2"], "-D" + doubled(drop_));
}

}  // namespace
}  // namespace vantrel
