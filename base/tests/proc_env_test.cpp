/*
 * Table test of childEnvironment, which applies a list of changes to a base list of NAME=value
 * entries and returns the child's environment.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proc.h"

namespace vantrel {
namespace {

using list = std::vector<std::string>;

// Per the table, NAME=value drops every entry of that name and appends the new one at the end,
// matching names regardless of case only when ignoreCase is set. A bare NAME only drops, an absent
// name changes nothing, and entries starting with '=' are never matched.
TEST(ChildEnvironment, SetsReplacesAndRemoves) {
  const list base = {"PATH=/bin", "DOOR32_FRAMING=websocket", "Door32_Framing=old", "=C:=C:\\bbs", "HOME=/h"};
  struct Case {
    const char* what;
    list changes;
    bool ignoreCase;
    list want;
  } cases[] = {
      {"no changes", {}, false, base},
      {"set replaces the same name only", {"DOOR32_FRAMING=telnet"}, false,
       {"PATH=/bin", "Door32_Framing=old", "=C:=C:\\bbs", "HOME=/h", "DOOR32_FRAMING=telnet"}},
      {"set replaces every case on Windows", {"DOOR32_FRAMING=telnet"}, true,
       {"PATH=/bin", "=C:=C:\\bbs", "HOME=/h", "DOOR32_FRAMING=telnet"}},
      {"a bare name removes", {"DOOR32_FRAMING"}, false,
       {"PATH=/bin", "Door32_Framing=old", "=C:=C:\\bbs", "HOME=/h"}},
      {"removing what is not there", {"NOPE"}, false, base},
      {"an empty value is a value", {"HOME="}, false,
       {"PATH=/bin", "DOOR32_FRAMING=websocket", "Door32_Framing=old", "=C:=C:\\bbs", "HOME="}},
      {"drive folders are not names to match", {"C:"}, true, base},
  };
  for (const Case& c : cases) EXPECT_EQ(childEnvironment(base, c.changes, c.ignoreCase), c.want) << c.what;
}

}  // namespace
}  // namespace vantrel
