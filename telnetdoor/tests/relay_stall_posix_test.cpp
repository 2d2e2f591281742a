// The built companion when one side of a call stops taking bytes: it
// sleeps instead of spinning, holds a bounded amount, and still hands on
// everything the board said before it hung up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "companion_posix.h"

namespace telnetdoor::test {
namespace {

// The companion refuses loopback boards unless the sysop allows them.
const std::vector<std::string> kAllowLoopback = {"TELNETDOOR_ALLOW=127.0.0.0/8,::1"};

std::string connectedTo(const board& b) { return "Connected to " + b.address() + "."; }
std::string closedBy(const board& b) { return "Connection closed by " + b.address() + ".\x1b[0m\r\n"; }

// A board on loopback, a caller's line and the companion calling the
// board for it; tune runs before the companion starts, to size buffers.
struct call {
  template <class Tune>
  explicit call(Tune tune) {
    tune(*this);
    c.emplace(std::vector<std::string>{"-S" + b.address(), "-D" + n.dropfile(), "-W0"}, kAllowLoopback);
  }
  call() : call([](call&) {}) {}
  board b;
  line l;
  node n{door32(l.door)};
  std::optional<companion> c;
};

::testing::AssertionResult answered(call& k) {
  if (!k.b.accepts()) return ::testing::AssertionFailure() << "no call reached the board";
  std::string seen;
  if (!readUntil(k.l.caller, seen, connectedTo(k.b) + "\x1b[0m\r\n")) {
    return ::testing::AssertionFailure() << "the caller never saw the call connected: " << seen;
  }
  return ::testing::AssertionSuccess();
}

void setBuffer(int fd, int option, int bytes) {
  if (setsockopt(fd, SOL_SOCKET, option, &bytes, sizeof bytes) != 0) ADD_FAILURE() << std::strerror(errno);
}

// Sends on fd until the other end has taken nothing for half a second:
// everything between here and the reader is full. Returns the bytes sent.
std::size_t sendUntilStalled(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  const std::string chunk(64 * 1024, 's');
  std::size_t sent = 0;
  const auto until = Clock::now() + kPatience;
  while (sent < (256u << 20) && Clock::now() < until) {
    ssize_t n = send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN) break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 500) == 0) break;
  }
  fcntl(fd, F_SETFL, flags);
  return sent;
}

// A close that resets the connection (SO_LINGER 0).
void resetFd(int& fd) {
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  closeFd(fd);
}

// The process's CPU time (user and system) so far; a zombie still has it.
std::chrono::milliseconds cpuTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which may hold spaces: the state
  // is the first, utime and stime the 12th and 13th.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i == 12) utime = std::atoll(field.c_str());
    if (i == 13) stime = std::atoll(field.c_str());
  }
  return std::chrono::milliseconds((utime + stime) * 1000 / sysconf(_SC_CLK_TCK));
}

// The share of one core the process used over `span`.
double cpuShareOver(pid_t pid, std::chrono::milliseconds span) {
  const auto before = cpuTime(pid);
  const auto start = Clock::now();
  std::this_thread::sleep_for(span);
  const auto used = cpuTime(pid) - before;
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  std::cout << "[ cpu    ] " << used.count() << " ms in " << took.count() << " ms\n";
  return static_cast<double>(used.count()) / static_cast<double>(took.count());
}

// The process's peak resident memory (VmHWM) in KiB; 0 when unknown.
long peakMemoryKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("VmHWM:", 0) == 0) return std::atol(l.c_str() + 6);
  }
  return 0;
}

// One side fills everything up to the other, which reads nothing, then
// resets its connection. The companion, which can neither write to the
// side that stalled nor read more from the one that left, sleeps; it ends
// once the caller is gone.
TEST(RelayStall, SleepsWhileOneSideStallsAndTheOtherResets) {
  struct Case {
    const char* name;
    bool callerFloods;  // else the board floods
  } cases[] = {{"the board sends, the caller reads nothing", false},
               {"the caller sends, the board reads nothing", true}};
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    call k;
    ASSERT_TRUE(answered(k));
    const std::size_t sent = sendUntilStalled(t.callerFloods ? k.l.caller : k.b.conn());
    ASSERT_GT(sent, 256u * 1024) << "the companion never stopped taking bytes";
    if (t.callerFloods) {
      resetFd(k.l.caller);
    } else {
      k.b.resets();
    }

    EXPECT_LT(cpuShareOver(k.c->pid(), milliseconds(2000)), 0.2) << "the companion spins";
    if (t.callerFloods) {
      // The caller is the one who left: the call is over for the board.
      std::string rest;
      EXPECT_TRUE(seesEnd(k.b.conn(), rest)) << "the board's line stays open";
    } else {
      closeFd(k.l.caller);
    }
    EXPECT_EQ(k.c->exitStatus(milliseconds(5000)), 0);
  }
}

// A slow reader: 4 KiB at a time with a pause after each, until text has
// come, the line ends or the time is up.
std::string slowReadUntil(int fd, std::string_view text) {
  std::string got;
  const auto until = Clock::now() + kPatience;
  char buf[4096];
  while (got.size() < text.size() || got.compare(got.size() - text.size(), text.size(), text) != 0) {
    pollfd p{fd, POLLIN, 0};
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
    if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(milliseconds(1));
  }
  return got;
}

// A board floods a caller who reads nothing for a while: the companion
// holds no more than a few of its reads, and nothing is lost once the
// caller reads.
TEST(RelayStall, MemoryStaysBoundedWhileTheCallerReadsNothing) {
  constexpr std::size_t kFlood = 48 << 20;
  // The growth over the companion's size once connected: far above what
  // the relay holds (some 320 KiB per direction), far below the flood.
  constexpr long kMostGrowthKiB = 16 * 1024;
  const std::string data = randomBytes(kFlood, 7);
  call k;
  ASSERT_TRUE(answered(k));
  const long connected = peakMemoryKiB(k.c->pid());
  std::thread boardSends([&] { sendAll(k.b.conn(), data); });
  std::this_thread::sleep_for(milliseconds(2000));
  const long stalled = peakMemoryKiB(k.c->pid());
  const std::string got = receiveAll(k.l.caller, kFlood);
  boardSends.join();
  const long peak = peakMemoryKiB(k.c->pid());
  std::cout << "[ memory ] peak " << connected << " KiB connected, " << stalled << " KiB stalled, " << peak
            << " KiB in all\n";
  ASSERT_GT(connected, 0) << "no VmHWM for the companion";
  EXPECT_LT(peak - connected, kMostGrowthKiB);
  EXPECT_EQ(got.size(), kFlood);
  EXPECT_TRUE(got == data) << "the bytes differ";
  k.b.hangsUp();
  EXPECT_EQ(k.c->exitStatus(), 0);
}

// The board sends a few MiB and hangs up at once while the caller reads
// slowly through small buffers, so that the companion still owes the
// caller much of it when it sees the board go: every byte arrives, then
// the closing line.
TEST(RelayStall, BoardsLastBytesReachASlowCaller) {
  constexpr std::size_t kSize = 3 << 20;
  const std::string data = randomBytes(kSize, 9);
  call k([](call& k) {
    setBuffer(k.l.caller, SO_RCVBUF, 64 * 1024);
    setBuffer(k.l.door, SO_SNDBUF, 64 * 1024);
  });
  ASSERT_TRUE(answered(k));
  setBuffer(k.b.conn(), SO_SNDBUF, 64 * 1024);
  std::thread boardSends([&] {
    sendAll(k.b.conn(), data);
    k.b.hangsUp();
  });
  const std::string got = slowReadUntil(k.l.caller, closedBy(k.b));
  boardSends.join();
  ASSERT_GE(got.size(), kSize) << kSize - got.size() << " bytes short";
  EXPECT_TRUE(got.compare(0, kSize, data) == 0) << "the bytes differ";
  EXPECT_EQ(got.substr(kSize), "\x1b[0m\r\n\x1b[1;33;44m  " + closedBy(k.b));
  EXPECT_EQ(k.c->exitStatus(), 0);
}

}  // namespace
}  // namespace telnetdoor::test
