// Calling a board in-process on Windows (Winsock), with the name lookup
// replaced where the test needs a name that does not exist.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include "callerlines.h"
#include "loopback.h"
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
  int refused = 0;
  {
    listener gone;
    refused = gone.port;
  }
  resolver two = [&](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{at(refused), at(good.port)}, {}};
  };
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

}  // namespace
}  // namespace telnetdoor
