#include "proc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "loopback.h"
#include "sampledoor_support.h"
#include "scripted_conn.h"
#include "session.h"
#include "socket.h"
#include "launcher.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// What the caller's end has received so far.
std::string received(test::Loopback& pair) { return pair.peerRecv(SIZE_MAX, std::chrono::milliseconds(0)); }

bool nonBlocking(const test::Loopback& pair) {
  return (fcntl(static_cast<int>(pair.door()), F_GETFL) & O_NONBLOCK) != 0;
}

class ProcPosix : public ::testing::Test {
 protected:
  void SetUp() override {
    test::setEnv("VANTREL_SAMPLEDOOR_REPORT", "");
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "");
    test::setEnv("VANTREL_SAMPLEDOOR_WAITKEY", "");
  }
  test::TempDir tmp_;
};

Error sh(const std::string& script) { return runChild({"/bin/sh", {"-c", script}, "", {}}); }

TEST_F(ProcPosix, ExitCodeDecidesTheRun) {
  EXPECT_TRUE(sh("exit 0").ok());
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"exit 1", "exit status 1"},
      {"exit 255", "exit status 255"},
      {"kill -KILL $$", "killed by signal 9"},
      {"kill -TERM $$", "killed by signal 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(sh(c.script).message(), c.message) << c.script;
}

// A BBS that ignores SIGCHLD hands that on to the door; the exit code must
// still be learnt.
TEST_F(ProcPosix, ExitCodeLearntWhenSigchldIsIgnored) {
  struct sigaction ign{}, old{};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGCHLD, &ign, &old);
  Error ok = sh("exit 0");
  Error failed = sh("exit 3");
  struct sigaction now{};
  sigaction(SIGCHLD, &old, &now);
  EXPECT_TRUE(ok.ok()) << ok.message();
  EXPECT_EQ(failed.message(), "exit status 3");
  EXPECT_EQ(now.sa_handler, SIG_IGN) << "the door's own setting is put back";
}

TEST_F(ProcPosix, StartFailuresCarryTheSystemsMessage) {
  const std::string dir = utf8Path(tmp_.path());
  const std::string plain = tmp_.file("plain.txt");
  const std::string garbage = tmp_.file("garbage");
  { std::ofstream(plain) << "text"; }
  { std::ofstream(garbage) << "\x01\x02 not a program"; }
  chmod(garbage.c_str(), 0755);
  struct Case {
    childSpec child;
    std::string message;
    int code;
  } cases[] = {
      {{dir, {}, "", {}}, "start " + dir + ": Permission denied", EACCES},
      {{plain, {}, "", {}}, "start " + plain + ": Permission denied", EACCES},
      {{garbage, {}, "", {}}, "start " + garbage + ": Exec format error", ENOEXEC},
      {{tmp_.file("missing"), {}, "", {}},
       "start " + tmp_.file("missing") + ": No such file or directory", ENOENT},
      {{"/bin/true", {}, tmp_.file("gone"), {}}, "start /bin/true: No such file or directory",
       ENOENT},
  };
  for (const auto& c : cases) {
    Error err = runChild(c.child);
    EXPECT_EQ(err.message(), c.message);
    ASSERT_NE(err.cause(), nullptr) << c.message;
    EXPECT_EQ(err.cause()->code(), c.code) << c.message;
  }
}

// Over the socket the child holds its standard descriptors on /dev/null, the
// socket under its own number and nothing else of the door's, even what the
// door left open without close-on-exec.
TEST_F(ProcPosix, ChildInheritsTheSocketAlone) {
  test::Loopback pair;
  int stray = open("/dev/null", O_RDONLY);  // no O_CLOEXEC: would leak
  ASSERT_GE(stray, 0);
  test::writeDropfile(tmp_.path() / "door32.sys", 2, pair.door());
  Error err = runChild({test::sampleDoorPath(),
                        {"-Sbbs", "-D" + tmp_.file("door32.sys"), "-W0"},
                        utf8Path(tmp_.path()),
                        pair.door()});
  close(stray);
  ASSERT_TRUE(err.ok()) << err.message();
  auto r = test::parseReport(received(pair));
  EXPECT_EQ(r["stdin"], "/dev/null");
  EXPECT_EQ(r["stdout"], "/dev/null");
  EXPECT_EQ(r["stderr"], "/dev/null");
  EXPECT_EQ(r["fds"], "0 1 2 " + std::to_string(pair.door()));
  EXPECT_EQ(r["socket"], std::to_string(pair.door()) + " blocking");
  EXPECT_TRUE(fs::equivalent(r["cwd"], tmp_.path()));
}

// On the console the child shares the door's standard descriptors and gets
// none of its others.
TEST_F(ProcPosix, ConsoleChildSharesTheStandardDescriptorsOnly) {
  int stray = open("/dev/null", O_RDONLY);
  test::setEnv("VANTREL_SAMPLEDOOR_REPORT", tmp_.file("report.txt"));
  Error err = runChild({test::sampleDoorPath(), {"-Sbbs", "-Dnone", "-W0"}, "", {}});
  close(stray);
  ASSERT_TRUE(err.ok()) << err.message();
  auto r = test::parseReport(test::readFile(tmp_.path() / "report.txt"));
  auto own = [](int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); };
  EXPECT_EQ(r["stdin"], own(0));
  EXPECT_EQ(r["stdout"], own(1));
  EXPECT_EQ(r["stderr"], own(2));
  EXPECT_EQ(r["fds"], "0 1 2");
  EXPECT_EQ(r["socket"], "none");
}

// The whole launch over the BBS socket: the socket is lent in blocking mode
// and is non-blocking again on every way out.
TEST_F(ProcPosix, LaunchOverTheSocketResumesOnEveryWayOut) {
  struct Case {
    const char* name;
    std::string door;
    const char* exitCode;
    const char* ending;  // what the caller sees after the run, before any pause
    bool ws;             // the door runs with -ws: the child is told so
  } cases[] = {
      {"clean exit", test::sampleDoorPath(), "0", "\x1b[?25h", false},
      {"clean exit, WebSocket caller", test::sampleDoorPath(), "0", "\x1b[?25h", true},
      {"exit 1", test::sampleDoorPath(), "1", "TelnetDoor ended: exit status 1", false},
      {"start failure", utf8Path(tmp_.path()), "0", "TelnetDoor ended: start ", false},
  };
  for (const auto& c : cases) {
    test::Loopback pair;
    auto opened = openKorvaneSocket(pair.door());
    ASSERT_TRUE(opened.err.ok()) << opened.err.message();
    korvaneSocket* sock = opened.value.get();
    session s(*sock, sock, false);
    test::writeDropfile(tmp_.path() / "door32.sys", 2, pair.door());
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", c.exitCode);
    pair.peerSend("k");  // the key for a pause
    Error err = launchTelnetDoor(s, c.door, "bbs.example.com", tmp_.file("door32.sys"), sock, c.ws);
    EXPECT_TRUE(err.ok()) << c.name << ": " << err.message();
    EXPECT_TRUE(nonBlocking(pair)) << c.name;
    std::string seen = received(pair);
    EXPECT_NE(seen.find(c.ending), std::string::npos) << c.name;
    if (c.door == test::sampleDoorPath()) {
      std::string report = seen.substr(seen.find("sampledoor report"));
      auto r = test::parseReport(report);
      EXPECT_EQ(r["socket"], std::to_string(pair.door()) + " blocking") << c.name;
      EXPECT_EQ(r["fds"], "0 1 2 " + std::to_string(pair.door())) << c.name;
      EXPECT_EQ(r["stdout"], "/dev/null") << c.name;
      EXPECT_EQ(r["framing"], c.ws ? "websocket" : "telnet") << c.name;
    }
  }
}

}  // namespace
}  // namespace vantrel
