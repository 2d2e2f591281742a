#include "flags.h"

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <tuple>

#include "fileio.h"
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

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

}  // namespace

bool isSwitch(std::string_view arg) { return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'); }

bool looksLikePath(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '.' || s[0] == '/' || s[0] == '\\') return true;
  if (s.size() >= 2 && s[1] == ':') return true;
  return s.find_first_of("/\\") != std::string_view::npos;
}

std::pair<std::string, std::string> splitOpt(std::string_view opt) {
  if (std::size_t eq = opt.find('='); eq != std::string_view::npos) {
    return {std::string(opt.substr(0, eq)), std::string(opt.substr(eq + 1))};
  }
  if (opt.size() == 1) return {std::string(opt), ""};
  // The glued form of the host BBS: -TC:\DOORS\TELNETDOOR.EXE. A tail that
  // does not look like a path keeps a long name such as "csv" whole.
  if (std::string_view("cCdDtT").find(opt[0]) != std::string_view::npos &&
      looksLikePath(opt.substr(1))) {
    return {std::string(opt.substr(0, 1)), std::string(opt.substr(1))};
  }
  return {std::string(opt), ""};
}

std::pair<std::string, std::size_t> takeVal(std::string_view val,
                                            const std::vector<std::string>& args,
                                            std::size_t i) {
  if (!val.empty()) return {std::string(val), i};
  if (i + 1 < args.size() && !isSwitch(args[i + 1])) return {args[i + 1], i + 1};
  return {"", i};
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
    std::string_view opt = arg.substr(arg.starts_with("--") ? 2 : 1);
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
