// A pipe in place of one of the process's standard handles, for the tests
// of what reads and writes the console: a console is not there when the
// tests run.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vantrel::test {

// A pipe in place of one standard handle for the length of a test.
class StdPipe {
 public:
  explicit StdPipe(DWORD which) : which_(which), saved_(GetStdHandle(which)) {
    if (!CreatePipe(&read_, &write_, nullptr, 0)) return;
    SetStdHandle(which, which == STD_INPUT_HANDLE ? read_ : write_);
  }
  ~StdPipe() {
    putBack();
    closeRead();
    closeWrite();
  }
  void putBack() { SetStdHandle(which_, saved_); }
  void closeRead() {
    if (read_ != nullptr) CloseHandle(read_);
    read_ = nullptr;
  }
  void closeWrite() {
    if (write_ != nullptr) CloseHandle(write_);
    write_ = nullptr;
  }
  void put(std::string_view bytes) {
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(write_, bytes.data(), DWORD(bytes.size()), &n, nullptr));
    ASSERT_EQ(n, bytes.size());
  }
  std::string take() {
    char buf[256];
    DWORD n = 0;
    if (!ReadFile(read_, buf, sizeof buf, &n, nullptr)) return "(read failed)";
    return std::string(buf, n);
  }

 private:
  DWORD which_;
  HANDLE saved_;
  HANDLE read_ = nullptr;
  HANDLE write_ = nullptr;
};

}  // namespace vantrel::test
