// The one terminal session of a run: the telnet negotiation, the output
// buffer, the pending-input queue, byte reads under a time limit, keys, the
// line editor and the basic output sequences. Parsing lives in the pure
// telnet filter and key decoder; the session does the I/O and the waits.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "conn.h"
#include "key_decoder.h"
#include "telnet_filter.h"

namespace vantrel {

class korvaneSocket;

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
  // put back by Close), or left alone when it refuses (consoleRefusal);
  // over the socket the console window is hidden and
  // the telnet negotiation is sent.
  session(Conn& rw, korvaneSocket* sock, bool console);
  session(const session&) = delete;
  session& operator=(const session&) = delete;

  // Sends what is buffered, then puts the console modes back when this
  // session changed them.
  void Close();
  // The door's telnet negotiation: 15 bytes in one write of their own.
  void takeEcho();
  // Sends what is buffered, then data in one write of the connection,
  // unchanged; returns the connection's result.
  IoResult Write(std::string_view data);
  // Adds a screen text to the output buffer. Over the socket every data
  // byte 0xFF is doubled, as telnet wants it.
  void print(std::string_view text);
  // Sends the output buffer in one write, when it holds anything. Called
  // wherever the door waits or hands the line over; its result is not
  // looked at: a line that has gone away shows at the next read.
  void flush();

  // One byte of filtered input, after a flush. A limit of zero or less
  // means none.
  ByteResult readByte(std::chrono::nanoseconds limit);
  // Raw bytes from the caller through the telnet filter: data to the
  // pending queue, answers to the output buffer.
  void pushRaw(std::string_view raw);
  // Drops pending input, half-read keys and any half-read telnet command.
  void resetInput();
  // Base colour, wrap off, screen cleared, cursor home and hidden.
  void cls();

  KeyResult readKey();
  LineResult readLine(std::size_t max);

  korvaneSocket* sock() const { return sock_; }
  bool console() const { return console_; }
  // Why the console cannot carry the door's screens (it refused the
  // virtual-terminal modes and was left as it was); ok otherwise.
  const Error& consoleRefusal() const { return refusal_; }

 private:
  Conn& rw_;
  korvaneSocket* sock_;
  bool console_;
  telnetFilter filter_;
  std::deque<unsigned char> app_;
  keyDecoder decoder_;
  std::deque<int> keys_;  // decoded ahead of need: a byte that ended an Enter
  std::string out_;
  std::function<void()> restore_;
  Error refusal_;
};

std::unique_ptr<session> newSession(Conn& rw, korvaneSocket* sock, bool console);

}  // namespace vantrel
