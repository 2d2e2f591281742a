/*
 * Turns the door's argument list into options, taking each switch under its short or long name and
 * its value glued, after "=" or as the next argument; the help text and the choice of framing sit
 * beside it. glued decides when letters after -S, -D or -W are a value, parseSeconds bounds -W,
 * and useWebSocket lets an explicit -ws outrank DOOR32_FRAMING.
 */
#include "options.h"

#include <initializer_list>
#include <string>
#include <tuple>

#include "optform.h"
#include "text.h"

namespace telnetdoor {

namespace {

constexpr std::string_view kHelp =
    "TELNETDOOR - connects a door caller to another BBS\n"
    "\n"
    "Usage:\n"
    "  telnetdoor -S<host[:port]> -D<node/door32.sys> [-W<seconds>] [-ws]\n"
    "\n"
    "  -S  -server     the BBS to call: host, host:port, [IPv6]:port (port 23 by default)\n"
    "  -D  -dropfile   path to DOOR32.SYS (or the node directory); no socket in it\n"
    "                  (a local logon) makes this a telnet client on the console\n"
    "  -W  -wait       seconds the \"connection closed\" line stays (default 3; 0 = none)\n"
    "  -ws             the caller's socket carries WebSocket frames (the door says so\n"
    "                  in DOOR32_FRAMING=websocket|telnet)\n"
    "\n"
    "Only public addresses are called, on any port but those browsers refuse (23 is\n"
    "fine). The sysop allows more with rules in telnetdoor.allow beside this program\n"
    "(one a line) or in TELNETDOOR_ALLOW (separated by commas): 192.168.1.20:2323,\n"
    "10.0.0.0/8, [fd00::7]:2323, any (every address), any:25 (port 25 too).\n"
    "\n"
    "Esc while connecting gives up; on the console Ctrl-] leaves the board.\n"
    "Exit status: 0 when the board or the caller ended the call, 1 on a failure.\n";

// Compared in lower case by glued, so -WAIT and -Ws are names too.
bool isLongName(std::string_view name) {
  return vantrel::isOneOf(name, {"server", "drop", "dropfile", "wait", "ws", "websocket", "help"});
}

// The door always glues: -Sbbs.example.com:23 and -W0. A whole long name
// (-ws, -wait) stays a name.
bool glued(char letter, std::string_view rest) {
  // Only these letters take a glued value: -h stays a name, and -Sbbs:23 splits into S and
  // "bbs:23".
  if (std::string_view("sSdDwW").find(letter) == std::string_view::npos) return false;
  // Letter and rest are joined and checked as a whole: -ws gives "ws", a long name, so it is not W
  // with value "s".
  return !isLongName(vantrel::lowerAscii(std::string(1, letter) + std::string(rest)));
}

// Digits only; more than fit are the maximum anyway.
int parseSeconds(std::string_view s, int fallback) {
  // Empty text or a sign falls back: "-W" with no value and "-W-1" both keep the fallback.
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return fallback;
  // Seven or more digits already exceed 3600, and checking the size first keeps stoi from
  // overflowing on "99999999999".
  if (s.size() > 6) return kMaxWaitSeconds;
  const int v = std::stoi(std::string(s));
  return v > kMaxWaitSeconds ? kMaxWaitSeconds : v;
}

}  // namespace

// A later repeat of an option replaces the earlier one.
options parseOptions(const std::vector<std::string>& args) {
  options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Arguments that are not switches are skipped, so the order of positional text does not
    // matter.
    if (!vantrel::isSwitch(arg)) continue;
    std::string_view opt = vantrel::optionText(arg);
    if (opt.empty()) continue;
    auto [rawName, val] = vantrel::splitOpt(opt, glued);
    std::string name = vantrel::lowerAscii(rawName);
    if (vantrel::isOneOf(name, {"s", "server"})) {
      // takeVal also hands back the index, moved past the next argument when that argument was the
      // value.
      std::tie(o.address, i) = vantrel::takeVal(val, args, i);
    } else if (vantrel::isOneOf(name, {"d", "drop", "dropfile"})) {
      std::tie(o.dropPath, i) = vantrel::takeVal(val, args, i);
    } else if (vantrel::isOneOf(name, {"w", "wait"})) {
      std::string secs;
      std::tie(secs, i) = vantrel::takeVal(val, args, i);
      // A bad -W resets to the default even after a good one: -W10 -Wx gives 3.
      o.waitSeconds = parseSeconds(secs, kDefaultWaitSeconds);
    } else if (vantrel::isOneOf(name, {"ws", "websocket"})) {
      // A bare -ws turns it on; only "0" or "false" in any case turns it off, so -ws=no still
      // means on.
      o.ws = !(val == "0" || vantrel::lowerAscii(val) == "false");
    } else if (vantrel::isOneOf(name, {"h", "?", "help"})) {
      o.help = true;
      // Returns at once, so options after a help switch are not read.
      return o;
    }
  }
  return o;
}

std::string_view helpText() { return kHelp; }

bool useWebSocket(const options& o, std::optional<std::string_view> framingVar) {
  // A set flag wins even when false, so -ws=0 overrides DOOR32_FRAMING=websocket.
  if (o.ws) return *o.ws;
  return framingVar && vantrel::lowerAscii(*framingVar) == "websocket";
}

}  // namespace telnetdoor
