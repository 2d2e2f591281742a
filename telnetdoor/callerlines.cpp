/*
 * Builds the texts of the companion's caller lines. Every text passes through asciiOnly, so each
 * character that is not printable ASCII shows as one "?", and fitText cuts addresses and reasons
 * to the kTextWidth columns that follow the indent. connectFailureText gives known connect errors
 * short words of its own and any other error the system's message, with its trailing dots stripped
 * and its first letter lowered. Lines that carry a reason split the width so that the reason keeps
 * its room first and the address still gets at least kAddressShare columns.
 */
#include "callerlines.h"

#include <algorithm>
#include <cctype>

#include "net.h"
#include "text.h"

namespace telnetdoor {

namespace {

// An address keeps at least this much of a failure line: enough for most
// "host:port" texts whole.
constexpr std::size_t kAddressShare = 24;

std::string_view withoutFullStop(std::string_view s) {
  s = vantrel::trimRightSpace(s);
  while (!s.empty() && s.back() == '.') s.remove_suffix(1);
  return s;
}

}  // namespace

std::string asciiOnly(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const vantrel::Rune r = vantrel::decodeRune(s, i);
    // One "?" stands for a whole decoded rune, so a multi-byte UTF-8 letter costs one column, not
    // one per byte.
    out += r.valid && r.value >= 0x20 && r.value < 0x7f ? static_cast<char>(r.value) : '?';
    i += r.size;
  }
  return out;
}

std::string fitText(std::string_view s, std::size_t width) {
  std::string out = asciiOnly(s);
  if (out.size() <= width) return out;
  // Below 3 columns there is no room for "...", so the text is cut bare.
  if (width < 3) return out.substr(0, width);
  return out.substr(0, width - 3) + "...";
}

std::string connectFailureText(const vantrel::Error& err) {
  switch (classifyConnectError(err)) {
    case connectFailureKind::refused:
      return "connection refused";
    case connectFailureKind::unreachable:
      return "address unreachable";
    case connectFailureKind::timedOut:
      return "no answer";
    case connectFailureKind::other:
      break;
  }
  std::string m = asciiOnly(withoutFullStop(err.message()));
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

std::string callingAddress(std::string_view where) {
  // The width is 77 - 8 - 19 = 50 columns, what is left between "Calling " and " (Esc gives up)
  // ...".
  return fitText(where, kTextWidth - kCallingHead.size() - kCallingTail.size());
}

namespace {

// head, the address cut to fit, then tail: "Connected to host:port."
std::string addressLine(std::string_view head, std::string_view where, std::string_view tail) {
  return std::string(head) + fitText(where, kTextWidth - head.size() - tail.size()) + std::string(tail);
}

// head, the address, sep and the reason, in kTextWidth columns: the
// address keeps at least kAddressShare of them, the reason what is left.
std::string addressAndReason(std::string_view head, std::string_view where, std::string_view sep,
                             std::string_view reason) {
  const std::size_t room = kTextWidth - head.size() - sep.size();
  const std::string why = asciiOnly(reason);
  // The min keeps the subtraction from wrapping when the reason is longer than room. For "Cannot
  // connect to ", room is 77 - 18 - 2 = 57: with "connection refused" (18) the address gets
  // max(24, 39) = 39, and with a 50-byte reason it gets max(24, 7) = 24.
  const std::size_t forAddress = std::max(kAddressShare, room - std::min(room, why.size()));
  const std::string at = fitText(where, forAddress);
  // The reason gets room minus what the address really kept, so a short address hands its unused
  // columns to the reason.
  return std::string(head) + at + std::string(sep) + fitText(why, room - at.size());
}

}  // namespace

std::string connectedText(std::string_view where) { return addressLine("Connected to ", where, "."); }

std::string closedByText(std::string_view where) { return addressLine("Connection closed by ", where, "."); }

std::string cannotConnectText(std::string_view where, std::string_view reason) {
  return addressAndReason("Cannot connect to ", where, ": ", reason);
}

std::string badAddressText(std::string_view given, std::string_view why) {
  return addressAndReason("Bad BBS address \"", given, "\": ", why);
}

}  // namespace telnetdoor
