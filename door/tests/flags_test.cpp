/*
 * Table tests for parseArgs and for its helpers splitOpt and looksLikePath; each case pairs an
 * argument list or option text with the expected fields or verdict. The default CSV path is taken
 * from a run with no arguments, so the cases hold wherever the test binary lives.
 */
#include "flags.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "paths.h"
#include "proc.h"

namespace vantrel {
namespace {

// What parseArgs leaves in the record. kDefault stands for the default
// csvPath (affiliates.csv in the program's directory).
constexpr const char* kDefault = "<default>";

// One command line and the four fields expected in the resulting options; csvPath may be kDefault.
struct ArgsCase {
  std::vector<std::string> args;
  std::string telnetDoor;
  std::string dropPath;
  std::string csvPath;
  bool ws;
};

TEST(ParseArgs, OptionForms) {
  const std::string bbsDoor = "C:\\DOORS\\TELNETDOOR.EXE";
  // A glued value counts only when looksLikePath accepts it: "-Clist.csv" leaves the default,
  // "-C.\\list.csv" sets it. A spaced value that starts with a slash is read as a switch, so
  // "/doors/x" sets the drop path to "oors/x" and leaves a preceding -T empty. The last occurrence
  // wins, even when it is empty.
  const std::vector<ArgsCase> cases = {
      // Glued values, as the host BBS writes them.
      {{"-TC:\\DOORS\\TELNETDOOR.EXE", "-D*N\\door32.sys"}, bbsDoor, "*N\\door32.sys", kDefault, false},
      {{"-T/bbs/doors/telnetdoor", "-D*N/door32.sys"}, "/bbs/doors/telnetdoor", "*N/door32.sys", kDefault, false},
      // Spaced, slash, double dash with "=", and long names.
      {{"-T", bbsDoor}, bbsDoor, "", kDefault, false},
      {{"/T", bbsDoor}, bbsDoor, "", kDefault, false},
      {{"--telnet=" + bbsDoor}, bbsDoor, "", kDefault, false},
      {{"-TELNETDOOR", bbsDoor}, bbsDoor, "", kDefault, false},
      {{"--Drop", "n", "-DROPFILE", "m"}, "", "m", kDefault, false},
      // A long name is not a glued one-letter switch.
      {{"-csv", "list.csv"}, "", "", "list.csv", false},
      {{"-Clist.csv"}, "", "", kDefault, false},
      {{"-C.\\list.csv"}, "", "", ".\\list.csv", false},
      {{"-cC:list.csv"}, "", "", "C:list.csv", false},
      {{"-Dnode1"}, "", "", kDefault, false},
      {{"-D=node1"}, "", "node1", kDefault, false},
      {{"-D", "node1"}, "", "node1", kDefault, false},
      // Values missing or taken from the next argument.
      {{"-T=", "x.exe"}, "x.exe", "", kDefault, false},
      {{"-T", "-D", "x"}, "", "x", kDefault, false},
      {{"-T", "/bbs/doors/telnetdoor"}, "", "", kDefault, false},
      {{"/doors/x"}, "", "oors/x", kDefault, false},
      {{"-C"}, "", "", "", false},
      {{"-C", "a.csv", "-C"}, "", "", "", false},
      {{"-T", "a", "-T", "b"}, "b", "", kDefault, false},
      // The WebSocket switch never takes the next argument.
      {{"-ws"}, "", "", kDefault, true},
      {{"-ws=1"}, "", "", kDefault, true},
      {{"-ws=no"}, "", "", kDefault, true},
      {{"-ws="}, "", "", kDefault, true},
      {{"-ws=0"}, "", "", kDefault, false},
      {{"-ws=FALSE"}, "", "", kDefault, false},
      {{"-websocket=false"}, "", "", kDefault, false},
      {{"-ws", "-ws=0"}, "", "", kDefault, false},
      {{"-ws", "false"}, "", "", kDefault, true},
      {{"-WS", "x.exe", "-T", "y"}, "y", "", kDefault, true},
      // Skipped silently.
      {{"--", "-", "-=x", "x", "/", "-zz", "-unknown=v", "-T", "t"}, "t", "", kDefault, false},
      {{"-x", "-T"}, "", "", kDefault, false},
      {{"-x", "a.exe"}, "", "", kDefault, false},
  };
  // The expected default is whatever parseArgs picks with no arguments.
  const std::string defaultCsv = parseArgs({}).csvPath;
  for (const ArgsCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    options o = parseArgs(c.args);
    EXPECT_EQ(o.telnetDoor, c.telnetDoor);
    EXPECT_EQ(o.dropPath, c.dropPath);
    EXPECT_EQ(o.csvPath, c.csvPath == kDefault ? defaultCsv : c.csvPath);
    EXPECT_EQ(o.ws, c.ws);
  }
}

// The expected directory is the executable's parent, or the current directory when executablePath
// returns nothing.
TEST(ParseArgs, DefaultsComeFromTheProgramsDirectory) {
  options o = parseArgs({});
  std::string exe = executablePath();
  std::string dir = exe.empty() ? utf8Path(std::filesystem::current_path())
                                : utf8Path(fsPath(exe).parent_path());
  EXPECT_EQ(o.baseDir, dir);
  EXPECT_EQ(o.csvPath, utf8Path(fsPath(dir) / "affiliates.csv"));
  EXPECT_EQ(o.telnetDoor, "");
  EXPECT_EQ(o.dropPath, "");
  EXPECT_FALSE(o.ws);
}

// An "=" splits at its first occurrence. Without one, a letter is split from a rest that looks
// like a path, so "tx/y" gives t and "x/y". "xC:\\a" stays whole, and so do "csv" and "telnet",
// because "sv" and "elnetdoor" are no paths.
TEST(SplitOpt, NameAndValue) {
  struct Case {
    std::string opt, name, value;
  } cases[] = {
      {"T=a=b", "T", "a=b"}, {"=x", "", "x"},     {"csv=", "csv", ""},
      {"C", "C", ""},        {"?", "?", ""},      {"csv", "csv", ""},
      {"drop", "drop", ""},  {"telnet", "telnet", ""},
      {"d..", "d", ".."},    {"tx/y", "t", "x/y"}, {"TC:", "T", "C:"},
      {"xC:\\a", "xC:\\a", ""}, {"ws", "ws", ""},
  };
  for (const Case& c : cases) {
    auto [name, value] = splitOpt(c.opt);
    EXPECT_EQ(name, c.name) << c.opt;
    EXPECT_EQ(value, c.value) << c.opt;
  }
}

// A dot, a leading slash or backslash, a leading drive letter with colon, or a separator anywhere
// makes a path; bare names and ":C" do not.
TEST(LooksLikePath, Forms) {
  struct Case {
    std::string text;
    bool path;
  } cases[] = {
      {"", false},        {".", true},         {"/x", true},       {"\\x", true},
      {"C:", true},       {"C:x", true},       {"a/b", true},      {"a\\b", true},
      {"list.csv", false}, {"sv", false},      {"elnetdoor", false}, {":C", false},
  };
  for (const Case& c : cases) EXPECT_EQ(looksLikePath(c.text), c.path) << "[" << c.text << "]";
}

}  // namespace
}  // namespace vantrel
