// The whole path as a caller meets it: Debian's telnet client, under a
// pseudo-terminal, calls a BBS host (tools/bbshost) whose door runs this
// companion; a row of the list points at a second host on loopback with a
// list of its own. Enter there shows the second board; leaving it brings
// the first list back, read afresh.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "host_call_posix.h"

namespace telnetdoor::test {
namespace {

namespace fs = std::filesystem;
using vantrel::test::BbsHost;
using vantrel::test::TelnetCaller;

// The list file of a host in a folder of its own, where its nodes go too.
std::string listIn(const fs::path& dir, const std::string& csvText) {
  fs::create_directories(dir);
  std::ofstream(dir / "affiliates.csv") << csvText;
  return (dir / "affiliates.csv").string();
}

// A BBS host serving the door with the list in dir and this companion.
struct host : BbsHost {
  host(const fs::path& dir, const std::string& csvText)
      : BbsHost(BBSHOST_BIN, listIn(dir, csvText), (dir / "nodes").string(), VANTREL_BIN, TELNETDOOR_BIN) {}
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
  // The hosts pass it on to the door, and the door to the companion, which
  // may then call the other host on loopback.
  setenv("TELNETDOOR_ALLOW", "127.0.0.0/8,::1", 1);

  host far(dir / "far", "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                        "Distant Lantern,lantern.example:23,Ivo,Mystic\n");
  ASSERT_FALSE(far.port().empty());
  host near(dir / "near", "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                          "Far Shore,127.0.0.1:" + far.port() + ",Vex,Korvane\n");
  ASSERT_FALSE(near.port().empty());

  TelnetCaller telnet(near.port());
  ASSERT_TRUE(telnet.started());
  vantrel::test::OutputReader& screen = telnet.screen();

  ASSERT_TRUE(screen.expect("Far Shore")) << screen.tail();
  telnet.type("\r");
  const std::string farAt = "127.0.0.1:" + far.port();
  ASSERT_TRUE(screen.expect("Calling \x1b[1;37;44m" + farAt)) << screen.tail();
  ASSERT_TRUE(screen.expect("Connected to " + farAt + ".")) << screen.tail();
  ASSERT_TRUE(screen.expect("Distant Lantern")) << screen.tail();

  // A row added to the first list meanwhile is on the list drawn after.
  { std::ofstream(near.csv(), std::ios::app) << "Fresh Tide,fresh.example:23,Ona,Mystic\n"; }
  telnet.type("\x1b");
  ASSERT_TRUE(screen.expect("Returning to the BBS...")) << screen.tail();
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  ASSERT_TRUE(screen.expect("Connection closed by " + farAt + ".")) << screen.tail();
  ASSERT_TRUE(screen.expect("Fresh Tide")) << screen.tail();
  EXPECT_EQ(screen.all().find("TelnetDoor ended"), std::string::npos);
  int status = far.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  telnet.type("\x1b");
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  status = telnet.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  status = near.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace telnetdoor::test
