// The one terminal session of a run: telnet negotiation and filtering over
// the connection, the pending-input queue, byte reads under a time limit,
// key decoding, the line editor and the basic output sequences.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "conn.h"

namespace vantrel {

class korvaneSocket;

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

struct ByteResult {
  unsigned char b = 0;
  Error err;
};

struct KeyResult {
  int key = 0;
  Error err;
};

struct LineResult {
  std::string text;
  bool accepted = false;
  Error err;
};

class session {
 public:
  // On the console the terminal is switched to virtual-terminal mode (and
  // put back by Close); over the socket the console window is hidden and
  // the telnet negotiation is sent.
  session(Conn& rw, korvaneSocket* sock, bool console);
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Puts the console modes back when this session changed them.
  void Close();
  // The door's telnet negotiation: 15 bytes in one write.
  void takeEcho();
  // The connection's Write, unchanged.
  IoResult Write(std::string_view data);
  // One write of a screen text; the result is not looked at. Over the
  // socket every data byte 0xFF is doubled, as telnet wants it.
  void print(std::string_view text);

  // One byte of filtered input. A limit of zero or less means none.
  ByteResult readByte(std::chrono::nanoseconds limit);
  void pushRaw(std::string_view raw);
  void feedTelnet(unsigned char b);
  // Drops pending input and any half-read telnet command.
  void resetInput();
  // Base colour, wrap off, screen cleared, cursor home and hidden.
  void cls();

  KeyResult readKey();
  LineResult readLine(std::size_t max);

  korvaneSocket* sock() const { return sock_; }
  bool console() const { return console_; }

 private:
  Conn& rw_;
  korvaneSocket* sock_;
  bool console_;
  int iac_ = 0;
  unsigned char iacCmd_ = 0;
  std::deque<unsigned char> app_;
  std::function<void()> restore_;
};

std::unique_ptr<session> newSession(Conn& rw, korvaneSocket* sock, bool console);

}  // namespace vantrel
