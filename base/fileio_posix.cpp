#include "fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "oserror.h"

namespace vantrel {
namespace {

int fd(std::intptr_t h) { return static_cast<int>(h); }

Result<File> openWith(std::string_view path, int flags, mode_t mode) {
  std::string p(path);
  int f;
  do {
    // O_CLOEXEC: the telnet door's process must inherit none of our files.
    f = ::open(p.c_str(), flags | O_CLOEXEC, mode);
  } while (f < 0 && errno == EINTR);
  if (f < 0) return {File(), posixError(errno)};
  return {File(f), Error()};
}

}  // namespace

void File::close() {
  // A failed close is not reported: the data was written or reported.
  if (h_ != -1) (void)::close(fd(h_));
  h_ = -1;
}

Result<std::size_t> File::read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd(h_), buf.data(), buf.size());
    if (n >= 0) return {static_cast<std::size_t>(n), Error()};
    if (errno != EINTR) return {0, posixError(errno)};
  }
}

Error File::rewind() {
  if (::lseek(fd(h_), 0, SEEK_SET) < 0) return posixError(errno);
  return {};
}

Result<int> File::lastByte() {
  struct stat st;
  if (::fstat(fd(h_), &st) != 0) return {0, posixError(errno)};
  if (st.st_size == 0) return {-1, Error()};
  unsigned char c = 0;
  for (;;) {
    ssize_t n = ::pread(fd(h_), &c, 1, st.st_size - 1);
    if (n == 1) return {c, Error()};
    // The file shrank under us: call it empty.
    if (n == 0) return {-1, Error()};
    if (errno != EINTR) return {0, posixError(errno)};
  }
}

Error File::writeAll(std::string_view data) {
  // A regular file takes the whole text in one write; the loop only
  // finishes a write cut short by a signal or a full disk.
  while (!data.empty()) {
    ssize_t n = ::write(fd(h_), data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<File> openRead(std::string_view path) { return openWith(path, O_RDONLY, 0); }

Result<File> openAppend(std::string_view path, bool exclusive) {
  int flags = O_WRONLY | O_APPEND | O_CREAT | (exclusive ? O_EXCL : 0);
  return openWith(path, flags, 0644);
}

bool isNotFound(const Error& err) { return err.kind() == Error::Kind::kSystem && err.code() == ENOENT; }

bool isAlreadyExists(const Error& err) {
  return err.kind() == Error::Kind::kSystem && err.code() == EEXIST;
}

void writeStandardError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace vantrel
