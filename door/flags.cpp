#include "flags.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <tuple>

#include "fileio.h"
#include "optform.h"
#include "paths.h"
#include "proc.h"
#include "text.h"

namespace vantrel {
namespace {

// The em dash of the first line is UTF-8; the help goes out as bytes.
constexpr std::string_view kHelp =
    "VANTREL \xE2\x80\x94"
    " Korvane affiliate telnet menu\n"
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

// The program's own directory; the working directory when the program's
// path cannot be learnt; empty when neither can.
std::string programDir() {
  std::string exe = executablePath();
  if (!exe.empty()) return utf8Path(fsPath(exe).parent_path());
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return "";
  return utf8Path(cwd);
}

}  // namespace

std::pair<std::string, std::string> splitOpt(std::string_view opt) {
  // The glued form of the host BBS: -TC:\DOORS\TELNETDOOR.EXE. A tail that
  // does not look like a path keeps a long name such as "csv" whole.
  return splitOpt(opt, [](char letter, std::string_view rest) {
    return std::string_view("cCdDtT").find(letter) != std::string_view::npos && looksLikePath(rest);
  });
}

std::string_view helpText() { return kHelp; }

void printUsage() { writeStandardError(kHelp); }

options parseArgs(const std::vector<std::string>& args) {
  options o;
  o.baseDir = programDir();
  o.csvPath = utf8Path(fsPath(o.baseDir) / "affiliates.csv");
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (!isSwitch(arg)) continue;
    std::string_view opt = optionText(arg);
    if (opt.empty()) continue;
    auto [rawName, val] = splitOpt(opt);
    std::string name = lowerAscii(rawName);
    if (isOneOf(name, {"t", "telnet", "telnetdoor"})) {
      std::tie(o.telnetDoor, i) = takeVal(val, args, i);
    } else if (isOneOf(name, {"d", "drop", "dropfile"})) {
      std::tie(o.dropPath, i) = takeVal(val, args, i);
    } else if (isOneOf(name, {"c", "csv"})) {
      std::tie(o.csvPath, i) = takeVal(val, args, i);
    } else if (isOneOf(name, {"ws", "websocket"})) {
      o.ws = !(val == "0" || lowerAscii(val) == "false");
    } else if (isOneOf(name, {"h", "?", "help"})) {
      printUsage();
      std::exit(0);
    }
  }
  return o;
}

}  // namespace vantrel
