// The console transport on a real pseudo-terminal: the code under test runs
// in a forked child whose standard input and output are the terminal's
// slave side (and whose controlling terminal it is); the test types on the
// master side and reads what the child reports over a pipe.
#include "console.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// Long enough for any machine; only a fault makes a test wait this long.
constexpr auto kPatience = 10s;

// Bytes as text: printable ASCII as is, everything else as \xNN.
std::string escaped(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// One read, as "bytes|error text".
std::string describe(consoleConn& c) {
  std::array<char, 64> buf;
  IoResult r = c.Read(buf);
  return escaped({buf.data(), r.n}) + "|" + r.err.message();
}

// Reads until want bytes have come or a read fails, as "bytes|error text".
std::string readUpTo(consoleConn& c, std::size_t want) {
  std::string got;
  std::array<char, 64> buf;
  IoResult r;
  while (got.size() < want) {
    r = c.Read(buf);
    if (!r.err.ok()) break;
    got.append(buf.data(), r.n);
  }
  return escaped(got) + "|" + r.err.message();
}

class Reporter {
 public:
  explicit Reporter(int fd) : fd_(fd) {}
  void operator()(const std::string& line) const {
    std::string l = line + "\n";
    (void)!::write(fd_, l.data(), l.size());
  }

 private:
  int fd_;
};

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class PtyChild {
 public:
  explicit PtyChild(const std::function<void(const Reporter&)>& body) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    std::string slave = ptsname(master_);
    tcgetattr(master_, &before_);
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      ::close(master_);
      setsid();
      int s = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
      if (s < 0) _exit(2);
      ioctl(s, TIOCSCTTY, 0);
      dup2(s, STDIN_FILENO);
      dup2(s, STDOUT_FILENO);
      if (s > STDOUT_FILENO) ::close(s);
      body(Reporter(fds[1]));
      _exit(0);
    }
    ::close(fds[1]);
    reports_ = fds[0];
  }

  ~PtyChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reports_ >= 0) ::close(reports_);
    if (master_ >= 0) ::close(master_);
  }

  bool started() const { return pid_ > 0; }

  // The next line the child reported, or "(none)" when it reported nothing
  // in time or ended.
  std::string report() {
    std::string line;
    auto end = Clock::now() + kPatience;
    while (Clock::now() < end) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      struct pollfd p {reports_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(reports_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<std::size_t>(n));
    }
    return "(none)";
  }

  void type(std::string_view keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size())); }

  // What the child wrote to the terminal: n bytes, or fewer if they do not come.
  std::string screen(std::size_t n) {
    std::string out;
    auto end = Clock::now() + kPatience;
    while (out.size() < n && Clock::now() < end) {
      struct pollfd p {master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[256];
      ssize_t got = ::read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

  // Whatever the terminal holds for the master side right now.
  std::string echoed() {
    std::string out;
    struct pollfd p {master_, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t got = ::read(master_, buf, sizeof buf);
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

  termios modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }
  const termios& before() const { return before_; }

  // The child's wait status.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

  pid_t pid() const { return pid_; }

 private:
  int master_ = -1;
  int reports_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  termios before_{};
  std::string pending_;
};

// In the child: waits until a key is there to read, without reading it.
void awaitInput() {
  struct pollfd p {STDIN_FILENO, POLLIN, 0};
  poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kPatience).count()));
}

TEST(ConsolePty, RawModeDeliversKeysAsTypedWithoutEcho) {
  PtyChild child([](const Reporter& report) {
    auto restore = enableConsoleVT().value;
    report("raw");
    consoleConn c;
    c.rdl = Clock::now() + kPatience;
    report(readUpTo(c, 9));
    restore();
    report("restored");
    restore();  // a second run writes the same modes
    report("restored");
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.report(), "raw");
  termios raw = child.modes();
  EXPECT_EQ(raw.c_cc[VMIN], 1);
  EXPECT_EQ(raw.c_cc[VTIME], 0);
  // Ctrl+C, Up, Enter, Ctrl+S, Ctrl+\ and Ctrl+V before a letter: none is
  // taken by the terminal as a signal, flow control, a line end or a quote.
  child.type("\x03\x1b[A\r\x13\x1c\x16x");
  EXPECT_EQ(child.report(), "\\x03\\x1B[A\\x0D\\x13\\x1C\\x16x|");
  EXPECT_EQ(escaped(child.echoed()), "");
  EXPECT_EQ(child.report(), "restored");
  EXPECT_TRUE(sameModes(child.modes(), child.before()));
  EXPECT_EQ(child.report(), "restored");
  EXPECT_TRUE(sameModes(child.modes(), child.before()));
  EXPECT_EQ(child.wait(), 0);
}

TEST(ConsolePty, CtrlZEndsTheDoorsInputAfterTheBytesBeforeIt) {
  PtyChild child([](const Reporter& report) {
    auto restore = enableConsoleVT().value;
    report("raw");
    consoleConn c;
    c.rdl = Clock::now() + kPatience;
    report(readUpTo(c, SIZE_MAX));  // until the end of input
    report(describe(c));  // the caller stays gone
    restore();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.report(), "raw");
  child.type("ab\x1a" "cd");
  EXPECT_EQ(child.report(), "ab|EOF");
  EXPECT_EQ(child.report(), "|EOF");
}

// A telnet client's Ctrl-Z is a key for the remote board's editor.
TEST(ConsolePty, CtrlZIsAKeyForATelnetClient) {
  PtyChild child([](const Reporter& report) {
    auto restore = enableConsoleVT().value;
    report("raw");
    consoleConn c(consoleRole::telnetClient);
    c.rdl = Clock::now() + kPatience;
    report(readUpTo(c, 5));
    restore();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.report(), "raw");
  child.type("ab\x1a" "cd");
  EXPECT_EQ(child.report(), "ab\\x1Acd|");
}

TEST(ConsolePty, ReadDeadline) {
  PtyChild child([](const Reporter& report) {
    auto restore = enableConsoleVT().value;
    report("raw");
    consoleConn c;
    awaitInput();
    c.rdl = Clock::now() - 1s;
    report(describe(c));
    c.rdl = Clock::now() + 400us;
    report(describe(c));
    c.rdl = kNoDeadline;  // the key is still there
    report(describe(c));
    auto start = Clock::now();
    c.rdl = start + 180ms;
    report(describe(c));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    report(std::to_string(waited.count()));
    restore();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.report(), "raw");
  child.type("k");
  EXPECT_EQ(child.report(), "|i/o timeout");
  EXPECT_EQ(child.report(), "|i/o timeout");
  EXPECT_EQ(child.report(), "k|");
  EXPECT_EQ(child.report(), "|i/o timeout");
  // The wait is the whole milliseconds left, so at least 179 of the 180.
  EXPECT_GE(std::stoi(child.report()), 179);
}

// The door's writes are judged a run at a time; a telnet client's are
// CP437 whatever they spell in UTF-8.
TEST(ConsolePty, FrameBytesShowAsTheirGlyphs) {
  struct Case {
    const char* name;
    consoleRole role;
    std::string bytes, shown;
  } cases[] = {
      {"door", consoleRole::door, "\xC9\xCD\xBB \xC3\xA9", "╔═╗ é"},
      {"telnet client", consoleRole::telnetClient, "\xC9\xCD\xBB \xC3\xA9", "╔═╗ ├⌐"},
      {"telnet client, a pair that spells UTF-8", consoleRole::telnetClient, "\xCD\xBB", "═╗"},
  };
  for (const auto& c : cases) {
    PtyChild child([&c](const Reporter& report) {
      consoleConn conn(c.role);
      IoResult r = conn.Write(c.bytes);
      report(std::to_string(r.n) + "|" + r.err.message());
    });
    ASSERT_TRUE(child.started()) << c.name;
    EXPECT_EQ(child.report(), std::to_string(c.bytes.size()) + "|") << c.name;
    EXPECT_EQ(escaped(child.screen(c.shown.size())), escaped(c.shown)) << c.name;
  }
}

// The terminal is put back when the door is ended by a signal, and the
// signal still ends the door as it would have.
TEST(ConsolePty, SignalsRestoreTheTerminal) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    PtyChild child([](const Reporter& report) {
      (void)enableConsoleVT();
      report("raw");
      for (;;) pause();
    });
    ASSERT_TRUE(child.started());
    ASSERT_EQ(child.report(), "raw");
    EXPECT_FALSE(sameModes(child.modes(), child.before()));
    kill(child.pid(), sig);
    int status = child.wait();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    EXPECT_TRUE(sameModes(child.modes(), child.before()));
  }
}

TEST(ConsolePty, IgnoredHangupStaysIgnored) {
  PtyChild child([](const Reporter& report) {
    signal(SIGHUP, SIG_IGN);
    auto restore = enableConsoleVT().value;
    report("raw");
    consoleConn c;
    c.rdl = Clock::now() + kPatience;
    report(describe(c));
    restore();
  });
  ASSERT_TRUE(child.started());
  ASSERT_EQ(child.report(), "raw");
  kill(child.pid(), SIGHUP);
  child.type("k");
  EXPECT_EQ(child.report(), "k|");
  EXPECT_EQ(child.wait(), 0);
}

// Standard input or output moved onto a pipe for the length of a test.
class Redirect {
 public:
  Redirect(int target) : target_(target), saved_(dup(target)) {
    if (pipe(fds_) != 0) return;
    dup2(target == STDIN_FILENO ? fds_[0] : fds_[1], target);
  }
  ~Redirect() {
    put_back();
    closeEnd(0);
    closeEnd(1);
  }
  void put_back() {
    if (saved_ < 0) return;
    dup2(saved_, target_);
    ::close(saved_);
    saved_ = -1;
  }
  void closeEnd(int i) {
    if (fds_[i] >= 0) ::close(fds_[i]);
    fds_[i] = -1;
  }
  int end(int i) const { return fds_[i]; }

 private:
  int target_;
  int saved_;
  int fds_[2] = {-1, -1};
};

TEST(ConsolePipe, WritesBytesUnchangedWhenNotATerminal) {
  Redirect out(STDOUT_FILENO);
  consoleConn c;
  IoResult r = c.Write("\xC9\xCD\xBB \xC3\xA9");
  out.put_back();
  out.closeEnd(1);
  char buf[64];
  ssize_t n = ::read(out.end(0), buf, sizeof buf);
  EXPECT_EQ(r.n, 6u);
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(escaped({buf, n > 0 ? std::size_t(n) : 0}), escaped("\xC9\xCD\xBB \xC3\xA9"));
}

TEST(ConsolePipe, ClosedInputIsEndOfInput) {
  Redirect in(STDIN_FILENO);
  ASSERT_EQ(::write(in.end(1), "ab", 2), 2);
  in.closeEnd(1);
  consoleConn c;
  c.rdl = Clock::now() + kPatience;
  EXPECT_EQ(describe(c), "ab|");
  EXPECT_EQ(describe(c), "|EOF");
}

}  // namespace
}  // namespace vantrel
