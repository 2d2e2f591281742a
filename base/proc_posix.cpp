#include "proc.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "oserror.h"
#include "paths.h"

extern char** environ;

namespace vantrel {

namespace {

// posix_spawn's file actions, released on every way out.
class FileActions {
 public:
  FileActions() { ok_ = posix_spawn_file_actions_init(&fa_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&fa_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
  bool ok_ = false;
};

// The descriptors above the standard three that are open in this process.
// Without /proc the first 1024 numbers stand in: closing a number that is
// not open is harmless in the child.
std::vector<int> openDescriptors() {
  std::vector<int> fds;
  DIR* d = opendir("/proc/self/fd");
  if (d == nullptr) {
    for (int fd = 3; fd < 1024; ++fd) fds.push_back(fd);
    return fds;
  }
  int own = dirfd(d);
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    if (fd > 2 && fd != own) fds.push_back(static_cast<int>(fd));
  }
  closedir(d);
  return fds;
}

// What the child holds besides its program: the working directory, its
// standard descriptors and, over the socket, the socket under its own
// number. Every other descriptor of the door is closed in the child, so the
// child inherits the socket alone whatever the door was handed.
int describeChild(FileActions& fa, const childSpec& child) {
  int rc = 0;
  if (!child.workDir.empty()) {
    rc = posix_spawn_file_actions_addchdir_np(fa.get(), child.workDir.c_str());
    if (rc != 0) return rc;
  }
  int sock = child.socket ? static_cast<int>(*child.socket) : -1;
  for (int fd : openDescriptors()) {
    if (fd == sock) continue;
    rc = posix_spawn_file_actions_addclose(fa.get(), fd);
    if (rc != 0) return rc;
  }
  if (!child.socket) return 0;
  // The child's standard descriptors go to the null device; one that is
  // itself the socket stays the socket.
  const int modes[3] = {O_RDONLY, O_WRONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (fd == sock) continue;
    rc = posix_spawn_file_actions_addopen(fa.get(), fd, "/dev/null", modes[fd], 0);
    if (rc != 0) return rc;
  }
  return 0;
}

// A relative program path is taken against the door's working directory,
// where the launcher found it, not against the child's.
std::string programPath(const std::string& program) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(fsPath(program), ec);
  return ec ? program : utf8Path(abs);
}

// With SIGCHLD ignored (a setting the BBS may hand on to the door) the
// system reaps the child itself and waitpid cannot learn its exit code, so
// the default is put in place for the run and the door's own after it.
class DefaultSigchld {
 public:
  DefaultSigchld() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    if (sigaction(SIGCHLD, nullptr, &old_) != 0) return;
    if (old_.sa_handler == SIG_IGN || (old_.sa_flags & SA_NOCLDWAIT) != 0) {
      changed_ = sigaction(SIGCHLD, &dfl, nullptr) == 0;
    }
  }
  ~DefaultSigchld() {
    if (changed_) sigaction(SIGCHLD, &old_, nullptr);
  }
  DefaultSigchld(const DefaultSigchld&) = delete;
  DefaultSigchld& operator=(const DefaultSigchld&) = delete;

 private:
  struct sigaction old_ {};
  bool changed_ = false;
};

Error waitChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Error::wrap("wait", posixError(errno));
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0) return {};
    return Error::msg("exit status " + std::to_string(code));
  }
  if (WIFSIGNALED(status)) {
    return Error::msg("killed by signal " + std::to_string(WTERMSIG(status)));
  }
  return Error::msg("child ended with status " + std::to_string(status));
}

}  // namespace

Error runChild(const childSpec& child) {
  FileActions fa;
  if (!fa.ok()) return Error::wrap("start " + child.program, posixError(ENOMEM));
  if (child.socket) {
    // The socket is the BBS's: it is only made inheritable, never closed.
    int fd = static_cast<int>(*child.socket);
    int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) (void)fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
  }
  int rc = describeChild(fa, child);
  if (rc != 0) return Error::wrap("start " + child.program, posixError(rc));

  std::string path = programPath(child.program);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(child.program.c_str()));
  for (const auto& a : child.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  std::vector<std::string> own;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) own.emplace_back(*e);
  std::vector<std::string> env = childEnvironment(own, child.env, false);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  DefaultSigchld sigchld;
  pid_t pid = 0;
  // glibc reports a failed chdir or exec in the child through the result.
  rc = posix_spawn(&pid, path.c_str(), fa.get(), nullptr, argv.data(), envp.data());
  if (rc != 0) return Error::wrap("start " + child.program, posixError(rc));
  return waitChild(pid);
}

std::string executablePath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : utf8Path(p);
}

std::vector<std::string> programArgs(int argc, char** argv) {
  if (argc <= 1 || argv == nullptr) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace vantrel
