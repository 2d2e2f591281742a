/*
 * The Conn side of korvaneSocket: Read and Write go to recv and send, and each deadline is set and
 * read under mu_, so a thread reading a deadline never races one that sets it.
 */
#include "socket.h"

namespace vantrel {
// Not built yet.
Addr dummyAddr(std::string text) { return {"tcp", std::move(text)}; }
IoResult korvaneSocket::Read(std::span<char> buf) { return recv(buf); }
IoResult korvaneSocket::Write(std::string_view data) { return send(data); }
// Both deadlines change under one lock.
Error korvaneSocket::SetDeadline(Deadline t) { std::lock_guard<std::mutex> l(mu_); rdl_ = wdl_ = t; return {}; }
Error korvaneSocket::SetReadDeadline(Deadline t) { std::lock_guard<std::mutex> l(mu_); rdl_ = t; return {}; }
Error korvaneSocket::SetWriteDeadline(Deadline t) { std::lock_guard<std::mutex> l(mu_); wdl_ = t; return {}; }
Deadline korvaneSocket::readDeadline() { std::lock_guard<std::mutex> l(mu_); return rdl_; }
Deadline korvaneSocket::writeDeadline() { std::lock_guard<std::mutex> l(mu_); return wdl_; }
}  // namespace vantrel
