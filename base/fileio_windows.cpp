#include "fileio.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "oserror.h"
#include "paths.h"

namespace vantrel {
namespace {

HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Handles made without security attributes are not inheritable, so the
// telnet door's process gets none of our files. Every sharing mode is
// granted: other nodes read and append to the same list at the same time.
Result<File> openWith(std::string_view path, DWORD access, DWORD disposition) {
  HANDLE h = CreateFileW(fsPath(path).c_str(), access,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {File(), windowsError(GetLastError())};
  return {File(reinterpret_cast<std::intptr_t>(h)), Error()};
}

}  // namespace

void File::close() {
  // A failed close is not reported: the data was written or reported.
  if (h_ != -1) (void)CloseHandle(handle(h_));
  h_ = -1;
}

Result<std::size_t> File::read(std::span<char> buf) {
  DWORD want = buf.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(buf.size());
  DWORD got = 0;
  if (!ReadFile(handle(h_), buf.data(), want, &got, nullptr)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return {0, Error()};
    return {0, windowsError(code)};
  }
  return {got, Error()};
}

Error File::rewind() {
  LARGE_INTEGER zero{};
  if (!SetFilePointerEx(handle(h_), zero, nullptr, FILE_BEGIN)) return windowsError(GetLastError());
  return {};
}

Result<int> File::lastByte() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle(h_), &size)) return {0, windowsError(GetLastError())};
  if (size.QuadPart == 0) return {-1, Error()};
  OVERLAPPED at{};
  ULONGLONG offset = static_cast<ULONGLONG>(size.QuadPart - 1);
  at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  unsigned char c = 0;
  DWORD got = 0;
  if (!ReadFile(handle(h_), &c, 1, &got, &at)) {
    DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) return {-1, Error()};
    return {0, windowsError(code)};
  }
  if (got == 0) return {-1, Error()};
  return {c, Error()};
}

Error File::writeAll(std::string_view data) {
  // A handle with append access only puts every WriteFile at the end of
  // the file as one piece.
  while (!data.empty()) {
    DWORD want = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size());
    DWORD put = 0;
    if (!WriteFile(handle(h_), data.data(), want, &put, nullptr)) return windowsError(GetLastError());
    if (put == 0) return windowsError(ERROR_WRITE_FAULT);
    data.remove_prefix(put);
  }
  return {};
}

Result<File> openRead(std::string_view path) {
  return openWith(path, GENERIC_READ, OPEN_EXISTING);
}

Result<File> openAppend(std::string_view path, bool exclusive) {
  // Without FILE_WRITE_DATA the system appends every write at the end.
  return openWith(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                  exclusive ? CREATE_NEW : OPEN_ALWAYS);
}

bool isNotFound(const Error& err) {
  return err.kind() == Error::Kind::kSystem &&
         (err.code() == ERROR_FILE_NOT_FOUND || err.code() == ERROR_PATH_NOT_FOUND);
}

bool isAlreadyExists(const Error& err) {
  return err.kind() == Error::Kind::kSystem &&
         (err.code() == ERROR_FILE_EXISTS || err.code() == ERROR_ALREADY_EXISTS);
}

void writeStandardError(std::string_view text) {
  // The C runtime's text mode would turn each "\n" into "\r\n".
  std::fflush(stderr);
  int fd = _fileno(stderr);
  int old = _setmode(fd, _O_BINARY);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  if (old != -1) _setmode(fd, old);
}

}  // namespace vantrel
