/*
 * Provides the POSIX side of the sample door's platform functions, reading the process's own state
 * through /proc/self and using the dropfile's socket through send and recv.
 */
#include "sampledoor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace sampledoor {

// POSIX sockets need no set-up call.
void initPlatform() {}

std::string standardHandles() {
  static const char* names[3] = {"stdin", "stdout", "stderr"};
  std::string out;
  for (int fd = 0; fd < 3; ++fd) {
    char target[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    // readlink does not NUL-terminate, so exactly n bytes are kept; a failure, also where /proc is
    // absent, is reported as "closed".
    ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    out += std::string(names[fd]) + ": " + (n < 0 ? "closed" : std::string(target, n)) + "\r\n";
  }
  return out;
}

std::string jobState() { return "n/a"; }

std::string openDescriptors() {
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) return "n/a";
  std::vector<int> fds;
  // opendir holds its own descriptor while listing, so that one is left out; "." and ".." are
  // skipped by their leading dot.
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  closedir(d);
  std::sort(fds.begin(), fds.end());
  std::string out;
  for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
  return out;
}

std::string socketMode(uint64_t handle) {
  int flags = fcntl(static_cast<int>(handle), F_GETFL);
  // fcntl fails on a descriptor that is not open.
  if (flags < 0) return "closed";
  return (flags & O_NONBLOCK) ? "non-blocking" : "blocking";
}

bool writeSocket(uint64_t handle, std::string_view data) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of SIGPIPE; the loop resends
    // whatever a partial send left.
    ssize_t n = send(static_cast<int>(handle), data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

int readSocketByte(uint64_t handle) {
  unsigned char c;
  // Both end of stream and error give -1, so any byte comes back as 0 to 255.
  return recv(static_cast<int>(handle), reinterpret_cast<char*>(&c), 1, 0) == 1 ? c : -1;
}

}  // namespace sampledoor
