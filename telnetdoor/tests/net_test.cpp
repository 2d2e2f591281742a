// The companion's waits on loopback pairs, on every platform.
#include "net.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "loopback.h"

namespace telnetdoor {
namespace {

using std::chrono::milliseconds;
using vantrel::test::Loopback;
using Clock = std::chrono::steady_clock;

// A side left out of reading and writing whose peer has reset: the system
// reports the reset whatever was asked, and the wait must still sleep.
TEST(WaitAny, SideAskingNothingDoesNotWakeTheWait) {
  ASSERT_TRUE(netStartup().ok());
  Loopback paused, quiet;
  ASSERT_TRUE(paused.ok() && quiet.ok());
  paused.peerReset();
  std::array<waitItem, 2> w{waitItem{.h = paused.door()}, waitItem{.h = quiet.door(), .wantRead = true}};
  const auto start = Clock::now();
  ASSERT_TRUE(waitAny(w, 300).ok());
  const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  EXPECT_GE(took.count(), 250) << "woken with nothing to do";
  EXPECT_FALSE(w[0].readable || w[0].writable || w[0].hungUp);
  EXPECT_FALSE(w[1].readable);
}

// A side that is not read still shows its peer's close or reset.
TEST(WaitAny, HangUpSeenOnASideNotRead) {
  ASSERT_TRUE(netStartup().ok());
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "close");
    Loopback line;
    ASSERT_TRUE(line.ok());
    if (reset) {
      line.peerReset();
    } else {
      line.peerClose();
    }
    waitItem w{.h = line.door(), .wantHangUp = true};
    ASSERT_TRUE(waitAny(std::span(&w, 1), 5000).ok());
    EXPECT_TRUE(w.hungUp);
    EXPECT_FALSE(w.readable || w.writable);
  }
}

}  // namespace
}  // namespace telnetdoor
