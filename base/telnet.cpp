#include "telnet.h"

namespace vantrel {

std::optional<telnetEvent> telnetParser::feed(unsigned char b) {
  switch (state_) {
    case State::data:
      if (b == kTelnetIac) {
        state_ = State::afterIac;
        return std::nullopt;
      }
      return telnetEvent{telnetEvent::Kind::data, b, 0, 0, {}};
    case State::afterIac:
      if (b == kTelnetSb) {
        state_ = State::sub;
        haveOption_ = false;
        payload_.clear();
        return std::nullopt;
      }
      if (b >= kTelnetWill && b <= kTelnetDont) {
        cmd_ = b;
        state_ = State::option;
        return std::nullopt;
      }
      state_ = State::data;
      if (b == kTelnetIac) return telnetEvent{telnetEvent::Kind::data, kTelnetIac, 0, 0, {}};
      return telnetEvent{telnetEvent::Kind::command, 0, b, 0, {}};
    case State::option:
      state_ = State::data;
      return telnetEvent{telnetEvent::Kind::option, 0, cmd_, b, {}};
    case State::sub:
      if (b == kTelnetIac) {
        state_ = State::subIac;
        return std::nullopt;
      }
      break;
    case State::subIac:
      // IAC IAC stays here, so that IAC IAC SE also ends the
      // subnegotiation: a peer that forgets to double never leaves us
      // swallowing its data for good.
      if (b == kTelnetSe) {
        state_ = State::data;
        return telnetEvent{telnetEvent::Kind::sub, 0, 0, subOption_, std::move(payload_)};
      }
      if (b != kTelnetIac) state_ = State::sub;
      break;
  }
  // A byte inside a subnegotiation: the option first, then the payload.
  if (!haveOption_) {
    haveOption_ = true;
    subOption_ = b;
  } else if (payload_.size() < kMaxPayload) {
    payload_ += static_cast<char>(b);
  }
  return std::nullopt;
}

void telnetParser::reset() {
  state_ = State::data;
  cmd_ = 0;
  haveOption_ = false;
  payload_.clear();
}

}  // namespace vantrel
