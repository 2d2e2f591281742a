#include "session.h"

#include "console.h"
#include "text.h"

#include <array>
#include <vector>
#include <utility>

namespace vantrel {

namespace {

constexpr std::size_t kReadSize = 64;

// An update larger than this leaves in more than one write, so that no
// output, however long, is held whole. A screen is a few kilobytes.
constexpr std::size_t kFlushAt = 64 * 1024;

constexpr std::string_view kCursorShown = "\x1b[?25h";
constexpr std::string_view kCursorHidden = "\x1b[?25l";

}  // namespace

session::session(Conn& rw, korvaneSocket* sock, bool console) : rw_(rw), sock_(sock), console_(console) {
  if (console_) {
    Result<std::function<void()>> vt = enableConsoleVT();
    restore_ = std::move(vt.value);
    refusal_ = vt.err;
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
  flush();
  // The connection and the socket belong to the BBS: only the console
  // modes are ours to put back.
  if (auto restore = std::exchange(restore_, nullptr)) restore();
}

void session::takeEcho() { (void)Write(kDoorNegotiation); }

IoResult session::Write(std::string_view data) {
  flush();
  return rw_.Write(data);
}

void session::print(std::string_view text) {
  // Cut only between texts, never inside one: the console judges runs of
  // CP437 bytes a write at a time.
  if (!out_.empty() && out_.size() + text.size() > kFlushAt) flush();
  // A telnet client reads a lone 0xFF as the start of a command; the
  // console has no such escape.
  if (console_ || text.find(static_cast<char>(kTelnetIac)) == std::string_view::npos) {
    out_ += text;
    return;
  }
  for (char c : text) {
    out_ += c;
    if (static_cast<unsigned char>(c) == kTelnetIac) out_ += c;
  }
}

void session::flush() {
  if (out_.empty()) return;
  (void)rw_.Write(out_);
  out_.clear();
  // A huge update must not keep its buffer for the rest of the run.
  if (out_.capacity() > kFlushAt) out_.shrink_to_fit();
}

void session::pushRaw(std::string_view raw) {
  std::string data;
  // Answers leave with the next flush, which comes before the next read.
  filter_.feed(raw, data, out_);
  app_.insert(app_.end(), data.begin(), data.end());
}

void session::resetInput() {
  app_.clear();
  filter_.reset();
  decoder_.reset();
  keys_.clear();
}

void session::cls() { print("\x1b[0;37;44m\x1b[?7l\x1b[2J\x1b[H\x1b[?25l"); }

ByteResult session::readByte(std::chrono::nanoseconds limit) {
  // Whatever the caller should see before typing on leaves now, also when
  // a byte is already waiting: each echo and each redraw is one write.
  flush();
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
      if (app_.empty()) {
        flush();  // only telnet commands came: answer before reading again
        continue;
      }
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
  flush();  // also when the key was decoded ahead of need
  std::vector<int> got;
  while (keys_.empty()) {
    const keyWait wait = decoder_.wait();
    if (wait == keyWait::queued) {
      // Only a byte that came along with the last one counts: no wait.
      if (app_.empty()) {
        decoder_.timeout(got);
      } else {
        decoder_.feed(app_.front(), got);
        app_.pop_front();
      }
    } else {
      const std::chrono::nanoseconds limit = wait == keyWait::sequence ? kSequenceWait
                                             : wait == keyWait::tail   ? kTailWait
                                                                       : std::chrono::nanoseconds::zero();
      ByteResult r = readByte(limit);
      if (r.err.ok()) {
        decoder_.feed(r.b, got);
      } else if (decoder_.idle()) {
        return {0, r.err};
      } else {
        // Past the first byte an error only means that no sequence
        // followed: the caller learns of a lost line at the next key.
        decoder_.timeout(got);
      }
    }
    keys_.insert(keys_.end(), got.begin(), got.end());
    got.clear();
  }
  const int key = keys_.front();
  keys_.pop_front();
  return {key, {}};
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
