// The console transport on Windows with its standard handles swapped for
// pipes (and for the console's own buffers where the process has one).
// A pipe is always signalled, so waits that time out cannot be shown here.
#include "console.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>
#include <thread>

#include "console_windows.h"
#include "fake_console_windows.h"
#include "std_pipe_windows.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

std::string describe(consoleConn& c) {
  std::array<char, 64> buf;
  IoResult r = c.Read(buf);
  return std::string(buf.data(), r.n) + "|" + r.err.message();
}

using test::StdPipe;

TEST(ConsoleWindows, PassedDeadlineLeavesWaitingInputAlone) {
  StdPipe in(STD_INPUT_HANDLE);
  in.put("key");
  consoleConn c;
  c.rdl = Clock::now() - 1s;
  EXPECT_EQ(describe(c), "|i/o timeout");
  c.rdl = Clock::now() + 400us;
  EXPECT_EQ(describe(c), "|i/o timeout");
  c.rdl = kNoDeadline;
  EXPECT_EQ(describe(c), "key|");
}

TEST(ConsoleWindows, PipedInputEnds) {
  struct Case {
    const char* name;
    consoleRole role;
    std::string bytes;
    bool closeWriter;
    std::string first, second;
  } cases[] = {
      {"Ctrl-Z after bytes", consoleRole::door, "ab\x1a" "cd", false, "ab|", "|EOF"},
      {"Ctrl-Z first", consoleRole::door, "\x1a", false, "|EOF", "|EOF"},
      {"writer gone", consoleRole::door, "ab", true, "ab|", "|EOF"},
      {"a telnet client's Ctrl-Z is a key", consoleRole::telnetClient, "ab\x1a" "cd", true, "ab\x1a" "cd|",
       "|EOF"},
  };
  for (const auto& c : cases) {
    StdPipe in(STD_INPUT_HANDLE);
    in.put(c.bytes);
    if (c.closeWriter) in.closeWrite();
    consoleConn conn(c.role);
    EXPECT_EQ(describe(conn), c.first) << c.name;
    EXPECT_EQ(describe(conn), c.second) << c.name;
  }
}

TEST(ConsoleWindows, WritesBytesUnchangedWhenRedirected) {
  StdPipe out(STD_OUTPUT_HANDLE);
  consoleConn c;
  IoResult r = c.Write("\xC9\xCD\xBB \xC3\xA9");
  out.putBack();
  EXPECT_EQ(r.n, 6u);
  EXPECT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(out.take(), "\xC9\xCD\xBB \xC3\xA9");
}

using test::fakeConsole;

// Windows 7 and 8.1 refuse the whole SetConsoleMode call when it holds a
// virtual-terminal bit. The console is then left exactly as found (no half
// of it raw) and the caller is told; handles that are no console are fine.
TEST(ConsoleWindowsModes, ARefusedModeLeavesTheConsoleAsFound) {
  const consoleModes found{0x01F7, 0x0003};
  struct Case {
    const char* name;
    bool consoles, refuseIn, refuseOut;
    std::string err;
    consoleModes after;
  } cases[] = {
      {"Windows 10", true, false, false, "", {0x03B0, 0x0007}},
      {"Windows 7", true, true, true, std::string(kConsoleRefusal), found},
      {"output refused, input taken back", true, false, true, std::string(kConsoleRefusal), found},
      {"input refused", true, true, false, std::string(kConsoleRefusal), found},
      {"no console", false, true, true, "", found},
  };
  for (const auto& c : cases) {
    fakeConsole con(fakeConsole::madeUpIn(), fakeConsole::madeUpOut(), found);
    con->consoles = c.consoles;
    con->refuseIn = c.refuseIn;
    con->refuseOut = c.refuseOut;
    Result<std::function<void()>> vt = enableConsoleVT();
    EXPECT_EQ(vt.err.message(), c.err) << c.name;
    EXPECT_EQ(con->modes.input, c.after.input) << c.name;
    EXPECT_EQ(con->modes.output, c.after.output) << c.name;
    ASSERT_TRUE(vt.value) << c.name;
    vt.value();
    EXPECT_EQ(con->modes.input, found.input) << c.name;
    EXPECT_EQ(con->modes.output, found.output) << c.name;
  }
}

// Ctrl-Break and a closed window end the program from a thread of the
// system's: the handler puts the modes back first, once, and hands the
// event on so that the program still ends. After the restore it is idle.
TEST(ConsoleWindowsModes, ControlEventsPutTheModesBack) {
  const consoleModes found{0x01F7, 0x0003};
  for (DWORD event : {CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_C_EVENT}) {
    SCOPED_TRACE(event);
    fakeConsole con(fakeConsole::madeUpIn(), fakeConsole::madeUpOut(), found);
    Result<std::function<void()>> vt = enableConsoleVT();
    ASSERT_TRUE(vt.err.ok()) << vt.err.message();
    EXPECT_EQ(con->modes.input, 0x03B0u);
    EXPECT_FALSE(restoreConsoleOnCtrlEvent(event));
    EXPECT_EQ(con->modes.input, found.input);
    EXPECT_EQ(con->modes.output, found.output);
    con->modes = {1, 2};
    EXPECT_FALSE(restoreConsoleOnCtrlEvent(event));  // the second event finds nothing to do
    EXPECT_EQ(con->modes.input, 1u);
    vt.value();
    con->modes = {1, 2};
    EXPECT_FALSE(restoreConsoleOnCtrlEvent(event));
    EXPECT_EQ(con->modes.input, 1u);
    EXPECT_EQ(con->modes.output, 2u);
  }
}

// A console-mode BBS may start the door on its own console: its window is
// hidden only when the door is the one process on it.
TEST(ConsoleWindowsHide, OnlyAConsoleOfOurOwn) {
  struct Case {
    const char* name;
    bool hasWindow;
    DWORD sharing;
    int hides;
  } cases[] = {
      {"ours alone", true, 1, 1},
      {"shared with the BBS", true, 2, 0},
      {"shared with many", true, 5, 0},
      {"the count failed", true, 0, 0},
      {"no window", false, 1, 0},
  };
  for (const auto& c : cases) {
    fakeConsole con(fakeConsole::madeUpIn(), fakeConsole::madeUpOut(), {});
    con->hasWindow = c.hasWindow;
    con->sharing = c.sharing;
    hideConsole();
    EXPECT_EQ(con->hides, c.hides) << c.name;
  }
}

// The process's console in place of the standard handles, when there is
// one: a console exists when the tests run inside a terminal (under Wine,
// for example inside `script` or tmux), not when their output is piped.
class StdConsole {
 public:
  StdConsole()
      : savedIn_(GetStdHandle(STD_INPUT_HANDLE)), savedOut_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    in_ = open(L"CONIN$");
    out_ = open(L"CONOUT$");
    DWORD mode;
    if (in_ == INVALID_HANDLE_VALUE || out_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &mode) ||
        !GetConsoleMode(out_, &mode)) {
      return;
    }
    GetConsoleMode(in_, &inMode_);
    GetConsoleMode(out_, &outMode_);
    FlushConsoleInputBuffer(in_);
    SetStdHandle(STD_INPUT_HANDLE, in_);
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    ok_ = true;
  }
  ~StdConsole() {
    SetStdHandle(STD_INPUT_HANDLE, savedIn_);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
    if (ok_) {
      SetConsoleMode(in_, inMode_);
      SetConsoleMode(out_, outMode_);
      FlushConsoleInputBuffer(in_);
    }
    if (in_ != INVALID_HANDLE_VALUE) CloseHandle(in_);
    if (out_ != INVALID_HANDLE_VALUE) CloseHandle(out_);
  }
  bool ok() const { return ok_; }
  HANDLE in() const { return in_; }
  HANDLE out() const { return out_; }

  consoleModes modes() const {
    DWORD in = 0, out = 0;
    GetConsoleMode(in_, &in);
    GetConsoleMode(out_, &out);
    return {in, out};
  }

  // Queues key presses (a press and a release each) of UTF-16 units.
  void press(std::u16string_view units) {
    for (char16_t u : units) {
      INPUT_RECORD r[2] = {};
      for (int i = 0; i < 2; ++i) {
        r[i].EventType = KEY_EVENT;
        r[i].Event.KeyEvent.bKeyDown = i == 0;
        r[i].Event.KeyEvent.wRepeatCount = 1;
        r[i].Event.KeyEvent.uChar.UnicodeChar = static_cast<wchar_t>(u);
      }
      queue(r, 2);
    }
  }
  // Queues events that carry no character: a key release and a focus change.
  void fidget() {
    INPUT_RECORD r[2] = {};
    r[0].EventType = KEY_EVENT;
    r[0].Event.KeyEvent.bKeyDown = FALSE;
    r[0].Event.KeyEvent.uChar.UnicodeChar = L'q';
    r[1].EventType = FOCUS_EVENT;
    r[1].Event.FocusEvent.bSetFocus = TRUE;
    queue(r, 2);
  }

 private:
  static HANDLE open(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
  }
  void queue(const INPUT_RECORD* r, DWORD n) {
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(in_, r, n, &written));
    ASSERT_EQ(written, n);
  }

  HANDLE savedIn_, savedOut_;
  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD inMode_ = 0, outMode_ = 0;
  bool ok_ = false;
};

#define REQUIRE_CONSOLE(con) \
  if (!(con).ok()) GTEST_SKIP() << "no console: run the tests inside a terminal"

TEST(ConsoleWindowsConsole, VirtualTerminalModesAndTheirRestore) {
  StdConsole con;
  REQUIRE_CONSOLE(con);
  ASSERT_TRUE(SetConsoleMode(con.in(), 0x01F7));
  ASSERT_TRUE(SetConsoleMode(con.out(), 0x0003));
  auto restore = enableConsoleVT().value;
  consoleModes vt = con.modes();
  EXPECT_EQ(vt.input, 0x03B0u);
  EXPECT_EQ(vt.output, 0x0007u);
  for (int run = 0; run < 2; ++run) {
    restore();
    consoleModes back = con.modes();
    EXPECT_EQ(back.input, 0x01F7u) << "run " << run;
    EXPECT_EQ(back.output, 0x0003u) << "run " << run;
  }
}

TEST(ConsoleWindowsConsole, TypedCharactersArriveAsUtf8UntilCtrlZ) {
  StdConsole con;
  REQUIRE_CONSOLE(con);
  auto restore = enableConsoleVT().value;
  con.press(u"a\u00E9\U0001F600\x1a" u"b");
  consoleConn c;
  // Wine's console has been seen to take over ten seconds to hand over
  // keys other than plain letters; a real console does not.
  c.rdl = Clock::now() + 60s;
  std::string got;
  IoResult r;
  for (int i = 0; i < 20; ++i) {  // one byte at a time: a character may not fit
    char b;
    r = c.Read({&b, 1});
    if (!r.err.ok()) break;
    got.append(&b, r.n);
  }
  restore();
  EXPECT_EQ(got, "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(r.err.message(), "EOF");
}

// Key releases and focus changes signal the input handle; they must not
// make the read wait for a key beyond the deadline.
TEST(ConsoleWindowsConsole, EventsWithoutCharactersKeepTheDeadline) {
  StdConsole con;
  REQUIRE_CONSOLE(con);
  auto restore = enableConsoleVT().value;
  con.fidget();
  // A key long after the deadline, so that a read that waits past it ends.
  std::thread late([&con] {
    std::this_thread::sleep_for(5s);
    con.press(u"x");
  });
  consoleConn c;
  c.rdl = Clock::now() + 150ms;
  std::string first = describe(c);
  late.join();
  FlushConsoleInputBuffer(con.in());
  con.fidget();
  con.press(u"\x1b[A");
  c.rdl = Clock::now() + 10s;
  std::string second = describe(c);
  restore();
  EXPECT_EQ(first, "|i/o timeout");
  EXPECT_EQ(second, "\x1b[A|");
}

// The door's writes are judged a run at a time; a telnet client's are
// CP437 whatever they spell in UTF-8.
TEST(ConsoleWindowsConsole, FrameBytesShowAsTheirGlyphs) {
  StdConsole con;
  REQUIRE_CONSOLE(con);
  struct Case {
    consoleRole role;
    std::wstring shown;
  } cases[] = {
      {consoleRole::door, L"\u2554\u2550\u2557 \u00E9"},
      {consoleRole::telnetClient, L"\u2554\u2550\u2557 \u251C\u2310"},
  };
  for (const auto& k : cases) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(con.out(), &info));
    COORD at{0, info.dwCursorPosition.Y};
    consoleConn c(k.role);
    IoResult r = c.Write("\r\xC9\xCD\xBB \xC3\xA9");
    wchar_t shown[6] = {};
    DWORD n = 0;
    ReadConsoleOutputCharacterW(con.out(), shown, DWORD(k.shown.size()), at, &n);
    c.Write("\r\n");
    EXPECT_EQ(r.n, 7u);
    EXPECT_TRUE(r.err.ok()) << r.err.message();
    EXPECT_EQ(std::wstring(shown, n), k.shown);
  }
}

}  // namespace
}  // namespace vantrel
