#include "relay.h"

#include <array>
#include <vector>

#include "callerlines.h"
#include "conn.h"
#include "telnet.h"

namespace telnetdoor {

using vantrel::Clock;
using vantrel::Error;
using std::chrono::milliseconds;

namespace {

// One read's worth; a side that owes more than kHigh bytes is not read
// until the other side has taken them, so a fast sender cannot make the
// companion hold more than about two of these per direction.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kHigh = 256 * 1024;

int millisUntil(Clock::time_point until) {
  auto left = std::chrono::ceil<milliseconds>(until - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// Bytes owed to one side, written as the side takes them.
struct outbox {
  std::string bytes;
  std::size_t at = 0;
  bool empty() const { return at == bytes.size(); }
  std::size_t size() const { return bytes.size() - at; }
  // False when the side is gone.
  template <class Write>
  bool flush(Write write) {
    while (!empty()) {
      ioStep s = write(std::string_view(bytes).substr(at));
      if (s.state == ioState::wouldBlock) break;
      if (s.state != ioState::done) return false;
      at += s.n;
    }
    if (empty()) {
      bytes.clear();
      at = 0;
    }
    return true;
  }
  // Bytes read for this side when they need no change: with nothing owed
  // before them they are written at once, and only what the side does not
  // take is kept. False when the side is gone.
  template <class Write>
  bool pass(std::string_view read, Write write) {
    if (empty()) {
      ioStep s = write(read);
      if (s.state == ioState::closed || s.state == ioState::failed) return false;
      read.remove_prefix(s.n);
    }
    bytes.append(read);
    return true;
  }
};

// The data bytes among what the caller sent: what was typed.
std::string typed(vantrel::telnetParser& telnet, std::string_view bytes) {
  std::string keys;
  for (char c : bytes) {
    auto ev = telnet.feed(static_cast<unsigned char>(c));
    if (ev && ev->kind == vantrel::telnetEvent::Kind::data) keys += static_cast<char>(ev->byte);
  }
  return keys;
}

std::string duration(milliseconds d) {
  if (d.count() % 1000 != 0) return std::to_string(d.count()) + " ms";
  return std::to_string(d.count() / 1000) + " s";
}

}  // namespace

bool sendAll(callerLink& caller, std::string_view bytes, milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (!bytes.empty()) {
    ioStep s = caller.send(bytes);
    if (s.state == ioState::done) {
      bytes.remove_prefix(s.n);
      continue;
    }
    if (s.state != ioState::wouldBlock) return false;
    const int left = millisUntil(until);
    if (left == 0) return false;
    waitItem w{caller.out(), false, true};
    if (!waitAny(std::span(&w, 1), left).ok()) return false;
  }
  return true;
}

void waitForCaller(callerLink& caller, milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (int left = millisUntil(until); left > 0; left = millisUntil(until)) {
    waitItem w{caller.in(), true, false};
    if (!waitAny(std::span(&w, 1), left).ok() || w.readable) return;
  }
}

namespace {

// The caller while a call is being made: keys are kept for the board, a
// lone Esc gives up, a hang-up (or a close frame) ends it all.
class callerWhileCalling {
 public:
  enum class news { keys, gone, esc };
  explicit callerWhileCalling(callerLink& caller) : caller_(caller) {}

  news read(std::string& early) {
    std::array<char, 4096> buf;
    ioStep s = readSome(caller_.in(), buf);
    if (s.state == ioState::closed || s.state == ioState::failed) return news::gone;
    std::string keys, owed;  // owed: pongs
    Error err = caller_.fromCaller(std::string_view(buf.data(), s.n), keys, owed);
    if (!owed.empty()) (void)sendAll(caller_, owed, milliseconds(1000));
    if (!err.ok()) return news::gone;
    if (holdsLoneEsc(typed(telnet_, keys))) return news::esc;
    early += keys;
    return news::keys;
  }

 private:
  callerLink& caller_;
  // The caller's client may negotiate meanwhile; an Esc inside a telnet
  // command (a window 27 columns wide) is no key.
  vantrel::telnetParser telnet_;
};

}  // namespace

connectResult connectRemote(const hostPort& to, const resolver& resolve, callerLink& caller,
                            milliseconds limit) {
  const auto until = Clock::now() + limit;
  connectResult out;
  auto found = resolve(to.host, to.port);
  if (!found.err.ok()) {
    out.err = found.err;
    return out;
  }
  callerWhileCalling watch(caller);
  Error last = Error::msg("no address to call");
  for (const endpoint& ep : found.value) {
    auto started = startConnect(ep);
    last = started.err;
    while (last.ok()) {
      const int left = millisUntil(until);
      if (left == 0) {
        out.err = Error::msg("no answer within " + duration(limit));
        return out;
      }
      std::array<waitItem, 2> w{waitItem{.h = started.value.get(), .wantConnect = true},
                                waitItem{.h = caller.in(), .wantRead = true}};
      if (Error err = waitAny(w, left); !err.ok()) {
        out.err = err;
        return out;
      }
      auto news = w[1].readable ? watch.read(out.early) : callerWhileCalling::news::keys;
      if (news != callerWhileCalling::news::keys) {
        out.kind = news == callerWhileCalling::news::gone ? connectResult::Kind::callerGone
                                                          : connectResult::Kind::cancelled;
        return out;
      }
      if (!w[0].writable) continue;
      last = connectOutcome(started.value.get());
      if (last.ok()) {
        out.kind = connectResult::Kind::connected;
        out.remote = std::move(started.value);
        return out;
      }
    }
  }
  out.err = Error::msg(connectFailureText(last));
  return out;
}

relayEnd relay(callerLink& caller, handle_t remote, std::string early) {
  outbox toRemote{std::move(early)};
  outbox toCaller;
  std::vector<char> buf(kChunk);
  const bool oneCallerHandle = caller.in() == caller.out();
  const bool waitOnCallerOut = !oneCallerHandle && caller.out() != kNoHandle;
  auto toCallerWrite = [&caller](std::string_view b) { return caller.send(b); };
  auto toRemoteWrite = [remote](std::string_view b) { return writeSome(remote, b); };
  for (;;) {
    std::array<waitItem, 3> w;
    std::size_t n = 0;
    // A board that is not read is not watched for its hang-up either: what
    // it sent before still goes to the caller, read once the caller has
    // taken what is owed. A caller who hangs up ends the call at once,
    // even while the board takes nothing.
    w[n++] = {.h = remote, .wantRead = toCaller.size() < kHigh, .wantWrite = !toRemote.empty()};
    w[n++] = {.h = caller.in(),
              .wantRead = toRemote.size() < kHigh,
              .wantWrite = oneCallerHandle && !toCaller.empty(),
              .wantHangUp = true};
    if (waitOnCallerOut) w[n++] = {.h = caller.out(), .wantWrite = !toCaller.empty()};
    if (!waitAny(std::span(w.data(), n), -1).ok()) return relayEnd::callerGone;
    if (w[1].hungUp && !w[1].readable) return relayEnd::callerGone;

    if (w[1].readable) {
      ioStep s = readSome(caller.in(), buf);
      if (s.state == ioState::closed || s.state == ioState::failed) return relayEnd::callerGone;
      const std::string_view got(buf.data(), s.n);
      if (s.state == ioState::done) {
        if (caller.passthrough()) {
          if (!toRemote.pass(got, toRemoteWrite)) return relayEnd::remoteGone;
        } else if (!caller.fromCaller(got, toRemote.bytes, toCaller.bytes).ok()) {
          return relayEnd::callerGone;
        }
      }
    }
    if (w[0].readable) {
      ioStep s = readSome(remote, buf);
      if (s.state == ioState::closed || s.state == ioState::failed) {
        // What the board said last reaches the caller before the line
        // that says it has gone.
        if (!sendAll(caller, std::string_view(toCaller.bytes).substr(toCaller.at), milliseconds(10000))) {
          return relayEnd::callerGone;
        }
        return relayEnd::remoteGone;
      }
      const std::string_view got(buf.data(), s.n);
      if (s.state == ioState::done) {
        if (caller.passthrough()) {
          if (!toCaller.pass(got, toCallerWrite)) return relayEnd::callerGone;
        } else {
          caller.fromRemote(got, toCaller.bytes, toRemote.bytes);
        }
      }
    }
    // Whatever is owed goes out now, as far as each side takes it.
    if (!toCaller.flush(toCallerWrite)) return relayEnd::callerGone;
    if (!toRemote.flush(toRemoteWrite)) return relayEnd::remoteGone;
  }
}

}  // namespace telnetdoor
