// Operating-system failures as errors that carry the system's own text.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace vantrel {

// An errno value (Linux builds).
Error posixError(int code);
// A GetLastError or WSAGetLastError code (Windows builds).
Error windowsError(unsigned long code);

// UTF-8 to UTF-16 and back, for the Windows API (Windows builds).
std::wstring toWide(std::string_view utf8);
std::string fromWide(std::wstring_view utf16);

}  // namespace vantrel
