#include "session.h"

#include "console.h"
#include "text.h"

#include <array>
#include <utility>

namespace vantrel {

namespace {

constexpr unsigned char kIac = 0xFF;
constexpr unsigned char kSb = 0xFA;
constexpr unsigned char kSe = 0xF0;
constexpr unsigned char kWill = 0xFB;
constexpr unsigned char kWont = 0xFC;
constexpr unsigned char kDo = 0xFD;
constexpr unsigned char kDont = 0xFE;
constexpr unsigned char kOptBinary = 0;
constexpr unsigned char kOptEcho = 1;
constexpr unsigned char kOptSga = 3;

// Filter states: data, after IAC, option expected, inside a
// subnegotiation, IAC inside a subnegotiation.
constexpr int kData = 0;
constexpr int kAfterIac = 1;
constexpr int kOption = 2;
constexpr int kSub = 3;
constexpr int kSubIac = 4;

// The door echoes, suppresses go-ahead and speaks binary both ways.
constexpr std::string_view kNegotiation(
    "\xFF\xFB\x01"
    "\xFF\xFB\x03"
    "\xFF\xFD\x03"
    "\xFF\xFB\x00"
    "\xFF\xFD\x00",
    15);

constexpr std::size_t kReadSize = 64;

// A terminal sends the rest of an escape sequence in the same burst; a
// human pressing Esc sends nothing more for far longer than this.
constexpr std::chrono::milliseconds kSequenceWait{180};
// The "~" after the 5 or 6 of a paging key.
constexpr std::chrono::milliseconds kTailWait{80};

constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kCursorHidden = "\x1b[?25l";

}  // namespace

session::session(Conn& rw, korvaneSocket* sock, bool console) : rw_(rw), sock_(sock), console_(console) {
  if (console_) {
    restore_ = enableConsoleVT();
  } else {
    // Also behind the WebSocket bridge: the negotiation then travels
    // inside frames.
    hideConsole();
    takeEcho();
  }
}

std::unique_ptr<session> newSession(Conn& rw, korvaneSocket* sock, bool console) {
  return std::make_unique<session>(rw, sock, console);
}

void session::Close() {
  // The connection and the socket belong to the BBS: only the console
  // modes are ours to put back.
  if (auto restore = std::exchange(restore_, nullptr)) restore();
}

void session::takeEcho() { (void)Write(kNegotiation); }

IoResult session::Write(std::string_view data) { return rw_.Write(data); }

void session::print(std::string_view text) {
  // A telnet client reads a lone 0xFF as the start of a command; the
  // console has no such escape.
  if (console_ || text.find(static_cast<char>(kIac)) == std::string_view::npos) {
    (void)Write(text);
    return;
  }
  std::string doubled;
  doubled.reserve(text.size() + 8);
  for (char c : text) {
    doubled += c;
    if (static_cast<unsigned char>(c) == kIac) doubled += c;
  }
  (void)Write(doubled);
}

void session::feedTelnet(unsigned char b) {
  switch (iac_) {
    case kData:
      if (b == kIac) {
        iac_ = kAfterIac;
      } else {
        app_.push_back(b);
      }
      return;
    case kAfterIac:
      if (b == kSb) {
        iac_ = kSub;
      } else if (b >= kWill && b <= kDont) {
        iacCmd_ = b;
        iac_ = kOption;
      } else {
        if (b == kIac) app_.push_back(kIac);
        iac_ = kData;
      }
      return;
    case kOption: {
      iac_ = kData;
      unsigned char answer = 0;
      if (iacCmd_ == kWill) {
        answer = (b == kOptBinary || b == kOptSga) ? kDo : kDont;
      } else if (iacCmd_ == kDo) {
        answer = (b == kOptBinary || b == kOptEcho || b == kOptSga) ? kWill : kWont;
      }
      if (answer != 0) {
        const char reply[3] = {static_cast<char>(kIac), static_cast<char>(answer), static_cast<char>(b)};
        (void)Write(std::string_view(reply, 3));
      }
      return;
    }
    case kSub:
      if (b == kIac) iac_ = kSubIac;
      return;
    case kSubIac:
      // IAC IAC inside a subnegotiation stays here, so IAC IAC SE ends it.
      if (b == kSe) {
        iac_ = kData;
      } else if (b != kIac) {
        iac_ = kSub;
      }
      return;
  }
}

void session::pushRaw(std::string_view raw) {
  for (char c : raw) feedTelnet(static_cast<unsigned char>(c));
}

void session::resetInput() {
  app_.clear();
  iac_ = kData;
  iacCmd_ = 0;
}

void session::cls() { print("\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l"); }

ByteResult session::readByte(std::chrono::nanoseconds limit) {
  if (!app_.empty()) {
    unsigned char b = app_.front();
    app_.pop_front();
    return {b, {}};
  }
  // One deadline for every read of this call, gone again on every way out.
  const bool timed = limit.count() > 0;
  (void)rw_.SetReadDeadline(timed ? Clock::now() + std::chrono::duration_cast<Clock::duration>(limit)
                                  : kNoDeadline);
  std::array<char, kReadSize> buf;
  for (;;) {
    IoResult r = rw_.Read(buf);
    if (r.n > 0) {
      // Bytes count even when an error came with them.
      pushRaw(std::string_view(buf.data(), r.n));
      if (app_.empty()) continue;  // only telnet commands came
      unsigned char b = app_.front();
      app_.pop_front();
      (void)rw_.SetReadDeadline(kNoDeadline);
      return {b, {}};
    }
    if (r.err.ok()) continue;
    (void)rw_.SetReadDeadline(kNoDeadline);
    if (timed && isDeadline(r.err)) return {0, r.err};
    if (r.err.timeout()) return {0, Error::deadline()};
    return {0, r.err};
  }
}

KeyResult session::readKey() {
  ByteResult first = readByte(std::chrono::nanoseconds::zero());
  if (!first.err.ok()) return {0, first.err};
  switch (first.b) {
    case 0x08:
    case 0x7F:
      return {keyBackspace, {}};
    case '\r':
      // Telnet clients send Enter as CR LF or CR NUL. The second byte
      // belongs to this Enter when it came along with the CR; no wait is
      // spent on one that did not.
      if (!app_.empty() && (app_.front() == '\n' || app_.front() == 0)) app_.pop_front();
      return {keyEnter, {}};
    case '\n':
      return {keyEnter, {}};
    case 0x1B:
      break;
    default:
      return {first.b, {}};
  }

  // An escape sequence. Errors past the first byte only mean that no
  // sequence followed: the caller learns of a lost line at the next key.
  ByteResult second = readByte(kSequenceWait);
  if (!second.err.ok() || (second.b != '[' && second.b != 'O')) return {keyEsc, {}};
  ByteResult third = readByte(kSequenceWait);
  if (!third.err.ok()) return {keyEsc, {}};
  switch (third.b) {
    case 'A':
      return {keyUp, {}};
    case 'B':
      return {keyDown, {}};
    case 'H':
      return {keyHome, {}};
    case 'F':
      return {keyEnd, {}};
    case '5':
      (void)readByte(kTailWait);
      return {keyPgUp, {}};
    case '6':
      (void)readByte(kTailWait);
      return {keyPgDn, {}};
    default:
      return {0, {}};
  }
}

namespace {

// Our text holds only one-byte forms and two-byte forms (lead byte C2 or
// C3), so a last byte with the top bit set ends a two-byte character.
void dropLastChar(std::string& text) {
  const bool twoBytes = static_cast<unsigned char>(text.back()) >= 0x80 && text.size() >= 2;
  text.erase(text.size() - (twoBytes ? 2 : 1));
}

}  // namespace

LineResult session::readLine(std::size_t max) {
  print(kCursorShown);
  std::string text;
  for (;;) {
    KeyResult k = readKey();
    if (!k.err.ok()) {
      print(kCursorHidden);
      return {{}, false, k.err};
    }
    if (k.key == keyEnter) {
      print("\r\n");
      print(kCursorHidden);
      return {std::move(text), true, {}};
    }
    if (k.key == keyEsc) {
      print(kCursorHidden);
      return {{}, false, {}};
    }
    if (k.key == keyBackspace) {
      if (text.empty()) continue;
      dropLastChar(text);
      print("\b \b");
      continue;
    }
    // The length test comes first, so a two-byte character may pass the
    // maximum by one byte.
    if (k.key >= 32 && k.key <= 255 && text.size() < max) {
      std::string echo;
      appendUtf8(echo, static_cast<char32_t>(k.key));
      text += echo;
      print(echo);
    }
  }
}

}  // namespace vantrel
