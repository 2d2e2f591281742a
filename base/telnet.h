// The telnet protocol's byte stream (RFC 854, 855), parsed with no I/O and
// no clock: bytes in, events out. What to answer is the user's policy: the
// door answers as a server, the telnet door's console client as a terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace vantrel {

inline constexpr unsigned char kTelnetIac = 0xFF;
inline constexpr unsigned char kTelnetDont = 0xFE;
inline constexpr unsigned char kTelnetDo = 0xFD;
inline constexpr unsigned char kTelnetWont = 0xFC;
inline constexpr unsigned char kTelnetWill = 0xFB;
inline constexpr unsigned char kTelnetSb = 0xFA;
inline constexpr unsigned char kTelnetSe = 0xF0;

inline constexpr unsigned char kOptBinary = 0;
inline constexpr unsigned char kOptEcho = 1;
inline constexpr unsigned char kOptSga = 3;
inline constexpr unsigned char kOptTerminalType = 24;
inline constexpr unsigned char kOptWindowSize = 31;

struct telnetEvent {
  enum class Kind {
    data,     // one data byte (IAC IAC gives 0xFF)
    option,   // WILL, WONT, DO or DONT (cmd) for an option
    command,  // any other two-byte command (cmd): NOP, GA, AYT, ...
    sub,      // a whole subnegotiation: its option and what lay between
  };
  Kind kind = Kind::data;
  unsigned char byte = 0;    // data
  unsigned char cmd = 0;     // option, command
  unsigned char option = 0;  // option, sub
  std::string payload;       // sub: the bytes after the option, at most kMaxPayload
};

class telnetParser {
 public:
  // A subnegotiation longer than this keeps only its first bytes: nothing
  // we answer needs more, and a peer cannot make us hold more.
  static constexpr std::size_t kMaxPayload = 256;

  // Takes one byte; returns the event that byte completes, if any.
  std::optional<telnetEvent> feed(unsigned char b);
  // Forgets any half-read command.
  void reset();

 private:
  enum class State { data, afterIac, option, sub, subIac };
  State state_ = State::data;
  unsigned char cmd_ = 0;
  bool haveOption_ = false;
  unsigned char subOption_ = 0;
  std::string payload_;
};

}  // namespace vantrel
