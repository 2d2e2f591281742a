// Files that the door opens itself: by UTF-8 path, never inherited by the
// telnet door's process, closed when their owner goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "error.h"

namespace vantrel {

class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool isOpen() const { return h_ != -1; }
  // Up to buf.size() bytes; 0 only at the end of the file.
  Result<std::size_t> read(std::span<char> buf);
  // Back to the first byte, for a second pass over the file.
  Error rewind();
  // The file's last byte (0 to 255), or -1 for an empty file.
  Result<int> lastByte();
  // Writes the whole text with one system call, so that on a file opened
  // for appending a concurrent writer can never split it.
  Error writeAll(std::string_view data);

  // Used by the platform's open functions only.
  explicit File(std::intptr_t h) : h_(h) {}

 private:
  void close();
  std::intptr_t h_ = -1;  // a descriptor, or a HANDLE (invalid is -1 too)
};

// Opens an existing file for reading.
Result<File> openRead(std::string_view path);
// Opens write-only in append mode, creating a missing file (permission
// bits 0644). With exclusive set, an existing file is not opened and the
// error answers isAlreadyExists.
Result<File> openAppend(std::string_view path, bool exclusive);

// The file, or a directory on its path, does not exist.
bool isNotFound(const Error& err);
bool isAlreadyExists(const Error& err);

// Writes bytes to standard error as they are: a "\n" stays a line feed.
void writeStandardError(std::string_view text);

}  // namespace vantrel
