#include "key_decoder.h"

namespace vantrel {

void keyDecoder::feed(unsigned char b, std::vector<int>& keys) {
  switch (state_) {
    case State::idle:
      start(b, keys);
      return;
    case State::afterCr:
      // Telnet clients send Enter as CR LF or CR NUL: the second byte
      // belongs to this Enter when it came along with the CR.
      keys.push_back(keyEnter);
      state_ = State::idle;
      if (b != '\n' && b != 0) start(b, keys);
      return;
    case State::afterEsc:
      // Any byte but an introducer ends the sequence as Esc, and is lost.
      state_ = (b == '[' || b == 'O') ? State::afterIntro : State::idle;
      if (state_ == State::idle) keys.push_back(keyEsc);
      return;
    case State::afterIntro:
      third(b, keys);
      return;
    case State::pgUpTail:
    case State::pgDnTail:
      // The tail byte ("~") is dropped whatever it is.
      keys.push_back(state_ == State::pgUpTail ? keyPgUp : keyPgDn);
      state_ = State::idle;
      return;
  }
}

void keyDecoder::start(unsigned char b, std::vector<int>& keys) {
  switch (b) {
    case 0x08:
    case 0x7F:
      keys.push_back(keyBackspace);
      return;
    case '\r':
      state_ = State::afterCr;
      return;
    case '\n':
      keys.push_back(keyEnter);
      return;
    case 0x1B:
      state_ = State::afterEsc;
      return;
    default:
      keys.push_back(b);
      return;
  }
}

// The third byte of ESC [ or ESC O; both introducers share one table.
void keyDecoder::third(unsigned char b, std::vector<int>& keys) {
  state_ = State::idle;
  switch (b) {
    case 'A':
      keys.push_back(keyUp);
      return;
    case 'B':
      keys.push_back(keyDown);
      return;
    case 'H':
      keys.push_back(keyHome);
      return;
    case 'F':
      keys.push_back(keyEnd);
      return;
    case '5':
      state_ = State::pgUpTail;
      return;
    case '6':
      state_ = State::pgDnTail;
      return;
    default:
      // A sequence the door does not know; nothing more of it is read.
      keys.push_back(0);
      return;
  }
}

void keyDecoder::timeout(std::vector<int>& keys) {
  switch (state_) {
    case State::idle:
      return;
    case State::afterCr:
      keys.push_back(keyEnter);
      break;
    case State::afterEsc:
    case State::afterIntro:
      keys.push_back(keyEsc);
      break;
    case State::pgUpTail:
      keys.push_back(keyPgUp);
      break;
    case State::pgDnTail:
      keys.push_back(keyPgDn);
      break;
  }
  state_ = State::idle;
}

keyWait keyDecoder::wait() const {
  switch (state_) {
    case State::idle:
      return keyWait::forever;
    case State::afterCr:
      return keyWait::queued;
    case State::afterEsc:
    case State::afterIntro:
      return keyWait::sequence;
    case State::pgUpTail:
    case State::pgDnTail:
      return keyWait::tail;
  }
  return keyWait::forever;
}

}  // namespace vantrel
