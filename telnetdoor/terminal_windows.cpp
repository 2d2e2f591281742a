// The console client on Windows. WSAPoll waits on sockets only, so a
// thread of its own reads the console's keys (through base's console
// transport as a telnet client, in virtual-terminal mode) and hands them
// over a loopback socket pair that the relay waits on like any other; the
// board's bytes are written to the console whole, as CP437.
#include "terminal.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <array>
#include <functional>
#include <thread>
#include <utility>

#include "console.h"

namespace telnetdoor {

namespace {

// A connected pair on 127.0.0.1, both ends owned.
bool socketPair(ownedSocket& a, ownedSocket& b) {
  SOCKET l = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (l == INVALID_SOCKET) return false;
  ownedSocket listener(static_cast<handle_t>(l));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(l, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(l, 1) != 0 ||
      getsockname(l, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return false;
  }
  SOCKET c = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (c == INVALID_SOCKET) return false;
  a = ownedSocket(static_cast<handle_t>(c));
  if (connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
  SOCKET s = accept(l, nullptr, nullptr);
  if (s == INVALID_SOCKET) return false;
  b = ownedSocket(static_cast<handle_t>(s));
  return true;
}

class console final : public callerLink {
 public:
  explicit console(std::function<void()> restore) : restore_(std::move(restore)) {}
  ~console() override {
    // The key thread may sit in a console read for ever: it is left to end
    // with the process, after its socket is closed.
    keysIn_.reset();
    if (restore_) restore_();
  }

  bool start() {
    if (!socketPair(keysOut_, keysIn_)) return false;
    if (!setNonBlocking(keysIn_.get(), true).err.ok()) return false;
    std::thread([sock = keysOut_.get()] {
      vantrel::consoleConn keys(vantrel::consoleRole::telnetClient);
      std::array<char, 256> buf;
      for (;;) {
        vantrel::IoResult r = keys.Read(buf);
        if (r.n > 0 && ::send(static_cast<SOCKET>(sock), buf.data(), static_cast<int>(r.n), 0) <= 0) return;
        if (!r.err.ok()) break;
      }
      shutdownSend(sock);  // the console's end of input ends the call
    }).detach();
    return true;
  }

  handle_t in() const override { return keysIn_.get(); }
  handle_t out() const override { return kNoHandle; }
  ioStep send(std::string_view bytes) override {
    vantrel::IoResult r = screen_.Write(bytes);
    if (!r.err.ok()) return {0, ioState::closed, {}};
    return {bytes.size(), ioState::done, {}};
  }
  vantrel::Error fromCaller(std::string_view bytes, std::string& toRemote, std::string&) override {
    return keysForBoard(bytes, toRemote);
  }
  // The console transport draws CP437 as glyphs when it writes to a
  // console, and passes the bytes unchanged to a file or pipe.
  void fromRemote(std::string_view bytes, std::string& toCaller, std::string& toRemote) override {
    negotiator_.feed(bytes, toCaller, toRemote);
  }

 private:
  std::function<void()> restore_;
  ownedSocket keysOut_;  // the key thread's end
  ownedSocket keysIn_;   // the relay's end
  vantrel::consoleConn screen_{vantrel::consoleRole::telnetClient};
  terminalNegotiator negotiator_;
};

}  // namespace

vantrel::Result<std::unique_ptr<callerLink>> consoleLink() {
  vantrel::Result<std::function<void()>> vt = vantrel::enableConsoleVT();
  if (!vt.err.ok()) return {nullptr, vt.err};
  auto c = std::make_unique<console>(std::move(vt.value));
  if (!c->start()) return {nullptr, vantrel::Error::msg("no console to use")};
  return {std::move(c), {}};
}

}  // namespace telnetdoor
