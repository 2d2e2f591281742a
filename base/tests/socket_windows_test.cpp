#include "socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "loopback.h"

namespace vantrel::test {

namespace {

bool inheritable(uint32_t h) {
  DWORD flags = 0;
  if (!GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(h)), &flags)) return false;
  return (flags & HANDLE_FLAG_INHERIT) != 0;
}

// A handle that is no socket fails where the socket is switched to
// non-blocking mode, with the system's own text and code kept.
TEST(SocketWindows, HandleThatIsNoSocketFailsAtFionbio) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(ev, nullptr);
  auto r = openKorvaneSocket(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ev)));
  CloseHandle(ev);
  EXPECT_EQ(r.value, nullptr);
  ASSERT_NE(r.err.cause(), nullptr) << r.err.message();
  const Error& cause = *r.err.cause();
  EXPECT_EQ(cause.code(), WSAENOTSOCK);
  EXPECT_FALSE(cause.message().empty());
  EXPECT_NE(cause.message().back(), '\n');
  EXPECT_EQ(r.err.message(), "FIONBIO: " + cause.message());
}

TEST(SocketWindows, InheritableWhileWorkingAndWhileLent) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(lb.door())), HANDLE_FLAG_INHERIT, 0);
  ASSERT_FALSE(inheritable(lb.door()));
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_TRUE(inheritable(lb.door()));
  r.value->PrepareChild();
  EXPECT_TRUE(inheritable(lb.door()));
  r.value->ResumeIO();
  EXPECT_TRUE(inheritable(lb.door()));
}

// Windows reports the reset from recv (WSAECONNRESET, returned as the
// error); Wine reports a plain end of input. Either way the read ends.
TEST(SocketWindows, ResetEndsTheRead) {
  Loopback lb;
  ASSERT_TRUE(lb.ok());
  auto r = openKorvaneSocket(lb.door());
  ASSERT_TRUE(r.err.ok());
  lb.peerReset();
  r.value->SetReadDeadline(Clock::now() + std::chrono::seconds(5));
  char buf[16];
  IoResult got = r.value->Read(buf);
  EXPECT_EQ(got.n, 0u);
  EXPECT_TRUE(got.err.isEndOfInput() || got.err.code() == WSAECONNRESET) << got.err.message();
}

}  // namespace

}  // namespace vantrel::test
