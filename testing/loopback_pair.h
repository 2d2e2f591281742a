// A connected TCP pair on 127.0.0.1, made without the test framework so
// that the tests and the benchmarks share it. Both ends are close-on-exec
// (not inheritable on Windows), as a BBS's own descriptors usually are: a
// test that hands one end to a child clears that itself. The caller owns
// both ends. loopback_pair_posix.cpp and loopback_pair_windows.cpp
// implement it.
#pragma once

#include <cstdint>
#include <string>

namespace vantrel::test {

struct LoopbackPair {
  static constexpr std::uint64_t kNone = ~std::uint64_t{0};
  std::uint64_t door = kNone;  // the end a BBS hands to the door
  std::uint64_t peer = kNone;  // the caller's end
  std::string error;           // what failed; empty when both ends are made
  bool ok() const { return error.empty(); }
};

// On failure nothing is left open and `error` names the call and the cause.
LoopbackPair openLoopbackPair();

}  // namespace vantrel::test
