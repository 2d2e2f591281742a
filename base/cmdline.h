// Windows command lines: the quoting that makes a child's standard argument
// splitting (CommandLineToArgvW, the C runtime) give back each element
// exactly. Pure text work, so it builds and is tested on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One argument after the program name: bare when it has no blank and no
// quote, else in quotes with backslashes doubled only where they precede a
// quote or the closing quote.
std::string quoteArg(std::string_view arg);

// The program name, the first element: Windows reads it up to the next quote
// (when it starts with one) or the next blank, without backslash escapes, so
// it is only put in quotes when it is empty or holds a blank.
std::string quoteProgram(std::string_view program);

// The program and its arguments, each quoted, separated by single spaces.
std::string buildCommandLine(std::string_view program, const std::vector<std::string>& args);

}  // namespace vantrel
