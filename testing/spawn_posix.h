// Starting a built program (or a tool on the PATH) as a BBS would, with
// the descriptors it is lent left open (a loopback line's door end among
// them), and waiting for it to end. Made without the test framework so that
// the tests and the benchmarks share it.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_pair.h"

extern char** environ;

namespace vantrel::test {

// Where the program's standard streams go; the null device where nothing
// is named.
struct SpawnStreams {
  std::string stdoutPath;  // a file made afresh
  std::string stderrPath;  // a file made afresh
  // A pseudo-terminal's slave for standard input and output, opened in a
  // session of the program's own so that it becomes its controlling one.
  std::string terminal;
};

// This process's environment with the texts of extra ("NAME=value") first,
// less the entries starting with dropPrefix (none dropped when it is empty).
inline std::vector<std::string> environmentWith(const std::vector<std::string>& extra = {},
                                                std::string_view dropPrefix = {}) {
  std::vector<std::string> env(extra);
  for (char** e = environ; *e != nullptr; ++e) {
    if (dropPrefix.empty() || std::string_view(*e).substr(0, dropPrefix.size()) != dropPrefix) env.emplace_back(*e);
  }
  return env;
}

// Pointers to the texts, ended by a null one, as exec wants them; the
// texts must outlive the result.
inline std::vector<char*> nullEnded(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// Starts args[0] (looked up on the PATH when it names no folder) with args
// and env. Descriptors without close-on-exec are inherited. Returns 0 and
// sets pid, or the error number.
inline int spawnProgram(pid_t& pid, std::vector<std::string> args, std::vector<std::string> env,
                        const SpawnStreams& streams = {}) {
  std::vector<char*> argv = nullEnded(args);
  std::vector<char*> envp = nullEnded(env);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (!streams.terminal.empty()) {
    // The new session comes before the files are opened: the first
    // terminal the session leader opens becomes its controlling one.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_addopen(&fa, 0, streams.terminal.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&fa, 0, 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (streams.stdoutPath.empty()) {
      posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    } else {
      posix_spawn_file_actions_addopen(&fa, 1, streams.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  if (streams.stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, streams.stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  int rc = posix_spawnp(&pid, args[0].c_str(), &fa, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) pid = -1;
  return rc;
}

// A loopback pair whose door end a spawned program inherits, as a BBS
// lends it; the caller's end stays close-on-exec.
inline LoopbackPair openLentLoopbackPair() {
  LoopbackPair pair = openLoopbackPair();
  if (pair.ok() && fcntl(static_cast<int>(pair.door), F_SETFD, 0) != 0) {
    pair.error = std::string("fcntl: ") + std::strerror(errno);
    close(static_cast<int>(pair.door));
    close(static_cast<int>(pair.peer));
  }
  return pair;
}

// The status as waitpid gives it once the process has ended (pid is then
// set to -1); nothing when it is still running after the limit.
inline std::optional<int> waitForExit(pid_t& pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (pid > 0 && std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return std::nullopt;
}

}  // namespace vantrel::test
