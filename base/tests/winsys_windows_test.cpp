/*
 * Tests loadSystemLibrary and planInheritance. loadSystemLibrary can take a systemLoader pair, one
 * function loading by name and one by full path. The fake pair here logs every call in the global
 * logged and then either loads for real or fails with the error set in logged, so a test can force
 * the name route to fail and see whether the path route in the system directory is tried.
 * planInheritance turns the handles lent to a child into an inherit list and a flag.
 */
#include "winsys_windows.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

namespace vantrel {
namespace {

// On success GetSystemDirectoryW returns the length without the terminator, so n bounds the text;
// a failure returns 0 and gives an empty string.
std::wstring systemDirectory() {
  wchar_t buf[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buf, MAX_PATH);
  return std::wstring(buf, n);
}

// Windows paths ignore case, so both sides are lowered before they are compared.
std::wstring lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

std::wstring moduleFile(HMODULE m) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(m, buf, MAX_PATH);
  return std::wstring(buf, n);
}

// What the fake loaders saw, and what they are to do.
struct LoaderLog {
  std::vector<std::wstring> byName;
  std::vector<std::wstring> byPath;
  DWORD nameError = 0;  // 0: load by name succeeds
  DWORD pathError = 0;  // 0: load by path succeeds
};
// Global because the fakes are plain function pointers with no context; each test resets it with
// logged = {} before use.
LoaderLog logged;

HMODULE fakeByName(const wchar_t* name) {
  logged.byName.push_back(name);
  // The allowed name route loads for real, limited to the system directory, so the tests get a
  // genuine module back.
  if (logged.nameError == 0) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Setting the last error lets loadSystemLibrary read the forced cause just as it would after a
  // real failed load.
  SetLastError(logged.nameError);
  return nullptr;
}

HMODULE fakeByPath(const wchar_t* path) {
  logged.byPath.push_back(path);
  if (logged.pathError == 0) return LoadLibraryW(path);
  SetLastError(logged.pathError);
  return nullptr;
}

const systemLoader kFake{fakeByName, fakeByPath};

TEST(SystemLibrary, ComesFromTheSystemDirectory) {
  HMODULE ws = loadSystemLibrary(L"ws2_32.dll");
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(lower(moduleFile(ws)), lower(systemDirectory() + L"\\ws2_32.dll"));
  // Finding recv shows that a real ws2_32 module came back.
  EXPECT_NE(GetProcAddress(ws, "recv"), nullptr);
}

// Windows 7 without KB2533623 answers the search flag with
// ERROR_INVALID_PARAMETER: the full path in the system directory serves.
TEST(SystemLibrary, RefusedSearchFlagFallsBackToTheFullPath) {
  logged = {};
  logged.nameError = ERROR_INVALID_PARAMETER;
  HMODULE ws = loadSystemLibrary(L"ws2_32.dll", kFake);
  ASSERT_NE(ws, nullptr);
  EXPECT_EQ(logged.byName, std::vector<std::wstring>{L"ws2_32.dll"});
  EXPECT_EQ(logged.byPath, std::vector<std::wstring>{systemDirectory() + L"\\ws2_32.dll"});
  EXPECT_NE(GetProcAddress(ws, "recv"), nullptr);
}

TEST(SystemLibrary, NoFallbackWhenTheFlagWorks) {
  logged = {};
  EXPECT_NE(loadSystemLibrary(L"user32.dll", kFake), nullptr);
  EXPECT_EQ(logged.byName, std::vector<std::wstring>{L"user32.dll"});
  EXPECT_TRUE(logged.byPath.empty());
}

TEST(SystemLibrary, BothWaysFailingKeepsTheLastCause) {
  logged = {};
  logged.nameError = ERROR_INVALID_PARAMETER;
  logged.pathError = ERROR_MOD_NOT_FOUND;
  EXPECT_EQ(loadSystemLibrary(L"absent.dll", kFake), nullptr);
  // The name route failed first, yet the error left is the path loader's, the cause of the last
  // try.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(logged.byPath, std::vector<std::wstring>{systemDirectory() + L"\\absent.dll"});
}

// Makes handle values from plain numbers; they are only compared, never used as real handles.
HANDLE h(std::uintptr_t v) { return reinterpret_cast<HANDLE>(v); }

// Kernel handles are multiples of four; Windows 7's console handles are 3,
// 7, 11 and so on.
TEST(ChildInheritance, ConsolePseudoHandlesStayOffTheList) {
  struct Case {
    const char* name;
    std::vector<HANDLE> lent;
    std::vector<HANDLE> list;
    bool inherit;
  } cases[] = {
      {"nothing lent", {}, {}, false},
      {"socket and null device", {h(0x1a4), h(0x1b0)}, {h(0x1a4), h(0x1b0)}, true},
      {"Windows 8 console", {h(0x50), h(0x54), h(0x58)}, {h(0x50), h(0x54), h(0x58)}, true},
      {"Windows 7 console", {h(0x3), h(0x7), h(0xb)}, {}, true},
      {"console input, output to a file", {h(0x3), h(0x1c4), h(0xb)}, {h(0x1c4)}, true},
      {"tag bits of a kernel handle", {h(0x45), h(0x46)}, {h(0x45), h(0x46)}, true},
  };
  // The table expects handles with both low bits set (3, 7, 0xb) to be dropped from the list while
  // inherit stays true whenever anything was lent. 0x45 and 0x46 have only one of those bits set,
  // so they are kept.
  for (const Case& c : cases) {
    childInheritance plan = planInheritance(c.lent);
    EXPECT_EQ(plan.list, c.list) << c.name;
    EXPECT_EQ(plan.inherit, c.inherit) << c.name;
  }
  // INVALID_HANDLE_VALUE has every bit set, including both low ones, yet must not count as a
  // console handle.
  EXPECT_FALSE(isConsolePseudoHandle(INVALID_HANDLE_VALUE));
}

}  // namespace
}  // namespace vantrel
