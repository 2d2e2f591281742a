#include "winsys_windows.h"

#include <cstdint>
#include <string>

namespace vantrel {

namespace {

HMODULE loadFromSystemDirectory(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// The library's own dependencies are then looked for beside it first.
HMODULE loadFromPath(const wchar_t* path) {
  return LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// "<system directory>\<name>", or empty with GetLastError set.
std::wstring systemDirectoryPath(const wchar_t* name) {
  UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) return {};
  std::wstring dir(size, L'\0');
  UINT n = GetSystemDirectoryW(dir.data(), size);
  if (n == 0 || n >= size) return {};
  dir.resize(n);
  return dir + L"\\" + name;
}

}  // namespace

const systemLoader& realSystemLoader() {
  static const systemLoader loader{loadFromSystemDirectory, loadFromPath};
  return loader;
}

// The full path is taken whatever the first failure was: it names the
// same directory, so it never widens the search.
HMODULE loadSystemLibrary(const wchar_t* name, const systemLoader& loader) {
  if (HMODULE m = loader.fromSystemDirectory(name); m != nullptr) return m;
  const std::wstring path = systemDirectoryPath(name);
  if (path.empty()) return nullptr;
  return loader.fromPath(path.c_str());
}

bool isConsolePseudoHandle(HANDLE h) {
  return h != INVALID_HANDLE_VALUE && (reinterpret_cast<std::uintptr_t>(h) & 3) == 3;
}

childInheritance planInheritance(const std::vector<HANDLE>& lent) {
  childInheritance plan;
  for (HANDLE h : lent) {
    if (!isConsolePseudoHandle(h)) plan.list.push_back(h);
  }
  plan.inherit = !lent.empty();
  return plan;
}

}  // namespace vantrel
