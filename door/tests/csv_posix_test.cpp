#include "csv.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace vantrel {
namespace {

constexpr int kProcesses = 6;
constexpr int kRows = 150;

std::string rowAddress(int p, int i) {
  // Long rows make a torn write likely to show.
  return "node" + std::to_string(p) + "-row" + std::to_string(i) + ".example:23/" + std::string(300, 'a' + p);
}

// Doors on several nodes append to one list at the same moment, starting
// from no file at all: the list gets exactly one header, and every row
// lands whole on a line of its own.
TEST(AppendAffiliatePosix, ConcurrentAppendsNeverInterleave) {
  test::TempDir dir;
  const std::string path = dir.file("affiliates.csv");

  // The children wait until the pipe closes, then all start together.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> kids;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      char c;
      (void)::read(gate[0], &c, 1);
      for (int i = 0; i < kRows; ++i) {
        affiliate row{"Node " + std::to_string(p), rowAddress(p, i), "Sysop", "Type"};
        if (!appendAffiliate(path, row).ok()) ::_exit(1);
      }
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  std::string text = test::readFile(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');

  std::map<std::string, int> seen;
  std::istringstream lines(text);
  // An empty line may appear where a door found another's row half
  // written and started its own on a fresh line: the reader skips it.
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ++seen[line];
  }
  std::map<std::string, int> want;
  want["BBS Name,Telnet Address,Sysop Name,BBS Type"] = 1;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kRows; ++i) want["Node " + std::to_string(p) + "," + rowAddress(p, i) + ",Sysop,Type"] = 1;
  }
  std::string odd;
  for (const auto& [line, n] : seen) {
    if (want.count(line) == 0 || n != 1) odd += "[" + line.substr(0, 80) + "] x" + std::to_string(n) + "\n";
  }
  EXPECT_EQ(seen.size(), want.size());
  EXPECT_EQ(odd, "") << "lines other than the header and the rows, once each";
  Result<std::vector<affiliate>> list = loadAffiliates(path);
  ASSERT_TRUE(list.err.ok()) << list.err.message();
}

}  // namespace
}  // namespace vantrel
