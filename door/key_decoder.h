// Filtered input bytes to key codes, with no I/O and no clock: the reader
// feeds each byte, or tells the decoder that the wait it asked for ran out,
// and gets the keys that completes.
#pragma once

#include <chrono>
#include <vector>

namespace vantrel {

// Key codes: a plain byte is its own value 0..255; named keys lie above.
inline constexpr int keyBackspace = 8;
inline constexpr int keyUp = 0x1001;
inline constexpr int keyDown = 0x1002;
inline constexpr int keyEnter = 0x1003;
inline constexpr int keyEsc = 0x1004;
inline constexpr int keyPgUp = 0x1005;
inline constexpr int keyPgDn = 0x1006;
inline constexpr int keyHome = 0x1007;
inline constexpr int keyEnd = 0x1008;

// A terminal sends the rest of an escape sequence in the same burst; a
// human pressing Esc sends nothing more for far longer than this.
inline constexpr std::chrono::milliseconds kSequenceWait{180};
// The "~" after the 5 or 6 of a paging key.
inline constexpr std::chrono::milliseconds kTailWait{80};

// How long the reader may wait for the byte the decoder needs next.
enum class keyWait {
  forever,   // between keys: no limit
  sequence,  // the two bytes after ESC: kSequenceWait each
  tail,      // the byte after a paging key's 5 or 6: kTailWait
  queued,    // after CR: only a byte already received, no wait at all
};

class keyDecoder {
 public:
  // Takes the next byte; appends the keys it completes (none, one or two).
  void feed(unsigned char b, std::vector<int>& keys);
  // The wait asked for ran out, or the read failed, before a byte came;
  // appends the key that the bytes so far make. Between keys it does nothing.
  void timeout(std::vector<int>& keys);
  keyWait wait() const;
  // True between keys: an error on the next read is the reader's to report.
  bool idle() const { return state_ == State::idle; }
  void reset() { state_ = State::idle; }

 private:
  enum class State { idle, afterCr, afterEsc, afterIntro, pgUpTail, pgDnTail };
  void start(unsigned char b, std::vector<int>& keys);
  void third(unsigned char b, std::vector<int>& keys);

  State state_ = State::idle;
};

}  // namespace vantrel
