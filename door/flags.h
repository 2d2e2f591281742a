// The door's command line: -T, -D, -C and -ws with their long forms, the
// prefixes "-", "--" and "/", glued, "=" and spaced values, and the help.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "optform.h"

namespace vantrel {

struct options {
  std::string telnetDoor;
  std::string dropPath;
  std::string csvPath;  // default: baseDir joined with "affiliates.csv"
  bool ws = false;
  std::string baseDir;  // the running program's directory
};

// Parses the arguments after the program's name. A help option writes the
// help text to standard error and ends the process with status 0.
options parseArgs(const std::vector<std::string>& args);

// Splits an option text (the argument without its prefix, never empty) into
// a name and a value, with the door's glued form: c, d or t followed by a
// path. The other option-form helpers are base's (optform.h).
std::pair<std::string, std::string> splitOpt(std::string_view opt);
// The help text, byte for byte.
std::string_view helpText();
void printUsage();

}  // namespace vantrel
