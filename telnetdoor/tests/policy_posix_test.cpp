// The destination policy with the built companion on loopback: a board on
// the BBS machine itself is refused unless the sysop allows it, by the
// variable or by telnetdoor.allow beside the program, and a refused board
// never sees a connection. Addresses outside loopback are judged only
// through the replaced resolver: nothing is ever sent to one.
#include <gtest/gtest.h>

#include <thread>

#include "companion_posix.h"
#include "address.h"
#include "run.h"

namespace telnetdoor::test {
namespace {

const std::string kReset = "\x1b[0m";
const std::string kNoRules = "TELNETDOOR_ALLOW=";

std::string calling(const std::string& where) {
  return kReset + "\r\n\x1b[1;33;44m  Calling \x1b[1;37;44m" + where +
         "\x1b[1;33;44m (Esc gives up) ...\x1b[0m\r\n";
}
std::string failure(const std::string& text) { return kReset + "\r\n\x1b[1;31;44m  " + text + "\x1b[0m\r\n"; }
std::string notAllowed(const std::string& where) {
  return calling(where) + failure("Cannot connect to " + where + ": that address is not allowed here.");
}

bool hasIPv6Loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// Where the board listens and how the row names it.
struct place {
  const char* listen;
  std::string (*row)(int port);
  bool loopbackRuleReaches;  // 127.0.0.0/8,::1 lets the call through
};
const place kPlaces[] = {
    {"127.0.0.1", [](int p) { return "127.0.0.1:" + std::to_string(p); }, true},
    {"::1", [](int p) { return "[::1]:" + std::to_string(p); }, true},
    {"127.0.0.2", [](int p) { return "127.0.0.2:" + std::to_string(p); }, true},
    {"127.0.0.1", [](int p) { return "localhost:" + std::to_string(p); }, true},
    {"127.0.0.1", [](int p) { return "[::ffff:127.0.0.1]:" + std::to_string(p); }, true},
    // Linux takes 0.0.0.0 for this machine; "this network" is no loopback
    // range, so the loopback rules do not open it.
    {"127.0.0.1", [](int p) { return "0.0.0.0:" + std::to_string(p); }, false},
};

struct outcome {
  int status = -1;
  std::string seen;
};

// One call of the companion to the board, as the door makes it.
outcome callOnce(board& b, const std::string& row, const std::vector<std::string>& env,
                 const std::string& program = TELNETDOOR_BIN) {
  line l;
  node n(door32(l.door));
  companion c({"-S" + row, "-D" + n.dropfile(), "-W0"}, env, program);
  outcome o;
  // A call that goes through is ended by the board at once.
  if (b.accepts()) b.hangsUp();
  o.status = c.exitStatus();
  // The door's end stays open, as the BBS keeps it: this only gathers what
  // the caller was shown.
  (void)seesEnd(l.caller, o.seen, milliseconds(200));
  return o;
}

TEST(DestinationPolicyCalls, LoopbackRefusedByDefault) {
  for (const place& p : kPlaces) {
    if (std::string(p.listen) == "::1" && !hasIPv6Loopback()) continue;
    board b(4, p.listen);
    const std::string row = p.row(b.port());
    SCOPED_TRACE(row);
    line l;
    node n(door32(l.door));
    companion c({"-S" + row, "-D" + n.dropfile(), "-W0"}, {kNoRules});
    EXPECT_EQ(c.exitStatus(), 1);
    std::string seen;
    const std::string want = notAllowed(parseAddress(row).value.text());
    EXPECT_TRUE(readUntil(l.caller, seen, want, milliseconds(2000)));
    EXPECT_EQ(seen, want);
    EXPECT_TRUE(b.noCallCame());
  }
}

TEST(DestinationPolicyCalls, ReachedOnceTheVariableAllowsIt) {
  for (const place& p : kPlaces) {
    if (std::string(p.listen) == "::1" && !hasIPv6Loopback()) continue;
    board b(4, p.listen);
    const std::string row = p.row(b.port());
    SCOPED_TRACE(row);
    if (p.loopbackRuleReaches) {
      outcome o = callOnce(b, row, {"TELNETDOOR_ALLOW=127.0.0.0/8,::1"});
      EXPECT_EQ(o.status, 0);
      EXPECT_NE(o.seen.find("Connected to"), std::string::npos) << o.seen;
    } else {
      line l;
      node n(door32(l.door));
      companion c({"-S" + row, "-D" + n.dropfile(), "-W0"}, {"TELNETDOOR_ALLOW=127.0.0.0/8,::1"});
      EXPECT_EQ(c.exitStatus(), 1);
      EXPECT_TRUE(b.noCallCame());
    }
  }
}

// A scratch folder holding a copy of the built companion, and the
// telnetdoor.allow beside it.
class programCopy {
 public:
  explicit programCopy(const std::string& allowText) {
    char tmpl[] = "/tmp/telnetdoor-copy-XXXXXX";
    dir_ = mkdtemp(tmpl);
    std::filesystem::copy_file(TELNETDOOR_BIN, dir_ / "telnetdoor");
    std::ofstream(dir_ / "telnetdoor.allow", std::ios::binary) << allowText;
  }
  ~programCopy() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string program() const { return (dir_ / "telnetdoor").string(); }

 private:
  std::filesystem::path dir_;
};

TEST(DestinationPolicyCalls, ReachedOnceTheFileBesideTheProgramAllowsIt) {
  programCopy copy("# loopback boards for the tests\n127.0.0.0/8\n");
  board b;
  outcome o = callOnce(b, b.address(), {kNoRules}, copy.program());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.seen.find("Connected to " + b.address() + "."), std::string::npos) << o.seen;

  // It opens only what it names: not IPv6's loopback.
  if (hasIPv6Loopback()) {
    board v6(4, "::1");
    line l;
    node n(door32(l.door));
    companion c({"-S[::1]:" + std::to_string(v6.port()), "-D" + n.dropfile(), "-W0"}, {kNoRules}, copy.program());
    EXPECT_EQ(c.exitStatus(), 1);
    EXPECT_TRUE(v6.noCallCame());
  }
}

// A rule that cannot be read: one red line, exit 1, and no call, even to a
// board that the variable's good rules would allow.
TEST(DestinationPolicyCalls, BadRuleInTheFileRefusesEveryCall) {
  programCopy copy("127.0.0.0/8\n10.0.0.0/33\n");
  board b;
  line l;
  node n(door32(l.door));
  companion c({"-S" + b.address(), "-D" + n.dropfile(), "-W0"}, {"TELNETDOOR_ALLOW=127.0.0.0/8"},
              copy.program());
  EXPECT_EQ(c.exitStatus(), 1);
  std::string seen;
  const std::string want = failure("Calls refused: telnetdoor.allow line 2: bad prefix in \"10.0.0.0/33\"");
  EXPECT_TRUE(readUntil(l.caller, seen, want, milliseconds(2000)));
  EXPECT_EQ(seen, want);
  EXPECT_TRUE(b.noCallCame());
  l.stillUsable();
}

// The resolver answers a name with a private address and a loopback one:
// only the loopback one is called. The private endpoint's socket address
// is a second loopback listener, so that a call it should never get would
// show there instead of leaving the machine.
TEST(DestinationPolicyCalls, NameWithPrivateAndLoopbackAddressesReachesOnlyLoopback) {
  board trap;
  board b;
  auto endpointAt = [](int port, const char* judgedAs) {
    auto r = resolveHost("127.0.0.1", static_cast<std::uint16_t>(port));
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    endpoint ep = r.value.at(0);
    if (judgedAs != nullptr) {
      ep.ip = *parseIp(judgedAs);
      ep.text = std::string(judgedAs) + ":" + std::to_string(port);
    }
    return ep;
  };
  std::vector<std::string> asked;
  resolver seam = [&](const std::string& host, std::uint16_t port) {
    asked.push_back(host + ":" + std::to_string(port));
    return vantrel::Result<std::vector<endpoint>>{{endpointAt(trap.port(), "192.168.1.20"), endpointAt(b.port(), nullptr)},
                                                  {}};
  };
  destinationPolicy policy;
  policy.addVariableRules("127.0.0.0/8,::1");
  line l;
  node n(door32(l.door));
  int status = -1;
  std::thread companionThread([&] {
    status = telnetdoorMain({"-Sboard.example:" + std::to_string(b.port()), "-D" + n.dropfile(), "-W0"},
                            std::string_view("telnet"), seam, policy);
  });
  EXPECT_TRUE(b.accepts());
  b.hangsUp();
  companionThread.join();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(asked, std::vector<std::string>{"board.example:" + std::to_string(b.port())});
  EXPECT_TRUE(trap.noCallCame());
}

}  // namespace
}  // namespace telnetdoor::test
