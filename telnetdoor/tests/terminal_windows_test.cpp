// The console client's end on Windows: its key thread and its screen with
// pipes in place of the console (a console is not there when the tests
// run), and an old console played through the console's system calls.
#include "terminal.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <chrono>
#include <string>

#include "console.h"
#include "fake_console_windows.h"
#include "std_pipe_windows.h"

namespace telnetdoor {
namespace {

using namespace std::chrono_literals;

using vantrel::test::StdPipe;

class ConsoleLinkWindows : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(netStartup().ok()); }
};

// Everything the sysop types reaches the board, Ctrl-Z (a common editor
// key) included; only Ctrl-] ends the call.
TEST_F(ConsoleLinkWindows, EveryKeyButTheEscapeKeyGoesToTheBoard) {
  StdPipe in(STD_INPUT_HANDLE);
  in.put("a\x1a" "b\xff\x1d" "c");
  in.closeWrite();  // the key thread then ends, before the handle goes back
  auto link = consoleLink();
  ASSERT_TRUE(link.err.ok()) << link.err.message();
  std::string toRemote, toCaller;
  vantrel::Error keysErr;
  bool ended = false;
  const auto until = vantrel::Clock::now() + 30s;
  while (!ended && vantrel::Clock::now() < until) {
    waitItem w{link.value->in(), true};
    ASSERT_TRUE(waitAny({&w, 1}, 100).ok());
    std::array<char, 64> buf;
    ioStep r = readSome(link.value->in(), buf);
    if (r.state == ioState::done && r.n > 0 && keysErr.ok()) {
      keysErr = link.value->fromCaller({buf.data(), r.n}, toRemote, toCaller);
    }
    ended = r.state == ioState::closed || r.state == ioState::failed;
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(keysErr.isEndOfInput()) << keysErr.message();
  EXPECT_EQ(toRemote, "a\x1a" "b\xff\xff");
}

// A file or pipe gets the board's bytes as they came.
TEST_F(ConsoleLinkWindows, BoardBytesPassUnchangedToAPipe) {
  StdPipe out(STD_OUTPUT_HANDLE);
  auto link = consoleLink();
  ASSERT_TRUE(link.err.ok()) << link.err.message();
  std::string toCaller, toRemote;
  link.value->fromRemote("\xcd\xbb\x1b[1m\xc4", toCaller, toRemote);
  ioStep r = link.value->send(toCaller);
  out.putBack();
  EXPECT_EQ(r.state, ioState::done);
  EXPECT_EQ(out.take(), "\xcd\xbb\x1b[1m\xc4");
}

// Windows 7 and 8.1: the client refuses the console in one line and
// leaves it as it found it.
TEST_F(ConsoleLinkWindows, AConsoleWithoutVirtualTerminalModesIsRefused) {
  vantrel::test::fakeConsole con(vantrel::test::fakeConsole::madeUpIn(),
                                 vantrel::test::fakeConsole::madeUpOut(), {0x01F7, 0x0003});
  con->refuseIn = true;
  con->refuseOut = true;
  auto link = consoleLink();
  EXPECT_EQ(link.value, nullptr);
  EXPECT_EQ(link.err.message(), vantrel::kConsoleRefusal);
  EXPECT_EQ(con->modes.input, 0x01F7u);
  EXPECT_EQ(con->modes.output, 0x0003u);
}

}  // namespace
}  // namespace telnetdoor
