/*
 * Entries are compared by name, cut at the first "=" after the first byte. A bare "NAME" change
 * removes the variable and appends nothing.
 */
#include "proc.h"

#include <string_view>

#include "text.h"

namespace vantrel {

namespace {

std::string_view varName(std::string_view entry) {
  // Windows keeps per-drive folders as "=C:=C:\x": the name starts after
  // a leading "=".
  std::size_t eq = entry.find('=', 1);
  return eq == std::string_view::npos ? entry : entry.substr(0, eq);
}

bool sameName(std::string_view a, std::string_view b, bool ignoreCase) {
  return ignoreCase ? lowerAscii(a) == lowerAscii(b) : a == b;
}

}  // namespace

std::vector<std::string> childEnvironment(const std::vector<std::string>& base,
                                          const std::vector<std::string>& changes,
                                          bool ignoreCase) {
  std::vector<std::string> out;
  for (const std::string& entry : base) {
    bool changed = false;
    // With ignoreCase, change "PATH=y" drops base "Path=x", and "PATH=y" is appended later, so the
    // change's spelling wins.
    for (const std::string& c : changes) changed = changed || sameName(varName(entry), varName(c), ignoreCase);
    if (!changed) out.push_back(entry);
  }
  for (const std::string& c : changes) {
    if (c.find('=', 1) != std::string::npos) out.push_back(c);
  }
  return out;
}

}  // namespace vantrel
