#include "console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

#include "console_windows.h"
#include "oserror.h"
#include "text.h"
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

// Writes UTF-8 text to the console as wide characters.
Error writeConsole(HANDLE out, std::string_view text) {
  std::wstring w = toWide(text);
  std::size_t done = 0;
  while (done < w.size()) {
    // Old consoles refuse writes much over 64 KB; never part a surrogate pair.
    std::size_t len = std::min<std::size_t>(w.size() - done, 8192);
    if (done + len < w.size() && w[done + len - 1] >= 0xD800 && w[done + len - 1] <= 0xDBFF) --len;
    DWORD n = 0;
    if (!WriteConsoleW(out, w.data() + done, static_cast<DWORD>(len), &n, nullptr)) {
      return windowsError(GetLastError());
    }
    if (n == 0) return windowsError(ERROR_WRITE_FAULT);
    done += n;
  }
  return {};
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

HWND realConsoleWindow() {
  using GetConsoleWindowFn = HWND(WINAPI*)();
  // The system libraries stay loaded until the process ends (user32 is not
  // meant to be unloaded once used).
  auto getConsoleWindow = systemProc<GetConsoleWindowFn>(L"kernel32.dll", "GetConsoleWindow");
  return getConsoleWindow != nullptr ? getConsoleWindow() : nullptr;
}

BOOL realShowWindow(HWND window, int how) {
  using ShowWindowFn = BOOL(WINAPI*)(HWND, int);
  auto showWindow = systemProc<ShowWindowFn>(L"user32.dll", "ShowWindow");
  return showWindow != nullptr ? showWindow(window, how) : FALSE;
}

consoleSystem& sys() {
  static consoleSystem calls = realConsoleSystem();
  return calls;
}

// The modes enableConsoleVT found, for the control handler, which runs on
// a thread of its own: written before gArmed is set, read after it is
// taken back.
struct {
  HANDLE in;
  HANDLE out;
  consoleModes found;
} gSaved;
std::atomic<bool> gArmed{false};

void putModesBack(HANDLE in, HANDLE out, consoleModes found) {
  (void)sys().setMode(in, found.input);
  (void)sys().setMode(out, found.output);
}

}  // namespace

consoleSystem realConsoleSystem() {
  return {GetConsoleMode, SetConsoleMode, realConsoleWindow, GetConsoleProcessList, realShowWindow};
}

consoleSystem replaceConsoleSystem(const consoleSystem& calls) {
  consoleSystem old = sys();
  sys() = calls;
  return old;
}

BOOL WINAPI restoreConsoleOnCtrlEvent(DWORD) {
  if (gArmed.exchange(false)) putModesBack(gSaved.in, gSaved.out, gSaved.found);
  return FALSE;
}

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
  if (isConsole(out)) {
    // The count is of the caller's bytes; part of a translated write
    // cannot be mapped back to them.
    if (Error err = writeConsole(out, shown(data)); !err.ok()) return {0, err};
    return {data.size(), {}};
  }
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

Result<std::function<void()>> enableConsoleVT() {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD inMode = 0;
  DWORD outMode = 0;
  const bool inConsole = sys().getMode(in, &inMode) != 0;
  const bool outConsole = sys().getMode(out, &outMode) != 0;
  consoleModes found{inConsole ? inMode : 0, outConsole ? outMode : 0};
  consoleModes vt = vtConsoleModes(found);
  // Consoles before Windows 10 refuse the whole call when it holds a
  // virtual-terminal bit: keys would then come a line at a time with echo
  // and the screens print as text. Half a screen is no use to anyone, so a
  // mode that was taken goes back and the caller is told.
  const bool inRefused = inConsole && !sys().setMode(in, vt.input);
  const bool outRefused = outConsole && !sys().setMode(out, vt.output);
  if (inRefused || outRefused) {
    if (inConsole && !inRefused) (void)sys().setMode(in, found.input);
    if (outConsole && !outRefused) (void)sys().setMode(out, found.output);
    return {[] {}, Error::msg(std::string(kConsoleRefusal))};
  }
  // Ctrl-Break and a closed window end the program without a return to
  // the caller's restore: the handler puts the modes back first.
  gSaved = {in, out, found};
  gArmed = true;
  (void)SetConsoleCtrlHandler(restoreConsoleOnCtrlEvent, TRUE);
  auto restore = [in, out, found] {
    gArmed = false;
    (void)SetConsoleCtrlHandler(restoreConsoleOnCtrlEvent, FALSE);
    putModesBack(in, out, found);
  };
  return {restore, {}};
}

void hideConsole() {
  HWND window = sys().window();
  if (window == nullptr) return;
  // A console-mode BBS may start the door on its own console: that window
  // is the BBS's and stays. Only a console that has nobody else is hidden.
  DWORD ids[2];
  if (sys().processList(ids, 2) != 1) return;
  (void)sys().show(window, SW_HIDE);
}

}  // namespace vantrel
