// The console client's side of telnet: it answers the remote board as a
// CP437 ANSI terminal of 80 by 24 would, and turns the board's bytes into
// what the sysop's terminal shows.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "link.h"
#include "telnet.h"

namespace telnetdoor {

// Ctrl-], as telnet clients use it: BBS software has no use for it.
inline constexpr char kEscapeKey = 0x1D;

// The answer policy, with no I/O: binary, suppress-go-ahead and echo are
// accepted from the board; binary, suppress-go-ahead, terminal type and
// window size are offered when asked; everything else is refused. Each
// option is answered only when its state changes, so two sides can never
// loop.
class terminalNegotiator {
 public:
  // Feeds the board's bytes: data bytes go to shown (as they came), answers
  // to toRemote.
  void feed(std::string_view bytes, std::string& shown, std::string& toRemote);

 private:
  void onOption(unsigned char cmd, unsigned char opt, std::string& toRemote);
  void onSub(const vantrel::telnetEvent& ev, std::string& toRemote);

  vantrel::telnetParser parser_;
  bool remoteOn_[256] = {};  // the board does it (WILL accepted)
  bool localOn_[256] = {};   // we do it (DO accepted)
};

// What the sysop types, for the board: IAC doubled, the escape key ends
// the call (end of input).
vantrel::Error keysForBoard(std::string_view keys, std::string& toRemote);

// The console as the caller's end: standard input and output, in raw
// virtual-terminal mode while it lives; the modes are put back when it
// goes. Every key typed goes to the board (Ctrl-Z too) but the escape key;
// the board's bytes are drawn as CP437 on a terminal and pass unchanged to
// a file or pipe. An error, and no link, when the console cannot serve: it
// refuses the virtual-terminal modes (vantrel::kConsoleRefusal) or the key
// reader cannot be set up.
vantrel::Result<std::unique_ptr<callerLink>> consoleLink();

}  // namespace telnetdoor
