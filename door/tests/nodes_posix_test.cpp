// Many nodes on one list file: sixteen doors, each with its own caller, all
// save a new affiliate at the same moment. Every row must land whole, once,
// and the file must still read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "csv.h"
#include "door_process.h"

namespace vantrel::test {
namespace {

namespace fs = std::filesystem;

constexpr int kNodes = 16;

struct Start {
  const char* name;
  bool exists;
  std::string text;  // the list before the doors start
};

const std::vector<Start> kStarts = {
    // The first rows race to create the file: one header only.
    {"NoFileYet", false, ""},
    {"ExistingList", true, "BBS Name,Telnet Address,Sysop Name,BBS Type\nAurora Hub,aurora.example:23,Vex,Korvane\n"},
    // Every door sees the missing line feed until the first row lands.
    {"LastLineWithoutLineFeed", true, "Aurora Hub,aurora.example:23,Vex,Korvane"},
};

// Long rows, so that a split write would show.
affiliate rowOf(int n) {
  const std::string id = std::to_string(n);
  return {"Node " + id + " Board of Many", "node" + id + "." + std::string(60, 'x') + ".example:" + id,
          "Sysop " + id, "Type" + id};
}

std::string recordOf(const affiliate& a) { return a.Name + "," + a.Address + "," + a.Sysop + "," + a.Type + "\n"; }

struct Node {
  std::unique_ptr<CallerLine> line;
  DoorProcess door;
};

class ManyNodes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ManyNodes, EveryRowLandsWhole) {
  const Start& start = kStarts[GetParam()];
  TempDir dir;
  const fs::path csv = dir.path() / "affiliates.csv";
  if (start.exists) std::ofstream(csv, std::ios::binary) << start.text;

  std::vector<Node> nodes(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    Node& n = nodes[static_cast<std::size_t>(i)];
    n.line = std::make_unique<CallerLine>();
    ASSERT_GE(n.line->door(), 0);
    const fs::path nodeDir = dir.path() / ("node" + std::to_string(i + 1));
    writeDoor32(nodeDir, n.line->door());
    n.door.start({"-D" + nodeDir.string(), "-C" + csv.string()},
                 dir.path() / ("stderr" + std::to_string(i + 1) + ".txt"));
  }

  // Each caller up to the last field, its text typed but not yet entered.
  for (int i = 0; i < kNodes; ++i) {
    CallerLine& c = *nodes[static_cast<std::size_t>(i)].line;
    const affiliate row = rowOf(i + 1);
    const std::vector<std::pair<std::string, std::string>> script = {
        {"", "ESC Exit"},
        {"A", "Do you agree? (Y/N)"},
        {"Y", "BBS Name........:"},
        {row.Name + "\r", "Telnet address..:"},
        {row.Address + "\r", "Sysop name......:"},
        {row.Sysop + "\r", "BBS type........:"},
        {row.Type, row.Type},
    };
    for (const auto& [keys, until] : script) {
      if (!keys.empty()) c.types(keys);
      ASSERT_TRUE(c.sees(until)) << "node " << i + 1 << " waiting for \"" << until << "\":\n" << c.screen();
    }
  }

  // All the Enters together.
  std::latch ready(kNodes + 1);
  std::vector<std::thread> enters;
  for (int i = 0; i < kNodes; ++i) {
    enters.emplace_back([&, i] {
      ready.arrive_and_wait();
      nodes[static_cast<std::size_t>(i)].line->types("\r");
    });
  }
  ready.arrive_and_wait();
  for (auto& t : enters) t.join();

  for (int i = 0; i < kNodes; ++i) {
    Node& n = nodes[static_cast<std::size_t>(i)];
    // Up to the box's first column separator, which takes the 24th byte.
    const std::string added = (" Added " + rowOf(i + 1).Name).substr(1, 23);
    EXPECT_TRUE(n.line->sees(added)) << n.line->screen();
    EXPECT_TRUE(n.line->sees("Hit any key"));
    n.line->hangsUp();
  }
  for (int i = 0; i < kNodes; ++i) {
    Node& n = nodes[static_cast<std::size_t>(i)];
    EXPECT_EQ(n.door.wait(), 0) << "node " << i + 1;
    EXPECT_EQ(n.door.stderrText(), "") << "node " << i + 1;
  }

  // Line by line: the old text, then one line per row in any order, and
  // at most empty lines besides (the reader skips them).
  const std::string text = readFile(csv);
  std::string old = start.exists ? start.text : "BBS Name,Telnet Address,Sysop Name,BBS Type\n";
  ASSERT_EQ(text.substr(0, old.size()), old);
  std::vector<std::string> added;
  std::string rest = text.substr(old.size());
  for (std::size_t at = 0; at < rest.size();) {
    std::size_t nl = rest.find('\n', at);
    ASSERT_NE(nl, std::string::npos) << "the file ends inside a row:\n" << text;
    if (nl > at) added.push_back(rest.substr(at, nl + 1 - at));
    at = nl + 1;
  }
  std::vector<std::string> expected;
  for (int i = 1; i <= kNodes; ++i) expected.push_back(recordOf(rowOf(i)));
  std::sort(added.begin(), added.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(added, expected) << text;

  // The list is made beside itself and linked in; nothing of that stays.
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".new") << entry.path();
  }

  Result<std::vector<affiliate>> list = loadAffiliates(csv.string());
  ASSERT_TRUE(list.err.ok()) << list.err.message();
  EXPECT_EQ(list.value.size(), static_cast<std::size_t>(kNodes) + (start.exists ? 1 : 0));
}

INSTANTIATE_TEST_SUITE_P(OneListFile, ManyNodes, ::testing::Range<std::size_t>(0, kStarts.size()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::string(kStarts[info.param].name);
                         });

}  // namespace
}  // namespace vantrel::test
