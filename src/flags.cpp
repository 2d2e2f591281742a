/*
 * parseArgs returns default options, the text helpers return empty strings or false, and takeVal
 * hands back index i unchanged with an empty value.
 */
#include "flags.h"

namespace vantrel {
// Not built yet.
options parseArgs(const std::vector<std::string>&) { return {}; }
std::pair<std::string, std::string> splitOpt(std::string_view) { return {}; }
bool looksLikePath(std::string_view) { return false; }
bool isSwitch(std::string_view) { return false; }
std::pair<std::string, std::size_t> takeVal(std::string_view, const std::vector<std::string>&, std::size_t i) { return {"", i}; }
std::string_view helpText() { return ""; }
void printUsage() {}
}  // namespace vantrel
