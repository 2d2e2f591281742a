#include "key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

// Steps fed in order: each string's bytes one by one; an empty string is
// "the wait ran out" (or the read failed) at that point.
const std::string T;

struct KeyCase {
  std::vector<std::string> steps;
  std::vector<int> keys;
  keyWait waitAfter = keyWait::forever;
};

std::vector<int> run(keyDecoder& d, const std::vector<std::string>& steps) {
  std::vector<int> keys;
  for (const auto& s : steps) {
    if (s.empty()) d.timeout(keys);
    for (char c : s) d.feed(static_cast<unsigned char>(c), keys);
  }
  return keys;
}

TEST(KeyDecoder, Table) {
  const std::string nul(1, '\0');
  const KeyCase cases[] = {
      {{"a"}, {'a'}},
      {{nul}, {0}},
      {{"\x01\x1f~ \xe9\xff"}, {1, 0x1f, '~', ' ', 0xe9, 0xff}},
      {{"\x08\x7f"}, {keyBackspace, keyBackspace}},
      {{"\x1b[A\x1bOA"}, {keyUp, keyUp}},
      {{"\x1b[B\x1bOB"}, {keyDown, keyDown}},
      {{"\x1b[H\x1bOH"}, {keyHome, keyHome}},
      {{"\x1b[F\x1bOF"}, {keyEnd, keyEnd}},
      {{"\x1b[5~\x1b[6~\x1bO6~"}, {keyPgUp, keyPgDn, keyPgDn}},
      // Unknown sequences are code 0; what follows their third byte is keys.
      {{"\x1b[C\x1b[D"}, {0, 0}},
      {{"\x1b[3~\x1b[1~"}, {0, '~', 0, '~'}},
      {{"\x1b[\x1b"}, {0}, keyWait::forever},
      // Esc: alone, doubled, or followed by a byte that is lost.
      {{"\x1b", T, "x"}, {keyEsc, 'x'}},
      {{"\x1b\x1b"}, {keyEsc}},
      {{"\x1bxy"}, {keyEsc, 'y'}},
      {{"\x1b[", T, "A"}, {keyEsc, 'A'}},
      // The paging key's tail: any byte is dropped, or none comes in time.
      {{"\x1b[5x"}, {keyPgUp}},
      {{"\x1b[6", T, "~"}, {keyPgDn, '~'}},
      // A sequence is only complete when its last byte is in.
      {{"\x1b"}, {}, keyWait::sequence},
      {{"\x1b["}, {}, keyWait::sequence},
      {{"\x1b[5"}, {}, keyWait::tail},
      // Enter. A CR waits only for a byte that came along with it; an LF or
      // NUL then belongs to the Enter.
      {{"\r"}, {}, keyWait::queued},
      {{"\r", T}, {keyEnter}},
      {{"\n"}, {keyEnter}},
      {{"\r\n"}, {keyEnter}},
      {{"\r" + nul}, {keyEnter}},
      {{"\r\nx"}, {keyEnter, 'x'}},
      {{"\r\n\n"}, {keyEnter, keyEnter}},
      {{"\r\r", T}, {keyEnter, keyEnter}},
      {{"\rx"}, {keyEnter, 'x'}},
      {{"\r\x7f"}, {keyEnter, keyBackspace}},
      {{"\r\x1b[A"}, {keyEnter, keyUp}},
      {{"\n\r", T}, {keyEnter, keyEnter}},
      {{"\r", T, "\n"}, {keyEnter, keyEnter}},
      // Between keys a time-out means nothing.
      {{T, "a", T, T}, {'a'}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& s : c.steps) shown += (s.empty() ? std::string("<timeout>") : testing::PrintToString(s)) + " ";
    SCOPED_TRACE(shown);
    keyDecoder d;
    EXPECT_EQ(run(d, c.steps), c.keys);
    EXPECT_EQ(d.wait(), c.waitAfter);
    EXPECT_EQ(d.idle(), c.waitAfter == keyWait::forever);
  }
}

TEST(KeyDecoder, ResetDropsAHalfKey) {
  for (const char* half : {"\x1b", "\x1b[", "\x1b[6", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(half)));
    keyDecoder d;
    EXPECT_EQ(run(d, {half}), std::vector<int>{});
    d.reset();
    EXPECT_TRUE(d.idle());
    EXPECT_EQ(run(d, {"\n", T}), std::vector<int>{keyEnter});
  }
}

}  // namespace
}  // namespace vantrel
