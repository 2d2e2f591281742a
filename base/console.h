// The local console as the caller's connection, and the console's modes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "conn.h"

namespace vantrel {

// Who reads and writes the console, which decides two things. The door:
// a Ctrl-Z (0x1A) typed reads as end of input, and a screen write is shown
// as toConsoleText judges it. A telnet client: every typed byte is a key
// for the remote board (Ctrl-Z is a common editor key there), and every
// byte written is CP437, as the board was told.
enum class consoleRole { door, telnetClient };

// Reads standard input and writes standard output. A read waits for input
// no longer than the read deadline.
class consoleConn : public Conn {
 public:
  consoleConn() = default;
  explicit consoleConn(consoleRole role) : role_(role) {}

  IoResult Read(std::span<char> buf) override;
  IoResult Write(std::string_view data) override;
  Error Close() override { return {}; }
  Addr LocalAddr() const override { return {"console", "local"}; }
  Addr RemoteAddr() const override { return {"console", "local"}; }
  Error SetDeadline(Deadline t) override {
    rdl = t;
    wdl = t;
    return {};
  }
  Error SetReadDeadline(Deadline t) override {
    rdl = t;
    return {};
  }
  Error SetWriteDeadline(Deadline t) override {
    wdl = t;
    return {};
  }

  Deadline rdl{};
  Deadline wdl{};

 private:
  // Hands over bytes just taken from standard input (pending_ must be
  // empty). For the door: those before a Ctrl-Z now, and end of input for
  // every read after them. What does not fit in buf waits for the next read.
  IoResult deliver(std::span<char> buf, std::string_view got);
  // Bytes kept back by deliver, then end of input once a Ctrl-Z was seen.
  IoResult takePending(std::span<char> buf);
  bool hasPending() const { return eof_ || !pending_.empty(); }

  // What a console shows for data, as UTF-8.
  std::string shown(std::string_view data) const;

  consoleRole role_ = consoleRole::door;
  std::string pending_;
  bool eof_ = false;           // a Ctrl-Z was read
  std::uint16_t lead_ = 0;     // a UTF-16 high surrogate waiting for its pair
};

// Switches the console to raw virtual-terminal input and output; returns
// the operation that puts the modes back as they were found (also when the
// program is ended from the console: a signal, Ctrl-Break, the window
// closed). A console that refuses the virtual-terminal modes (Windows
// before 10, or a console in legacy mode) is left as it was found, with a
// no-op restore and the error kConsoleRefusal: nothing of a full screen
// would work there. Standard handles that are no console are not an error.
Result<std::function<void()>> enableConsoleVT();
inline constexpr std::string_view kConsoleRefusal =
    "this console has no ANSI support (Windows 10 or later needed)";
// Hides the door's console window, where there is one and no other
// process shares it (a console-mode BBS that lends its own console keeps
// its window).
void hideConsole();

// What a terminal shows for a screen write of the door, as UTF-8: ASCII
// unchanged; a run of bytes 0x80..0xFF unchanged when it is valid UTF-8 as
// a whole, else every byte of the run as its CP437 glyph.
std::string toConsoleText(std::string_view bytes);
// What a CP437 terminal shows for bytes, as UTF-8: ASCII unchanged, every
// byte 0x80..0xFF its CP437 glyph. Byte by byte, so any cut is harmless.
std::string cp437ToUtf8(std::string_view bytes);

// The Windows console mode words, input first.
struct consoleModes {
  std::uint32_t input = 0;
  std::uint32_t output = 0;
};
// The modes enableConsoleVT sets from the ones it found: input without
// processed, line, echo and quick-edit input (0x0047), with extended flags
// and VT input (0x0280); output with processed output and VT processing
// (0x0005) added. Every other bit is kept.
consoleModes vtConsoleModes(consoleModes found);

// Whole milliseconds from now until the deadline, truncated toward zero;
// 0 or less means the deadline counts as passed.
std::int64_t millisLeft(Deadline d, Clock::time_point now);

}  // namespace vantrel
