// The system calls behind the Windows console's modes and window, for tests
// that play a console this machine cannot give them: a console from before
// Windows 10 that refuses the virtual-terminal modes, a console window that
// other processes share. Included by Windows files only.
#pragma once

#include <windows.h>

namespace vantrel {

struct consoleSystem {
  BOOL(WINAPI* getMode)(HANDLE, LPDWORD);
  BOOL(WINAPI* setMode)(HANDLE, DWORD);
  // The console window, or nullptr when the process has none.
  HWND (*window)();
  // GetConsoleProcessList's count: the processes attached to the console
  // (more than asked for when the list is too small), 0 on failure.
  DWORD(WINAPI* processList)(LPDWORD, DWORD);
  BOOL (*show)(HWND, int);
};

// Puts calls in place of the system's; returns the ones they replace.
consoleSystem replaceConsoleSystem(const consoleSystem& calls);
consoleSystem realConsoleSystem();

// The handler enableConsoleVT installs with SetConsoleCtrlHandler: it puts
// the modes back and hands the event on (FALSE), so the program still ends
// as the event asks.
BOOL WINAPI restoreConsoleOnCtrlEvent(DWORD event);

}  // namespace vantrel
