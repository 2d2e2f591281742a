/*
 * Converts UTF-8 text to and from filesystem paths via u8string, so bytes are taken as UTF-8, not
 * the local code page.
 */
#include "paths.h"

namespace vantrel {

std::filesystem::path fsPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Path(const std::filesystem::path& p) {
  std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

}  // namespace vantrel
