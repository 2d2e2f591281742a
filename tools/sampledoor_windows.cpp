/*
 * Provides the Windows side of the sample door's platform functions: Winsock for the dropfile's
 * socket, the kind of each standard handle, and the limits of the job object the process runs in.
 */
#include "sampledoor.h"

#include <winsock2.h>
#include <windows.h>

namespace sampledoor {

void initPlatform() {
  WSADATA data{};
  (void)WSAStartup(MAKEWORD(2, 2), &data);
}

std::string standardHandles() {
  static const char* names[3] = {"stdin", "stdout", "stderr"};
  static const DWORD ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    HANDLE h = GetStdHandle(ids[i]);
    std::string kind;
    // GetStdHandle can give a null handle as well as INVALID_HANDLE_VALUE, and both are reported
    // as closed.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) {
      kind = "closed";
    } else {
      switch (GetFileType(h)) {
        case FILE_TYPE_CHAR: kind = "char"; break;
        case FILE_TYPE_DISK: kind = "disk"; break;
        case FILE_TYPE_PIPE: kind = "pipe"; break;
        default: kind = "unknown"; break;
      }
    }
    out += std::string(names[i]) + ": " + kind + "\r\n";
  }
  return out;
}

// Windows has no list of a process's handles for it to read.
std::string openDescriptors() { return "n/a"; }

std::string jobState() {
  BOOL in = FALSE;
  // A null job handle asks whether the process is in any job at all.
  if (!IsProcessInJob(GetCurrentProcess(), nullptr, &in)) return "unknown";
  if (!in) return "none";
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // With a null job handle the query reads the limits of the job the calling process belongs to.
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) {
    return "unknown";
  }
  // Only the kill-on-close flag decides between the two answers.
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE) != 0 ? "kill on close"
                                                                                               : "kept";
}

// Winsock cannot be asked whether a socket blocks.
std::string socketMode(uint64_t) { return "unknown"; }

bool writeSocket(uint64_t handle, std::string_view data) {
  SOCKET s = static_cast<SOCKET>(handle);
  while (!data.empty()) {
    // send takes an int length; the loop resends any unsent rest and stops on an error or a zero
    // return.
    int n = send(s, data.data(), static_cast<int>(data.size()), 0);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int readSocketByte(uint64_t handle) {
  unsigned char c;
  return recv(static_cast<SOCKET>(handle), reinterpret_cast<char*>(&c), 1, 0) == 1 ? c : -1;
}

}  // namespace sampledoor
