#include "main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "csv.h"
#include "paths.h"
#include "scripted_conn.h"
#include "session.h"
#include "text.h"
#include "ui.h"
#include "temp_dir.h"

namespace vantrel {
namespace {

using test::TempDir;

namespace fs = std::filesystem;
using Writes = std::vector<std::string>;

const std::string kCls = "\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l";
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kPgUp = "\x1b[5~", kPgDn = "\x1b[6~",
                  kHome = "\x1b[H", kEnd = "\x1b[F", kRight = "\x1b[C";

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A list file of n rows named "BBS 0", "BBS 1", ...
std::string listText(int n) {
  std::string text = "BBS Name,Telnet Address,Sysop Name,BBS Type\n";
  for (int i = 0; i < n; ++i) {
    text += "BBS " + std::to_string(i) + ",bbs" + std::to_string(i) + ".example.org:23,Sysop,Mystic\n";
  }
  return text;
}

// What one list screen showed: the selected record's number, the number of
// the record on the first list row (-1 for none) and how many rows hold one.
struct View {
  int selection;
  int top;
  int shown;
  bool operator==(const View&) const = default;
};

std::ostream& operator<<(std::ostream& os, const View& v) {
  return os << "{sel " << v.selection << ", top " << v.top << ", shown " << v.shown << "}";
}

int recordNumber(const std::string& line) {
  std::string name(trimSpace(line.substr(1, 24)));
  if (name.rfind("BBS ", 0) != 0) return -1;
  return std::stoi(name.substr(4));
}

// The list screens in what the caller received, in order; other screens
// (the dialog's) are passed over. A list row is the cursor move, the base
// colour and a space, the row's colour and its line.
std::vector<View> listViews(const std::string& out) {
  const std::string title = boxed(center("AFFILIATE NETWORK", 75));
  std::vector<View> views;
  for (std::size_t at = out.find(kCls); at != std::string::npos;) {
    const std::size_t next = out.find(kCls, at + kCls.size());
    const std::string screen = out.substr(at, next == std::string::npos ? std::string::npos : next - at);
    at = next;
    if (screen.find(title) == std::string::npos) continue;
    View v{-1, -1, 0};
    for (int r = 0; r < 17; ++r) {
      const std::string head = "\x1b[" + std::to_string(6 + r) + ";1H" + std::string(kBaseColour) + " ";
      const std::size_t row = screen.find(head);
      if (row == std::string::npos) break;
      const std::string colour = screen.substr(row + head.size(), kRowColour.size());
      const std::string line = screen.substr(row + head.size() + kRowColour.size(), 77);
      if (trimSpace(line.substr(1, 24)).empty()) continue;
      ++v.shown;
      int n = recordNumber(line);
      if (r == 0) v.top = n;
      if (colour == kSelectionColour) v.selection = n;
    }
    views.push_back(v);
  }
  return views;
}

class ListLoop : public ::testing::Test {
 protected:
  void SetUp() override { conn.clearOutput(); }

  Error run(const std::string& telnetDoor = "") {
    return runDoor(s, telnetDoor, "", csv, nullptr, nullptr);
  }

  test::ScriptedConn conn;
  session s{conn, nullptr, false};
  TempDir dir;
  std::string csv = dir.file("affiliates.csv");
};

TEST_F(ListLoop, WindowFollowsTheSelection) {
  struct Case {
    int count;
    std::vector<std::string> keys;
    std::vector<View> want;  // the first screen, then one per key
  } cases[] = {
      {40,
       {kPgDn, kPgDn, kPgDn, kPgUp, kPgUp, kPgUp},
       {{0, 0, 17}, {17, 1, 17}, {34, 18, 17}, {39, 23, 17}, {22, 22, 17}, {5, 5, 17}, {0, 0, 17}}},
      {17, {kEnd, kDown, kHome, kUp}, {{0, 0, 17}, {16, 0, 17}, {16, 0, 17}, {0, 0, 17}, {0, 0, 17}}},
      {18, {kEnd, kUp, kPgUp, kPgDn}, {{0, 0, 17}, {17, 1, 17}, {16, 1, 17}, {0, 0, 17}, {17, 1, 17}}},
      {1,
       {kUp, kDown, kPgUp, kPgDn, kHome, kEnd},
       {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
      // Cursor right decodes as key 0, and z is no key of the list: both redraw.
      {3,
       {kDown, kDown, kDown, kPgDn, kPgUp, kRight, "z"},
       {{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {2, 0, 3}, {2, 0, 3}, {0, 0, 3}, {0, 0, 3}, {0, 0, 3}}},
  };
  for (const auto& c : cases) {
    writeFile(fsPath(csv), listText(c.count));
    conn.clearOutput();
    std::string keys;
    for (const auto& k : c.keys) keys += k;
    conn.input(keys);
    EXPECT_TRUE(run().isEndOfInput()) << c.count << " rows";
    EXPECT_EQ(listViews(conn.output()), c.want) << c.count << " rows";
  }
}

TEST_F(ListLoop, EmptyOrMissingListOnlyRedraws) {
  for (bool exists : {false, true}) {
    if (exists) writeFile(fsPath(csv), "");
    conn.clearOutput();
    // Enter has nothing to connect to: no refusal, no pause eating a key.
    conn.input(kUp + kDown + kPgUp + kPgDn + kHome + kEnd + "\r" + "z");
    EXPECT_TRUE(run().isEndOfInput());
    EXPECT_EQ(listViews(conn.output()), std::vector<View>(9, View{-1, -1, 1}));
    // Each redraw is the same screen in one write.
    ASSERT_EQ(conn.writes.size(), 9u);
    for (const auto& w : conn.writes) ASSERT_EQ(w, conn.writes[0]);
  }
}

// Every redraw after a key leaves in exactly one write: the whole screen.
TEST_F(ListLoop, EachRedrawIsOneWrite) {
  writeFile(fsPath(csv), listText(40));
  conn.input(kDown).input(kPgDn).input(kEnd + kUp);
  EXPECT_TRUE(run().isEndOfInput());
  ASSERT_EQ(conn.writes.size(), 5u);
  for (const auto& w : conn.writes) {
    EXPECT_EQ(w.rfind(kCls, 0), 0u);
    EXPECT_EQ(w.find(kCls, 1), std::string::npos);
    EXPECT_EQ(listViews(w).size(), 1u);
  }
  EXPECT_EQ(listViews(conn.output()),
            (std::vector<View>{{0, 0, 17}, {1, 0, 17}, {18, 2, 17}, {39, 23, 17}, {38, 23, 17}}));
}

// A caller gone while a screen leaves: the failed write is not reported,
// the next read finds the line gone, and the list file is left as it was,
// also in the middle of the dialog.
TEST_F(ListLoop, WritesFailingAfterAHangUpEndTheLoopQuietly) {
  const std::string text = listText(3);
  writeFile(fsPath(csv), text);
  for (const std::string& keys : {kDown, std::string("ay") + "Cool BBS\rcool.example.org\r"}) {
    conn.clearOutput();
    conn.writeErr = Error::system(32, "broken pipe");
    conn.input(keys).fail(Error::system(104, "connection reset by peer"));
    Error err = run();
    EXPECT_EQ(err.message(), "connection reset by peer");
    EXPECT_EQ(readFile(fsPath(csv)), text);
  }
  conn.writeErr = {};
}

TEST_F(ListLoop, EscEndsWithoutError) {
  writeFile(fsPath(csv), listText(2));
  conn.input(kDown + "\x1b");
  EXPECT_TRUE(run().ok());
  EXPECT_EQ(listViews(conn.output()), (std::vector<View>{{0, 0, 2}, {1, 0, 2}}));
}

TEST_F(ListLoop, ListFaultIsWrapped) {
  writeFile(fsPath(csv), "a,b,c,d\ne,f,g,h\nab,cde\"f,g,h\n");
  conn.input("x");
  Error err = run();
  EXPECT_EQ(err.message(), "read csv: parse error on line 3, column 7: bare \" in non-quoted-field");
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->message(), "parse error on line 3, column 7: bare \" in non-quoted-field");
  EXPECT_TRUE(conn.writes.empty());
}

TEST_F(ListLoop, ReadErrorsEndTheLoopUnchanged) {
  struct Case {
    std::string keys;  // before the failing read
    const char* where;
  } cases[] = {{"", "list"}, {kDown + "A", "agreement"}, {"ay" + std::string("Cool\r"), "form"}};
  writeFile(fsPath(csv), listText(3));
  for (const auto& c : cases) {
    conn.clearOutput();
    if (!c.keys.empty()) conn.input(c.keys);
    conn.fail(Error::system(104, "connection reset by peer"));
    Error err = run();
    EXPECT_EQ(err.kind(), Error::Kind::kSystem) << c.where;
    EXPECT_EQ(err.message(), "connection reset by peer") << c.where;
  }
}

TEST_F(ListLoop, DialogReloadsFromTheTop) {
  writeFile(fsPath(csv), listText(3));
  // Declined: the same list again, first row selected.
  conn.input(kDown + kDown + "An");
  EXPECT_TRUE(run().isEndOfInput());
  EXPECT_EQ(listViews(conn.output()), (std::vector<View>{{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {0, 0, 3}}));

  // Saved: the new row is read back from the file.
  conn.clearOutput();
  conn.input(kDown + kDown + "ay" + "Cool BBS\rcool.example.org\r\r\r").input("x");
  EXPECT_TRUE(run().isEndOfInput());
  EXPECT_EQ(listViews(conn.output()), (std::vector<View>{{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {0, 0, 4}}));
  // Row 9 of the last screen.
  const std::string out = conn.output();
  const std::string row9 = "\x1b[9;1H" + std::string(kBaseColour) + " " + std::string(kRowColour) +
                           affiliateLine("Cool BBS", "cool.example.org", "", "");
  EXPECT_NE(out.find(row9, out.rfind(kCls)), std::string::npos);
}

TEST_F(ListLoop, LauncherRunReloadsFromTheTop) {
  writeFile(fsPath(csv), listText(3));
  // Without -T the launcher refuses and pauses; its key is not passed on.
  conn.input(kDown + kDown + "\r" + "x");
  EXPECT_TRUE(run().isEndOfInput());
  EXPECT_EQ(listViews(conn.output()), (std::vector<View>{{0, 0, 3}, {1, 0, 3}, {2, 0, 3}, {0, 0, 3}}));
}

TEST_F(ListLoop, LauncherGetsTheWholeAddress) {
  const std::string address = "  a.rather.long.address.example.org:2323 ";
  writeFile(fsPath(csv), "Long one,\"" + address + "\",Sysop,Mystic\n");
  // A folder passes the launcher's check and then cannot be started.
  TempDir door;
  conn.input("\r").input("x");
  EXPECT_TRUE(run(utf8Path(door.path())).isEndOfInput());
  const std::string connecting = "\x1b[1;33;44m\r\n  Connecting to \x1b[1;37;44m" +
                                 std::string(trimSpace(address)) + "\x1b[1;33;44m ...\x1b[0m\r\n";
  EXPECT_NE(conn.output().find(connecting), std::string::npos);
  EXPECT_EQ(listViews(conn.output()).size(), 2u);
}

// ---- The whole program, started as the BBS starts it ----

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs a copy of the door that lives in bin/, from the working directory
// run/, with the given arguments and standard input. Paths hold no spaces,
// so the command needs no quoting in either shell.
class Door : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::path built = fsPath(VANTREL_BIN);
    fs::create_directories(bin);
    fs::create_directories(work);
    door = bin / built.filename();
    fs::copy_file(built, door);
    ASSERT_EQ(utf8Path(dir.path()).find(' '), std::string::npos);
  }

  Outcome start(const std::string& args, const std::string& input) {
    writeFile(dir.path() / "stdin", input);
    std::string cmd = utf8Path(door) + " " + args + " <" + utf8Path(dir.path() / "stdin") + " >" +
                      utf8Path(dir.path() / "stdout") + " 2>" + utf8Path(dir.path() / "stderr");
    fs::path old = fs::current_path();
    fs::current_path(work);
    int status = std::system(cmd.c_str());
    fs::current_path(old);
    return {status, readFile(dir.path() / "stdout"), readFile(dir.path() / "stderr")};
  }

  // What the console shows for a list of rows and then the goodbye.
  static std::string listThenGoodbye(const std::vector<affiliate>& list) {
    test::ScriptedConn c;
    session s(c, nullptr, false);
    c.clearOutput();
    drawList(s, list, 0, 0, 17);
    goodbye(s);
    return c.output();
  }

  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path work = dir.path() / "run";
  fs::path door;
};

const std::vector<affiliate> kBinList{{"Home BBS", "home.example.org:23", "Hal", "Mystic"}};
const std::string kBinCsv = "Home BBS,home.example.org:23,Hal,Mystic\n";
const std::string kWorkCsv = "Wrong BBS,wrong.example.org:23,Wes,Mystic\n";

TEST_F(Door, ConsoleWithoutDropfileUsesTheProgramsFolder) {
  writeFile(bin / "affiliates.csv", kBinCsv);
  writeFile(bin / "lists" / "mine.csv", "Mine BBS,mine.example.org,Meg,Wildcat\n");
  // Decoys in the starting folder: found only if the door stayed there.
  writeFile(work / "affiliates.csv", kWorkCsv);
  writeFile(work / "lists" / "mine.csv", kWorkCsv);
  writeFile(work / "door32.sys", "1\n999\n0\nX\n1\nA\nB\n10\n60\n1\n1\n");
  struct Case {
    std::string args;
    std::vector<affiliate> list;
  } cases[] = {
      {"", kBinList},
      {"-ws", kBinList},  // no socket: the console as it is
      {"-C lists/mine.csv", {{"Mine BBS", "mine.example.org", "Meg", "Wildcat"}}},
  };
  for (const auto& c : cases) {
    Outcome r = start(c.args, "");
    EXPECT_EQ(r.status, 0) << c.args;
    EXPECT_EQ(r.err, "") << c.args;
    EXPECT_EQ(r.out, listThenGoodbye(c.list)) << c.args;
  }
}

TEST_F(Door, DropfileDecidesTheSocketTry) {
  writeFile(bin / "affiliates.csv", kBinCsv);
  writeFile(work / "local.sys", "0\n999\n0\nX\n1\nA\nB\n10\n60\n1\n1\n");
  writeFile(work / "nohandle.sys", "2\n0\n0\nX\n1\nA\nB\n10\n60\n1\n1\n");
  writeFile(work / "modem.sys", "1\n999\n0\nX\n1\nA\nB\n10\n60\n1\n1\n");
  for (const char* quiet : {"local.sys", "nohandle.sys"}) {
    Outcome r = start("-D" + utf8Path(work / quiet), "");
    EXPECT_EQ(r.status, 0) << quiet;
    EXPECT_EQ(r.err, "") << quiet;
    EXPECT_EQ(r.out, listThenGoodbye(kBinList)) << quiet;
  }
  // Any non-zero comm type tries the handle; 999 is no socket.
  Outcome r = start("-D" + utf8Path(work / "modem.sys"), "");
  EXPECT_EQ(r.status, 0);
  const std::string head = "Korvane socket 999: ";
  const std::string tail = "\nfalling back to local console\n";
  ASSERT_GT(r.err.size(), head.size() + tail.size()) << r.err;
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.err.find('\n'), r.err.size() - tail.size()) << r.err;
  EXPECT_EQ(r.out, listThenGoodbye(kBinList));
}

TEST_F(Door, ListFaultShownInRedThenGoodbye) {
  writeFile(bin / "bad.csv", "a,b,c,d\ne,f,g,h\nab,cde\"f,g,h\n");
  for (const std::string& input : {std::string("x"), std::string()}) {
    Outcome r = start("-C bad.csv", input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "\r\n\x1b[1;31;44m  read csv: parse error on line 3, column 7: bare \" in "
              "non-quoted-field\x1b[0m\r\n"
              "\x1b[22;1H"
              "\x1b[1;33;44m Hit any key" +
                  std::string(67, ' ') + "\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h" +
                  "  Returning to the BBS...\r\n")
        << "input bytes: " << input.size();
  }
}

}  // namespace
}  // namespace vantrel
