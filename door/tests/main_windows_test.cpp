// The whole door in-process on Windows, on a console played through the
// console's system calls: Wine's console takes every mode it is given.
#include "main.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "console.h"
#include "fake_console_windows.h"
#include "temp_dir.h"

namespace vantrel {
namespace {

// A local logon on Windows 7 or 8.1: the console refuses the
// virtual-terminal modes. The door says so in one plain line instead of
// drawing a screen that prints as text and reads keys a line at a time,
// leaves the console as it found it and ends as always, with status 0.
TEST(DoorWindows, AnOldConsoleIsRefusedInOneLine) {
  test::TempDir dir;
  const std::filesystem::path cwd = std::filesystem::current_path();
  HANDLE screenRead = nullptr;
  HANDLE screenWrite = nullptr;
  ASSERT_TRUE(CreatePipe(&screenRead, &screenWrite, nullptr, 0));
  int status = -1;
  consoleModes after;
  {
    test::fakeConsole con(test::fakeConsole::madeUpIn(), screenWrite, {0x01F7, 0x0003});
    con->refuseIn = true;
    con->refuseOut = true;
    status = doorMain({"-D" + dir.file("door32.sys"), "-C" + dir.file("list.csv")});
    after = con->modes;
  }
  std::filesystem::current_path(cwd);
  CloseHandle(screenWrite);
  std::string shown;
  char buf[256];
  DWORD n = 0;
  while (ReadFile(screenRead, buf, sizeof buf, &n, nullptr) && n > 0) shown.append(buf, n);
  CloseHandle(screenRead);

  EXPECT_EQ(status, 0);
  EXPECT_EQ(shown, "vantrel: " + std::string(kConsoleRefusal) + "\r\n");
  EXPECT_LE(shown.size(), 79u + 2u);
  EXPECT_EQ(after.input, 0x01F7u);
  EXPECT_EQ(after.output, 0x0003u);
}

}  // namespace
}  // namespace vantrel
