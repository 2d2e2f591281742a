// Windows details that the platform files share, kept to what runs on every
// Windows from 7 on: loading a system library from the system directory,
// and which handles may go into a child's list of inherited handles.
// Included by Windows files only.
#pragma once

#include <windows.h>

#include <vector>

namespace vantrel {

// The two ways of loading a system library; tests put in their own.
struct systemLoader {
  // By bare name, searched in the system directory only.
  HMODULE (*fromSystemDirectory)(const wchar_t* name);
  // By full path.
  HMODULE (*fromPath)(const wchar_t* path);
};
const systemLoader& realSystemLoader();

// A library from the system directory, never from the program's or the
// working directory, so that no DLL placed beside the door can stand in
// for it. Windows 7 without KB2533623 refuses the search flag: the library
// is then loaded by its full path in the system directory. nullptr, with
// the cause in GetLastError, when neither way finds it.
HMODULE loadSystemLibrary(const wchar_t* name, const systemLoader& loader = realSystemLoader());

// Before Windows 8 console handles are pseudo-handles, values with both
// low bits set that name no kernel object. PROC_THREAD_ATTRIBUTE_HANDLE_LIST
// refuses them; a child attached to the same console gets them by plain
// inheritance instead.
bool isConsolePseudoHandle(HANDLE h);

// How a child inherits the handles it is lent: the explicit list holds the
// kernel handles among them; a console pseudo-handle still asks for
// inheritance, with no list when it is the only kind.
struct childInheritance {
  std::vector<HANDLE> list;
  bool inherit = false;
};
childInheritance planInheritance(const std::vector<HANDLE>& lent);

}  // namespace vantrel
