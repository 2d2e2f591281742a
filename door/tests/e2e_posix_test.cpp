// The built door run as a BBS runs it: the caller's connection is a real
// TCP connection whose door end the door inherits as a descriptor named in
// DOOR32.SYS; the test plays both the BBS and the caller.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "csv.h"
#include "door_process.h"

namespace vantrel::test {

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const std::string kNegotiation = "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00";
const std::string kGoodbye = "\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h  Returning to the BBS...\r\n";

// The list is long enough for the door to have a row to move to.
const char* const kCsv =
    "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
    "Aurora Hub,aurora.example:23,Vex,Korvane\n"
    "Basalt Board,basalt.example:2323,Rook,Mystic\n";

class DoorEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { std::ofstream(dir_.path() / "affiliates.csv") << kCsv; }

  fs::path node() const { return dir_.path() / "node1"; }

  // A fresh caller's line, named in the node's DOOR32.SYS.
  CallerLine& newLine() {
    line_ = std::make_unique<CallerLine>();
    writeDoor32(node(), line_->door());
    return *line_;
  }

  // Starts the door with standard input on the null device and standard
  // error in a file.
  void startDoor() {
    door_ = std::make_unique<DoorProcess>();
    door_->start({"-D" + node().string(), "-C" + (dir_.path() / "affiliates.csv").string()},
                 dir_.path() / "stderr.txt");
  }

  TempDir dir_;
  std::unique_ptr<CallerLine> line_;
  std::unique_ptr<DoorProcess> door_;
};

TEST_F(DoorEndToEnd, CallerBrowsesAndLeavesWithEsc) {
  CallerLine& line = newLine();
  ASSERT_GE(line.door(), 0);
  startDoor();
  ASSERT_TRUE(line.sees(kNegotiation));
  EXPECT_EQ(line.screen().substr(0, kNegotiation.size()), kNegotiation);
  ASSERT_TRUE(line.sees("Basalt Board")) << line.screen();
  ASSERT_TRUE(line.sees("ESC Exit")) << line.screen();

  line.types("\x1b[B");  // Down: the whole screen again
  ASSERT_TRUE(line.sees("ESC Exit", 2)) << line.screen();
  line.types("\x1b");  // Esc alone, taken as Esc once the decoder's wait runs out
  ASSERT_TRUE(line.sees(kGoodbye)) << line.screen();
  EXPECT_EQ(door_->wait(), 0);
  EXPECT_EQ(line.screen().substr(line.screen().size() - kGoodbye.size()), kGoodbye);
  EXPECT_EQ(door_->stderrText(), "");

  // The door never closes the BBS's socket: the BBS carries on with it.
  ASSERT_EQ(send(line.door(), "back at the BBS", 15, MSG_NOSIGNAL), 15);
  ASSERT_TRUE(line.sees("back at the BBS"));
  line.types("x");
  char c = 0;
  EXPECT_EQ(recv(line.door(), &c, 1, 0), 1);
  EXPECT_EQ(c, 'x');
}

// Hang-up (an orderly close) and a reset both end the run; the door then
// says goodbye into the dead line and exits with status 0, never killed by
// the write to a closed connection.
TEST_F(DoorEndToEnd, CallerGoneEndsTheDoorWithStatusZero) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "hang-up");
    CallerLine& line = newLine();
    ASSERT_GE(line.door(), 0);
    startDoor();
    ASSERT_TRUE(line.sees("ESC Exit")) << line.screen();
    const auto start = std::chrono::steady_clock::now();
    if (reset) {
      line.resets();
    } else {
      line.hangsUp();
    }
    EXPECT_EQ(door_->wait(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(10));
    EXPECT_EQ(door_->stderrText(), "");
  }
}

// A handle that names no socket in the door's process: the notice on
// standard error, then the console (here the null device, which ends the
// run at once).
TEST_F(DoorEndToEnd, HandleThatIsNoSocketFallsBackToTheConsole) {
  writeDoor32(node(), 987);
  startDoor();
  EXPECT_EQ(door_->wait(), 0);
  EXPECT_EQ(door_->stderrText(),
            "Korvane socket 987: handle 987 is not a socket: Bad file descriptor\n"
            "falling back to local console\n");
}

// A caller adds one BBS a call: the second A shows the refusal, and the
// list file holds the one new row.
TEST_F(DoorEndToEnd, CallerAddsOneBbsPerCall) {
  CallerLine& line = newLine();
  ASSERT_GE(line.door(), 0);
  startDoor();
  ASSERT_TRUE(line.sees("ESC Exit")) << line.screen();
  line.types("a");
  ASSERT_TRUE(line.sees("Do you agree? (Y/N)")) << line.screen();
  line.types("y");
  ASSERT_TRUE(line.sees("BBS Name........:")) << line.screen();
  line.types("Cool BBS\rcool.example:23\rSam\rMystic\r");
  ASSERT_TRUE(line.sees("Added Cool BBS")) << line.screen();
  line.types("x");
  ASSERT_TRUE(line.sees("ESC Exit", 2)) << line.screen();

  line.types("A");
  ASSERT_TRUE(line.sees("You have already added ")) << line.screen();
  EXPECT_EQ(line.screen().find("Do you agree?"), line.screen().rfind("Do you agree?"));
  line.types("x");
  ASSERT_TRUE(line.sees("ESC Exit", 3)) << line.screen();
  line.types("\x1b");
  ASSERT_TRUE(line.sees(kGoodbye)) << line.screen();
  EXPECT_EQ(door_->wait(), 0);
  EXPECT_EQ(readFile(dir_.path() / "affiliates.csv"),
            std::string(kCsv) + "Cool BBS,cool.example:23,Sam,Mystic\n");
}

// The size limit of the list file, judged when the caller saves: a file
// just under it takes the row; one at or over it, or one that another node
// grew past it while this caller typed, is left byte for byte.
TEST_F(DoorEndToEnd, FullListRefusesTheCallersRow) {
  const fs::path csv = dir_.path() / "affiliates.csv";
  // Whole rows, then a line the reader skips, to exactly `size` bytes.
  auto listOf = [](std::uintmax_t size) {
    std::string text = kCsv;
    const std::string row = "Filler BBS,filler.example:23,Someone,Mystic\n";
    while (text.size() + row.size() < size) text += row;
    return text + std::string(size - text.size() - 1, '#') + "\n";
  };
  struct Case {
    const char* what;
    std::uintmax_t size;
    std::uintmax_t grownTo;  // 0: nobody else writes meanwhile
    bool saved;
  } cases[] = {
      {"just under", kCallerListLimit - 1, 0, true},
      {"just over", kCallerListLimit + 1, 0, false},
      {"grown meanwhile", kCallerListLimit - 100, kCallerListLimit + 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    { std::ofstream(csv, std::ios::binary | std::ios::trunc) << listOf(c.size); }
    CallerLine& line = newLine();
    ASSERT_GE(line.door(), 0);
    startDoor();
    ASSERT_TRUE(line.sees("ESC Exit")) << line.screen();
    line.types("ay");
    ASSERT_TRUE(line.sees("BBS Name........:")) << line.screen();
    line.types("Cool BBS\rcool.example:23\rSam\r");
    ASSERT_TRUE(line.sees("BBS type........:")) << line.screen();
    if (c.grownTo != 0) {
      std::ofstream(csv, std::ios::binary | std::ios::app) << std::string(c.grownTo - c.size - 1, '#') << "\n";
    }
    const std::string before = readFile(csv);
    line.types("Mystic\r");
    if (c.saved) {
      ASSERT_TRUE(line.sees("Added Cool BBS")) << line.screen();
      EXPECT_EQ(readFile(csv), before + "Cool BBS,cool.example:23,Sam,Mystic\n");
    } else {
      ASSERT_TRUE(line.sees("The affiliate list is f")) << line.screen();
      EXPECT_TRUE(readFile(csv) == before) << "the list changed";
    }
    line.types("x\x1b");
    ASSERT_TRUE(line.sees(kGoodbye)) << line.screen();
    EXPECT_EQ(door_->wait(), 0);
  }
}

}  // namespace

}  // namespace vantrel::test
