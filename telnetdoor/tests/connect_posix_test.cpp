// Calling a board in-process, with the name lookup replaced where the test
// needs a name that does not exist.
#include <gtest/gtest.h>

#include "callerlines.h"
#include "companion_posix.h"
#include "oserror.h"
#include "relay.h"

namespace telnetdoor::test {
namespace {

// The caller's end for connectRemote: the line's door end.
struct callerEnd {
  // Field order matters: l is built before link, so l.door is already valid when the link is made
  // from it.
  line l;
  std::unique_ptr<callerLink> link = plainLink(static_cast<handle_t>(l.door));
};

// If the literal fails to resolve, EXPECT_TRUE records the failure and at(0) then throws on the
// empty list rather than returning a bad endpoint.
endpoint loopbackEndpoint(int port) {
  auto r = resolveHost("127.0.0.1", static_cast<std::uint16_t>(port));
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  return r.value.at(0);
}

TEST(ConnectRemote, NoSuchHostThroughTheResolver) {
  callerEnd c;
  // This resolver only fails, and connectRemote must report its message unchanged as a failed
  // call.
  resolver none = [](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{}, vantrel::Error::msg("no such host")};
  };
  connectResult r = connectRemote({"bbs.invalid", 23}, none, *c.link, milliseconds(1000));
  EXPECT_EQ(r.kind, connectResult::Kind::failed);
  EXPECT_EQ(r.err.message(), "no such host");
}

TEST(ConnectRemote, TriesEveryAddressInTurn) {
  callerEnd c;
  board b;
  const int refused = closedPort();
  std::vector<std::string> asked;
  // Each lookup is recorded as "host:port". The single expected entry shows connectRemote resolves
  // once and then walks the returned list: the refused first address is passed over and the second
  // reaches the board.
  resolver two = [&](const std::string& host, std::uint16_t port) {
    asked.push_back(host + ":" + std::to_string(port));
    return vantrel::Result<std::vector<endpoint>>{{loopbackEndpoint(refused), loopbackEndpoint(b.port())}, {}};
  };
  connectResult r = connectRemote({"bbs.example", 2323}, two, *c.link, milliseconds(5000));
  ASSERT_EQ(r.kind, connectResult::Kind::connected) << r.err.message();
  EXPECT_EQ(asked, std::vector<std::string>{"bbs.example:2323"});
  EXPECT_TRUE(b.accepts());
}

TEST(ConnectRemote, LastFailureIsTheOneShown) {
  callerEnd c;
  const int refused = closedPort();
  // Both addresses refuse, so the reported failure is the text of the last attempt after
  // connectFailureText.
  resolver two = [&](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{loopbackEndpoint(refused), loopbackEndpoint(refused)}, {}};
  };
  connectResult r = connectRemote({"bbs.example", 23}, two, *c.link, milliseconds(5000));
  EXPECT_EQ(r.kind, connectResult::Kind::failed);
  EXPECT_EQ(r.err.message(), "connection refused");
}

// A board whose accept queue is full never answers: the limit ends the call.
TEST(ConnectRemote, BoardThatNeverAnswersTimesOut) {
  callerEnd c;
  board b(1);
  b.fillQueue();
  resolver one = [&](const std::string&, std::uint16_t) {
    return vantrel::Result<std::vector<endpoint>>{{loopbackEndpoint(b.port())}, {}};
  };
  // The time is taken around the whole call, so took >= 300 ms shows the limit was waited out, not
  // cut short.
  const auto start = Clock::now();
  connectResult r = connectRemote({"bbs.example", 23}, one, *c.link, milliseconds(300));
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.kind, connectResult::Kind::failed);
  // The limit is written into the message, so 300 ms gives "no answer within 300 ms".
  EXPECT_EQ(r.err.message(), "no answer within 300 ms");
  EXPECT_GE(took, milliseconds(300));
}

// The system's errors of a failed connect, in our words whatever language
// the system speaks; others keep the system's text, as ASCII.
TEST(ConnectFailureText, SystemErrorsInOurWords) {
  // Known errors are matched by number, not text, so the French ECONNREFUSED still gives
  // "connection refused". Other text is lowercased, its final period dropped and each non-ASCII
  // character made one '?': "Permission non accordée." becomes "permission non accord?e".
  struct Case {
    vantrel::Error err;
    std::string text;
  } cases[] = {
      {vantrel::posixError(ECONNREFUSED), "connection refused"},
      {vantrel::Error::system(ECONNREFUSED, "Connexion refus\xC3\xA9" "e"), "connection refused"},
      {vantrel::posixError(ENETUNREACH), "address unreachable"},
      {vantrel::posixError(EHOSTUNREACH), "address unreachable"},
      {vantrel::posixError(ETIMEDOUT), "no answer"},
      {vantrel::Error::system(EACCES, "Permission non accord\xC3\xA9" "e."), "permission non accord?e"},
      {vantrel::Error::msg("no address to call"), "no address to call"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(connectFailureText(c.err), c.text) << c.err.message();
  }
}

TEST(ResolveHost, LiteralsAndLocalhost) {
  auto v4 = resolveHost("127.0.0.1", 23);
  ASSERT_TRUE(v4.err.ok());
  // An IPv4 endpoint's text is address:port; an IPv6 one is bracketed, as in "[::1]:2323".
  EXPECT_EQ(v4.value.at(0).text, "127.0.0.1:23");
  EXPECT_EQ(v4.value.at(0).ip, ipAddress::v4(127, 0, 0, 1));
  EXPECT_EQ(v4.value.at(0).port, 23);
  auto v6 = resolveHost("::1", 2323);
  // The IPv6 checks run only when the lookup succeeds, so a system without ::1 does not fail the
  // test.
  if (v6.err.ok()) {
    EXPECT_EQ(v6.value.at(0).text, "[::1]:2323");
    EXPECT_EQ(v6.value.at(0).ip, *parseIp("::1"));
    EXPECT_EQ(v6.value.at(0).port, 2323);
  }
  // The number getaddrinfo reads, not the text: "0x7f.1" is 127.0.0.1 to it.
  auto odd = resolveHost("0x7f.1", 23);
  // Checked only when getaddrinfo accepts the form.
  if (odd.err.ok()) {
    EXPECT_EQ(odd.value.at(0).ip, ipAddress::v4(127, 0, 0, 1));
  }
  auto local = resolveHost("localhost", 23);
  ASSERT_TRUE(local.err.ok());
  // Only that localhost gives some address is checked, not which family.
  EXPECT_FALSE(local.value.empty());
}

}  // namespace
}  // namespace telnetdoor::test
