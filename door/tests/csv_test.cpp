/*
 * Checks the CSV reader and writer and the affiliate list built on them: readCsv's dialect and
 * fault messages, csvRecord's quoting and round trip, the header test, and loading and appending
 * affiliate files in a fresh temporary directory. Table cases carry a label that each expectation
 * prints, so a failure names its case. The last test feeds large, unterminated and random input to
 * show that loading returns a list or an error.
 */
#include "csv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "paths.h"
#include "temp_dir.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;
using Records = std::vector<std::vector<std::string>>;

// The header appendAffiliate writes when it creates a file; cases prefix it to build lists whose
// first record is a header.
const std::string kHeader = "BBS Name,Telnet Address,Sysop Name,BBS Type\n";

// The cases fix line-end handling (CR LF, a final CR dropped, a lone CR kept), empty lines skipped
// outside quotes, leading blanks including U+00A0 skipped before a field, and line ends inside
// quotes turned into LF.
TEST(ReadCsv, Dialect) {
  struct Case {
    const char* what;
    std::string in;
    Records want;
  } cases[] = {
      {"plain rows of different widths", "a,b,c\nd\n", {{"a", "b", "c"}, {"d"}}},
      {"CR LF line ends", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"last line without a line feed", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a CR as the very last byte", "a,b\nc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"a lone CR inside a line stays", "a\rb,c\r\r\n", {{"a\rb", "c\r"}}},
      {"empty lines make no record", "\n\na\n\r\n\nb\n\n", {{"a"}, {"b"}}},
      {"a line of spaces is one empty field", "  \nx\n", {{""}, {"x"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"leading white space skipped, trailing kept", " \ta , \xC2\xA0" "b \n", {{"a ", "b "}}},
      {"white space before a quoted field", "  \"a,b\",c\n", {{"a,b", "c"}}},
      {"quoted fields", "\"a\",\"\",\"x\"\"y\"\"\"\n", {{"a", "", "x\"y\""}}},
      {"quoted field ending the line with a comma", "\"a\",\n", {{"a", ""}}},
      {"quoted field at the end of the file", "\"a b\"", {{"a b"}}},
      {"quoted line ends become line feeds", "\"a\r\nb\nc\",d\ne\n", {{"a\nb\nc", "d"}, {"e"}}},
      {"empty lines inside a quoted field", "\"a\n\n\nb\"\n", {{"a\n\n\nb"}}},
      {"a CR alone inside quotes stays", "\"a\rb\"\n", {{"a\rb"}}},
      {"a byte-order mark stays in the first field", "\xEF\xBB\xBF" "a,b\n", {{"\xEF\xBB\xBF" "a", "b"}}},
      {"bytes that are not UTF-8 pass", "\xFF\x80,\xC3\n", {{"\xFF\x80", "\xC3"}}},
      {"nothing at all", "", {}},
  };
  for (const Case& c : cases) {
    Result<Records> r = readCsv(c.in);
    EXPECT_TRUE(r.err.ok()) << c.what << ": " << r.err.message();
    EXPECT_EQ(r.value, c.want) << c.what;
  }
}

TEST(ReadCsv, Faults) {
  struct Case {
    std::string in;
    std::string want;
  } cases[] = {
      {"a,b\nc,d\nab,cde\"f\n", "parse error on line 3, column 7: bare \" in non-quoted-field"},
      {"\"a\" ,b\n", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"\"a\"b\n", "parse error on line 1, column 3: extraneous or missing \" in quoted-field"},
      {"x,  \"a\"\"\" x\n", "parse error on line 1, column 9: extraneous or missing \" in quoted-field"},
      {"\"abc", "parse error on line 1, column 5: extraneous or missing \" in quoted-field"},
      {"a,\"abc\n", "parse error on line 1, column 8: extraneous or missing \" in quoted-field"},
      {"a\n\"x\ny", "record on line 2; parse error on line 3, column 2: extraneous or missing \" in quoted-field"},
      {"\"x\ny\" z\n", "record on line 1; parse error on line 2, column 2: extraneous or missing \" in quoted-field"},
      {"\"x\ny\",a\"b\n", "record on line 1; parse error on line 2, column 5: bare \" in non-quoted-field"},
  };
  for (const Case& c : cases) {
    Result<Records> r = readCsv(c.in);
    EXPECT_EQ(r.err.message(), c.want) << c.in;
  }
}

// A field is quoted when it holds a comma, quote or line end, begins with white space including
// U+00A0, or is exactly \.; a trailing space or a longer field starting \. stays bare.
TEST(CsvRecord, WritingForm) {
  struct Case {
    std::vector<std::string> fields;
    std::string want;
  } cases[] = {
      {{"a", "b"}, "a,b\n"},
      {{"a", "", ""}, "a,,\n"},
      {{""}, "\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"a\"b"}, "\"a\"\"b\"\n"},
      {{"a\r\nb"}, "\"a\r\nb\"\n"},
      {{" a"}, "\" a\"\n"},
      {{"\xC2\xA0" "a"}, "\"\xC2\xA0" "a\"\n"},
      {{"a "}, "a \n"},
      {{"\\."}, "\"\\.\"\n"},
      {{"\\.x", "."}, "\\.x,.\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(csvRecord(c.fields), c.want) << c.want;

  // What is written reads back as the same fields.
  std::vector<std::string> tricky = {"", "a,b", "a\"b", "\"", " a", "\xC2\xA0" "a", "a ", "\\.",
                                     "x\ny", "\r", ""};
  // The round trip uses many fields because a record of one empty field is written as a bare LF,
  // which readCsv reads as no record at all.
  Result<Records> back = readCsv(csvRecord(tricky));
  ASSERT_TRUE(back.err.ok()) << back.err.message();
  EXPECT_EQ(back.value, Records{tricky});
}

// Only the first two fields decide, matched without regard to case: the first must equal BBS Name,
// so BBS Names fails, and here the second passes whenever it holds the word telnet.
TEST(IsHeader, NameAndAddressDecide) {
  EXPECT_TRUE(isHeader({"BBS Name", "Telnet Address", "", ""}));
  EXPECT_TRUE(isHeader({"bbs NAME", "my TELNET host", "x", "y"}));
  EXPECT_FALSE(isHeader({"BBS Name", "Address", "Sysop", "Type"}));
  EXPECT_FALSE(isHeader({"BBS Names", "Telnet Address", "", ""}));
}

// Files in a fresh directory of each test's own.
class AffiliateFile : public testing::Test {
 protected:
  std::string path(const std::string& name) { return tmp_.file(name); }
  std::string write(const std::string& name, const std::string& bytes) {
    // Binary mode, so CR LF and stray bytes reach the file exactly as given.
    std::ofstream(dir_ / fsPath(name), std::ios::binary) << bytes;
    return path(name);
  }
  std::string read(const std::string& name) { return test::readFile(dir_ / fsPath(name)); }

  test::TempDir tmp_;
  // tmp_ is declared before dir_ and so is built first, which keeps this reference valid for the
  // fixture's whole life.
  const fs::path& dir_ = tmp_.path();
};

std::string show(const std::vector<affiliate>& list) {
  std::string out;
  for (const affiliate& a : list) out += "[" + a.Name + "|" + a.Address + "|" + a.Sysop + "|" + a.Type + "]";
  return out;
}

TEST_F(AffiliateFile, MissingFileOrDirectoryIsAnEmptyList) {
  for (std::string p : {path("none.csv"), path("nodir/none.csv")}) {
    Result<std::vector<affiliate>> r = loadAffiliates(p);
    EXPECT_TRUE(r.err.ok()) << p << ": " << r.err.message();
    EXPECT_TRUE(r.value.empty());
  }
}

// Only the first record is tested as a header, so one after a title line or later rows stays an
// entry; rows with fewer than four fields, or with neither name nor address, are dropped, and
// extra fields are ignored.
TEST_F(AffiliateFile, RowsKeptSkippedAndCleaned) {
  struct Case {
    const char* what;
    std::string file;
    std::string want;
  } cases[] = {
      {"header dropped", kHeader + "A,a:23,S,T\n", "[A|a:23|S|T]"},
      {"header in other case", "bbs name,TELNET ADDRESS,x,y\nA,a,S,T\n", "[A|a|S|T]"},
      {"header without telnet is an entry", "BBS Name,Address,Sysop,Type\n",
       "[BBS Name|Address|Sysop|Type]"},
      {"a title line takes index 0", "Our list\n" + kHeader,
       "[BBS Name|Telnet Address|Sysop Name|BBS Type]"},
      {"header not first", "A,a,S,T\n" + kHeader, "[A|a|S|T][BBS Name|Telnet Address|Sysop Name|BBS Type]"},
      {"byte-order mark before the header", "\xEF\xBB\xBF" + kHeader,
       "[\xEF\xBB\xBF" "BBS Name|Telnet Address|Sysop Name|BBS Type]"},
      {"header after empty lines is still first", "\n\n" + kHeader + "A,a,S,T\n", "[A|a|S|T]"},
      {"short and long rows", "A,a,S\nB,b,S,T,extra,more\n", "[B|b|S|T]"},
      {"no name and no address", ",  ,x,y\n,host:23,,\n", "[|host:23||]"},
      {"duplicates stay, order kept", "B,b,,\nA,a,,\nB,b,,\n", "[B|b||][A|a||][B|b||]"},
      {"cleaning",
       "\"  A name much longer than twenty-four \",\"  \tx y\t \",A sysop too long,Type is long\n"
       "\"Ta\tb\x7F" "c\",\"h\x01:23\",\"s\r\nt\",\xC3\xA9t\xC3\xA9\n",
       "[A name much longer than |x y|A sysop too lo|Type is lo]"
       "[Tabc|h\x01:23|st|\xC3\xA9t\xC3\xA9]"},
      {"empty file", "", ""},
  };
  // In the cleaning case fields are trimmed before being cut to 24, 14 and 10 bytes for name,
  // sysop and type, so the cut can leave a trailing space as in A name much longer than; tab, DEL
  // and CR LF vanish from those fields while the address keeps its \x01.
  for (const Case& c : cases) {
    Result<std::vector<affiliate>> r = loadAffiliates(write("list.csv", c.file));
    EXPECT_TRUE(r.err.ok()) << c.what << ": " << r.err.message();
    EXPECT_EQ(show(r.value), c.want) << c.what;
    // The same text read from memory gives the same list.
    Result<std::vector<affiliate>> m = parseAffiliates(c.file);
    EXPECT_TRUE(m.err.ok()) << c.what << ": " << m.err.message();
    EXPECT_EQ(show(m.value), c.want) << c.what;
  }
}

TEST_F(AffiliateFile, AFaultLosesTheWholeList) {
  Result<std::vector<affiliate>> r =
      loadAffiliates(write("list.csv", kHeader + "A,a,S,T\nB,b\"x,S,T\nC,c,S,T\n"));
  EXPECT_EQ(r.err.message(), "parse error on line 3, column 4: bare \" in non-quoted-field");
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(parseAffiliates(kHeader + "A,a,S,T\nB,b\"x,S,T\nC,c,S,T\n").err.message(), r.err.message());

  // A directory where the list should be: an error, not a crash.
  fs::create_directories(dir_ / "dir.csv");
  EXPECT_FALSE(loadAffiliates(path("dir.csv")).err.ok());
}

TEST_F(AffiliateFile, AppendCreatesTheFileWithTheHeader) {
  std::string p = path("new.csv");
  ASSERT_TRUE(appendAffiliate(p, {"Blue Static", "bluestatic.example:23", "Quill", "Korvane"}).ok());
  // The address is trimmed before it is written and the name's quote doubled inside quotes, so the
  // loaded row shows the intended values.
  ASSERT_TRUE(appendAffiliate(p, {"a\"b", "  h:23 ", "", ""}).ok());
  EXPECT_EQ(read("new.csv"), kHeader +
                                 "Blue Static,bluestatic.example:23,Quill,Korvane\n"
                                 "\"a\"\"b\",h:23,,\n");
  Result<std::vector<affiliate>> r = loadAffiliates(p);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(show(r.value), "[Blue Static|bluestatic.example:23|Quill|Korvane][a\"b|h:23||]");
}

TEST_F(AffiliateFile, AppendToExistingFiles) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file gets no header", "", "BBS Name,Telnet Address,x,y\n"},
      {"ends with a line feed", "A,a,,\n", "A,a,,\nBBS Name,Telnet Address,x,y\n"},
      {"last row without a line feed", "A,a,,", "A,a,,\nBBS Name,Telnet Address,x,y\n"},
      {"last row ends in CR", "A,a,,\r", "A,a,,\r\nBBS Name,Telnet Address,x,y\n"},
  };
  // A header comes only with a new file; an existing one, even empty, just gets the row, preceded
  // by an LF when its last byte is not one, which turns a final CR into CR LF.
  for (const Case& c : cases) {
    std::string p = write("list.csv", c.before);
    ASSERT_TRUE(appendAffiliate(p, {"BBS Name", "Telnet Address", "x", "y"}).ok()) << c.what;
    EXPECT_EQ(read("list.csv"), c.after) << c.what;
  }
  // The appended row on an empty file is record 0 and reads as the header.
  write("list.csv", "");
  ASSERT_TRUE(appendAffiliate(path("list.csv"), {"bbs name", "telnet.example", "x", "y"}).ok());
  EXPECT_TRUE(loadAffiliates(path("list.csv")).value.empty());
}

TEST_F(AffiliateFile, AppendCleansTheRow) {
  std::string p = write("list.csv", kHeader);
  ASSERT_TRUE(appendAffiliate(p, {" \tA name much longer than twenty-four\x01", " a,b\r\n ",
                                  "Sy\x1b[1msop is far too long", "\\."})
                  .ok());
  EXPECT_EQ(read("list.csv"),
            kHeader + "A name much longer than ,\"a,b\",Sy[1msop is fa,\"\\.\"\n");
  Result<std::vector<affiliate>> r = loadAffiliates(p);
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  EXPECT_EQ(show(r.value), "[A name much longer than|a,b|Sy[1msop is fa|\\.]");
}

TEST_F(AffiliateFile, AppendFailureIsWrapped) {
  Error err = appendAffiliate(path("nodir/list.csv"), {"A", "a", "", ""});
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->kind(), Error::Kind::kSystem);
  // The system error stays reachable as the cause under the open csv prefix, and the next line
  // shows the missing directory is not created.
  EXPECT_EQ(err.message(), "open csv: " + err.cause()->message());
  EXPECT_FALSE(fs::exists(dir_ / "nodir"));
}

TEST_F(AffiliateFile, LargeAndHostileFiles) {
  // 100,000 rows.
  std::string big = kHeader;
  for (int i = 0; i < 100000; ++i) {
    big += "Board " + std::to_string(i) + ",host" + std::to_string(i) + ".example:23,Sysop,Mystic\n";
  }
  Result<std::vector<affiliate>> r = loadAffiliates(write("big.csv", big));
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  ASSERT_EQ(r.value.size(), 100000u);
  EXPECT_EQ(show({r.value.back()}), "[Board 99999|host99999.example:23|Sysop|Mystic]");

  // A 5 MB line: one field, kept whole as the address.
  std::string address(5 << 20, 'h');
  r = loadAffiliates(write("long.csv", "Long," + address + ",,\nB,b,,\n"));
  ASSERT_TRUE(r.err.ok()) << r.err.message();
  ASSERT_EQ(r.value.size(), 2u);
  EXPECT_EQ(r.value[0].Address, address);
  EXPECT_EQ(r.value[1].Name, "B");

  // A quoted field left open runs to the end of a large file.
  r = loadAffiliates(write("open.csv", "A,\"a\n" + big));
  EXPECT_EQ(r.err.message(), "record on line 1; parse error on line 100002, column 47: "
                             "extraneous or missing \" in quoted-field");

  // Bytes that are not text: a fault or a list, never a crash.
  std::mt19937 gen(11);
  // The fixed seed makes the junk the same on every run. Turning each quote into a comma leaves
  // nothing that can open or stray a quote, the only faults shown above, so that form must load
  // without error while the raw form only has to return.
  for (int round = 0; round < 20; ++round) {
    std::string junk(200000, '\0');
    for (char& c : junk) c = static_cast<char>(gen());
    (void)loadAffiliates(write("junk.csv", junk));
    std::string noQuotes = junk;
    for (char& c : noQuotes) c = c == '"' ? ',' : c;
    EXPECT_TRUE(loadAffiliates(write("junk.csv", noQuotes)).err.ok());
  }
}

}  // namespace
}  // namespace vantrel
