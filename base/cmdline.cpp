#include "cmdline.h"

namespace vantrel {

namespace {

bool needsQuotes(std::string_view s) {
  return s.empty() || s.find_first_of(" \t\n\v\"") != std::string_view::npos;
}

}  // namespace

std::string quoteArg(std::string_view arg) {
  if (!needsQuotes(arg)) return std::string(arg);
  std::string out = "\"";
  std::size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    if (c == '"') {
      // Every backslash before a quote is doubled and the quote escaped.
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    slashes = 0;
    out += c;
  }
  // Backslashes before the closing quote would escape it: double them.
  out.append(slashes * 2, '\\');
  out += '"';
  return out;
}

std::string quoteProgram(std::string_view program) {
  // A Windows file name cannot hold a quote, so nothing needs escaping here.
  if (!program.empty() && program.find_first_of(" \t") == std::string_view::npos) {
    return std::string(program);
  }
  return "\"" + std::string(program) + "\"";
}

std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args) {
  std::string line = quoteProgram(program);
  for (const auto& a : args) {
    line += ' ';
    line += quoteArg(a);
  }
  return line;
}

}  // namespace vantrel
