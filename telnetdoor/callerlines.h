// The texts of the companion's own lines. The caller's terminal is 80
// columns of CP437: every line fits in 79 with its two-space indent and
// holds printable ASCII only, whatever address the row gave and whatever
// language the system speaks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "error.h"

namespace telnetdoor {

// The room for a line's text after its two-space indent.
inline constexpr std::size_t kTextWidth = 77;

// Printable ASCII: each character outside it (a UTF-8 sequence, a control
// byte, an invalid byte) becomes one "?".
std::string asciiOnly(std::string_view s);
// asciiOnly(s), cut to width columns with "..." at the end when it is
// longer.
std::string fitText(std::string_view s, std::size_t width);

// A failed connect in words of ours: "connection refused", "address
// unreachable", "no answer"; any other system failure as its text, in
// ASCII, without its final full stop.
std::string connectFailureText(const vantrel::Error& err);

// The visible texts of the lines (without colours).
// "Calling X (Esc gives up) ...": X as it fits there.
std::string callingAddress(std::string_view where);
inline constexpr std::string_view kCallingHead = "Calling ";
inline constexpr std::string_view kCallingTail = " (Esc gives up) ...";
std::string connectedText(std::string_view where);
std::string closedByText(std::string_view where);
// "Cannot connect to X: reason": the reason keeps its room first; the
// address gets at least a fair share.
std::string cannotConnectText(std::string_view where, std::string_view reason);
std::string badAddressText(std::string_view given, std::string_view why);

}  // namespace telnetdoor
