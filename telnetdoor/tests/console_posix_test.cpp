// The console client (a local logon: no socket in DOOR32.SYS) on a real
// pseudo-terminal: it answers the board as an ANSI terminal, shows CP437 as
// glyphs, ends with Ctrl-] or the board's hang-up, and leaves the terminal
// modes as it found them.
#include <pty.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "companion_posix.h"

namespace telnetdoor::test {
namespace {

// The companion on the slave side of a pseudo-terminal.
class onTerminal {
 public:
  explicit onTerminal(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Everything exec needs is made before the fork.
    std::vector<std::string> store = {TELNETDOOR_BIN};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char*> argv = vantrel::test::nullEnded(store);
    std::vector<std::string> envStore = companionEnvironment(env);
    std::vector<char*> envp = vantrel::test::nullEnded(envStore);
    winsize ws{24, 80, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      execve(TELNETDOOR_BIN, argv.data(), envp.data());
      _exit(127);
    }
  }
  ~onTerminal() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    closeFd(master_);
  }
  int master() const { return master_; }
  bool sees(std::string& got, std::string_view text) {
    const auto until = Clock::now() + kPatience;
    while (got.find(text) == std::string::npos && Clock::now() < until) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.find(text) != std::string::npos;
  }
  int exitStatus() {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    return -1;
  }
  // The terminal's local modes as the companion left them.
  tcflag_t localModes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t.c_lflag;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
};

std::string bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += static_cast<char>(b);
  return s;
}

TEST(ConsoleClient, NegotiatesShowsGlyphsAndLeavesWithCtrlBracket) {
  board b;
  node local(door32(0, 0));
  onTerminal t({"-S" + b.address(), "-D" + local.dropfile(), "-W0"});
  ASSERT_TRUE(b.accepts());
  std::string screen;
  ASSERT_TRUE(t.sees(screen, "Connected to " + b.address() + "."));

  sendAll(b.conn(), bytes({255, 251, 1, 255, 251, 3, 255, 253, 24, 255, 253, 31, 255, 250, 24, 1, 255, 240}));
  const std::string answers = bytes({255, 253, 1, 255, 253, 3, 255, 251, 24, 255, 251, 31, 255, 250, 31, 0, 80,
                                     0, 24, 255, 240, 255, 250, 24, 0, 'A', 'N', 'S', 'I', 255, 240});
  std::string got;
  ASSERT_TRUE(readUntil(b.conn(), got, answers));
  EXPECT_EQ(got, answers);

  // CP437 box corners as the glyphs a UTF-8 terminal shows.
  sendAll(b.conn(), "\xc9\xcd\xbb menu");
  ASSERT_TRUE(t.sees(screen, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 menu")) << screen;

  // Keys go raw (Ctrl-Z, an editor's key, too), IAC doubled; Ctrl-] ends
  // the call.
  ASSERT_EQ(write(t.master(), "k\xff\x1a", 3), 3);
  got.clear();
  ASSERT_TRUE(readUntil(b.conn(), got, "k\xff\xff\x1a"));
  ASSERT_EQ(write(t.master(), "\x1d", 1), 1);
  EXPECT_EQ(t.exitStatus(), 0);
  std::string rest;
  EXPECT_TRUE(seesEnd(b.conn(), rest, milliseconds(2000)));
  // A new pseudo-terminal starts in line mode with echo; so it ends.
  EXPECT_EQ(t.localModes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

// The sysop's console is held to the same rules as a caller.
TEST(ConsoleClient, RefusedAddressIsNotCalled) {
  board b;
  onTerminal t({"-S" + b.address(), "-W0"}, {"TELNETDOOR_ALLOW="});
  std::string screen;
  EXPECT_TRUE(t.sees(screen, "Cannot connect to " + b.address() + ": that address is not allowed here.")) << screen;
  EXPECT_EQ(t.exitStatus(), 1);
  EXPECT_TRUE(b.noCallCame());
}

// The board was told the terminal is CP437: pairs that happen to spell
// UTF-8 show as their CP437 glyphs, however colour codes and reads cut them.
TEST(ConsoleClient, DrawsTheBoardsBytesAsCp437) {
  struct Case {
    const char* name;
    std::vector<std::string> sends;
    std::string shown;
  } cases[] = {
      {"a corner after a rule", {"\xcd\xbb"}, "\xe2\x95\x90\xe2\x95\x97"},
      {"a pair around a colour code", {"\xc4\x1b[1m\xbf"}, "\xe2\x94\x80\x1b[1m\xe2\x94\x90"},
      {"a pair cut between two reads", {"\xc4", "\xbf"}, "\xe2\x94\x80\xe2\x94\x90"},
      {"what UTF-8 spells as a letter", {"\xc3\xa9"}, "\xe2\x94\x9c\xe2\x8c\x90"},
  };
  board b;
  onTerminal t({"-S" + b.address(), "-W0"});
  ASSERT_TRUE(b.accepts());
  std::string screen;
  ASSERT_TRUE(t.sees(screen, "Connected to"));
  for (const Case& c : cases) {
    for (const std::string& s : c.sends) {
      sendAll(b.conn(), s);
      std::this_thread::sleep_for(milliseconds(50));  // apart, as two reads
    }
    sendAll(b.conn(), "|");
    EXPECT_TRUE(t.sees(screen, c.shown + "|")) << c.name;
    screen.clear();
  }
  ASSERT_EQ(write(t.master(), "\x1d", 1), 1);
  EXPECT_EQ(t.exitStatus(), 0);
}

TEST(ConsoleClient, BoardHangsUp) {
  board b;
  onTerminal t({"-S" + b.address(), "-W0"});  // no dropfile at all: the console
  ASSERT_TRUE(b.accepts());
  std::string screen;
  ASSERT_TRUE(t.sees(screen, "Connected to"));
  b.hangsUp();
  ASSERT_TRUE(t.sees(screen, "Connection closed by " + b.address() + "."));
  EXPECT_EQ(t.exitStatus(), 0);
  // A new pseudo-terminal starts in line mode with echo; so it ends.
  EXPECT_EQ(t.localModes() & (ICANON | ECHO), tcflag_t(ICANON | ECHO));
}

}  // namespace
}  // namespace telnetdoor::test
