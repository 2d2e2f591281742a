// Calling a board in-process on Windows (Winsock), with the name lookup
// replaced where the test needs a name that does not exist.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>

#include "callerlines.h"
#include "loopback.h"
#include "net_windows.h"
#include "oserror.h"
#include "relay.h"

namespace telnetdoor {
namespace {

using std::chrono::milliseconds;

// A listener on 127.0.0.1 with a port the system chose.
struct listener {
  SOCKET s = INVALID_SOCKET;
  int port = 0;
  listener() {
    s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      ADD_FAILURE() << "listener: " << WSAGetLastError();
    }
    port = ntohs(a.sin_port);
  }
  ~listener() { close(); }
  void close() {
    if (s != INVALID_SOCKET) closesocket(s);
    s = INVALID_SOCKET;
  }
};

class ConnectWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(netStartup().ok());
    ASSERT_TRUE(line_.ok());
    link_ = plainLink(line_.door());
  }
  static endpoint at(int port) {
    auto r = resolveHost("127.0.0.1", static_cast<std::uint16_t>(port));
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    return r.value.at(0);
  }
  // A name with two addresses: first a port where nothing listens any more,
  // then `port`.
  static resolver refusedThenListening(int port) {
    int refused = 0;
    {
      listener gone;
      refused = gone.port;
    }
    return [refused, port](const std::string&, std::uint16_t) {
      return vantrel::Result<std::vector<endpoint>>{{at(refused), at(port)}, {}};
    };
  }
  vantrel::test::Loopback line_;
  std::unique_ptr<callerLink> link_;
};

TEST_F(ConnectWindows, NoSuchHostThroughTheResolver) {
  resolver none = [](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{}, vantrel::Error::msg("no such host")};
  };
  connectResult r = connectRemote({"bbs.invalid", 23}, none, *link_, milliseconds(1000));
  EXPECT_EQ(r.kind, connectResult::Kind::failed);
  EXPECT_EQ(r.err.message(), "no such host");
}

TEST_F(ConnectWindows, TriesEveryAddressInTurn) {
  listener good;
  resolver two = refusedThenListening(good.port);
  connectResult r = connectRemote({"bbs.example", 23}, two, *link_, milliseconds(10000));
  EXPECT_EQ(r.kind, connectResult::Kind::connected) << r.err.message();
}

// The system's errors of a failed connect, in our words whatever language
// Windows speaks; others keep the system's text, as ASCII.
TEST(ConnectFailureText, SystemErrorsInOurWords) {
  struct Case {
    vantrel::Error err;
    std::string text;
  } cases[] = {
      {vantrel::windowsError(WSAECONNREFUSED), "connection refused"},
      {vantrel::Error::system(WSAECONNREFUSED, "Es konnte keine Verbindung hergestellt werden."),
       "connection refused"},
      {vantrel::windowsError(WSAENETUNREACH), "address unreachable"},
      {vantrel::windowsError(WSAEHOSTUNREACH), "address unreachable"},
      {vantrel::windowsError(WSAETIMEDOUT), "no answer"},
      {vantrel::Error::system(WSAEACCES, "Zugriff verweigert \xC3\xBC."), "zugriff verweigert ?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectFailureText(c.err), c.text) << c.err.message();
  }
}

TEST_F(ConnectWindows, ResolverGivesTheNumbersItConnectsTo) {
  auto v4 = resolveHost("127.0.0.1", 2323);
  ASSERT_TRUE(v4.err.ok()) << v4.err.message();
  EXPECT_EQ(v4.value.at(0).ip, ipAddress::v4(127, 0, 0, 1));
  EXPECT_EQ(v4.value.at(0).port, 2323);
  EXPECT_EQ(v4.value.at(0).text, "127.0.0.1:2323");
}

// The system calls as a test replaced them, put back when it ends.
struct replacedCalls {
  netCalls saved = systemNetCalls();
  ~replacedCalls() { systemNetCalls() = saved; }
};

// WSAPoll as Windows 7 up to Windows 10 1909 has it: a connect that failed
// is never reported, and the wait runs to its limit.
int WSAAPI pollHidingFailedConnects(WSAPOLLFD* fds, ULONG n, INT timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  int rc = WSAPoll(fds, n, timeoutMs);
  if (rc <= 0) return rc;
  int shown = 0;
  for (ULONG i = 0; i < n; ++i) {
    sockaddr_storage peer{};
    int len = sizeof peer;
    if ((fds[i].events & POLLWRNORM) && getpeername(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) {
      fds[i].revents = 0;
    }
    if (fds[i].revents != 0) ++shown;
  }
  if (shown == 0 && timeoutMs > 0) {
    const auto spent = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (spent.count() < timeoutMs) Sleep(static_cast<DWORD>(timeoutMs - spent.count()));
  }
  return shown;
}

TEST_F(ConnectWindows, RefusalSeenAtOnceWhereWSAPollHidesIt) {
  replacedCalls restore;
  systemNetCalls().poll = pollHidingFailedConnects;
  listener good;
  resolver two = refusedThenListening(good.port);
  const auto start = std::chrono::steady_clock::now();
  connectResult r = connectRemote({"bbs.example", 23}, two, *link_, milliseconds(10000));
  const auto took = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(r.kind, connectResult::Kind::connected) << r.err.message();
  EXPECT_LT(took.count(), 5000) << "the refusal was not seen";
}

// A lone Esc that the caller typed gives up the call while it connects.
TEST_F(ConnectWindows, EscGivesUpWhileConnecting) {
  listener good;
  line_.peerSend("\x1b");
  resolver one = [&](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{at(good.port)}, {}};
  };
  connectResult r = connectRemote({"bbs.example", 23}, one, *link_, milliseconds(10000));
  EXPECT_EQ(r.kind, connectResult::Kind::cancelled);
}

// Windows 7 before SP1 refuses WSA_FLAG_NO_HANDLE_INHERIT (WSAEINVAL).
SOCKET WSAAPI socketRefusingTheFlag(int af, int type, int protocol, LPWSAPROTOCOL_INFOW info, GROUP g,
                                     DWORD flags) {
  if ((flags & WSA_FLAG_NO_HANDLE_INHERIT) != 0) {
    WSASetLastError(WSAEINVAL);
    return INVALID_SOCKET;
  }
  return WSASocketW(af, type, protocol, info, g, flags);
}

TEST_F(ConnectWindows, SocketIsNotInheritedWhereTheFlagIsRefused) {
  replacedCalls restore;
  systemNetCalls().makeSocket = socketRefusingTheFlag;
  listener good;
  resolver one = [&](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{at(good.port)}, {}};
  };
  connectResult r = connectRemote({"bbs.example", 23}, one, *link_, milliseconds(10000));
  ASSERT_EQ(r.kind, connectResult::Kind::connected) << r.err.message();
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(r.remote.get())), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

// getaddrinfo with AI_ADDRCONFIG on a machine with no network adapter
// connected: nothing is found, loopback names included.
int WSAAPI lookupWithoutAdapters(const char* host, const char* service, const addrinfo* hints, addrinfo** out) {
  if ((hints->ai_flags & AI_ADDRCONFIG) != 0) return WSAHOST_NOT_FOUND;
  return getaddrinfo(host, service, hints, out);
}
int WSAAPI lookupFindingNothing(const char*, const char*, const addrinfo*, addrinfo**) { return WSAHOST_NOT_FOUND; }

TEST_F(ConnectWindows, LocalhostResolvesWithoutANetworkAdapter) {
  replacedCalls restore;
  systemNetCalls().lookup = lookupWithoutAdapters;
  auto local = resolveHost("localhost", 23);
  ASSERT_TRUE(local.err.ok()) << local.err.message();
  EXPECT_FALSE(local.value.empty());
  systemNetCalls().lookup = lookupFindingNothing;
  auto none = resolveHost("bbs.invalid", 23);
  EXPECT_EQ(none.err.message(), "no such host");
}

}  // namespace
}  // namespace telnetdoor
