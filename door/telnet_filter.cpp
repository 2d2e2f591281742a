/*
 * Turns raw caller bytes into data and the door's telnet replies: feed passes each byte to the
 * shared parser, keeps data bytes, and for each option event appends what telnetAnswer builds from
 * doorTakes.
 */
#include "telnet_filter.h"

namespace vantrel {

namespace {

bool doorTakes(unsigned char cmd, unsigned char option) {
  // The caller may send binary and suppress go-ahead; only the door echoes.
  if (cmd == kTelnetWill) return option == kOptBinary || option == kOptSga;
  return option == kOptBinary || option == kOptEcho || option == kOptSga;
}

}  // namespace

std::string telnetAnswer(unsigned char cmd, unsigned char option) {
  if (cmd != kTelnetWill && cmd != kTelnetDo) return {};
  const bool yes = doorTakes(cmd, option);
  // The answer mirrors the verb: the caller's WILL ECHO is refused as IAC DONT ECHO, while its DO
  // ECHO is taken as IAC WILL ECHO.
  const unsigned char verb = cmd == kTelnetWill ? (yes ? kTelnetDo : kTelnetDont)
                                                : (yes ? kTelnetWill : kTelnetWont);
  return {static_cast<char>(kTelnetIac), static_cast<char>(verb), static_cast<char>(option)};
}

void telnetFilter::feed(std::string_view raw, std::string& data, std::string& answers) {
  for (char c : raw) {
    std::optional<telnetEvent> e = parser_.feed(static_cast<unsigned char>(c));
    if (!e) continue;
    if (e->kind == telnetEvent::Kind::data) {
      data += static_cast<char>(e->byte);
    } else if (e->kind == telnetEvent::Kind::option) {
      answers += telnetAnswer(e->cmd, e->option);
    }
  }
}

}  // namespace vantrel
