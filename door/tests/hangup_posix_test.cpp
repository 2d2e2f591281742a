// The caller gone at every place where the door waits for them: the door
// must end at once with status 0, leave the list file as it was (or with
// the one whole row that was saved before the caller left) and leave no
// telnet door running. The caller leaves by an orderly close, by a reset,
// and behind the WebSocket bridge by a close or by a close frame.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "door_process.h"
#include "sampledoor_support.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

const std::string kList =
    "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
    "Aurora Hub,aurora.example:23,Vex,Korvane\n"
    "Basalt Board,basalt.example:2323,Rook,Mystic\n";
const std::string kNoAddressList = "BBS Name,Telnet Address,Sysop Name,BBS Type\nNowhere,,Nobody,Korvane\n";
const std::string kBrokenList = "BBS Name,Telnet Address,Sysop Name,BBS Type\n\"Unclosed,x:23,a,b\n";

const std::string kSavedRow = "Node One,node.example:23,Ada,Korvane\n";

enum class ListFile { kUsual, kNoAddress, kBroken, kUnwritable };
enum class TelnetDoor { kNone, kMissing, kSample };

// The caller's part: keys typed, then a text waited for.
struct Stage {
  std::string keys;
  std::string until;
};

struct Place {
  const char* name;
  ListFile list;
  TelnetDoor telnetDoor;
  std::vector<std::string> env;  // for the sample telnet door
  std::vector<Stage> stages;
  bool saves;  // the row is in the file before the caller leaves
};

const Stage kAtList{"", "ESC Exit"};
const Stage kAtAgreement{"A", "Do you agree? (Y/N)"};
const Stage kAtName{"Y", "BBS Name........:"};
const Stage kAtAddress{"Node One\r", "Telnet address..:"};
const Stage kAtSysop{"node.example:23\r", "Sysop name......:"};
const Stage kAtType{"Ada\r", "BBS type........:"};
const Stage kAtPause{"", "Hit any key"};
// Messages in the box are waited for up to its first column separator,
// which takes their 24th byte.

const std::vector<Place> kPlaces = {
    {"List", ListFile::kUsual, TelnetDoor::kSample, {}, {kAtList}, false},
    {"Agreement", ListFile::kUsual, TelnetDoor::kSample, {}, {kAtList, kAtAgreement}, false},
    {"NameHalfTyped", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, {"Half a na", "Half a na"}}, false},
    {"AddressHalfTyped", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, kAtAddress, {"node.exa", "node.exa"}}, false},
    {"SysopHalfTyped", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, kAtAddress, kAtSysop, {"Ad", "Ad"}}, false},
    {"TypeHalfTyped", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, kAtAddress, kAtSysop, kAtType, {"Korv", "Korv"}}, false},
    {"PauseAfterSaving", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, kAtAddress, kAtSysop, kAtType,
      {"Korvane\r", "Added Node One to the a"}, kAtPause},
     true},
    {"PauseAfterRefusedForm", ListFile::kUsual, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, {"\r\r\r\r", "BBS name and telnet add"}, kAtPause},
     false},
    {"PauseAfterFailedSave", ListFile::kUnwritable, TelnetDoor::kSample, {},
     {kAtList, kAtAgreement, kAtName, kAtAddress, kAtSysop, kAtType, {"Korvane\r", "Could not save: "},
      kAtPause},
     false},
    {"PauseAfterNoTelnetDoorPath", ListFile::kUsual, TelnetDoor::kNone, {},
     {kAtList, {"\r", "SysOp: set -T to the telnetdoor path."}, kAtPause}, false},
    {"PauseAfterMissingTelnetDoor", ListFile::kUsual, TelnetDoor::kMissing, {},
     {kAtList, {"\r", "Cannot find telnetdoor: "}, kAtPause}, false},
    {"PauseAfterNoAddress", ListFile::kNoAddress, TelnetDoor::kSample, {},
     {kAtList, {"\r", "That entry has no telnet address."}, kAtPause}, false},
    {"PauseAfterFailedTelnetDoor", ListFile::kUsual, TelnetDoor::kSample, {"VANTREL_SAMPLEDOOR_EXIT=3"},
     {kAtList, {"\r", "TelnetDoor ended: "}, kAtPause}, false},
    {"PauseAfterListError", ListFile::kBroken, TelnetDoor::kSample, {}, {{"", "read csv: "}, kAtPause}, false},
    // The caller leaves while the telnet door has the line: the telnet door
    // notices and ends, and the door after it.
    {"DuringTelnetDoor", ListFile::kUsual, TelnetDoor::kSample, {"VANTREL_SAMPLEDOOR_WAITKEY=1"},
     {kAtList, {"\r", "Press a key to go back to the door."}}, false},
};

enum class Leaving { kClose, kReset, kWsClose, kWsCloseFrame };

std::string leavingName(Leaving l) {
  switch (l) {
    case Leaving::kClose:
      return "Close";
    case Leaving::kReset:
      return "Reset";
    case Leaving::kWsClose:
      return "WsClose";
    case Leaving::kWsCloseFrame:
      return "WsCloseFrame";
  }
  return "";
}

class CallerLeaves : public ::testing::TestWithParam<std::tuple<std::size_t, Leaving>> {};

TEST_P(CallerLeaves, DoorEndsAndLeavesTheListWhole) {
  const Place& place = kPlaces[std::get<0>(GetParam())];
  const Leaving leaving = std::get<1>(GetParam());
  const bool ws = leaving == Leaving::kWsClose || leaving == Leaving::kWsCloseFrame;

  TempDir dir;
  const fs::path node = dir.path() / "node1";
  fs::path csv = dir.path() / "affiliates.csv";
  std::string before;
  switch (place.list) {
    case ListFile::kUsual:
      before = kList;
      break;
    case ListFile::kNoAddress:
      before = kNoAddressList;
      break;
    case ListFile::kBroken:
      before = kBrokenList;
      break;
    case ListFile::kUnwritable:
      csv = dir.path() / "no such directory" / "affiliates.csv";
      break;
  }
  if (place.list != ListFile::kUnwritable) std::ofstream(csv, std::ios::binary) << before;

  CallerLine line(ws);
  ASSERT_GE(line.door(), 0);
  writeDoor32(node, line.door());
  std::vector<std::string> args = {"-D" + node.string(), "-C" + csv.string()};
  if (place.telnetDoor == TelnetDoor::kSample) args.push_back("-T" + sampleDoorPath());
  if (place.telnetDoor == TelnetDoor::kMissing) args.push_back("-T" + (dir.path() / "no-telnetdoor").string());
  if (ws) args.push_back("-ws");
  DoorProcess door;
  door.start(args, dir.path() / "stderr.txt", place.env);

  for (const Stage& st : place.stages) {
    if (!st.keys.empty()) line.types(st.keys);
    ASSERT_TRUE(line.sees(st.until)) << "waiting for \"" << st.until << "\"; the caller saw:\n" << line.screen();
  }

  switch (leaving) {
    case Leaving::kClose:
    case Leaving::kWsClose:
      line.hangsUp();
      break;
    case Leaving::kReset:
      line.resets();
      break;
    case Leaving::kWsCloseFrame:
      line.sendsClose();
      break;
  }
  EXPECT_EQ(door.wait(), 0);
  EXPECT_EQ(door.stderrText(), "");
  if (place.list == ListFile::kUnwritable) {
    EXPECT_FALSE(fs::exists(csv));
  } else {
    EXPECT_EQ(readFile(csv), place.saves ? before + kSavedRow : before);
  }
  EXPECT_EQ(processesLeftNaming(dir.path().string()), std::vector<std::string>{});
}

// Every place with every way of leaving, but one: while the telnet door
// has the line it reads the raw bytes, so a close frame is just a key to it.
std::vector<std::tuple<std::size_t, Leaving>> everyPlaceAndWay() {
  std::vector<std::tuple<std::size_t, Leaving>> all;
  for (std::size_t i = 0; i < kPlaces.size(); ++i) {
    for (Leaving l : {Leaving::kClose, Leaving::kReset, Leaving::kWsClose, Leaving::kWsCloseFrame}) {
      if (l == Leaving::kWsCloseFrame && std::string(kPlaces[i].name) == "DuringTelnetDoor") continue;
      all.emplace_back(i, l);
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(
    EveryWait, CallerLeaves, ::testing::ValuesIn(everyPlaceAndWay()),
    [](const ::testing::TestParamInfo<CallerLeaves::ParamType>& info) {
      return std::string(kPlaces[std::get<0>(info.param)].name) + "_" + leavingName(std::get<1>(info.param));
    });

// On its own console (no DOOR32.SYS) the door's terminal is a
// pseudo-terminal whose master side the test holds; the caller hangs up by
// closing it (also while the telnet door runs), or the terminal's SIGHUP
// comes alone.
enum class ConsoleLeaving { kCloseMaster, kCloseMasterDuringTelnetDoor, kHangupSignal };

class ConsoleCallerLeaves : public ::testing::TestWithParam<ConsoleLeaving> {};

TEST_P(ConsoleCallerLeaves, DoorEndsAndPutsTheTerminalBack) {
  TempDir dir;
  const fs::path csv = dir.path() / "affiliates.csv";
  std::ofstream(csv, std::ios::binary) << kList;
  fs::create_directories(dir.path() / "node1");

  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  termios before{};
  tcgetattr(master, &before);

  DoorStreams onTerminal;
  onTerminal.terminal = slave;
  DoorProcess door;
  door.start({"-D" + (dir.path() / "node1").string(), "-C" + csv.string(), "-T" + sampleDoorPath()},
             dir.path() / "stderr.txt", {"VANTREL_SAMPLEDOOR_WAITKEY=1"}, onTerminal);

  std::string screen;
  auto sees = [&](const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kDoorPatience;
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      screen.append(buf, static_cast<std::size_t>(n));
    }
    return screen.find(text) != std::string::npos;
  };
  EXPECT_TRUE(sees("ESC Exit")) << screen;
  if (GetParam() == ConsoleLeaving::kCloseMasterDuringTelnetDoor) {
    ASSERT_EQ(write(master, "\r", 1), 1);
    EXPECT_TRUE(sees("end of report")) << screen;  // the telnet door now waits for a key
  }

  const bool closing = GetParam() != ConsoleLeaving::kHangupSignal;
  if (closing) {
    close(master);
  } else {
    door.signal(SIGHUP);
  }
  const int status = door.waitStatus().value_or(-1);
  // The hang-up's signal ends the door as it would any program, once the
  // terminal is put back; a door that read the end of input first ends
  // with status 0.
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP))
      << "status " << status;
  if (!closing) {
    termios after{};
    tcgetattr(master, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof before.c_cc), 0);
    close(master);
  }
  EXPECT_EQ(readFile(csv), kList);
  EXPECT_EQ(processesLeftNaming(dir.path().string()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Console, ConsoleCallerLeaves,
                         ::testing::Values(ConsoleLeaving::kCloseMaster,
                                           ConsoleLeaving::kCloseMasterDuringTelnetDoor,
                                           ConsoleLeaving::kHangupSignal),
                         [](const ::testing::TestParamInfo<ConsoleLeaving>& info) {
                           switch (info.param) {
                             case ConsoleLeaving::kCloseMaster:
                               return std::string("CloseMaster");
                             case ConsoleLeaving::kCloseMasterDuringTelnetDoor:
                               return std::string("CloseMasterDuringTelnetDoor");
                             case ConsoleLeaving::kHangupSignal:
                               break;
                           }
                           return std::string("HangupSignal");
                         });

}  // namespace
}  // namespace vantrel::test
