// The door's figures, measured on the built binary started as a BBS starts
// it, each printed beside a baseline taken in the same run:
//   - key to first byte and key to complete redraw, beside a loopback echo
//     and a one-write round trip of the redraw's size;
//   - CPU and wake-ups while the door waits for a key;
//   - start to first screen for a 20-row list, beside /bin/true and a tiny
//     C++ program;
//   - start to first screen and peak memory for a 100,000-row list, beside
//     Python's csv module on the same file;
//   - bytes, writes and WebSocket frames per full redraw, counted on a Conn
//     in process, and TCP segments per redraw counted on the caller's
//     socket (TCP_INFO), beside the one-write peer.
// A figure is printed only when the bytes the caller received are the
// screen the door's own drawing code produces.
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/tcp.h>  // the kernel's tcp_info: glibc's lacks the data segment counts
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "csv.h"
#include "harness.h"
#include "session.h"
#include "ui.h"
#include "ws.h"

namespace vantrel::bench {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

struct Settings {
  std::string door = VANTREL_BENCH_DOOR;
  std::string trivial = VANTREL_BENCH_TRIVIAL;
  int keys = 1000;
  int idleSeconds = 10;
  int startReps = 21;
  int bigReps = 5;
  int bigRows = 100000;
};

// Records what the door's drawing code writes, one entry per write.
class CountingConn : public Conn {
 public:
  std::string out;
  int writes = 0;
  IoResult Read(std::span<char>) override { return {0, Error::endOfInput()}; }
  IoResult Write(std::string_view data) override {
    ++writes;
    out.append(data);
    return {data.size(), {}};
  }
  Error Close() override { return {}; }
  Addr LocalAddr() const override { return {}; }
  Addr RemoteAddr() const override { return {}; }
  Error SetDeadline(Deadline) override { return {}; }
  Error SetReadDeadline(Deadline) override { return {}; }
  Error SetWriteDeadline(Deadline) override { return {}; }
};

struct Screen {
  std::string negotiation;  // what a session sends before the first screen
  std::string bytes;        // one full redraw
  int writes = 0;
  int frames = 0;  // WebSocket frames of the same redraw under -ws
};

// One redraw as the session sends it: what counts as one write.
int redrawWrites(Conn& c, CountingConn& counter, const std::vector<affiliate>& list, int selection) {
  session s(c, nullptr, false);
  counter.writes = 0;
  counter.out.clear();
  drawList(s, list, selection, 0, 17);
  s.flush();
  return counter.writes;
}

// The list screen with the window at the top, as the door draws it.
Screen render(const std::vector<affiliate>& list, int selection) {
  CountingConn c;
  session s(c, nullptr, false);
  Screen out;
  out.negotiation = c.out;
  c.out.clear();
  c.writes = 0;
  drawList(s, list, selection, 0, 17);
  s.flush();  // where the door would next wait for a key
  out.bytes = c.out;
  out.writes = c.writes;
  // The same redraw through the WebSocket bridge: each raw write is a frame.
  CountingConn raw;
  wsBridge ws(raw, true);
  out.frames = redrawWrites(ws, raw, list, selection);
  return out;
}

// Segments with data that have arrived on a socket so far (Linux 4.6+).
std::uint32_t dataSegmentsIn(int fd) {
  tcp_info info{};
  socklen_t len = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) fail("TCP_INFO");
  return info.tcpi_data_segs_in;
}

void writeList(const fs::path& path, int rows) {
  static const char* const kTypes[] = {"Korvane", "Mystic", "Synchronet", "WWIV", "Wildcat!"};
  std::string text = "BBS Name,Telnet Address,Sysop Name,BBS Type\n";
  for (int i = 1; i <= rows; ++i) {
    std::string n = std::to_string(i);
    // Every seventh name is longer than the 24 bytes shown.
    text += (i % 7 == 0 ? "The Long Named Affiliate Board " : "Affiliate Board ") + n + ",bbs" + n +
            ".example.net:2323,Sysop " + n + "," + kTypes[i % 5] + "\n";
  }
  std::ofstream f(path, std::ios::binary);
  f << text;
  if (!f) fail("write " + path.string());
}

std::vector<affiliate> load(const fs::path& path) {
  Result<std::vector<affiliate>> r = loadAffiliates(path.string());
  if (!r.err.ok()) fail("load " + path.string() + ": " + r.err.message());
  return std::move(r.value);
}

// Reads the door's first screen and checks it; returns the time from the
// start to its last byte.
double firstScreen(Door& d, const Screen& expect, milliseconds limit) {
  std::string got;
  const std::size_t want = expect.negotiation.size() + expect.bytes.size();
  if (!readBytes(d.caller(), want, limit, got)) fail("no complete first screen from the door");
  const auto done = Clock::now();
  if (got != expect.negotiation + expect.bytes) fail("the door's first screen is not the expected one");
  return msSince(d.started(), done);
}

// A peer process on the far end of a line: for every read it answers with
// the same bytes (echo) or with `reply` in one write.
pid_t startPeer(Line& l, const std::string& reply) {
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    close(l.caller);
    char buf[256];
    for (;;) {
      ssize_t n = recv(l.far, buf, sizeof buf, 0);
      if (n <= 0) _exit(0);
      if (reply.empty()) {
        if (send(l.far, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) _exit(1);
      } else if (send(l.far, reply.data(), reply.size(), MSG_NOSIGNAL) !=
                 static_cast<ssize_t>(reply.size())) {
        _exit(1);
      }
    }
  }
  closeFd(l.far);
  return pid;
}

// One key: the time to the first byte of the answer and to its last.
struct KeyTimes {
  double first = 0;
  double complete = 0;
  int reads = 0;  // recv calls the caller needed for the whole answer
  std::uint32_t segments = 0;  // TCP segments with data that carried it
};

KeyTimes roundTrip(int caller, std::string_view key, const std::string& expect) {
  std::string got;
  Clock::time_point first;
  const std::uint32_t segsBefore = dataSegmentsIn(caller);
  const auto sent = Clock::now();
  if (send(caller, key.data(), key.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(key.size())) {
    fail("send a key");
  }
  int reads = 0;
  if (!readBytes(caller, expect.size(), milliseconds(5000), got, &first, &reads)) {
    fail("no complete answer to a key");
  }
  const auto done = Clock::now();
  if (got != expect) fail("the answer to a key is not the expected screen");
  return {msSince(sent, first), msSince(sent, done), reads, dataSegmentsIn(caller) - segsBefore};
}

void row(const char* what, const std::string& value, const std::string& beside = "") {
  std::printf("  %-46s %-22s %s\n", what, value.c_str(), beside.c_str());
}

std::string fmt(const char* format, double a, double b = 0) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

struct Figures {
  Summary echo, bulk, keyFirst, keyComplete;
  Screen redraw;
  double callerReads = 0;  // mean recv calls per redraw on the caller's side
  double doorSegments = 0;  // mean data segments per redraw at the caller
  double bulkSegments = 0;  // the same for the one-write peer's answer
  double cpuPerKeyUs = 0;  // the door's CPU time per key, redraw included
  double bulkCpuUs = 0;    // the one-write peer's CPU time per answer
  double idleCpuPct = 0, idleWakeups = 0, idleInvoluntary = 0;
};

// Key latency against the two baselines, in blocks of 100 so that a burst
// of load elsewhere on the machine falls on all three alike; then the idle
// door.
Figures keysAndIdle(const Settings& cfg, const fs::path& dir, const fs::path& csv) {
  const std::vector<affiliate> list = load(csv);
  const Screen down = render(list, 1);
  const Screen up = render(list, 0);
  if (down.bytes.size() != up.bytes.size()) fail("Down and Up redraws differ in size");

  Line echoLine = connectLine();
  pid_t echoPid = startPeer(echoLine, "");
  Line bulkLine = connectLine();
  pid_t bulkPid = startPeer(bulkLine, down.bytes);
  Door door(cfg.door, dir, csv.string());
  (void)firstScreen(door, up, milliseconds(10000));

  std::vector<double> echo, bulk, keyFirst, keyComplete;
  long reads = 0, doorSegs = 0, bulkSegs = 0;
  const ProcFigures busyFrom = procFigures(door.pid());
  const ProcFigures bulkFrom = procFigures(bulkPid);
  const std::string keyDown = "\x1b[B", keyUp = "\x1b[A";
  for (int done = 0; done < cfg.keys;) {
    const int block = std::min(100, cfg.keys - done);
    for (int i = 0; i < block; ++i) echo.push_back(roundTrip(echoLine.caller, keyDown, keyDown).complete);
    for (int i = 0; i < block; ++i) {
      KeyTimes t = roundTrip(bulkLine.caller, keyDown, down.bytes);
      bulk.push_back(t.complete);
      bulkSegs += t.segments;
    }
    for (int i = 0; i < block; ++i, ++done) {
      const bool isDown = done % 2 == 0;
      KeyTimes t = roundTrip(door.caller(), isDown ? keyDown : keyUp, isDown ? down.bytes : up.bytes);
      keyFirst.push_back(t.first);
      keyComplete.push_back(t.complete);
      reads += t.reads;
      doorSegs += t.segments;
    }
  }
  const ProcFigures busyTo = procFigures(door.pid());
  const ProcFigures bulkTo = procFigures(bulkPid);
  closeFd(echoLine.caller);
  closeFd(bulkLine.caller);
  reap(echoPid, milliseconds(2000));
  reap(bulkPid, milliseconds(2000));

  Figures f;
  f.echo = summarize(echo);
  f.bulk = summarize(bulk);
  f.keyFirst = summarize(keyFirst);
  f.keyComplete = summarize(keyComplete);
  f.redraw = down;
  f.callerReads = static_cast<double>(reads) / cfg.keys;
  f.doorSegments = static_cast<double>(doorSegs) / cfg.keys;
  f.bulkSegments = static_cast<double>(bulkSegs) / cfg.keys;
  f.cpuPerKeyUs = static_cast<double>(busyTo.cpuNs - busyFrom.cpuNs) / 1000 / cfg.keys;
  f.bulkCpuUs = static_cast<double>(bulkTo.cpuNs - bulkFrom.cpuNs) / 1000 / cfg.keys;

  // The door now waits for the next key with nothing to do.
  std::this_thread::sleep_for(milliseconds(200));
  const ProcFigures before = procFigures(door.pid());
  const auto from = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(cfg.idleSeconds));
  const ProcFigures after = procFigures(door.pid());
  const double seconds = msSince(from, Clock::now()) / 1000;
  f.idleCpuPct = static_cast<double>(after.cpuNs - before.cpuNs) / (seconds * 1e9) * 100;
  f.idleWakeups = static_cast<double>(after.voluntary - before.voluntary) / seconds;
  f.idleInvoluntary = static_cast<double>(after.involuntary - before.involuntary) / seconds;
  return f;
}

double timeProgram(const std::vector<std::string>& argv) {
  const auto from = Clock::now();
  pid_t pid = spawn(argv);
  if (!reap(pid, milliseconds(10000))) fail(argv[0] + " did not end");
  return msSince(from, Clock::now());
}

// Python's csv module on the same file: the time it reports for reading
// every row into a list, and the whole process from start to exit.
const char* const kPythonCsv =
    "import csv,sys,time\n"
    "t=time.perf_counter()\n"
    "with open(sys.argv[1],newline='') as f: rows=list(csv.reader(f))\n"
    "print((time.perf_counter()-t)*1000, len(rows))\n";

struct PythonTimes {
  double parseMs = 0;
  double processMs = 0;
};

PythonTimes timePython(const std::string& python, const fs::path& csv, std::size_t rows) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  const auto from = Clock::now();
  pid_t pid = spawn({python, "-c", kPythonCsv, csv.string()}, out[1]);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  if (!reap(pid, milliseconds(30000))) fail("python did not end");
  PythonTimes t;
  t.processMs = msSince(from, Clock::now());
  std::size_t seen = 0;
  if (std::sscanf(text.c_str(), "%lf %zu", &t.parseMs, &seen) != 2 || seen != rows) {
    fail("python's csv run printed \"" + text + "\"");
  }
  return t;
}

std::string findPython() {
  // Debian's own interpreter; a shim in front of another one would add its
  // own start-up to the process figure.
  for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3"}) {
    if (access(p, X_OK) == 0) return p;
  }
  fail("python3 not found");
}

int run(const Settings& cfg) {
  signal(SIGPIPE, SIG_IGN);
  char tmpl[] = "/tmp/vantrel-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) fail("mkdtemp");
  const fs::path dir = tmpl;
  const fs::path small = dir / "small.csv";
  const fs::path big = dir / "big.csv";
  writeList(small, 20);
  writeList(big, cfg.bigRows);
  const std::string python = findPython();

  std::printf("vantrel benchmarks\n");
  std::printf("  machine: %ld cores, %s, %s, g++ %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(),
              kernelRelease().c_str(), __VERSION__);
  std::printf("  load average at start: %s\n\n", loadAverage().c_str());
  std::fflush(stdout);

  // Key to redraw and the idle door.
  Figures f = keysAndIdle(cfg, dir, small);
  const std::size_t redrawBytes = f.redraw.bytes.size();
  std::printf("Key to redraw over loopback, 20-row list, %d keys (Down/Up)   median / p99\n", cfg.keys);
  row("echo round trip, 3 bytes", fmt("%.3f / %.3f ms", f.echo.median, f.echo.p99));
  row("key to first byte of the redraw", fmt("%.3f / %.3f ms", f.keyFirst.median, f.keyFirst.p99),
      "+" + fmt("%.3f ms over echo, aim <= 0.2: ", f.keyFirst.median - f.echo.median) +
          verdict(f.keyFirst.median - f.echo.median <= 0.2));
  row(fmt("round trip, %.0f bytes in one write", static_cast<double>(redrawBytes)).c_str(),
      fmt("%.3f / %.3f ms", f.bulk.median, f.bulk.p99));
  row("key to complete redraw", fmt("%.3f / %.3f ms", f.keyComplete.median, f.keyComplete.p99),
      fmt("%.2f x one write, aim <= 2: ", f.keyComplete.median / f.bulk.median) +
          verdict(f.keyComplete.median <= 2 * f.bulk.median));
  row("door's CPU time per key", fmt("%.0f us", f.cpuPerKeyUs),
      fmt("one-write peer: %.0f us, ", f.bulkCpuUs) + fmt("%.1f x, aim <= 3: ", f.cpuPerKeyUs / f.bulkCpuUs) +
          verdict(f.cpuPerKeyUs <= 3 * f.bulkCpuUs));
  row("TCP data segments per redraw, at the caller", fmt("%.2f", f.doorSegments),
      fmt("one-write peer: %.2f; ", f.bulkSegments) + fmt("%.2f caller reads", f.callerReads));
  std::printf("\nFull redraw (counted in process through the session)\n");
  row("bytes per full redraw", std::to_string(redrawBytes));
  row("writes per full redraw", std::to_string(f.redraw.writes),
      "aim 1: " + verdict(f.redraw.writes == 1));
  row("WebSocket frames per full redraw (-ws)", std::to_string(f.redraw.frames),
      "aim 1: " + verdict(f.redraw.frames == 1));
  std::printf("\nWaiting %d s for a key\n", cfg.idleSeconds);
  row("CPU used", fmt("%.4f %% of a core", f.idleCpuPct), "aim < 0.1 %: " + verdict(f.idleCpuPct < 0.1));
  row("wake-ups (voluntary context switches)", fmt("%.1f per s", f.idleWakeups),
      fmt("preempted %.1f per s", f.idleInvoluntary));
  std::fflush(stdout);

  // Start-up against programs that do nothing.
  const std::vector<affiliate> smallList = load(small);
  const Screen smallScreen = render(smallList, 0);
  std::vector<double> doorStart, trueStart, trivialStart;
  std::uint64_t smallHwm = 0;
  for (int i = 0; i < cfg.startReps; ++i) {
    trueStart.push_back(timeProgram({"/bin/true"}));
    trivialStart.push_back(timeProgram({cfg.trivial}));
    Door d(cfg.door, dir, small.string());
    doorStart.push_back(firstScreen(d, smallScreen, milliseconds(10000)));
    smallHwm = procFigures(d.pid()).hwmKiB;
  }
  const Summary ds = summarize(doorStart), ts = summarize(trueStart), cs = summarize(trivialStart);
  std::printf("\nStart to first screen, 20-row list, %d starts          median / p99\n", cfg.startReps);
  row("/bin/true, start to exit", fmt("%.3f / %.3f ms", ts.median, ts.p99));
  row("tiny C++ program, start to exit", fmt("%.3f / %.3f ms", cs.median, cs.p99));
  row("door, start to complete first screen", fmt("%.3f / %.3f ms", ds.median, ds.p99),
      fmt("%.2f x /bin/true, aim <= 2: ", ds.median / ts.median) + verdict(ds.median <= 2 * ts.median));
  row("door, peak memory", fmt("%.1f MiB", static_cast<double>(smallHwm) / 1024));
  std::fflush(stdout);

  // The long list.
  const auto loadFrom = Clock::now();
  const std::vector<affiliate> bigList = load(big);
  const double inProcessLoad = msSince(loadFrom, Clock::now());
  const Screen bigScreen = render(bigList, 0);
  const double fileBytes = static_cast<double>(fs::file_size(big));
  std::vector<double> bigStart, pyParse, pyProcess;
  std::uint64_t bigHwm = 0;
  for (int i = 0; i < cfg.bigReps; ++i) {
    PythonTimes p = timePython(python, big, static_cast<std::size_t>(cfg.bigRows) + 1);
    pyParse.push_back(p.parseMs);
    pyProcess.push_back(p.processMs);
    Door d(cfg.door, dir, big.string());
    bigStart.push_back(firstScreen(d, bigScreen, milliseconds(30000)));
    bigHwm = std::max(bigHwm, procFigures(d.pid()).hwmKiB);
  }
  const Summary bs = summarize(bigStart), pp = summarize(pyParse), pw = summarize(pyProcess);
  const double hwmBytes = static_cast<double>(bigHwm) * 1024;
  std::printf("\n%d-row list (%.1f MiB), %d runs                           median\n", cfg.bigRows,
              fileBytes / (1 << 20), cfg.bigReps);
  row("python csv module, parse into a list", fmt("%.1f ms", pp.median), python);
  row("python csv module, whole process", fmt("%.1f ms", pw.median));
  row("loadAffiliates in this process", fmt("%.1f ms", inProcessLoad));
  row("door, start to complete first screen", fmt("%.1f ms", bs.median),
      "aim < python's parse: " + verdict(bs.median < pp.median));
  row("door, peak memory (VmHWM)", fmt("%.1f MiB = %.2f x the file", hwmBytes / (1 << 20), hwmBytes / fileBytes),
      "aim < 3 x: " + verdict(hwmBytes < 3 * fileBytes));
  row("door, peak memory above the 20-row door",
      fmt("%.1f MiB = %.2f x the file", (hwmBytes - static_cast<double>(smallHwm) * 1024) / (1 << 20),
          (hwmBytes - static_cast<double>(smallHwm) * 1024) / fileBytes));

  std::printf("\n  load average at end: %s\n", loadAverage().c_str());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

}  // namespace
}  // namespace vantrel::bench

int main(int argc, char** argv) {
  vantrel::bench::Settings cfg;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (opt == "--door") {
      cfg.door = argv[i + 1];
    } else if (opt == "--keys") {
      cfg.keys = value;
    } else if (opt == "--idle") {
      cfg.idleSeconds = value;
    } else if (opt == "--starts") {
      cfg.startReps = value;
    } else if (opt == "--big-runs") {
      cfg.bigReps = value;
    } else {
      std::fprintf(stderr, "usage: vantrel_bench [--door PATH] [--keys N] [--idle SECONDS] [--starts N] [--big-runs N]\n");
      return 2;
    }
  }
  if (cfg.keys < 1 || cfg.idleSeconds < 1 || cfg.startReps < 1 || cfg.bigReps < 1) {
    std::fprintf(stderr, "vantrel_bench: every count must be at least 1\n");
    return 2;
  }
  return vantrel::bench::run(cfg);
}
