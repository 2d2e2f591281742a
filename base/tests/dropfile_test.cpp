#include "dropfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "paths.h"
#include "temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh directory of its own, made the working
// directory, as start-up makes the program's directory.
class Dropfile : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(tmp_.path());  // as the working directory spells it
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  // The folder itself goes with tmp_, once it is no longer the working
  // directory.
  void TearDown() override { fs::current_path(old_); }

  // Writes the bytes to a file in the test's directory; returns its
  // absolute path as the door spells it.
  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / fsPath(name);
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return utf8Path(p.lexically_normal());
  }

  std::string abs(const std::string& name) { return utf8Path((dir_ / fsPath(name)).lexically_normal()); }

  test::TempDir tmp_;
  fs::path dir_;
  fs::path old_;
};

std::string lines(const std::vector<std::string>& ls, const char* end = "\n") {
  std::string out;
  for (const std::string& l : ls) out += l + end;
  return out;
}

const std::vector<std::string> kSample = {"2", "1234", "38400", "Korvane BBS 1.0", "17",
                                          "Ada Lovelace", "Ada", "100", "55", "1", "3"};

TEST_F(Dropfile, ReadsEveryFieldOfTheRecord) {
  std::string text = lines({" 2 ", "\t1234 ", "38400", "  Korvane BBS 1.0  ", "17", "Ada Lovelace",
                            "Ada \xC2\xA0", "100", "55", "1", "3", "extra line", "and more"},
                           "\r\n");
  std::string path = write("door32.sys", text);
  Result<dropfile> r = loadDropfile("door32.sys");
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  const dropfile& d = r.value;
  EXPECT_EQ(d.path, path);
  EXPECT_EQ(d.commType, 2);
  EXPECT_EQ(d.handle, 1234u);
  EXPECT_EQ(d.baud, 38400);
  EXPECT_EQ(d.bbsID, "Korvane BBS 1.0");
  EXPECT_EQ(d.userNum, 17);
  EXPECT_EQ(d.realName, "Ada Lovelace");
  EXPECT_EQ(d.alias, "Ada");
  EXPECT_EQ(d.secLevel, 100);
  EXPECT_EQ(d.timeLeft, 55);
  EXPECT_EQ(d.emulation, 1);
  EXPECT_EQ(d.node, 3);
}

TEST_F(Dropfile, CountsLinesAsTheFileEndsThem) {
  std::string ten = lines(std::vector<std::string>(kSample.begin(), kSample.begin() + 10));
  std::string eleven = lines(kSample);
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"eleven lines, the last without a line feed", eleven.substr(0, eleven.size() - 1), true},
      {"eleven lines with CR LF", lines(kSample, "\r\n"), true},
      {"ten lines", ten, false},
      {"ten lines, the last without a line feed", ten.substr(0, ten.size() - 1), false},
      {"ten lines and an empty eleventh", ten + "\n", true},
      {"lines ended by a carriage return alone", lines(kSample, "\r"), false},
      {"empty file", "", false},
      {"one empty line", "\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = write("DROP.TXT", c.bytes);
    // From the file and from memory alike.
    for (const Result<dropfile>& r : {loadDropfile("DROP.TXT"), parseDropfile(c.bytes, path)}) {
      if (c.ok) {
        EXPECT_TRUE(r.err.ok()) << r.err.message();
        EXPECT_EQ(r.value.path, path);
      } else {
        EXPECT_EQ(r.err.message(), "dropfile " + path + " is not DOOR32.SYS (need 11 lines)");
      }
    }
  }
  write("DROP.TXT", ten + "\n");
  EXPECT_EQ(loadDropfile("DROP.TXT").value.node, 0);
}

TEST_F(Dropfile, NumberLines) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    std::size_t line;  // 1 to 11
    std::string text;
    int64_t want;
  } cases[] = {
      {1, " 2 ", 2},
      {1, "\xEF\xBB\xBF" "2", 0},  // a byte-order mark is not white space
      {1, "2x", 0},
      {1, "", 0},
      {2, " 1234 ", 1234},
      {2, "-5", 0},
      {2, "+5", 0},
      {2, "0x10", 0},
      {2, "1 2", 0},
      {2, "4294967297", 1},
      {2, "4294967295", 4294967295},
      {2, "18446744073709551615", 4294967295},
      {2, "18446744073709551616", 4294967295},
      {2, "99999999999999999999999999999999", 4294967295},
      {3, "+57600", 57600},
      {5, "-0", 0},
      {8, "abc", 0},
      {8, "+", 0},
      {8, "--5", 0},
      {8, "2147483647", kMax},
      {8, "-2147483648", kMin},
      {8, "99999999999", kMax},
      {8, "-99999999999", kMin},
      {8, "99999999999999999999999", kMax},
      {9, "-30", -30},
      {10, "1.5", 0},
      {11, "\t7\v", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line " + std::to_string(c.line) + " [" + c.text + "]");
    std::vector<std::string> ls = kSample;
    ls[c.line - 1] = c.text;
    write("door32.sys", lines(ls));
    Result<dropfile> r = loadDropfile("");
    ASSERT_TRUE(r.err.ok()) << r.err.message();
    const dropfile& d = r.value;
    const int64_t got[] = {0, d.commType, d.handle, d.baud, 0, d.userNum, 0, 0,
                           d.secLevel, d.timeLeft, d.emulation, d.node};
    EXPECT_EQ(got[c.line], c.want);
  }
}

TEST_F(Dropfile, FindsTheFileFromTheDropText) {
  write("node1/door32.sys", lines(kSample));
  write("node2/DOOR32.SYS", lines(kSample));
  write("node3/other.txt", lines(kSample));
  write("bbs.drop", lines(kSample));
  fs::create_directories(dir_ / "node4" / "door32.sys");  // a directory by that name still wins

  struct Case {
    std::string drop, path;
  } found[] = {
      {"node1", abs("node1/door32.sys")},
      {utf8Path(dir_ / "node1"), abs("node1/door32.sys")},
      {"./node1/", abs("node1/door32.sys")},
      // A case-blind file system finds the lower-case name first.
      {"node2", fs::exists(dir_ / "node2" / "door32.sys") ? abs("node2/door32.sys") : abs("node2/DOOR32.SYS")},
      {"bbs.drop", abs("bbs.drop")},
      {"node3/../bbs.drop", abs("bbs.drop")},
      {"node4", abs("node4/door32.sys")},
  };
  for (const Case& c : found) {
    Result<std::string> r = resolveDropfile(c.drop);
    EXPECT_TRUE(r.err.ok()) << c.drop << ": " << r.err.message();
    EXPECT_EQ(r.value, c.path) << c.drop;
  }

  EXPECT_EQ(resolveDropfile("node3").err.message(), "no door32.sys in node3");
  EXPECT_EQ(loadDropfile("node3").err.message(), "no door32.sys in node3");

  // A missing entry: the system's failure as it came.
  Result<dropfile> missing = loadDropfile("nowhere/door32.sys");
  EXPECT_EQ(missing.err.kind(), Error::Kind::kSystem);
  EXPECT_NE(missing.err.message(), "");
}

TEST_F(Dropfile, SearchesTheWorkingDirectoryWithoutDropText) {
  const std::string none = "no dropfile given and door32.sys not in the current directory";
  EXPECT_EQ(loadDropfile("").err.message(), none);

  // A directory of that name does not qualify.
  fs::create_directories(dir_ / "door32.sys");
  EXPECT_EQ(resolveDropfile("").err.message(), none);
  fs::remove(dir_ / "door32.sys");

  std::string upper = write("DOOR32.SYS", lines(kSample));
  Result<dropfile> r = loadDropfile("");
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  if (!fs::exists(dir_ / "door32.sys")) {  // a case-blind system spells the first name
    EXPECT_EQ(r.value.path, upper);
  }
}

TEST_F(Dropfile, RejectsOverlongLinesAndJunk) {
  std::vector<std::string> ls = kSample;
  ls[3] = std::string(65535, 'x');
  write("door32.sys", lines(ls));
  Result<dropfile> longest = loadDropfile("door32.sys");
  ASSERT_TRUE(longest.err.ok()) << longest.err.message();
  EXPECT_EQ(longest.value.bbsID.size(), 65535u);

  // The limit counts a carriage return before the line feed too.
  ls[3] = std::string(65535, 'x') + "\r";
  write("door32.sys", lines(ls));
  EXPECT_EQ(loadDropfile("door32.sys").err.message(), "dropfile line too long");

  ls = kSample;
  ls.push_back(std::string(65536, 'y'));  // also after the eleventh line
  write("door32.sys", lines(ls));
  EXPECT_EQ(loadDropfile("door32.sys").err.message(), "dropfile line too long");

  write("door32.sys", std::string(70000, 'z'));  // no line feed at all
  EXPECT_EQ(loadDropfile("door32.sys").err.message(), "dropfile line too long");
  EXPECT_EQ(parseDropfile(std::string(70000, 'z'), "door32.sys").err.message(), "dropfile line too long");

  // Ten megabytes of bytes that are not text: without line feeds one
  // over-long line, with them a record of nonsense.
  std::string junk(10 << 20, '\0');
  std::mt19937 gen(7);
  for (char& c : junk) {
    c = static_cast<char>(gen());
    if (c == '\n') c = '\0';
  }
  write("door32.sys", junk);
  EXPECT_EQ(loadDropfile("door32.sys").err.message(), "dropfile line too long");
  for (std::size_t i = 100; i < junk.size(); i += 200) junk[i] = '\n';
  write("door32.sys", junk);
  EXPECT_TRUE(loadDropfile("door32.sys").err.ok());

  // Many short lines read to the end without trouble.
  std::string many = lines(kSample);
  for (int i = 0; i < 200000; ++i) many += "0123456789012345678901234567890123456789012345\n";
  write("door32.sys", many);
  Result<dropfile> big = loadDropfile("door32.sys");
  ASSERT_TRUE(big.err.ok()) << big.err.message();
  EXPECT_EQ(big.value.node, 3);
}

}  // namespace
}  // namespace vantrel
