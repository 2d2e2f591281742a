// The door's side of the telnet protocol, with no I/O: raw bytes from the
// caller in, data bytes and the door's answers out. The parsing is the
// shared telnet parser's; what is answered is the door's own policy.
#pragma once

#include <string>
#include <string_view>

#include "telnet.h"

namespace vantrel {

// The door's whole negotiation, sent once at the start: it echoes,
// suppresses go-ahead and speaks binary both ways.
inline constexpr std::string_view kDoorNegotiation(
    "\xFF\xFB\x01"
    "\xFF\xFB\x03"
    "\xFF\xFD\x03"
    "\xFF\xFB\x00"
    "\xFF\xFD\x00",
    15);

// The three bytes that answer the verb cmd for option, or nothing. Every
// WILL and DO is answered, also when it only confirms the negotiation: the
// door keeps no record of what is in force. WONT and DONT need no answer.
std::string telnetAnswer(unsigned char cmd, unsigned char option);

class telnetFilter {
 public:
  // Runs raw through the filter: data bytes (IAC IAC as one 0xFF) are
  // appended to data and the answers to answers, in the order they arise.
  // Commands, subnegotiations and stray bytes after IAC are dropped. A
  // command cut between two calls carries over.
  void feed(std::string_view raw, std::string& data, std::string& answers);
  // Forgets any half-read command.
  void reset() { parser_.reset(); }

 private:
  telnetParser parser_;
};

}  // namespace vantrel
