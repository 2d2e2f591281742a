// Helpers for the end-to-end tests that start the BBS host (tools/bbshost)
// and call it the way a caller does: Debian's telnet client on a
// pseudo-terminal of its own, with what it shows read back as text.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "spawn_posix.h"

namespace vantrel::test {

// Only a broken run waits this long.
constexpr std::chrono::seconds kHostCallPatience{30};

// A process a test started, stopped by its own id if the test fails.
struct ChildProcess {
  pid_t pid = -1;
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  // The status as waitpid gives it; -1 when no process was started.
  int wait() {
    if (pid <= 0) return -1;
    int status = -1;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
};

// Output of a descriptor gathered until a text shows up.
class OutputReader {
 public:
  explicit OutputReader(int fd) : fd_(fd) {}
  // True once text appears after the mark; the mark then moves past it.
  // False when the time is up or the descriptor ends first.
  bool expect(const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kHostCallPatience;
    for (;;) {
      std::size_t at = seen_.find(text, mark_);
      if (at != std::string::npos) {
        mark_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // The last of what came, for a failure's message.
  std::string tail() const { return seen_.substr(mark_ > 2000 ? mark_ - 2000 : 0); }
  const std::string& all() const { return seen_; }

 private:
  int fd_;
  std::string seen_;
  std::size_t mark_ = 0;
};

// A BBS host on a free port of 127.0.0.1, serving one call with the door
// and the given telnet door; port() is empty when it did not come up.
class BbsHost {
 public:
  BbsHost(const std::string& bbshost, const std::string& csv, const std::string& nodes, const std::string& door,
          const std::string& telnetDoor)
      : csv_(csv) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<std::string> args = {bbshost, "-p", "0", "-1", "-c", csv, "-n", nodes, "-d", door, "-t", telnetDoor};
    std::vector<char*> argv = nullEnded(args);
    if (posix_spawn(&proc_.pid, bbshost.c_str(), &fa, nullptr, argv.data(), environ) != 0) proc_.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    out_ = out[0];
    // The host names its port on its standard output.
    OutputReader reader(out_);
    bool ready = reader.expect("ready\n");
    output_ = reader.all();
    if (!ready) return;
    std::size_t at = output_.find("telnet 127.0.0.1:");
    if (at != std::string::npos) port_ = output_.substr(at + 17, output_.find('\n', at) - at - 17);
  }
  ~BbsHost() {
    if (out_ >= 0) close(out_);
  }
  BbsHost(const BbsHost&) = delete;
  BbsHost& operator=(const BbsHost&) = delete;

  const std::string& port() const { return port_; }
  const std::string& csv() const { return csv_; }
  // What the host wrote while it came up, for a failure's message.
  const std::string& output() const { return output_; }
  // The status as waitpid gives it, once the host has served its call.
  int wait() { return proc_.wait(); }

 private:
  ChildProcess proc_;
  int out_ = -1;
  std::string csv_;
  std::string output_;
  std::string port_;
};

// Debian's telnet client calling 127.0.0.1:port on an 80x24 terminal of
// its own; a test checks first that /usr/bin/telnet is installed.
class TelnetCaller {
 public:
  explicit TelnetCaller(const std::string& port) : master_(start(port, proc_)), screen_(master_) {}
  ~TelnetCaller() {
    if (master_ >= 0) close(master_);
  }
  TelnetCaller(const TelnetCaller&) = delete;
  TelnetCaller& operator=(const TelnetCaller&) = delete;

  bool started() const { return proc_.pid > 0; }
  // What the caller's terminal shows.
  OutputReader& screen() { return screen_; }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // The status as waitpid gives it once telnet has ended; the terminal is
  // closed after.
  int wait() {
    int status = proc_.wait();
    close(master_);
    master_ = -1;
    return status;
  }

 private:
  // Starts telnet on a new terminal; its master end, or -1.
  static int start(const std::string& port, ChildProcess& proc) {
    int master = -1;
    winsize ws{24, 80, 0, 0};
    proc.pid = forkpty(&master, nullptr, nullptr, &ws);
    if (proc.pid == 0) {
      setenv("TERM", "ansi", 1);
      execl("/usr/bin/telnet", "telnet", "127.0.0.1", port.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (proc.pid < 0) ADD_FAILURE() << "forkpty: " << std::strerror(errno);
    return master;
  }

  ChildProcess proc_;  // before master_: start() fills it in
  int master_ = -1;
  OutputReader screen_;
};

}  // namespace vantrel::test
