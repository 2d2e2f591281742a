// Helpers for the tests that run the sample telnet door (tools/sampledoor):
// where it is, the environment that steers it, and reading its report.
#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "paths.h"
#include "proc.h"
#include "temp_dir.h"

namespace vantrel::test {

// Built beside the test binary.
inline std::string sampleDoorPath() {
  return utf8Path(fsPath(executablePath()).parent_path() / VANTREL_SAMPLEDOOR);
}

// The door hands its own environment to the child; this is how a test
// tells the sample door what to do.
inline void setEnv(const std::string& name, const std::string& value) {
  // putenv keeps the pointer, and replacing an entry first compares against
  // the old text: every text given to it must stay alive and unchanged.
  static std::deque<std::string> kept;
  kept.push_back(name + "=" + value);
  putenv(kept.back().data());
}

// "key: value" lines of the report; the first line is the title.
inline std::map<std::string, std::string> parseReport(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    std::size_t colon = line.find(": ");
    if (colon != std::string::npos) fields[line.substr(0, colon)] = line.substr(colon + 2);
    pos = end + 2;
  }
  return fields;
}

// A DOOR32.SYS of 11 lines for the given comm type and handle.
inline void writeDropfile(const std::filesystem::path& p, int commType, unsigned handle) {
  std::ofstream out(p, std::ios::binary);
  out << commType << "\r\n" << handle << "\r\n"
      << "38400\r\nTest BBS\r\n1\r\nTest Caller\r\nTester\r\n100\r\n60\r\n1\r\n1\r\n";
}

}  // namespace vantrel::test
