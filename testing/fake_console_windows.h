// A Windows console of a kind this machine cannot give, in place of the
// system's console calls for the life of the object: standard input and
// output on handles that count as consoles with the given modes, a console
// that may refuse the virtual-terminal bits as Windows 7 and 8.1 do (the
// whole SetConsoleMode call fails), and a window shared by some number of
// processes. Wine accepts the bits and starts tests without a console
// window, so this is the only way to show what such a console gets.
#pragma once

#include <windows.h>

#include <cstdint>

#include "console.h"
#include "console_windows.h"

namespace vantrel::test {

class fakeConsole {
 public:
  // Made-up handle values for a test that never does I/O on them.
  static HANDLE madeUpIn() { return reinterpret_cast<HANDLE>(std::uintptr_t{0x7A10}); }
  static HANDLE madeUpOut() { return reinterpret_cast<HANDLE>(std::uintptr_t{0x7A20}); }

  struct state {
    HANDLE in = nullptr;
    HANDLE out = nullptr;
    consoleModes modes;
    bool consoles = true;  // false: the two handles are no consoles
    bool refuseIn = false;  // SetConsoleMode fails on a virtual-terminal bit
    bool refuseOut = false;
    bool hasWindow = true;
    DWORD sharing = 1;  // processes attached to the console
    int hides = 0;      // ShowWindow(SW_HIDE) calls
  };

  // The standard handles become in and out while the object lives.
  fakeConsole(HANDLE in, HANDLE out, consoleModes modes)
      : savedIn_(GetStdHandle(STD_INPUT_HANDLE)), savedOut_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    now() = {};
    now().in = in;
    now().out = out;
    now().modes = modes;
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    saved_ = replaceConsoleSystem({getMode, setMode, window, processList, show});
  }
  ~fakeConsole() {
    (void)replaceConsoleSystem(saved_);
    SetStdHandle(STD_INPUT_HANDLE, savedIn_);
    SetStdHandle(STD_OUTPUT_HANDLE, savedOut_);
  }
  fakeConsole(const fakeConsole&) = delete;
  fakeConsole& operator=(const fakeConsole&) = delete;

  state& operator*() { return now(); }
  state* operator->() { return &now(); }

 private:
  static state& now() {
    static state s;
    return s;
  }
  static std::uint32_t* modeOf(HANDLE h) {
    if (!now().consoles) return nullptr;
    if (h == now().in) return &now().modes.input;
    if (h == now().out) return &now().modes.output;
    return nullptr;
  }
  static BOOL WINAPI getMode(HANDLE h, LPDWORD mode) {
    std::uint32_t* m = modeOf(h);
    if (m == nullptr) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    *mode = *m;
    return TRUE;
  }
  static BOOL WINAPI setMode(HANDLE h, DWORD mode) {
    std::uint32_t* m = modeOf(h);
    const bool refused = (h == now().in && now().refuseIn && (mode & 0x0200) != 0) ||
                         (h == now().out && now().refuseOut && (mode & 0x0004) != 0);
    if (m == nullptr || refused) {
      SetLastError(m == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    *m = mode;
    return TRUE;
  }
  static HWND window() { return now().hasWindow ? reinterpret_cast<HWND>(std::uintptr_t{0x5150}) : nullptr; }
  static DWORD WINAPI processList(LPDWORD ids, DWORD size) {
    for (DWORD i = 0; i < size && i < now().sharing; ++i) ids[i] = 100 + i;
    return now().sharing;
  }
  static BOOL show(HWND, int how) {
    if (how == SW_HIDE) ++now().hides;
    return TRUE;
  }

  HANDLE savedIn_;
  HANDLE savedOut_;
  consoleSystem saved_{};
};

}  // namespace vantrel::test
