/*
 * Checks in a child process that each help switch, alone or among other arguments, makes parseArgs
 * write exactly the usage text to standard error and end the process with status 0.
 */
#include "flags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace vantrel {
namespace {

// Compared byte for byte with what the help option writes, so any change to the program's help
// text must be made here too.
const char* const kExpectedHelp =
    "VANTREL \xE2\x80\x94 Korvane affiliate telnet menu\n"
    "\n"
    "Usage:\n"
    "  vantrel -T<telnetdoor> -D<node/door32.sys> [-C<affiliates.csv>] [-ws]\n"
    "\n"
    "Windows Korvane (32-bit build):\n"
    "  C:\\VANTREL\\VANTREL.EXE -TC:\\DOORS\\TELNETDOOR.EXE -D*N\\door32.sys\n"
    "\n"
    "Linux Korvane (amd64 build):\n"
    "  /bbs/vantrel/vantrel -T/bbs/doors/telnetdoor -D*N/door32.sys\n"
    "\n"
    "Switches may be glued (Korvane style) or spaced:\n"
    "  -T  -telnet     path to telnetdoor\n"
    "  -D  -dropfile   path to DOOR32.SYS (or the node directory)\n"
    "  -C  -csv        affiliate list CSV (default: affiliates.csv next to this binary)\n"
    "  -ws             wrap the Korvane socket in WebSocket frames\n"
    "\n"
    "Keys in the door:\n"
    "  Up/Down  move lightbar\n"
    "  Enter    telnetdoor -S<address> -D<dropfile> -W0\n"
    "  A        add a BBS (after affiliate agreement)\n"
    "  Esc      exit\n";

// The help option ends the process with status 0 after writing exactly the
// help text to standard error, whatever else the command line holds.
TEST(ParseArgsDeathTest, HelpPrintsTheTextAndExitsWithZero) {
  // Slash, single dash, capitalised double dash and a help switch carrying a value all count; the
  // last list puts -h after bare, empty and unknown switches and a -T with no usable value.
  const std::vector<std::vector<std::string>> lines = {
      {"/?"},
      {"-h"},
      {"--HELP"},
      {"-help=1"},
      {"-", "--", "-=x", "-T", "-zz=", "-h", "-D", "never"},
  };
  test::TempDir dir;
  const std::string out = dir.file("help.txt");
  for (const auto& args : lines) {
    SCOPED_TRACE(args.front());
    // Removed first so that a run which writes nothing cannot pass on the previous case's text.
    std::remove(out.c_str());
    // The block runs in a child: standard error goes to the file, a failed reopen exits 3 and a
    // parseArgs that returns exits 4, so only the help path gives status 0.
    EXPECT_EXIT(
        {
          if (std::freopen(out.c_str(), "wb", stderr) == nullptr) std::_Exit(3);
          (void)parseArgs(args);
          std::_Exit(4);  // parseArgs returned: no help was printed
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(test::readFile(out), kExpectedHelp);
  }
}

}  // namespace
}  // namespace vantrel
