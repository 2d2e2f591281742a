// A Conn for tests of the session and the screens: reads come from a
// script of steps (bytes, an error, a pause), writes are recorded one by
// one, and every deadline call is logged. A read honours the read deadline
// in real time, as the transports do.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "conn.h"

namespace vantrel::test {

class ScriptedConn : public Conn {
 public:
  struct Step {
    std::string bytes;                 // delivered by one Read (may be cut by its buffer)
    Error err;                         // returned when bytes is empty
    std::chrono::milliseconds delay{};  // the step arrives this long after the read starts
  };

  // Script helpers.
  ScriptedConn& input(std::string bytes) { return add({std::move(bytes), {}, {}}); }
  ScriptedConn& later(std::chrono::milliseconds delay, std::string bytes) {
    return add({std::move(bytes), {}, delay});
  }
  ScriptedConn& fail(Error err) { return add({{}, std::move(err), {}}); }
  ScriptedConn& add(Step s) {
    steps_.push_back(std::move(s));
    return *this;
  }

  // With the script used up, reads return end of input.
  IoResult Read(std::span<char> buf) override {
    ++reads;
    Deadline dl = rdl;
    if (steps_.empty()) return {0, Error::endOfInput()};
    Step& s = steps_.front();
    if (s.delay.count() > 0) {
      Deadline due = Clock::now() + s.delay;
      if (hasDeadline(dl) && dl < due) {
        sleepUntil(dl);
        s.delay = std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now());
        if (s.delay.count() <= 0) s.delay = std::chrono::milliseconds(1);
        return {0, Error::deadline()};
      }
      sleepUntil(due);
      s.delay = {};
    }
    if (s.bytes.empty()) {
      Error e = s.err;
      steps_.pop_front();
      return {0, e};
    }
    std::size_t n = std::min(buf.size(), s.bytes.size());
    std::copy_n(s.bytes.begin(), n, buf.begin());
    s.bytes.erase(0, n);
    if (s.bytes.empty()) steps_.pop_front();
    return {n, {}};
  }

  IoResult Write(std::string_view data) override {
    writes.emplace_back(data);
    return {data.size(), writeErr};
  }
  Error Close() override { return {}; }
  Addr LocalAddr() const override { return {"test", "local"}; }
  Addr RemoteAddr() const override { return {"test", "remote"}; }
  Error SetDeadline(Deadline t) override {
    rdl = wdl = t;
    return {};
  }
  Error SetReadDeadline(Deadline t) override {
    rdl = t;
    deadlineCalls.push_back(t);
    return {};
  }
  Error SetWriteDeadline(Deadline t) override {
    wdl = t;
    return {};
  }

  // Everything written, joined.
  std::string output() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }
  void clearOutput() { writes.clear(); }

  std::vector<std::string> writes;
  std::vector<Deadline> deadlineCalls;
  Error writeErr;
  Deadline rdl{};
  Deadline wdl{};
  int reads = 0;

 private:
  // Wine's sleeps may wake a fraction of a millisecond early; the deadline
  // has passed only when the clock says so.
  static void sleepUntil(Deadline t) {
    while (Clock::now() < t) std::this_thread::sleep_until(t);
  }

  std::deque<Step> steps_;
};

}  // namespace vantrel::test
