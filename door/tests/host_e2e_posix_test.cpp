// The door as a caller meets it: Debian's telnet client, under a
// pseudo-terminal, dials the BBS host (tools/bbshost), which hands the
// connection to the door; Enter on a row runs the sample telnet door on that
// same connection, and after it the list is read and drawn afresh.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "host_call_posix.h"
#include "paths.h"
#include "sampledoor_support.h"

namespace vantrel {
namespace {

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

  // The host on a free port, and the caller: telnet on a terminal of its own.
  test::BbsHost bbs(toolPath(VANTREL_BBSHOST), csv, tmp.file("nodes"), VANTREL_BIN, test::sampleDoorPath());
  ASSERT_FALSE(bbs.port().empty()) << bbs.output();
  test::TelnetCaller telnet(bbs.port());
  ASSERT_TRUE(telnet.started());
  test::OutputReader& screen = telnet.screen();

  ASSERT_TRUE(screen.expect("Harbor Light")) << screen.tail();
  telnet.type("\r");
  ASSERT_TRUE(screen.expect("Connecting to \x1b[1;37;44mharbor.example:2323")) << screen.tail();
  // The sample door writes to this same client over the inherited socket.
  ASSERT_TRUE(screen.expect("sampledoor report\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("arg 1: -Sharbor.example:2323\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("stdout: /dev/null\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect(" blocking\r\n")) << screen.tail();
  ASSERT_TRUE(screen.expect("Press a key to go back to the door.")) << screen.tail();

  // A row added while the telnet door runs is on the list drawn after it.
  { std::ofstream(csv, std::ios::app) << "Fresh Tide,fresh.example:23,Ona,Mystic\n"; }
  telnet.type("x");
  ASSERT_TRUE(screen.expect("Fresh Tide")) << screen.tail();

  telnet.type("\x1b");
  ASSERT_TRUE(screen.expect("Back at the BBS. Goodbye.")) << screen.tail();
  int status = telnet.wait();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  status = bbs.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace vantrel
