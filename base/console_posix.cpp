#include "console.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "oserror.h"

namespace vantrel {

namespace {

// Writes all of data to fd; short writes and EINTR go round again.
Error writeAll(int fd, std::string_view data, std::size_t& written) {
  written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      return posixError(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

// The terminal modes found by enableConsoleVT, for the signal handlers.
// Written before the handlers are installed and not changed while they are.
struct termios gSaved;
volatile sig_atomic_t gArmed = 0;

// A signal that ends the door must not leave the terminal raw.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGINT};
struct sigaction gOldActions[3];
bool gInstalled[3] = {};

int signalIndex(int sig) {
  for (int i = 0; i < 3; ++i) {
    if (kFatalSignals[i] == sig) return i;
  }
  return -1;
}

// Async-signal-safe only: tcsetattr, sigaction, raise. The signal is
// blocked while this runs, so the re-raised one is acted on (by default:
// the process ends) as soon as the handler returns.
void restoreAndReraise(int sig) {
  int savedErrno = errno;
  if (gArmed) (void)tcsetattr(STDIN_FILENO, TCSANOW, &gSaved);
  int i = signalIndex(sig);
  if (i >= 0) (void)sigaction(sig, &gOldActions[i], nullptr);
  (void)raise(sig);
  errno = savedErrno;
}

void installHandlers() {
  for (int i = 0; i < 3; ++i) {
    struct sigaction old {};
    if (sigaction(kFatalSignals[i], nullptr, &old) != 0) continue;
    // A signal the process was told to ignore (nohup) stays ignored.
    if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = restoreAndReraise;
    sigemptyset(&sa.sa_mask);
    gOldActions[i] = old;
    if (sigaction(kFatalSignals[i], &sa, nullptr) == 0) gInstalled[i] = true;
  }
}

void removeHandlers() {
  for (int i = 0; i < 3; ++i) {
    if (!gInstalled[i]) continue;
    (void)sigaction(kFatalSignals[i], &gOldActions[i], nullptr);
    gInstalled[i] = false;
  }
}

// Keys arrive as typed, one byte at a time: no line editing, echo,
// signal keys, literal-next, flow control or CR/LF translation.
struct termios rawModes(struct termios t) {
  t.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
  t.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

}  // namespace

IoResult consoleConn::Read(std::span<char> buf) {
  if (buf.empty()) return {};
  bool first = true;
  for (;;) {
    int timeout = -1;
    if (hasDeadline(rdl)) {
      std::int64_t ms = millisLeft(rdl, Clock::now());
      if (ms <= 0) return {0, Error::deadline()};
      timeout = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    if (first && hasPending()) return takePending(buf);
    first = false;
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&p, 1, timeout);
    if (r < 0) {
      if (errno == EINTR) continue;
      return {0, posixError(errno)};
    }
    if (r == 0) return {0, Error::deadline()};
    break;
  }
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, buf.data(), buf.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return {0, posixError(errno)};
  if (n == 0) return {0, Error::endOfInput()};
  return deliver(buf, {buf.data(), static_cast<std::size_t>(n)});
}

IoResult consoleConn::Write(std::string_view data) {
  if (data.empty()) return {};
  std::size_t written = 0;
  if (::isatty(STDOUT_FILENO)) {
    Error err = writeAll(STDOUT_FILENO, shown(data), written);
    // The count is of the caller's bytes; part of a translated write
    // cannot be mapped back to them.
    if (!err.ok()) return {0, err};
    return {data.size(), {}};
  }
  Error err = writeAll(STDOUT_FILENO, data, written);
  return {written, err};
}

Result<std::function<void()>> enableConsoleVT() {
  struct termios found;
  if (tcgetattr(STDIN_FILENO, &found) != 0) return {[] {}, {}};  // not a terminal
  gSaved = found;
  gArmed = 1;
  installHandlers();
  struct termios raw = rawModes(found);
  (void)tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  auto restore = [found] {
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &found);
    removeHandlers();
    gArmed = 0;
  };
  return {restore, {}};
}

void hideConsole() {}

}  // namespace vantrel
