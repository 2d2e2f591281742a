/*
 * Checks the quoting helpers against fixed expected text: quoteArg for one argument, quoteProgram
 * for the program path, and buildCommandLine for the joined line. Each case pairs an input with
 * the exact string that must come out.
 */
#include "cmdline.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace {

TEST(CommandLine, QuotesAnArgumentOnlyWhereSplittingWouldChangeIt) {
  struct Case {
    const char* arg;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"-Sbbs.example.com:23", "-Sbbs.example.com:23"},
      {"-SMy BBS", R"("-SMy BBS")"},
      {"tab\there", "\"tab\there\""},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(")", R"("\"")"},
      // Backslashes are literal unless a quote follows them.
      {R"(C:\DOORS\X)", R"(C:\DOORS\X)"},
      {R"(\\server\share)", R"(\\server\share)"},
      {R"(a\\b c)", R"("a\\b c")"},
      {R"(a\"b)", R"("a\\\"b")"},
      {R"(a\\"b)", R"("a\\\\\"b")"},
      // Trailing backslashes would escape the closing quote.
      {R"(node dir\)", R"("node dir\\")"},
      {R"(node dir\\)", R"("node dir\\\\")"},
      {"semi;colon|pipe&amp$(x)`y`<z>", "semi;colon|pipe&amp$(x)`y`<z>"},
  };
  // The argument is streamed with each failure so that a broken case in the table can be told
  // apart from the rest.
  for (const auto& c : cases) EXPECT_EQ(quoteArg(c.arg), c.want) << "argument " << c.arg;
}

TEST(CommandLine, ProgramNameIsQuotedWithoutEscapes) {
  EXPECT_EQ(quoteProgram(R"(C:\DOORS\TELNETDOOR.EXE)"), R"(C:\DOORS\TELNETDOOR.EXE)");
  // The trailing backslash before the closing quote stays single here, unlike in quoteArg.
  EXPECT_EQ(quoteProgram(R"(C:\Program Files\Door\)"), R"("C:\Program Files\Door\")");
  EXPECT_EQ(quoteProgram(""), R"("")");
}

TEST(CommandLine, JoinsTheElementsWithSingleSpaces) {
  // The -D argument is quoted for its space, so its trailing backslash is doubled; -W0 needs no
  // quotes and stays bare.
  EXPECT_EQ(buildCommandLine(R"(C:\BBS Doors\td.exe)",
                             {"-S bbs.example.com", R"(-DC:\BBS\node 1\)", "-W0"}),
            R"("C:\BBS Doors\td.exe" "-S bbs.example.com" "-DC:\BBS\node 1\\" -W0)");
}

}  // namespace
}  // namespace vantrel
