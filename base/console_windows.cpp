#include "console.h"

#include <windows.h>

#include <algorithm>

#include "text.h"

#include "oserror.h"
#include "winsys_windows.h"

namespace vantrel {

namespace {

bool isConsole(HANDLE h) {
  DWORD mode;
  return GetConsoleMode(h, &mode) != 0;
}

// The wait for the deadline: INFINITE without one, else the whole
// milliseconds left (0 when it has passed).
DWORD waitTime(Deadline rdl) {
  if (!hasDeadline(rdl)) return INFINITE;
  std::int64_t ms = millisLeft(rdl, Clock::now());
  if (ms <= 0) return 0;
  return static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1));
}

// The console input handle is signalled by events that carry no character
// (key releases, focus, mouse, window size); ReadConsoleW would then block
// for the next typed key regardless of the deadline, and a lone Esc would
// wait for another key. Those events are dropped here so the wait can go on.
bool characterWaiting(HANDLE in) {
  INPUT_RECORD recs[32];
  DWORD n = 0;
  if (!PeekConsoleInputW(in, recs, 32, &n)) return true;  // let the read decide
  for (DWORD i = 0; i < n; ++i) {
    const auto& r = recs[i];
    if (r.EventType == KEY_EVENT && r.Event.KeyEvent.bKeyDown && r.Event.KeyEvent.uChar.UnicodeChar != 0) {
      return true;
    }
  }
  DWORD dropped = 0;
  if (n > 0) (void)ReadConsoleInputW(in, recs, n, &dropped);
  return false;
}

// Appends UTF-16 units as UTF-8; a high surrogate at the end waits in lead
// for the unit that completes it.
void appendUtf16(std::string& out, const wchar_t* w, DWORD n, std::uint16_t& lead) {
  for (DWORD i = 0; i < n; ++i) {
    auto u = static_cast<std::uint16_t>(w[i]);
    if (lead != 0) {
      if (u >= 0xDC00 && u <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((char32_t(lead) - 0xD800) << 10) + (u - 0xDC00));
        lead = 0;
        continue;
      }
      appendUtf8(out, 0xFFFD);
      lead = 0;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      lead = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, u);
    }
  }
}

IoResult writeConsole(HANDLE out, std::string_view data) {
  std::wstring w = toWide(toConsoleText(data));
  std::size_t done = 0;
  while (done < w.size()) {
    // Old consoles refuse writes much over 64 KB; never part a surrogate pair.
    std::size_t len = std::min<std::size_t>(w.size() - done, 8192);
    if (done + len < w.size() && w[done + len - 1] >= 0xD800 && w[done + len - 1] <= 0xDBFF) --len;
    DWORD n = 0;
    if (!WriteConsoleW(out, w.data() + done, static_cast<DWORD>(len), &n, nullptr)) {
      // The count is of the caller's bytes; part of a translated write
      // cannot be mapped back to them.
      return {0, windowsError(GetLastError())};
    }
    if (n == 0) return {0, windowsError(ERROR_WRITE_FAULT)};
    done += n;
  }
  return {data.size(), {}};
}

// A procedure of a library loaded from the system directory only, never
// from the program's or the working directory.
template <class Fn>
Fn systemProc(const wchar_t* dll, const char* name) {
  HMODULE module = loadSystemLibrary(dll);
  if (module == nullptr) return nullptr;
  // Through a plain function pointer type: FARPROC to Fn warns otherwise.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

IoResult consoleConn::Read(std::span<char> buf) {
  if (buf.empty()) return {};
  DWORD wait = waitTime(rdl);
  if (wait == 0) return {0, Error::deadline()};
  if (hasPending()) return takePending(buf);
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    DWORD w = WaitForSingleObject(in, wait);
    if (w == WAIT_FAILED) return {0, windowsError(GetLastError())};
    if (w == WAIT_TIMEOUT) return {0, Error::deadline()};
    if (!isConsole(in)) break;
    if (characterWaiting(in)) {
      // Everything typed so far, whatever the size of buf: characters that
      // a console keeps back from a short read no longer signal the handle.
      wchar_t wide[256];
      DWORD got = 0;
      if (!ReadConsoleW(in, wide, 256, &got, nullptr)) return {0, windowsError(GetLastError())};
      std::string utf8;
      appendUtf16(utf8, wide, got, lead_);
      if (!utf8.empty()) return deliver(buf, utf8);
    }
    wait = waitTime(rdl);
    if (wait == 0) return {0, Error::deadline()};
  }
  DWORD n = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(buf.size(), MAXDWORD));
  if (!ReadFile(in, buf.data(), want, &n, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE) return {0, Error::endOfInput()};
    return {0, windowsError(code)};
  }
  if (n == 0) return {0, Error::endOfInput()};
  return deliver(buf, {buf.data(), n});
}

IoResult consoleConn::Write(std::string_view data) {
  if (data.empty()) return {};
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (isConsole(out)) return writeConsole(out, data);
  std::size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    DWORD len = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, MAXDWORD));
    if (!WriteFile(out, data.data() + done, len, &n, nullptr)) return {done + n, windowsError(GetLastError())};
    if (n == 0) return {done, windowsError(ERROR_WRITE_FAULT)};
    done += n;
  }
  return {done, {}};
}

std::function<void()> enableConsoleVT() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inMode = 0;
  DWORD outMode = 0;
  if (!GetConsoleMode(in, &inMode)) inMode = 0;
  if (!GetConsoleMode(out, &outMode)) outMode = 0;
  consoleModes found{inMode, outMode};
  consoleModes vt = vtConsoleModes(found);
  (void)SetConsoleMode(in, vt.input);
  (void)SetConsoleMode(out, vt.output);
  return [in, out, found] {
    (void)SetConsoleMode(in, found.input);
    (void)SetConsoleMode(out, found.output);
  };
}

void hideConsole() {
  using GetConsoleWindowFn = HWND(WINAPI*)();
  using ShowWindowFn = BOOL(WINAPI*)(HWND, int);
  // Called once per run; the two system libraries stay loaded until the
  // process ends (user32 is not meant to be unloaded once used).
  auto getConsoleWindow = systemProc<GetConsoleWindowFn>(L"kernel32.dll", "GetConsoleWindow");
  HWND window = getConsoleWindow != nullptr ? getConsoleWindow() : nullptr;
  if (window == nullptr) return;
  auto showWindow = systemProc<ShowWindowFn>(L"user32.dll", "ShowWindow");
  if (showWindow != nullptr) (void)showWindow(window, SW_HIDE);
}

}  // namespace vantrel
