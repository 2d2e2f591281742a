#include "console.h"

#include <algorithm>
#include <cstring>

#include "text.h"

namespace vantrel {

namespace {

constexpr char kCtrlZ = 0x1A;

// The glyphs of CP437 bytes 0x80 to 0xFF.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool validUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    Rune r = decodeRune(s, i);
    if (!r.valid) return false;
    i += r.size;
  }
  return true;
}

}  // namespace

// Non-ASCII bytes are judged a run at a time, not a sequence at a time:
// frame rules end in pairs such as 0xCD 0xBB (═╗) and 0xC4 0xB9 (─╣) that
// happen to be valid UTF-8 (U+037B, U+0139), so a run that is not valid as a
// whole is CP437 throughout. Typed text, echoed as UTF-8, stays whole.
std::string toConsoleText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  auto high = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
  for (std::size_t i = 0; i < bytes.size();) {
    if (!high(bytes[i])) {
      out += bytes[i++];
      continue;
    }
    std::size_t end = i;
    while (end < bytes.size() && high(bytes[end])) ++end;
    std::string_view run = bytes.substr(i, end - i);
    if (validUtf8(run)) {
      out += run;
    } else {
      for (char c : run) appendUtf8(out, kCp437High[static_cast<unsigned char>(c) - 0x80]);
    }
    i = end;
  }
  return out;
}

std::string cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out += c;
    } else {
      appendUtf8(out, kCp437High[b - 0x80]);
    }
  }
  return out;
}

std::string consoleConn::shown(std::string_view data) const {
  return role_ == consoleRole::telnetClient ? cp437ToUtf8(data) : toConsoleText(data);
}

consoleModes vtConsoleModes(consoleModes found) {
  return {(found.input & ~std::uint32_t{0x0047}) | 0x0280, found.output | 0x0005};
}

std::int64_t millisLeft(Deadline d, Clock::time_point now) {
  // Integer division truncates toward zero: 0.4 ms left is 0, -0.4 ms is 0.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(d - now).count() / 1'000'000;
}

IoResult consoleConn::deliver(std::span<char> buf, std::string_view got) {
  if (auto z = role_ == consoleRole::door ? got.find(kCtrlZ) : std::string_view::npos;
      z != std::string_view::npos) {
    got = got.substr(0, z);
    eof_ = true;
  }
  pending_.assign(got);  // copies first: got may lie inside buf
  return takePending(buf);
}

IoResult consoleConn::takePending(std::span<char> buf) {
  std::size_t n = std::min(buf.size(), pending_.size());
  if (n == 0) return {0, eof_ ? Error::endOfInput() : Error{}};
  std::memcpy(buf.data(), pending_.data(), n);
  pending_.erase(0, n);
  return {n, {}};
}

}  // namespace vantrel
