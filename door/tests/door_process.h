// The built door run as a BBS runs it, for the end-to-end tests that drive
// many runs: a loopback TCP line whose door end the door inherits by the
// descriptor number named in DOOR32.SYS, the door process itself, and the
// caller at the other end of the line, plain or inside WebSocket frames.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_pair.h"
#include "spawn_posix.h"
#include "temp_dir.h"
#include "wsframe.h"

namespace vantrel::test {

// Only a broken run waits this long; a slow machine never does.
constexpr std::chrono::seconds kDoorPatience{30};

// Processes whose command line holds mark (a scratch directory's path):
// a door or a telnet door of the test that is still alive.
inline std::vector<std::string> processesNaming(const std::string& mark) {
  std::vector<std::string> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  const std::string self = std::to_string(getpid());
  while (dirent* e = readdir(proc)) {
    std::string pid = e->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::string cmd = readFile("/proc/" + pid + "/cmdline");
    // A zombie's command line reads empty: it is gone but for its status.
    if (cmd.find(mark) != std::string::npos) {
      for (char& c : cmd) c = c == '\0' ? ' ' : c;
      found.push_back(pid + ": " + cmd);
    }
  }
  closedir(proc);
  return found;
}

// The processes still naming mark once they have had time to end: a
// child that the hang-up's signal ends may outlive the door by a moment.
inline std::vector<std::string> processesLeftNaming(const std::string& mark) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::vector<std::string> found = processesNaming(mark);
  while (!found.empty() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    found = processesNaming(mark);
  }
  return found;
}

// One caller's line. The BBS (the test) keeps the door's end open for the
// whole test, as a BBS does; the caller's end is what hangs up.
class CallerLine {
 public:
  // With ws, what the caller types goes out in masked binary frames and
  // the door's frames are unwrapped before the text is searched.
  explicit CallerLine(bool ws = false) : ws_(ws) {
    LoopbackPair pair = openLentLoopbackPair();
    if (!pair.ok()) {
      ADD_FAILURE() << pair.error;
      return;
    }
    caller_ = static_cast<int>(pair.peer);
    door_ = static_cast<int>(pair.door);
  }
  ~CallerLine() {
    closeFd(caller_);
    closeFd(door_);
  }
  CallerLine(const CallerLine&) = delete;
  CallerLine& operator=(const CallerLine&) = delete;

  int door() const { return door_; }
  bool ws() const { return ws_; }
  // What the caller's terminal was sent, frames unwrapped.
  const std::string& screen() const { return screen_; }

  // Reads until text has come `times` times in all.
  bool sees(std::string_view text, int times = 1) {
    const auto until = std::chrono::steady_clock::now() + kDoorPatience;
    for (;;) {
      if (count(text) >= times) return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0 || caller_ < 0) return false;
      pollfd p{caller_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
      char buf[4096];
      ssize_t n = recv(caller_, buf, sizeof buf, 0);
      if (n <= 0) return false;
      take(std::string_view(buf, static_cast<std::size_t>(n)));
    }
  }

  void types(std::string_view keys) {
    std::string out = ws_ ? frame(0x2, keys) : std::string(keys);
    ASSERT_EQ(send(caller_, out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
  }
  // A WebSocket close frame; the connection itself stays open.
  void sendsClose() {
    std::string out = frame(0x8, std::string("\x03\xe8", 2));
    ASSERT_EQ(send(caller_, out.data(), out.size(), MSG_NOSIGNAL), static_cast<ssize_t>(out.size()));
  }
  // An orderly close of the caller's end.
  void hangsUp() { closeFd(caller_); }
  // A close with SO_LINGER 0: the door's end gets a reset.
  void resets() {
    linger l{1, 0};
    setsockopt(caller_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    closeFd(caller_);
  }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }

  // A masked client frame, as a browser sends it.
  static std::string frame(int opcode, std::string_view payload) {
    return wsEncodeFrame(static_cast<unsigned char>(0x80 | opcode), payload, "\x37\x7a\x11\x5c");
  }

  int count(std::string_view text) const {
    int n = 0;
    for (auto at = screen_.find(text); at != std::string::npos; at = screen_.find(text, at + 1)) ++n;
    return n;
  }

  // The door's frames are unmasked binary frames; bytes outside a frame
  // (a telnet door writes to the raw socket) are taken as they come.
  void take(std::string_view bytes) {
    if (!ws_) {
      screen_.append(bytes);
      return;
    }
    pending_.append(bytes);
    for (;;) {
      if (pending_.empty()) return;
      if (static_cast<unsigned char>(pending_[0]) != 0x82) {
        screen_ += pending_[0];
        pending_.erase(0, 1);
        continue;
      }
      if (pending_.size() < 2) return;
      std::size_t len = static_cast<unsigned char>(pending_[1]) & 0x7F;
      std::size_t at = 2;
      if (len == 126 || len == 127) {
        const std::size_t ext = len == 126 ? 2 : 8;
        if (pending_.size() < 2 + ext) return;
        len = 0;
        for (std::size_t i = 0; i < ext; ++i) len = (len << 8) | static_cast<unsigned char>(pending_[2 + i]);
        at += ext;
      }
      if (pending_.size() < at + len) return;
      screen_.append(pending_, at, len);
      pending_.erase(0, at + len);
    }
  }

  bool ws_;
  int caller_ = -1;
  int door_ = -1;
  std::string screen_;
  std::string pending_;
};

// A DOOR32.SYS that names the line's door end.
inline void writeDoor32(const std::filesystem::path& nodeDir, int handle) {
  std::filesystem::create_directories(nodeDir);
  std::ofstream f(nodeDir / "DOOR32.SYS", std::ios::binary);
  f << "2\r\n" << handle << "\r\n38400\r\nKorvane\r\n7\r\nAda Caller\r\nada\r\n50\r\n60\r\n1\r\n1\r\n";
}

// Where the door's standard input and output go. By default both are on
// the null device.
struct DoorStreams {
  // Standard output into this file instead.
  std::filesystem::path stdoutPath;
  // A pseudo-terminal's slave for both, opened in a session of the door's
  // own so that it becomes the door's controlling terminal: the door on
  // its own console, as a sysop runs it.
  std::string terminal;
};

// The door process, started with standard error in a file; killed if the
// test leaves it running.
class DoorProcess {
 public:
  DoorProcess() = default;
  ~DoorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // env holds "NAME=value" texts added to the test's own environment, less
  // the sample door's settings, which only env gives.
  void start(const std::vector<std::string>& args, const std::filesystem::path& stderrPath,
             const std::vector<std::string>& env = {}, const DoorStreams& streams = {}) {
    stderr_ = stderrPath;
    std::vector<std::string> argv = {VANTREL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    SpawnStreams to{streams.stdoutPath.string(), stderrPath.string(), streams.terminal};
    int rc = spawnProgram(pid_, argv, environmentWith(env, "VANTREL_SAMPLEDOOR_"), to);
    if (rc != 0) ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
  }

  // The status as waitpid gives it, once the door has ended; nothing when it
  // is still running after the limit (the destructor kills it).
  std::optional<int> waitStatus(std::chrono::seconds limit = kDoorPatience) {
    if (pid_ <= 0) return std::nullopt;
    std::optional<int> status = waitForExit(pid_, limit);
    if (status) return status;
    ADD_FAILURE() << "door still running after " << limit.count() << " s";
    return std::nullopt;
  }

  // The exit status; -1 when the door is still running after the limit,
  // -2 when a signal ended it.
  int wait(std::chrono::seconds limit = kDoorPatience) {
    std::optional<int> status = waitStatus(limit);
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    ADD_FAILURE() << "door ended by signal " << WTERMSIG(*status);
    return -2;
  }

  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  std::string stderrText() const { return readFile(stderr_); }

 private:
  pid_t pid_ = -1;
  std::filesystem::path stderr_;
};

}  // namespace vantrel::test
