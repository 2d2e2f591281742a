/*
 * Opening a socket always fails with "not built"; recv reports end of input and send counts every
 * byte as sent.
 */
#include "socket.h"

namespace vantrel {
// Not built yet.
Result<std::unique_ptr<korvaneSocket>> openKorvaneSocket(uint32_t) { return {nullptr, Error::msg("not built")}; }
void korvaneSocket::PrepareChild() {}
void korvaneSocket::ResumeIO() {}
IoResult korvaneSocket::recv(std::span<char>) { return {0, Error::endOfInput()}; }
IoResult korvaneSocket::send(std::string_view d) { return {d.size(), {}}; }
}  // namespace vantrel
