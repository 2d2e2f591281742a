#include "ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "paths.h"
#include "scripted_conn.h"
#include "session.h"
#include "temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using Writes = std::vector<std::string>;

// Frame bytes, kept apart so that a following letter cannot join a hex escape.
const std::string kV = "\xBA";  // border
const std::string kS = "\xB3";  // separator

std::string sp(std::size_t n) { return std::string(n, ' '); }

const std::string kCls = "\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l";
const std::string kBase = "\x1b[0;37;44m";

// What panelAt must write for one row, piece by piece.
Writes panel(int row, std::string_view colour, const std::string& line) {
  return {"\x1b[" + std::to_string(row) + ";1H", kBase, " ", std::string(colour), line, kBase, " "};
}

void append(Writes& to, const Writes& more) { to.insert(to.end(), more.begin(), more.end()); }

// The pieces as the caller receives them: one byte stream.
std::string join(const Writes& w) {
  std::string all;
  for (const auto& piece : w) all += piece;
  return all;
}

std::string emptyGridRow() { return kV + sp(24) + kS + sp(24) + kS + sp(14) + kS + sp(10) + kV; }

// ---- Text functions ----

TEST(UiText, Pad) {
  struct Case {
    std::string in;
    std::size_t width;
    std::string want;
  } cases[] = {
      {"", 24, sp(24)},
      {"abcdefghijklmnopqrstuvwxyz0123", 24, "abcdefghijklmnopqrstuvwx"},
      {"a\tb\x7F" "c", 6, "a?b?c "},
      {"\x1b[2J", 5, "?[2J "},
      {"\xC9\xFF\x80", 4, "\xC9\xFF\x80 "},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pad(c.in, c.width), c.want) << "input: " << c.in << " width " << c.width;
  }
}

TEST(UiText, Clip) {
  struct Case {
    std::string in;
    std::size_t max;
    std::string want;
  } cases[] = {
      {"  Cool\tBBS  ", 24, "CoolBBS"},  // the tab is dropped, not replaced
      {" \t\r\n ", 24, ""},
      {"  " + std::string(40, 'n') + " ", 24, std::string(24, 'n')},
      {"\xC2\xA0Name\xE3\x80\x80", 24, "Name"},  // U+00A0 and U+3000 trimmed
      {"a\x7F" "b\x1b" "c", 2, "ab"},             // dropped bytes do not count
      {"\xA0 x ", 10, "\xA0 x"},                  // a stray byte stops the trimming
      {"Caf\xC3\xA9", 4, "Caf\xC3"},              // a cut counts bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clip(c.in, c.max), c.want) << "input: " << c.in;
  }
}

TEST(UiText, Center) {
  const std::string keys = "ENTER Connect    A Add affiliate    ESC Exit";
  ASSERT_EQ(keys.size(), 44u);
  struct Case {
    std::string in;
    std::size_t width;
    std::string want;
  } cases[] = {
      {"AFFILIATE NETWORK", 75, sp(29) + "AFFILIATE NETWORK" + sp(29)},
      {keys, 79, sp(17) + keys + sp(18)},  // the odd space goes right
      {"abcdef", 4, "abcd"},
      {"", 3, sp(3)},
      {"a\nb", 5, " a?b "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(center(c.in, c.width), c.want) << "input: " << c.in;
  }
}

TEST(UiText, AffiliateLine) {
  EXPECT_EQ(affiliateLine("", "", "", ""), emptyGridRow());
  EXPECT_EQ(affiliateLine("BBS Name", "Telnet Address", "Sysop Name", "BBS Type"),
            kV + "BBS Name" + sp(16) + kS + "Telnet Address" + sp(10) + kS + "Sysop Name" +
                sp(4) + kS + "BBS Type" + sp(2) + kV);
  // An address over 24 bytes shows its first 24; a two-byte character whose
  // first byte is the last that fits keeps only that byte.
  std::string line = affiliateLine(std::string(23, 'n') + "\xC3\xA9", "bbs.example.org:2323/extra",
                                   "Sysop", "Type");
  EXPECT_EQ(line, kV + std::string(23, 'n') + "\xC3" + kS + "bbs.example.org:2323/ext" + kS +
                      "Sysop" + sp(9) + kS + "Type" + sp(6) + kV);
  EXPECT_EQ(line.size(), 77u);
}

TEST(UiText, Rules) {
  auto rule = [](const char* l, const char* f, const char* j, const char* r) {
    return std::string(l) + std::string(24, *f) + j + std::string(24, *f) + j +
           std::string(14, *f) + j + std::string(10, *f) + r;
  };
  EXPECT_EQ(boxTop(), rule("\xC9", "\xCD", "\xCB", "\xBB"));
  EXPECT_EQ(boxRule(), rule("\xCC", "\xC4", "\xCE", "\xB9"));
  EXPECT_EQ(boxBottom(), rule("\xC8", "\xCD", "\xCA", "\xBC"));
  EXPECT_EQ(boxTop().size(), 77u);
}

TEST(UiText, BoxedForcesTheSeparators) {
  EXPECT_EQ(boxed(""), emptyGridRow());
  // Byte 24 of the empty-list text is the letter A.
  EXPECT_EQ(boxed(" No affiliates yet. Hit A to add your BBS."),
            kV + " No affiliates yet. Hit " + kS + " to add your BBS." + sp(7) + kS + sp(14) + kS +
                sp(10) + kV);
  // Over 75 bytes: the first 75, with all three places replaced.
  std::string digits;
  for (int i = 0; i < 80; ++i) digits += static_cast<char>('0' + i % 10);
  std::string want = digits.substr(0, 75);
  want[24] = want[49] = want[64] = '\xB3';
  EXPECT_EQ(boxed(digits), kV + want + kV);
}

// ---- Drawing operations ----

class UiScreen : public ::testing::Test {
 protected:
  void SetUp() override { conn.clearOutput(); }
  // Everything sent to the caller, the buffer's rest included.
  std::string shown() {
    s.flush();
    return conn.output();
  }

  test::ScriptedConn conn;
  session s{conn, nullptr, false};
};

TEST_F(UiScreen, AtAndGoodbye) {
  at(s, 22, 1);
  at(s, 10, 24);
  goodbye(s);
  // The goodbye is sent at once, with what came before it.
  EXPECT_EQ(conn.writes, (Writes{"\x1b[22;1H" "\x1b[10;24H" "\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h"
                                 "  Returning to the BBS...\r\n"}));
}

TEST_F(UiScreen, PanelAt) {
  std::string exact(77, 'x');
  panelAt(s, 3, kRowColour, exact);
  panelAt(s, 4, kAlertColour, exact + "yz");
  panelAt(s, 5, kFrameColour, "a\x1b[2Jb");
  Writes want;
  append(want, panel(3, "\x1b[0;30;46m", exact));
  append(want, panel(4, "\x1b[1;31;44m", exact));
  append(want, panel(5, "\x1b[1;37;46m", "a?[2Jb" + sp(71)));
  EXPECT_EQ(shown(), join(want));
}

TEST_F(UiScreen, KeysAt) {
  keysAt(s, 24, "ENTER Connect    A Add affiliate    ESC Exit");
  EXPECT_EQ(shown(), "\x1b[24;1H\x1b[0;37;44m\x1b[1;37;46m" + sp(17) +
                        "ENTER Connect    A Add affiliate    ESC Exit" + sp(18));
}

TEST_F(UiScreen, PauseTakesAnyKey) {
  // The pause line leaves in one write before the wait.
  const Writes line{"\x1b[22;1H\x1b[1;33;44m Hit any key" + sp(67)};
  for (std::string key : {"x", "\r", "\x1b", "\x1b[A"}) {
    conn.clearOutput();
    conn.input(key);
    // Must still be waiting afterwards; late enough not to complete an Esc.
    conn.later(std::chrono::milliseconds(300), "q");
    EXPECT_TRUE(pause(s, "Hit any key").ok()) << "key: " << key;
    EXPECT_EQ(conn.writes, line) << "key: " << key;
    KeyResult next = s.readKey();
    EXPECT_EQ(next.key, 'q') << "key: " << key;
  }
}

TEST_F(UiScreen, PauseReturnsTheReadError) {
  conn.fail(Error::msg("connection reset"));
  Error err = pause(s, "Hit any key");
  EXPECT_EQ(err.message(), "connection reset");
  EXPECT_TRUE(pause(s, "Hit any key").isEndOfInput());  // the script is used up
}

TEST_F(UiScreen, PauseCutsALongMessage) {
  conn.input("x");
  (void)pause(s, std::string(78, 'm') + "zz\t");
  EXPECT_EQ(conn.output(), "\x1b[22;1H\x1b[1;33;44m " + std::string(78, 'm'));
}

// The list screen as drawList must write it, rows 6 to 22 given.
Writes listScreen(const std::vector<std::pair<std::string_view, std::string>>& rows) {
  Writes w{kCls};
  append(w, panel(1, kFrameColour, boxTop()));
  append(w, panel(2, kFrameColour,
                  kV + sp(24) + kS + sp(4) + "AFFILIATE NETWORK" + sp(3) + kS + sp(14) + kS +
                      sp(10) + kV));
  append(w, panel(3, kHeadingColour, boxRule()));
  append(w, panel(4, kHeadingColour,
                  affiliateLine("BBS Name", "Telnet Address", "Sysop Name", "BBS Type")));
  append(w, panel(5, kHeadingColour, boxRule()));
  for (std::size_t i = 0; i < 17; ++i) {
    if (i < rows.size()) {
      append(w, panel(6 + static_cast<int>(i), rows[i].first, rows[i].second));
    } else {
      append(w, panel(6 + static_cast<int>(i), kRowColour, emptyGridRow()));
    }
  }
  append(w, panel(23, kFrameColour, boxBottom()));
  w.push_back("\x1b[24;1H");
  w.push_back("\x1b[0;37;44m\x1b[1;37;46m" + sp(17) +
              "ENTER Connect    A Add affiliate    ESC Exit" + sp(18));
  return w;
}

TEST_F(UiScreen, DrawListOfThreeRows) {
  std::vector<affiliate> list{
      {"Alpha BBS", "alpha.example.org:23", "Ann", "Mystic"},
      {"Beta", "beta.example.org", "Bob", "Synchronet"},
      {"Gamma", "gamma.example.org:2323", "", ""},
  };
  drawList(s, list, 1, 0, 17);
  EXPECT_EQ(shown(),
            join(listScreen({
                {kRowColour, kV + "Alpha BBS" + sp(15) + kS + "alpha.example.org:23" + sp(4) + kS +
                                 "Ann" + sp(11) + kS + "Mystic" + sp(4) + kV},
                {kSelectionColour, kV + "Beta" + sp(20) + kS + "beta.example.org" + sp(8) + kS +
                                       "Bob" + sp(11) + kS + "Synchronet" + kV},
                {kRowColour, affiliateLine("Gamma", "gamma.example.org:2323", "", "")},
            })));
}

TEST_F(UiScreen, DrawListEmpty) {
  drawList(s, {}, 0, 0, 0);  // zero rows means 17
  EXPECT_EQ(shown(), join(listScreen({{kRowColour, boxed(" No affiliates yet. Hit A to add your BBS.")}})));
}

TEST_F(UiScreen, DrawListWindow) {
  std::vector<affiliate> list;
  for (int i = 0; i < 40; ++i) list.push_back({"BBS " + std::to_string(i), "", "", ""});
  drawList(s, list, 34, 18, 17);
  std::vector<std::pair<std::string_view, std::string>> rows;
  for (int i = 18; i < 35; ++i) {
    rows.push_back({i == 34 ? kSelectionColour : kRowColour,
                    affiliateLine("BBS " + std::to_string(i), "", "", "")});
  }
  EXPECT_EQ(shown(), join(listScreen(rows)));
}

// ---- The add-affiliate dialog ----

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Everything up to the cursor on the agreement's question.
Writes agreementScreen() {
  Writes w{kCls};
  append(w, panel(1, kFrameColour, boxTop()));
  append(w, panel(2, kFrameColour, boxed(center("AFFILIATE AGREEMENT", 75))));
  append(w, panel(3, kFrameColour, boxBottom()));
  append(w, panel(4, kRowColour, emptyGridRow()));
  append(w, panel(5, kRowColour,
                  kV + " To list your BBS in thi" + kS + " directory you must:" + sp(4) + kS +
                      sp(14) + kS + sp(10) + kV));
  append(w, panel(6, kRowColour, emptyGridRow()));
  append(w, panel(7, kFrameColour,
                  kV + "  1) Download and run th" + kS + "s door on your system" + sp(3) + kS +
                      sp(14) + kS + sp(10) + kV));
  append(w, panel(8, kFrameColour,
                  kV + "  2) Add THIS BBS to you" + kS + " affiliate list" + sp(9) + kS + sp(14) +
                      kS + sp(10) + kV));
  append(w, panel(9, kRowColour, emptyGridRow()));
  append(w, panel(10, kHeadingColour,
                  kV + " Do you agree? (Y/N) " + sp(3) + kS + sp(24) + kS + sp(14) + kS + sp(10) +
                      kV));
  w.push_back("\x1b[10;24H");
  w.push_back("\x1b[1;33;46m\x1b[?25h");
  return w;
}

class UiDialog : public UiScreen {
 protected:
  TempDir dir;
  std::string list = dir.file("affiliates.csv");

  // What was sent after the agreement screen.
  std::string afterAgreement() {
    const std::size_t n = join(agreementScreen()).size();
    const std::string all = shown();
    return all.substr(std::min(n, all.size()));
  }
  // The last n bytes sent.
  std::string last(std::size_t n) {
    const std::string all = shown();
    return all.substr(all.size() - std::min(n, all.size()));
  }
  // The outcome: the row-20 message and the pause line.
  static std::string outcomeOf(std::string_view colour, const std::string& message) {
    Writes w = panel(20, colour, boxed(message));
    w.push_back("\x1b[22;1H");
    w.push_back("\x1b[1;33;44m Hit any key" + sp(67));
    return join(w);
  }
  void expectOutcome(std::string_view colour, const std::string& message, const std::string& line) {
    const std::string want = outcomeOf(colour, message);
    EXPECT_EQ(last(want.size()), want);
    EXPECT_NE(want.find(line), std::string::npos);
  }
};

TEST_F(UiDialog, DeclineLeavesTheFileAlone) {
  // Keys other than Y, N and Esc, Enter among them, change nothing.
  for (std::string answer : {"n", "N", "\x1b"}) {
    conn.clearOutput();
    conn.input("x\r5" + answer);
    ASSERT_TRUE(addAffiliate(s, list).ok()) << "answer: " << answer;
    Writes want = agreementScreen();
    want.push_back("N");
    want.push_back("\x1b[?25l");
    EXPECT_EQ(shown(), join(want)) << "answer: " << answer;
    EXPECT_FALSE(fs::exists(fsPath(list)));
  }
}

TEST_F(UiDialog, AgreementReadErrorEndsTheDialog) {
  conn.input("x");
  EXPECT_TRUE(addAffiliate(s, list).isEndOfInput());
  EXPECT_EQ(shown(), join(agreementScreen()));
}

TEST_F(UiDialog, FormScreenAndPrompts) {
  conn.input("Y").input("Cool BBS\rcool.example.org:23\rSam\rMystic\r").input(" ");
  ASSERT_TRUE(addAffiliate(s, list).ok());
  Writes want{"Y", "\x1b[?25l", kCls};
  append(want, panel(1, kFrameColour, boxTop()));
  append(want, panel(2, kFrameColour, kV + sp(24) + kS + sp(6) + "ADD AFFILIATE" + sp(5) + kS +
                                          sp(14) + kS + sp(10) + kV));
  append(want, panel(3, kFrameColour, boxBottom()));
  append(want, panel(5, kRowColour, emptyGridRow()));
  const std::string got = afterAgreement();
  EXPECT_EQ(got.substr(0, join(want).size()), join(want));

  // Each field: its row, then margin, label and input colour.
  const std::pair<std::string, std::string> prompts[] = {
      {"\x1b[6;1H", "BBS Name........:"},
      {"\x1b[8;1H", "Telnet address..:"},
      {"\x1b[10;1H", "Sysop name......:"},
      {"\x1b[12;1H", "BBS type........:"},
  };
  std::size_t from = join(want).size();
  for (const auto& [move, label] : prompts) {
    const std::string prompt = move + "\x1b[0;37;44m \x1b[0;36;44m" + label + " \x1b[1;37;44m";
    const std::size_t at = got.find(prompt, from);
    EXPECT_NE(at, std::string::npos) << "prompt: " << label;
    if (at != std::string::npos) from = at + prompt.size();
  }
}

TEST_F(UiDialog, SavedRowAndSuccessMessage) {
  conn.input("y").input("  Cool BBS  \r  telnet.cool.example:2323 \r Sam Sysop \r\r").input("x");
  ASSERT_TRUE(addAffiliate(s, list).ok());
  // An 8-byte name puts the separator on the first f of affiliate.
  expectOutcome(kSuccessColour, " Added Cool BBS to the affiliate list.",
                kV + " Added Cool BBS to the a" + kS + "filiate list." + sp(11) + kS + sp(14) + kS +
                    sp(10) + kV);
  Result<std::vector<affiliate>> rows = loadAffiliates(list);
  ASSERT_TRUE(rows.err.ok()) << rows.err.message();
  ASSERT_EQ(rows.value.size(), 1u);
  EXPECT_EQ(rows.value[0].Name, "Cool BBS");
  EXPECT_EQ(rows.value[0].Address, "telnet.cool.example:2323");
  EXPECT_EQ(rows.value[0].Sysop, "Sam Sysop");
  EXPECT_EQ(rows.value[0].Type, "");
}

TEST_F(UiDialog, ValuesAreCutToTheirColumns) {
  // readLine takes a two-byte character as the last one; the stored value is
  // cut to the column's bytes.
  conn.input("y")
      .input(std::string(23, 'n') + "\xE9\r" + "host\r" + std::string(13, 's') + "\xE9\r" +
             std::string(9, 't') + "\xE9\r")
      .input("x");
  ASSERT_TRUE(addAffiliate(s, list).ok());
  Result<std::vector<affiliate>> rows = loadAffiliates(list);
  ASSERT_TRUE(rows.err.ok()) << rows.err.message();
  ASSERT_EQ(rows.value.size(), 1u);
  EXPECT_EQ(rows.value[0].Name, std::string(23, 'n') + "\xC3");
  EXPECT_EQ(rows.value[0].Sysop, std::string(13, 's') + "\xC3");
  EXPECT_EQ(rows.value[0].Type, std::string(9, 't') + "\xC3");
}

TEST_F(UiDialog, RequiredFields) {
  struct Case {
    std::string name, address;
  } cases[] = {{"Cool BBS", "   "}, {"  ", "cool.example.org"}, {"", ""}};
  for (const auto& c : cases) {
    conn.clearOutput();
    conn.input("y").input(c.name + "\r" + c.address + "\rSam\rMystic\r").input("x");
    ASSERT_TRUE(addAffiliate(s, list).ok());
    // Byte 24 of the message is the r of address.
    SCOPED_TRACE("name '" + c.name + "' address '" + c.address + "'");
    expectOutcome(kAlertColour, " BBS name and telnet address are required.",
                  kV + " BBS name and telnet add" + kS + "ess are required." + sp(7) + kS + sp(14) +
                      kS + sp(10) + kV);
    EXPECT_FALSE(fs::exists(fsPath(list)));
  }
}

TEST_F(UiDialog, SaveFailureShowsTheCause) {
  // A path under a regular file cannot be created, not even by root.
  std::string blocker = dir.file("not-a-folder");
  std::ofstream(fsPath(blocker)) << "x";
  std::string bad = utf8Path(fsPath(blocker) / "affiliates.csv");
  // The same failure, for its text; only the first 50 bytes are shown.
  Error cause = appendAffiliate(bad, {"Cool BBS", "cool.example.org", "", ""});
  ASSERT_FALSE(cause.ok());

  conn.input("y").input("Cool BBS\rcool.example.org\r\r\r").input("x");
  ASSERT_TRUE(addAffiliate(s, bad).ok());
  const std::string want = outcomeOf(kAlertColour, " Could not save: " + cause.message().substr(0, 50));
  EXPECT_EQ(last(want.size()), want);
  EXPECT_EQ(readFile(blocker), "x");
}

TEST_F(UiDialog, EscInAFieldSavesNothing) {
  conn.input("y").input("Cool BBS\x1b");
  ASSERT_TRUE(addAffiliate(s, list).ok());
  const std::string got = afterAgreement();
  // The name is asked, then nothing more is asked or shown.
  const std::string asked = "\x1b[0;37;44m \x1b[0;36;44mBBS Name........: \x1b[1;37;44m";
  const std::string end = asked + "\x1b[?25h" + "Cool BBS" + "\x1b[?25l";
  ASSERT_GE(got.size(), end.size());
  EXPECT_EQ(got.substr(got.size() - end.size()), end);
  EXPECT_EQ(got.find("\x1b[8;1H"), std::string::npos);
  EXPECT_FALSE(fs::exists(fsPath(list)));
}

TEST_F(UiDialog, ReadErrorInTheFormEndsTheDialog) {
  conn.input("y").input("Cool BBS\rcool.exa");
  EXPECT_TRUE(addAffiliate(s, list).isEndOfInput());
  EXPECT_FALSE(fs::exists(fsPath(list)));
}

// A telnet client may end each line with CR LF, CR NUL or a lone CR: each is
// one Enter, so every field gets its value and the pause still waits.
TEST_F(UiDialog, LineEndsOfTelnetClients) {
  for (std::string end : {std::string("\r\n"), std::string("\r\0", 2), std::string("\r")}) {
    TempDir here;
    std::string path = here.file("list.csv");
    conn.clearOutput();
    conn.input("y" + ("Cool BBS" + end) + ("cool.example.org:23" + end) + ("Sam" + end) +
               ("Mystic" + end));
    // Nothing follows: a pause ended by the LF would return no error.
    EXPECT_TRUE(addAffiliate(s, path).isEndOfInput());
    const std::string want = outcomeOf(kSuccessColour, " Added Cool BBS to the affiliate list.");
    EXPECT_EQ(last(want.size()), want);
    Result<std::vector<affiliate>> rows = loadAffiliates(path);
    ASSERT_TRUE(rows.err.ok()) << rows.err.message();
    ASSERT_EQ(rows.value.size(), 1u) << "line end " << end.size() << " bytes";
    EXPECT_EQ(rows.value[0].Address, "cool.example.org:23");
    EXPECT_EQ(rows.value[0].Sysop, "Sam");
    EXPECT_EQ(rows.value[0].Type, "Mystic");
  }
}

// Callers stop adding once the list file reaches its limit; below it the
// row is appended as ever. A refused save leaves the file byte for byte.
TEST_F(UiDialog, FullListTakesNoMore) {
  const std::string row = "Filler BBS,filler.example:23,Someone,Mystic\n";
  struct Case {
    std::uintmax_t size;
    bool saved;
  } cases[] = {{kCallerListLimit - 1, true}, {kCallerListLimit, false}, {kCallerListLimit + 5000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    std::string before = "BBS Name,Telnet Address,Sysop Name,BBS Type\n";
    while (before.size() + row.size() < c.size) before += row;
    before += std::string(c.size - before.size() - 1, '#') + "\n";  // a line the reader skips
    ASSERT_EQ(before.size(), c.size);
    { std::ofstream(fsPath(list), std::ios::binary | std::ios::trunc) << before; }
    conn.clearOutput();
    conn.input("y").input("Cool BBS\rcool.example.org\r\r\r").input("x");
    ASSERT_TRUE(addAffiliate(s, list).ok());
    if (c.saved) {
      expectOutcome(kSuccessColour, " Added Cool BBS to the affiliate list.", "Added Cool BBS");
      EXPECT_EQ(readFile(list), before + "Cool BBS,cool.example.org,,\n");
    } else {
      expectOutcome(kAlertColour, " The affiliate list is full; ask the sysop.",
                    kV + " The affiliate list is f" + kS + "ll; ask the sysop." + sp(6) + kS + sp(14) +
                        kS + sp(10) + kV);
      EXPECT_TRUE(readFile(list) == before) << "the file changed";
    }
  }
}

// A second A on one call: the form's title, the refusal on the message row,
// the pause; the file is not touched.
TEST_F(UiDialog, SecondAddOnOneCallIsRefused) {
  conn.input("x");
  ASSERT_TRUE(refuseSecondAdd(s).ok());
  Writes want{kCls};
  append(want, panel(1, kFrameColour, boxTop()));
  append(want, panel(2, kFrameColour, kV + sp(24) + kS + sp(6) + "ADD AFFILIATE" + sp(5) + kS +
                                          sp(14) + kS + sp(10) + kV));
  append(want, panel(3, kFrameColour, boxBottom()));
  append(want, panel(5, kRowColour, emptyGridRow()));
  EXPECT_EQ(shown().substr(0, join(want).size()), join(want));
  expectOutcome(kAlertColour, " You have already added a BBS on this call.",
                kV + " You have already added " + kS + " BBS on this call." + sp(6) + kS + sp(14) + kS +
                    sp(10) + kV);
  EXPECT_FALSE(fs::exists(fsPath(list)));
}

}  // namespace
}  // namespace vantrel
