#include "launcher.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "paths.h"
#include "proc.h"
#include "session.h"
#include "socket.h"
#include "text.h"
#include "ui.h"

namespace vantrel {

namespace {

constexpr std::string_view kHitAnyKey = "Hit any key";

// A red line where the cursor stands, then the pause; the caller gets the
// pause's result.
Error refuse(session& s, std::string_view text) {
  s.print("\r\n\x1b[1;31;44m  " + std::string(text) + "\x1b[0m\r\n");
  return pause(s, kHitAnyKey);
}

// Only a status query: a directory or a file that cannot be run passes, and
// the start reports it instead.
bool hasFileStatus(std::string_view path) {
  std::error_code ec;
  auto st = std::filesystem::status(fsPath(path), ec);
  return !ec && st.type() != std::filesystem::file_type::not_found &&
         st.type() != std::filesystem::file_type::none;
}

// Puts the lent socket back into non-blocking mode when the launcher
// returns, after everything else it did, the failure's pause included.
class SocketLoan {
 public:
  explicit SocketLoan(korvaneSocket* sock) : sock_(sock) {
    if (sock_) sock_->PrepareChild();
  }
  ~SocketLoan() {
    if (sock_) sock_->ResumeIO();
  }
  SocketLoan(const SocketLoan&) = delete;
  SocketLoan& operator=(const SocketLoan&) = delete;

 private:
  korvaneSocket* sock_;
};

}  // namespace

Error launchTelnetDoor(session& s, std::string_view telnetDoorPath,
                       std::string_view address, std::string_view dropPath,
                       korvaneSocket* sock, bool ws) {
  if (trimSpace(telnetDoorPath).empty()) {
    return refuse(s, "SysOp: set -T to the telnetdoor path.");
  }
  if (trimSpace(address).empty()) {
    return refuse(s, "That entry has no telnet address.");
  }
  if (!hasFileStatus(telnetDoorPath)) {
    return refuse(s, "Cannot find telnetdoor: " + std::string(telnetDoorPath));
  }

  s.cls();
  s.print("\x1b[1;33;44m\r\n  Connecting to \x1b[1;37;44m" + std::string(address) +
          "\x1b[1;33;44m ...\x1b[0m\r\n");
  s.flush();
  // Gives the caller a moment to read the line before the child takes over.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));

  childSpec child;
  child.program = std::string(telnetDoorPath);
  child.args = {"-S" + std::string(trimSpace(address)), "-D" + std::string(dropPath), "-W0"};
  child.workDir = utf8Path(fsPath(telnetDoorPath).parent_path());
  if (sock) child.socket = sock->handle();
  // How the caller's line is framed, for the telnet door: the one variable
  // the door adds. On the console an inherited value is removed.
  child.env = {sock ? (ws ? "DOOR32_FRAMING=websocket" : "DOOR32_FRAMING=telnet") : "DOOR32_FRAMING"};

  SocketLoan loan(sock);
  s.resetInput();
  s.print("\x1b[?25h");
  s.flush();  // the child writes to the same line from here on
  Error run = runChild(child);
  s.print("\x1b[?25l");
  // Whatever was read ahead before the run belongs to the list no more.
  s.resetInput();
  if (!run.ok()) {
    s.print("\r\n\x1b[1;31;44m  TelnetDoor ended: " + run.message() + "\x1b[0m\r\n");
    (void)pause(s, kHitAnyKey);
  }
  return {};
}

}  // namespace vantrel
