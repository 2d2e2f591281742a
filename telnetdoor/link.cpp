/*
 * Builds the two socket kinds of callerLink. plain passes bytes through untouched and reports
 * passthrough, so the relay bypasses it. webSocket runs a server-side wsBridge over a memoryConn.
 * Its fromCaller feeds the socket's bytes into that buffer, reads the bridge until it runs dry and
 * moves any frames the bridge wrote (the pongs) to toCaller. Its fromRemote writes the remote's
 * bytes through the bridge and takes the framed result. holdsLoneEsc scans typed keys for an Esc
 * that is not followed by "[" or "O".
 */
#include "link.h"

#include <array>

#include "ws.h"

namespace telnetdoor {

using vantrel::Error;
using vantrel::IoResult;

namespace {

class plain final : public callerLink {
 public:
  explicit plain(handle_t h) : h_(h) {}
  handle_t in() const override { return h_; }
  handle_t out() const override { return h_; }
  Error fromCaller(std::string_view bytes, std::string& toRemote, std::string&) override {
    toRemote.append(bytes);
    return {};
  }
  void fromRemote(std::string_view bytes, std::string& toCaller, std::string&) override {
    toCaller.append(bytes);
  }
  bool passthrough() const override { return true; }

 private:
  handle_t h_;
};

// The bridge's raw connection, in memory: the relay puts what the socket
// gave into in_ and takes the frames the bridge wrote from out_. A read
// that finds nothing more reports the deadline, so the bridge keeps a
// frame cut off there for the next round instead of waiting.
class memoryConn final : public vantrel::Conn {
 public:
  IoResult Read(std::span<char> buf) override {
    const std::size_t n = std::min(buf.size(), in_.size() - pos_);
    // An empty buffer reports the deadline, not end of input. fromCaller reads this as "nothing
    // more for now" and keeps the call open, while the bridge keeps any partial frame for the next
    // give.
    if (n == 0) return {0, Error::deadline()};
    std::copy_n(in_.data() + pos_, n, buf.data());
    pos_ += n;
    return {n, {}};
  }
  IoResult Write(std::string_view data) override {
    out_.append(data);
    return {data.size(), {}};
  }
  Error Close() override { return {}; }
  vantrel::Addr LocalAddr() const override { return {"memory", "local"}; }
  vantrel::Addr RemoteAddr() const override { return {"memory", "remote"}; }
  Error SetDeadline(vantrel::Deadline) override { return {}; }
  Error SetReadDeadline(vantrel::Deadline) override { return {}; }
  Error SetWriteDeadline(vantrel::Deadline) override { return {}; }

  void give(std::string_view bytes) {
    // Bytes already read are dropped first, so in_ holds only what the bridge has not yet
    // consumed.
    in_.erase(0, pos_);
    pos_ = 0;
    in_.append(bytes);
  }
  void takeOut(std::string& to) {
    to.append(out_);
    out_.clear();
  }

 private:
  std::string in_;
  std::size_t pos_ = 0;
  std::string out_;
};

class webSocket final : public callerLink {
 public:
  // Fields are built in declaration order, so raw_ exists before bridge_ takes it. Declaring
  // bridge_ before raw_ would hand the bridge an unbuilt connection.
  explicit webSocket(handle_t h) : h_(h), bridge_(raw_, true) {}
  handle_t in() const override { return h_; }
  handle_t out() const override { return h_; }

  Error fromCaller(std::string_view bytes, std::string& toRemote, std::string& toCaller) override {
    raw_.give(bytes);
    std::array<char, 16384> buf;
    for (;;) {
      IoResult r = bridge_.Read(buf);
      // Bytes are appended before the error is checked, because a read may deliver bytes together
      // with its error.
      toRemote.append(buf.data(), r.n);
      if (r.err.ok()) continue;
      raw_.takeOut(toCaller);  // the pongs
      // Pongs are moved out before any return. Only the deadline from memoryConn counts as
      // success, while end of input (a close frame) and other errors pass on.
      return r.err.timeout() ? Error() : r.err;
    }
  }
  void fromRemote(std::string_view bytes, std::string& toCaller, std::string&) override {
    (void)bridge_.Write(bytes);  // into memory: it cannot fail
    raw_.takeOut(toCaller);
  }
  std::string statusBytes(std::string_view text) override {
    std::string out;
    // One string serves as both outputs, because fromRemote here writes nothing to toRemote.
    fromRemote(text, out, out);
    return out;
  }

 private:
  handle_t h_;
  memoryConn raw_;
  vantrel::wsBridge bridge_;
};

}  // namespace

std::unique_ptr<callerLink> plainLink(handle_t sock) { return std::make_unique<plain>(sock); }
std::unique_ptr<callerLink> webSocketLink(handle_t sock) { return std::make_unique<webSocket>(sock); }

bool holdsLoneEsc(std::string_view keys) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '\x1b') continue;
    // An Esc as the last byte counts as lone, so "\x1b[A" is a cursor key, while both "\x1bx" and
    // "\x1b" alone hold a lone Esc.
    if (i + 1 == keys.size() || (keys[i + 1] != '[' && keys[i + 1] != 'O')) return true;
  }
  return false;
}

}  // namespace telnetdoor
