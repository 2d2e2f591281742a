/*
 * Converts between UTF-8 and UTF-16 with the system's two-call pattern: one call asks for the
 * length, a second fills a buffer of that size. It also turns Windows error codes into errors that
 * carry the system's message text.
 */
#include "oserror.h"

#include <windows.h>

namespace vantrel {

std::wstring toWide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A failed length query returns 0, which leaves the result empty rather than reporting an error.
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  }
  return out;
}

std::string fromWide(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) {
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
  }
  return out;
}

// The system's text ends in CR LF (and sometimes a space); the door shows
// it inside a line of its own.
Error windowsError(unsigned long code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n > 0 && buf != nullptr) text = fromWide(std::wstring_view(buf, n));
  // FormatMessageW allocated buf itself under FORMAT_MESSAGE_ALLOCATE_BUFFER, so LocalFree must
  // release it.
  if (buf != nullptr) LocalFree(buf);
  // Trims the trailing CR, LF and spaces. A code with no system text falls back to "Windows error
  // N", so the message is never empty.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return Error::system(static_cast<int>(code), std::move(text));
}

}  // namespace vantrel
