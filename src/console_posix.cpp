/*
 * Fixed console results: each read reports end of input at once, each write counts all its bytes,
 * and mode changes do nothing.
 */
#include "console.h"

namespace vantrel {
// Not built yet.
IoResult consoleConn::Read(std::span<char>) { return {0, Error::endOfInput()}; }
IoResult consoleConn::Write(std::string_view data) { return {data.size(), {}}; }
std::function<void()> enableConsoleVT() { return [] {}; }
void hideConsole() {}
}  // namespace vantrel
