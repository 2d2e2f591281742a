#include "socket.h"

#include <algorithm>

namespace vantrel {

namespace {

// The longest a read or write sleeps between attempts. The wait (poll or
// select) ends at once for data and for a hang-up alike, and it is cut
// short at the deadline, so the read round only bounds how late a loss
// that the system never reports is noticed by the carrier check. A waiting
// door wakes once per round: 10 ms rounds cost about half a percent of a
// core doing nothing.
constexpr Clock::duration kReadRound = std::chrono::seconds(1);
constexpr Clock::duration kWriteRound = std::chrono::milliseconds(5);

// One round's wait: the round, cut short so that it never runs past the
// deadline (now is at or before the deadline when this is called).
Clock::duration roundWait(Deadline dl, Clock::time_point now, Clock::duration round) {
  if (!hasDeadline(dl)) return round;
  return std::min(round, Clock::duration(dl - now));
}

}  // namespace

Addr dummyAddr(std::string text) { return {"tcp", std::move(text)}; }

// Data that is already waiting is returned even after the deadline: the
// deadline is looked at only when there is nothing to read.
IoResult korvaneSocket::Read(std::span<char> buf) {
  if (buf.empty()) return {};
  const Deadline dl = readDeadline();
  for (;;) {
    IoResult r = recv(buf);
    if (r.n > 0) return {r.n, {}};
    if (r.err.isEndOfInput()) return {0, r.err};
    if (!r.err.ok() && !isWouldBlock(r.err)) return {0, r.err};
    if (lostCarrier()) return {0, Error::endOfInput()};
    const auto now = Clock::now();
    if (hasDeadline(dl) && now > dl) return {0, Error::deadline()};
    waitReady(false, roundWait(dl, now, kReadRound));
  }
}

// A broken connection shows up as the error of send; the carrier is not
// checked here.
IoResult korvaneSocket::Write(std::string_view data) {
  if (data.empty()) return {};
  const Deadline dl = writeDeadline();
  std::size_t sent = 0;
  while (sent < data.size()) {
    IoResult r = send(data.substr(sent));
    sent += r.n;
    if (!r.err.ok() && !isWouldBlock(r.err)) return {sent, r.err};
    if (sent >= data.size()) break;
    const auto now = Clock::now();
    if (hasDeadline(dl) && now > dl) return {sent, Error::deadline()};
    waitReady(true, roundWait(dl, now, kWriteRound));
  }
  return {data.size(), {}};
}

Error korvaneSocket::SetDeadline(Deadline t) {
  std::lock_guard<std::mutex> lock(mu_);
  rdl_ = t;
  wdl_ = t;
  return {};
}

Error korvaneSocket::SetReadDeadline(Deadline t) {
  std::lock_guard<std::mutex> lock(mu_);
  rdl_ = t;
  return {};
}

Error korvaneSocket::SetWriteDeadline(Deadline t) {
  std::lock_guard<std::mutex> lock(mu_);
  wdl_ = t;
  return {};
}

Deadline korvaneSocket::readDeadline() {
  std::lock_guard<std::mutex> lock(mu_);
  return rdl_;
}

Deadline korvaneSocket::writeDeadline() {
  std::lock_guard<std::mutex> lock(mu_);
  return wdl_;
}

}  // namespace vantrel
