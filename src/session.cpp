/*
 * A session that sends writes straight to its connection and print through Write, while every read
 * reports end of input and the other operations do nothing.
 */
#include "session.h"

namespace vantrel {
// Not built yet.
session::session(Conn& rw, korvaneSocket* sock, bool console) : rw_(rw), sock_(sock), console_(console) {}
void session::Close() {}
void session::takeEcho() {}
IoResult session::Write(std::string_view data) { return rw_.Write(data); }
// The result of the write is dropped, so a failed print goes unreported.
void session::print(std::string_view text) { (void)Write(text); }
ByteResult session::readByte(std::chrono::nanoseconds) { return {0, Error::endOfInput()}; }
void session::pushRaw(std::string_view) {}
void session::feedTelnet(unsigned char) {}
void session::resetInput() {}
void session::cls() {}
KeyResult session::readKey() { return {0, Error::endOfInput()}; }
LineResult session::readLine(std::size_t) { return {{}, false, Error::endOfInput()}; }
std::unique_ptr<session> newSession(Conn& rw, korvaneSocket* sock, bool console) { return std::make_unique<session>(rw, sock, console); }
}  // namespace vantrel
