/*
 * Plays the caller's terminal toward the remote board's telnet negotiation. feed runs each byte
 * through the parser: data bytes go to shown, and option requests and subnegotiations turn into
 * replies appended to toRemote. remoteOn_ and localOn_ record which options are on for the board's
 * side and for ours. A request for a state already in effect gets no reply, so the two sides
 * cannot answer each other back and forth forever. keysForBoard prepares the caller's keys for the
 * board.
 */
#include "terminal.h"

namespace telnetdoor {

using vantrel::Error;
using vantrel::telnetEvent;

namespace {

constexpr unsigned char kIac = vantrel::kTelnetIac;

std::string command(unsigned char cmd, unsigned char opt) {
  return {static_cast<char>(kIac), static_cast<char>(cmd), static_cast<char>(opt)};
}

// An IAC byte inside the payload is doubled so the board does not take it for the IAC that starts
// the closing SE.
std::string sub(unsigned char opt, std::string_view payload) {
  std::string s{static_cast<char>(kIac), static_cast<char>(vantrel::kTelnetSb), static_cast<char>(opt)};
  for (char c : payload) {
    s += c;
    if (static_cast<unsigned char>(c) == kIac) s += c;
  }
  s += static_cast<char>(kIac);
  s += static_cast<char>(vantrel::kTelnetSe);
  return s;
}

// The window the board is told: the door's screen and every BBS's default.
const std::string kWindowSize("\x00\x50\x00\x18", 4);

// The board may turn on only these, echo among them so it echoes what is typed; any other WILL is
// answered DONT.
bool acceptFromBoard(unsigned char opt) {
  return opt == vantrel::kOptBinary || opt == vantrel::kOptSga || opt == vantrel::kOptEcho;
}

// Options we agree to perform when the board sends DO; any other DO is answered WONT.
bool offerToBoard(unsigned char opt) {
  return opt == vantrel::kOptBinary || opt == vantrel::kOptSga ||
         opt == vantrel::kOptTerminalType || opt == vantrel::kOptWindowSize;
}

}  // namespace

void terminalNegotiator::feed(std::string_view bytes, std::string& shown, std::string& toRemote) {
  for (char c : bytes) {
    std::optional<telnetEvent> ev = parser_.feed(static_cast<unsigned char>(c));
    if (!ev) continue;
    switch (ev->kind) {
      case telnetEvent::Kind::data:
        shown += static_cast<char>(ev->byte);
        break;
      case telnetEvent::Kind::option:
        onOption(ev->cmd, ev->option, toRemote);
        break;
      case telnetEvent::Kind::sub:
        onSub(*ev, toRemote);
        break;
      case telnetEvent::Kind::command:
        break;  // NOP, GA, AYT...: nothing for a terminal to show
    }
  }
}

void terminalNegotiator::onOption(unsigned char cmd, unsigned char opt, std::string& toRemote) {
  using namespace vantrel;
  if (cmd == kTelnetWill) {
    // Already on: no reply. Answering again would draw another WILL and start a loop.
    if (remoteOn_[opt]) return;
    if (acceptFromBoard(opt)) {
      remoteOn_[opt] = true;
      toRemote += command(kTelnetDo, opt);
    } else {
      toRemote += command(kTelnetDont, opt);
    }
  } else if (cmd == kTelnetWont) {
    if (!remoteOn_[opt]) return;
    remoteOn_[opt] = false;
    toRemote += command(kTelnetDont, opt);
  } else if (cmd == kTelnetDo) {
    if (localOn_[opt]) return;
    if (offerToBoard(opt)) {
      localOn_[opt] = true;
      toRemote += command(kTelnetWill, opt);
      // The size goes right after WILL, without waiting for the board to ask for it.
      if (opt == kOptWindowSize) toRemote += sub(kOptWindowSize, kWindowSize);
    } else {
      toRemote += command(kTelnetWont, opt);
    }
  } else if (cmd == kTelnetDont) {
    if (!localOn_[opt]) return;
    localOn_[opt] = false;
    toRemote += command(kTelnetWont, opt);
  }
}

// TTYPE SEND (1) is answered with IS (0) "ANSI".
void terminalNegotiator::onSub(const telnetEvent& ev, std::string& toRemote) {
  // Answered only after we agreed to TTYPE and only for a SEND request; an empty payload is
  // ignored.
  if (ev.option == vantrel::kOptTerminalType && localOn_[ev.option] && !ev.payload.empty() &&
      ev.payload[0] == 1) {
    toRemote += sub(vantrel::kOptTerminalType, std::string("\x00" "ANSI", 5));
  }
}

Error keysForBoard(std::string_view keys, std::string& toRemote) {
  for (char c : keys) {
    // An Esc ends the keys: the ones before it are already in toRemote, and the ones after it are
    // dropped.
    if (c == kEscapeKey) return Error::endOfInput();
    toRemote += c;
    // A key byte equal to IAC is sent twice so the board reads it as data.
    if (static_cast<unsigned char>(c) == kIac) toRemote += c;
  }
  return {};
}

}  // namespace telnetdoor
