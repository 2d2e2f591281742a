/*
 * Builds command lines with buildCommandLine and splits them again with CommandLineToArgvW. Each
 * argument must come back exactly as given, including quotes, backslashes, shell characters and a
 * very long value.
 */
#include "cmdline.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Returns an empty vector if CommandLineToArgvW fails, which makes the size checks below fail.
// Otherwise the array is freed with LocalFree.
std::vector<std::wstring> split(const std::wstring& line) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::wstring> out;
  if (argv == nullptr) return out;
  for (int i = 0; i < n; ++i) out.emplace_back(argv[i]);
  LocalFree(argv);
  return out;
}

// Copies each char as one wide code unit, which matches the text only for ASCII input, as all of
// these cases are.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// What the child's own splitting makes of the command line the launcher builds.
TEST(CommandLineWindows, ChildSplitsBackExactlyTheElements) {
  const std::string program = R"(C:\BBS Doors\telnetdoor.exe)";
  const std::vector<std::string> addresses = {
      "bbs.example.com:23",
      "with spaces inside",
      R"("quoted" and "more")",
      R"(back\slash and trailing\)",
      R"(trailing\\)",
      R"(\"escaped quote)",
      "-leading-dash",
      "tab\tinside",
      "semi;colon|pipe&$(x)`y`<z>%PATH%^",
      std::string(10000, 'x') + " end",
  };
  for (const auto& addr : addresses) {
    // The -D argument ends in a backslash and holds a space, so every case also checks a quoted
    // trailing backslash.
    std::vector<std::string> args = {"-S" + addr, R"(-DC:\BBS\node 1\)", "-W0"};
    auto got = split(wide(buildCommandLine(program, args)));
    // Four elements are expected: the program and three arguments. The message is cut to 60
    // characters so the 10000-character case stays readable.
    ASSERT_EQ(got.size(), 4u) << addr.substr(0, 60);
    EXPECT_EQ(got[0], wide(program));
    for (std::size_t i = 0; i < args.size(); ++i) {
      EXPECT_EQ(got[i + 1], wide(args[i])) << addr.substr(0, 60);
    }
  }
}

TEST(CommandLineWindows, EmptyArgumentSurvives) {
  // The empty argument must come back as its own element rather than vanish, which would move -W0
  // to index 1.
  auto got = split(wide(buildCommandLine("td.exe", {"", "-W0"})));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[1], L"");
  EXPECT_EQ(got[2], L"-W0");
}

}  // namespace
}  // namespace vantrel
