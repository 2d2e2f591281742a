// The local console as the caller's connection, and the console's modes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "conn.h"

namespace vantrel {

// Reads standard input and writes standard output. A read waits for input
// no longer than the read deadline; a Ctrl-Z (0x1A) reads as end of input.
class consoleConn : public Conn {
 public:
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
};

// Switches the console to raw virtual-terminal input and output; returns
// the operation that puts the modes back as they were found.
std::function<void()> enableConsoleVT();
// Hides the door's console window, where there is one.
void hideConsole();

// What the console shows for a screen write: valid UTF-8 passes unchanged,
// every other byte becomes the UTF-8 form of its CP437 glyph.
std::string toConsoleText(std::string_view bytes);

}  // namespace vantrel
