#include "session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "scripted_conn.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using test::ScriptedConn;
using Strings = std::vector<std::string>;

const std::string kNegotiation("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15);

// A session over the socket with its negotiation already sent and
// forgotten, so that tests see only what they cause.
struct SocketSession {
  explicit SocketSession(ScriptedConn& c) : conn(c), s(c, nullptr, false) { conn.clearOutput(); }
  ScriptedConn& conn;
  session s;
};

// Every byte that passes the filter, read until the script runs out.
std::string drain(session& s) {
  std::string got;
  for (;;) {
    ByteResult r = s.readByte(0ns);
    if (!r.err.ok()) {
      EXPECT_TRUE(r.err.isEndOfInput()) << r.err.message();
      return got;
    }
    got += static_cast<char>(r.b);
  }
}

// Every key until the script runs out; the last read must end in end of input.
std::vector<int> keys(session& s) {
  std::vector<int> got;
  for (;;) {
    KeyResult k = s.readKey();
    if (!k.err.ok()) {
      EXPECT_TRUE(k.err.isEndOfInput()) << k.err.message();
      EXPECT_EQ(k.key, 0);
      return got;
    }
    got.push_back(k.key);
  }
}

TEST(SessionOutput, SocketSessionOpensWithTheNegotiationInOneWrite) {
  ScriptedConn conn;
  session s(conn, nullptr, false);
  EXPECT_EQ(conn.writes, Strings{kNegotiation});
}

TEST(SessionOutput, SocketSessionDoublesIacInPrintOnly) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.print("a\xFF" "b\xFF\xFF");
  t.s.print("plain");
  IoResult r = t.s.Write("c\xFF");
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(conn.writes, (Strings{"a\xFF\xFF" "b\xFF\xFF\xFF\xFF", "plain", "c\xFF"}));
}

TEST(SessionOutput, ConsoleSessionNegotiatesNothingAndPrintsBytesUnchanged) {
  ScriptedConn conn;
  session s(conn, nullptr, true);
  s.print("a\xFF");
  s.Close();
  EXPECT_EQ(conn.writes, Strings{"a\xFF"});
}

TEST(SessionOutput, ClsIsOneWrite) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.cls();
  EXPECT_EQ(conn.writes, Strings{"\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l"});
}

TEST(SessionOutput, WriteReturnsTheConnectionsResult) {
  ScriptedConn conn;
  SocketSession t(conn);
  conn.writeErr = Error::msg("send: broken pipe");
  IoResult r = t.s.Write("xy");
  EXPECT_EQ(r.n, 2u);
  EXPECT_EQ(r.err.message(), "send: broken pipe");
  t.s.print("still");  // no failure surfaces from print
  EXPECT_EQ(conn.writes, (Strings{"xy", "still"}));
}

struct FilterCase {
  const char* name;
  Strings reads;      // one Read each
  std::string queued;  // what passes the filter
  Strings answers;     // writes, one per answer
};

std::string b(std::initializer_list<int> bytes) {
  std::string s;
  for (int v : bytes) s += static_cast<char>(v);
  return s;
}

TEST(SessionTelnetFilter, StripsCommandsAndAnswersOptions) {
  const FilterCase cases[] = {
      {"plain data", {"abc"}, "abc", {}},
      {"IAC IAC is one data byte", {b({'a', 0xFF, 0xFF, 'b'})}, b({'a', 0xFF, 'b'}), {}},
      {"DO ECHO answered each time",
       {b({0xFF, 0xFD, 1, 'x', 0xFF, 0xFD, 1})},
       "x",
       {b({0xFF, 0xFB, 1}), b({0xFF, 0xFB, 1})}},
      {"WILL ECHO refused", {b({0xFF, 0xFB, 1})}, "", {b({0xFF, 0xFE, 1})}},
      {"DO BINARY and DO SGA accepted",
       {b({0xFF, 0xFD, 0, 0xFF, 0xFD, 3})},
       "",
       {b({0xFF, 0xFB, 0}), b({0xFF, 0xFB, 3})}},
      {"WILL BINARY and WILL SGA accepted",
       {b({0xFF, 0xFB, 0, 0xFF, 0xFB, 3})},
       "",
       {b({0xFF, 0xFD, 0}), b({0xFF, 0xFD, 3})}},
      {"DO terminal type refused", {b({0xFF, 0xFD, 24})}, "", {b({0xFF, 0xFC, 24})}},
      {"WILL window size refused", {b({0xFF, 0xFB, 31})}, "", {b({0xFF, 0xFE, 31})}},
      {"WONT and DONT unanswered", {b({0xFF, 0xFC, 1, 0xFF, 0xFE, 3, 'z'})}, "z", {}},
      {"option byte IAC answered, not data", {b({0xFF, 0xFD, 0xFF, 'q'})}, "q", {b({0xFF, 0xFC, 0xFF})}},
      {"subnegotiation dropped", {b({0xFF, 0xFA, 24, 1, 0xFF, 0xF0, 'x'})}, "x", {}},
      {"IAC IAC SE ends a subnegotiation", {b({0xFF, 0xFA, 24, 0xFF, 0xFF, 0xF0, 'x'})}, "x", {}},
      {"IAC IAC other returns inside the subnegotiation",
       {b({0xFF, 0xFA, 24, 0xFF, 0xFF, 'q', 'y', 0xF0, 0xFF, 0xF0, 'x'})},
       "x",
       {}},
      {"IAC NOP dropped", {b({'a', 0xFF, 0xF1, 'b'})}, "ab", {}},
      {"IAC letter dropped with the letter", {b({0xFF, 'A', 'b'})}, "b", {}},
      {"stray SE dropped", {b({0xFF, 0xF0, 'c'})}, "c", {}},
      {"command split after IAC", {b({0xFF}), b({0xFB, 3, 'k'})}, "k", {b({0xFF, 0xFD, 3})}},
      {"command split before the option", {b({'j', 0xFF, 0xFB}), b({3})}, "j", {b({0xFF, 0xFD, 3})}},
      {"IAC IAC split", {b({0xFF}), b({0xFF})}, b({0xFF}), {}},
      {"subnegotiation split at its IAC", {b({0xFF, 0xFA, 31, 0, 80, 0xFF}), b({0xF0, 'w'})}, "w", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    for (const auto& r : c.reads) conn.input(r);
    SocketSession t(conn);
    EXPECT_EQ(drain(t.s), c.queued);
    EXPECT_EQ(conn.writes, c.answers);
  }
}

TEST(SessionTelnetFilter, ResetInputDropsQueueAndHalfCommand) {
  ScriptedConn conn;
  SocketSession t(conn);
  t.s.pushRaw(b({'a', 'b', 0xFF, 0xFD}));
  t.s.resetInput();
  conn.input(b({1, 'c'}));
  EXPECT_EQ(drain(t.s), b({1, 'c'}));
  EXPECT_TRUE(conn.writes.empty());
}

TEST(SessionReadByte, QueuedBytesComeWithoutReadOrDeadline) {
  ScriptedConn conn;
  conn.input("ab");
  SocketSession t(conn);
  EXPECT_EQ(t.s.readByte(0ns).b, 'a');
  conn.deadlineCalls.clear();
  ByteResult r = t.s.readByte(180ms);
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.b, 'b');
  EXPECT_EQ(conn.reads, 1);
  EXPECT_TRUE(conn.deadlineCalls.empty());
}

TEST(SessionReadByte, OneDeadlineHoldsAcrossReadsAndIsClearedAfter) {
  ScriptedConn conn;
  conn.input(b({0xFF, 0xFD, 1})).input("").input("x");
  SocketSession t(conn);
  Deadline before = Clock::now();
  ByteResult r = t.s.readByte(180ms);
  Deadline after = Clock::now();
  EXPECT_TRUE(r.err.ok());
  EXPECT_EQ(r.b, 'x');
  EXPECT_EQ(conn.reads, 3);
  ASSERT_EQ(conn.deadlineCalls.size(), 2u);
  EXPECT_GE(conn.deadlineCalls[0], before + 180ms);
  EXPECT_LE(conn.deadlineCalls[0], after + 180ms);
  EXPECT_EQ(conn.deadlineCalls[1], kNoDeadline);
}

TEST(SessionReadByte, NoLimitClearsTheDeadline) {
  for (auto limit : {0ns, -5ns}) {
    SCOPED_TRACE(limit.count());
    ScriptedConn conn;
    conn.rdl = Clock::now() + 1h;
    conn.input("x");
    SocketSession t(conn);
    EXPECT_EQ(t.s.readByte(limit).b, 'x');
    EXPECT_EQ(conn.deadlineCalls, (std::vector<Deadline>{kNoDeadline, kNoDeadline}));
  }
}

TEST(SessionReadByte, LimitPassesWithTheDeadlineError) {
  ScriptedConn conn;
  conn.later(2s, "x");
  SocketSession t(conn);
  Deadline start = Clock::now();
  ByteResult r = t.s.readByte(180ms);
  EXPECT_GE(Clock::now() - start, 180ms);
  EXPECT_TRUE(r.err.timeout());
  EXPECT_EQ(r.err.message(), "i/o timeout");
  EXPECT_EQ(r.b, 0);
  EXPECT_EQ(conn.rdl, kNoDeadline);
  ASSERT_EQ(conn.deadlineCalls.size(), 2u);
  EXPECT_EQ(conn.deadlineCalls[1], kNoDeadline);
}

TEST(SessionReadByte, ReadErrors) {
  const Error wrappedDeadline = Error::wrap("ws read", Error::deadline());
  const Error wrappedEnd = Error::wrap("recv", Error::endOfInput());
  struct Case {
    const char* name;
    std::chrono::nanoseconds limit;
    Error err;
    std::string message;
  } cases[] = {
      {"wrapped deadline under a limit", 180ms, wrappedDeadline, "ws read: i/o timeout"},
      {"wrapped deadline without a limit", 0ns, wrappedDeadline, "ws read: i/o timeout"},
      {"deadline without a limit", 0ns, Error::deadline(), "i/o timeout"},
      {"end of input", 180ms, Error::endOfInput(), "EOF"},
      {"wrapped end of input", 0ns, wrappedEnd, "recv: EOF"},
      {"system error", 0ns, Error::system(104, "connection reset by peer"), "connection reset by peer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.fail(c.err);
    SocketSession t(conn);
    ByteResult r = t.s.readByte(c.limit);
    EXPECT_EQ(r.err.message(), c.message);
    EXPECT_EQ(r.err.kind(), c.err.kind());
    EXPECT_EQ(r.err.cause() != nullptr, c.err.cause() != nullptr);
    EXPECT_EQ(conn.rdl, kNoDeadline);
  }
}

TEST(SessionReadByte, ReadsAtMost64Bytes) {
  std::string burst;
  for (int i = 0; i < 100; ++i) burst += static_cast<char>('0' + i % 10);
  ScriptedConn conn;
  conn.input(burst);
  SocketSession t(conn);
  std::string got;
  for (int i = 0; i < 64; ++i) got += static_cast<char>(t.s.readByte(0ns).b);
  EXPECT_EQ(conn.reads, 1);
  EXPECT_EQ(drain(t.s), burst.substr(64));
  EXPECT_EQ(got, burst.substr(0, 64));
}

struct KeyCase {
  Strings reads;  // one Read each, with no pause between them
  std::vector<int> keys;
};

TEST(SessionReadKey, DecodesByteSequences) {
  const KeyCase cases[] = {
      {{"a"}, {'a'}},
      {{std::string(1, '\0')}, {0}},
      {{"\x01\x1f~ \xe9"}, {1, 0x1f, '~', ' ', 0xe9}},
      {{"\x08"}, {keyBackspace}},
      {{"\x7f"}, {keyBackspace}},
      {{"\x1b[A"}, {keyUp}},
      {{"\x1bOA"}, {keyUp}},
      {{"\x1b[B"}, {keyDown}},
      {{"\x1bOB"}, {keyDown}},
      {{"\x1b[H"}, {keyHome}},
      {{"\x1bOH"}, {keyHome}},
      {{"\x1b[F"}, {keyEnd}},
      {{"\x1bOF"}, {keyEnd}},
      {{"\x1b[5~"}, {keyPgUp}},
      {{"\x1b[6~"}, {keyPgDn}},
      {{"\x1bO6~"}, {keyPgDn}},
      {{"\x1b[C"}, {0}},
      {{"\x1b[D"}, {0}},
      {{"\x1b[3~"}, {0, '~'}},
      {{"\x1b[1~"}, {0, '~'}},
      {{"\x1b\x1b"}, {keyEsc}},
      {{"\x1bxy"}, {keyEsc, 'y'}},
      {{"\x1b[A\x1b[B" "q"}, {keyUp, keyDown, 'q'}},
      // The rest of a sequence in later reads.
      {{"\x1b", "[", "A"}, {keyUp}},
      {{"\x1b[6", "~"}, {keyPgDn}},
      // The line ends right after part of a sequence.
      {{"\x1b"}, {keyEsc}},
      {{"\x1b["}, {keyEsc}},
      {{"\x1b[5"}, {keyPgUp}},
      // Enter as telnet clients send it.
      {{"\r"}, {keyEnter}},
      {{"\n"}, {keyEnter}},
      {{"\r\n"}, {keyEnter}},
      {{std::string("\r\0", 2)}, {keyEnter}},
      {{"\r\nx"}, {keyEnter, 'x'}},
      {{"\r\n\n"}, {keyEnter, keyEnter}},
      {{"\r\r"}, {keyEnter, keyEnter}},
      {{"\n\r"}, {keyEnter, keyEnter}},
      {{"\n\n"}, {keyEnter, keyEnter}},
      {{"\r", "\n"}, {keyEnter, keyEnter}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& r : c.reads) shown += testing::PrintToString(r) + " ";
    SCOPED_TRACE(shown);
    ScriptedConn conn;
    for (const auto& r : c.reads) conn.input(r);
    SocketSession t(conn);
    EXPECT_EQ(keys(t.s), c.keys);
  }
}

TEST(SessionReadKey, FirstReadErrorIsPassedOn) {
  ScriptedConn conn;
  conn.fail(Error::system(10054, "connection reset"));
  SocketSession t(conn);
  KeyResult k = t.s.readKey();
  EXPECT_EQ(k.key, 0);
  EXPECT_EQ(k.err.message(), "connection reset");
  EXPECT_EQ(k.err.code(), 10054);
}

TEST(SessionReadKey, ErrorsInsideASequenceAreDropped) {
  ScriptedConn conn;
  conn.input("\x1b").fail(Error::msg("boom")).input("\x1b[").fail(Error::msg("boom")).input("\x1b[6");
  conn.fail(Error::msg("boom")).input("z");
  SocketSession t(conn);
  EXPECT_EQ(keys(t.s), (std::vector<int>{keyEsc, keyEsc, keyPgDn, 'z'}));
}

// A pause longer than the decoder's wait splits what would be a sequence.
TEST(SessionReadKey, WaitsRunOut) {
  struct Case {
    const char* name;
    std::string first;
    std::string rest;
    std::vector<int> keys;
    std::chrono::milliseconds atLeast;
  } cases[] = {
      {"lone Esc", "\x1b", "x", {keyEsc, 'x'}, 180ms},
      {"Esc [ then silence", "\x1b[", "A", {keyEsc, 'A'}, 180ms},
      {"paging key without its tilde", "\x1b[6", "~", {keyPgDn, '~'}, 80ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.input(c.first).later(400ms, c.rest);
    SocketSession t(conn);
    Deadline start = Clock::now();
    KeyResult k = t.s.readKey();
    EXPECT_GE(Clock::now() - start, c.atLeast);
    EXPECT_TRUE(k.err.ok()) << k.err.message();
    EXPECT_EQ(k.key, c.keys[0]);
    k = t.s.readKey();
    EXPECT_TRUE(k.err.ok()) << k.err.message();
    EXPECT_EQ(k.key, c.keys[1]);
    EXPECT_EQ(conn.rdl, kNoDeadline);
  }
}

struct LineCase {
  const char* name;
  std::string typed;
  std::size_t max;
  std::string text;
  bool accepted;
  bool failed;    // ends with end of input
  Strings echo;   // writes between the cursor sequences
};

TEST(SessionReadLine, Edits) {
  const LineCase cases[] = {
      {"backspace removes the last letter", "ab\x7f" "c\r", 10, "ac", true, false,
       {"a", "b", "\b \b", "c", "\r\n"}},
      {"backspace on empty text writes nothing", "\x08\x7f" "x\n", 10, "x", true, false, {"x", "\r\n"}},
      {"keys past the maximum ignored", "abcdefghijkl\r", 10, "abcdefghij", true, false,
       {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "\r\n"}},
      {"a typed byte is its Latin-1 character", "\xe9\r", 10, "\xc3\xa9", true, false, {"\xc3\xa9", "\r\n"}},
      {"backspace removes a two-byte character", "a\xe9\x7f\r", 10, "a", true, false,
       {"a", "\xc3\xa9", "\b \b", "\r\n"}},
      {"UTF-8 input taken byte by byte", "\xc3\xa9\r", 10, "\xc3\x83\xc2\xa9", true, false,
       {"\xc3\x83", "\xc2\xa9", "\r\n"}},
      {"cursor, paging and control keys ignored", "\x1b[A\x1b[B\x1b[5~\x1b[6~\x1b[H\x1b[F\x1b[C\x01q\r", 10, "q",
       true, false, {"q", "\r\n"}},
      {"Esc discards the text", "ab\x1bx", 10, "", false, false, {"a", "b"}},
      {"read error", "ab", 10, "", false, true, {"a", "b"}},
      {"CR LF is one Enter", "ab\r\n", 10, "ab", true, false, {"a", "b", "\r\n"}},
      {"CR NUL is one Enter", std::string("ab\r\0", 4), 10, "ab", true, false, {"a", "b", "\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedConn conn;
    conn.input(c.typed);
    SocketSession t(conn);
    LineResult r = t.s.readLine(c.max);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.accepted, c.accepted);
    if (c.failed) {
      EXPECT_TRUE(r.err.isEndOfInput()) << r.err.message();
    } else {
      EXPECT_TRUE(r.err.ok()) << r.err.message();
    }
    Strings want{"\x1b[?25h"};
    want.insert(want.end(), c.echo.begin(), c.echo.end());
    want.push_back("\x1b[?25l");
    EXPECT_EQ(conn.writes, want);
  }
}

TEST(SessionReadLine, TwoByteCharacterMayPassTheMaximumByOne) {
  ScriptedConn conn;
  conn.input(std::string(23, 'a') + "\xe9z\r");
  SocketSession t(conn);
  LineResult r = t.s.readLine(24);
  EXPECT_EQ(r.text, std::string(23, 'a') + "\xc3\xa9");
  EXPECT_EQ(r.text.size(), 25u);
  EXPECT_EQ(conn.writes.size(), 1u + 23u + 1u + 1u + 1u);
  EXPECT_EQ(conn.writes[24], "\xc3\xa9");
  EXPECT_EQ(conn.writes[25], "\r\n");
}

// A form of several fields filled from a client that ends lines with CR LF.
TEST(SessionReadLine, SuccessiveFieldsFromCrLfClient) {
  ScriptedConn conn;
  conn.input("Nova BBS\r\nnova.example\r\n\r\n");
  SocketSession t(conn);
  Strings got;
  for (int i = 0; i < 3; ++i) {
    LineResult r = t.s.readLine(40);
    ASSERT_TRUE(r.accepted) << i;
    got.push_back(r.text);
  }
  EXPECT_EQ(got, (Strings{"Nova BBS", "nova.example", ""}));
  EXPECT_TRUE(t.s.readKey().err.isEndOfInput());
}

}  // namespace
}  // namespace vantrel
