/*
 * Small helpers for command-line switches. A caller checks an argument with isSwitch and strips
 * its prefix with optionText. It splits the rest with splitOpt under its own glued rule, then
 * takeVal fetches a missing value from the next argument.
 */
#include "optform.h"

namespace vantrel {

bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    if (name == n) return true;
  }
  return false;
}

bool isSwitch(std::string_view arg) { return arg.size() >= 2 && (arg[0] == '-' || arg[0] == '/'); }

std::string_view optionText(std::string_view arg) {
  return arg.substr(arg.starts_with("--") ? 2 : 1);
}

bool looksLikePath(std::string_view s) {
  if (s.empty()) return false;
  if (s[0] == '.' || s[0] == '/' || s[0] == '\\') return true;
  if (s.size() >= 2 && s[1] == ':') return true;
  return s.find_first_of("/\\") != std::string_view::npos;
}

std::pair<std::string, std::string> splitOpt(std::string_view opt, const gluedRule& glued) {
  if (std::size_t eq = opt.find('='); eq != std::string_view::npos) {
    return {std::string(opt.substr(0, eq)), std::string(opt.substr(eq + 1))};
  }
  if (opt.size() <= 1) return {std::string(opt), ""};
  // Only reached with two bytes or more and no "=". A rule that accepts 'd' turns "d/bbs" into
  // name "d" and value "/bbs".
  if (glued(opt[0], opt.substr(1))) {
    return {std::string(opt.substr(0, 1)), std::string(opt.substr(1))};
  }
  return {std::string(opt), ""};
}

std::pair<std::string, std::size_t> takeVal(std::string_view val,
                                            const std::vector<std::string>& args,
                                            std::size_t i) {
  if (!val.empty()) return {std::string(val), i};
  // Returning i + 1 tells the caller to skip the argument just consumed; in the other cases i
  // comes back unchanged.
  if (i + 1 < args.size() && !isSwitch(args[i + 1])) return {args[i + 1], i + 1};
  return {"", i};
}

}  // namespace vantrel
