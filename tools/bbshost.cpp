// A small BBS for trying and testing the door on Linux. It listens on
// loopback, and for each caller writes a node directory with DOOR32.SYS,
// starts the door with the caller's socket inherited, waits for it, says a
// last line of its own and hangs up. Each connection is served by a process
// of its own (fork per connection), so several callers can be on at once.
//
// The web port serves the page (a terminal in the browser) over plain HTTP
// from one folder, and takes WebSocket upgrades on /ws: those callers get
// the door with -ws.
//
// Usage: bbshost [-p PORT] [-w PORT] [-W DIR] [-a ADDR] [-d DOOR] [-t TELNETDOOR]
//                [-c CSV] [-n DIR] [-1]
//   -p PORT  telnet port (default 2323; 0 picks a free one)
//   -w PORT  also a web port: the page, and WebSocket callers on /ws
//   -W DIR   the page's folder (--web; default: web/ beside the build
//            folder of this program, as `make web` fills it)
//   -a ADDR  the address to listen on (default 127.0.0.1; an IPv4 or IPv6
//            literal, or localhost)
//   -d DOOR  the door (default: vantrel beside this program)
//   -t PATH  the telnet door the door is given (default: sampledoor beside
//            this program)
//   -c CSV   the affiliate list, passed on with -C (default: the door's own)
//   -n DIR   where the node directories go (default: a new one under /tmp)
//   -1       end once the first caller's door has ended (page requests do
//            not count as callers)
// Standard output names the ports ("telnet 127.0.0.1:2323", "websocket
// 127.0.0.1:8023", "page http://127.0.0.1:8023/") and then says "ready".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "httpreq.h"
#include "webroot.h"
#include "wsaccept.h"
#include "wsframe.h"

extern char** environ;

namespace bbshost {
namespace {

namespace fs = std::filesystem;

struct Options {
  int telnetPort = 2323;
  int wsPort = -1;
  std::string address = "127.0.0.1";
  std::string webDir;
  std::string door;
  std::string telnetDoor;
  std::string csv;
  std::string nodeDir;
  bool once = false;
};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bbshost: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

fs::path ownDir() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "bbshost: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "-p") o.telnetPort = std::atoi(next().c_str());
    else if (a == "-w") o.wsPort = std::atoi(next().c_str());
    else if (a == "-W" || a == "--web") o.webDir = next();
    else if (a == "-a") o.address = next();
    else if (a == "-d") o.door = next();
    else if (a == "-t") o.telnetDoor = next();
    else if (a == "-c") o.csv = next();
    else if (a == "-n") o.nodeDir = next();
    else if (a == "-1") o.once = true;
    else {
      std::fprintf(stderr,
                   "usage: bbshost [-p PORT] [-w PORT] [-W DIR] [-a ADDR] [-d DOOR] "
                   "[-t TELNETDOOR] [-c CSV] [-n DIR] [-1]\n");
      std::exit(2);
    }
  }
  if (o.door.empty()) o.door = ownDir() / "vantrel";
  if (o.telnetDoor.empty()) o.telnetDoor = ownDir() / "sampledoor";
  if (o.webDir.empty()) o.webDir = ownDir().parent_path() / "web";
  if (o.nodeDir.empty()) {
    char tmpl[] = "/tmp/bbshost-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) die("mkdtemp");
    o.nodeDir = tmpl;
  }
  // The door changes its working directory: it is given absolute paths.
  std::error_code ec;
  o.door = fs::absolute(o.door, ec);
  o.telnetDoor = fs::absolute(o.telnetDoor, ec);
  if (!o.csv.empty()) o.csv = fs::absolute(o.csv, ec);
  o.nodeDir = fs::absolute(o.nodeDir, ec);
  o.webDir = fs::absolute(o.webDir, ec);
  if (o.wsPort >= 0 && !fs::is_regular_file(fs::path(o.webDir) / "index.html", ec)) {
    std::fprintf(stderr, "bbshost: no page in %s (make web builds it); WebSocket callers only\n",
                 o.webDir.c_str());
  }
  return o;
}

struct Listener {
  int fd;
  std::string where;  // address and bound port, as printed
  bool web;
};

// Listening sockets are close-on-exec: no door inherits them. The address
// is a literal: the host looks no name up ("localhost" aside).
Listener listenOn(const std::string& address, int port, bool web) {
  std::string host = address == "localhost" ? "127.0.0.1" : address;
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    std::fprintf(stderr, "bbshost: -a %s: not an IPv4 or IPv6 address\n", address.c_str());
    std::exit(2);
  }
  int fd = socket(ss.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&ss), len) < 0) die("bind " + address);
  if (listen(fd, 16) < 0) die("listen");
  getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  int bound = ntohs(ss.ss_family == AF_INET6 ? v6->sin6_port : v4->sin_port);
  std::string shown = ss.ss_family == AF_INET6 ? "[" + host + "]" : host;
  return {fd, shown + ":" + std::to_string(bound), web};
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void say(int fd, bool ws, std::string_view text) {
  sendAll(fd, ws ? vantrel::wsEncodeFrame(0x82, text) : std::string(text));
}

// Reads a request head up to its empty line, byte by byte so that no frame
// the caller sends right after an upgrade is taken from the door. False when
// the caller stays silent for 10 s (browsers open spare connections and may
// never use them) or goes; an overlong head comes back unfinished.
bool readHead(int fd, std::string* head) {
  constexpr std::size_t kMaxHead = 8192;
  constexpr int kSilenceMs = 10000;
  char c;
  while (head->size() < kMaxHead) {
    if (head->size() >= 4 && head->compare(head->size() - 4, 4, "\r\n\r\n") == 0) return true;
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, kSilenceMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    *head += c;
  }
  return true;
}

void refuse(int fd, int status, std::string_view extraHeaders) {
  std::string body = std::to_string(status) + " " + std::string(reason(status)) + "\n";
  std::string headers = "Content-Type: text/plain; charset=utf-8\r\n" + std::string(extraHeaders);
  sendAll(fd, responseHead(status, headers, body.size()) + body);
}

void serveFile(const Options& o, int fd, const HttpRoute& r) {
  auto real = WebRoot(o.webDir).resolve(r.file);
  std::optional<std::string> data;
  if (real) data = WebRoot::read(*real);
  if (!data) return refuse(fd, 404, "");
  std::string headers = "Content-Type: " + std::string(contentType(r.file)) +
                        "\r\nCache-Control: no-cache\r\nX-Content-Type-Options: nosniff\r\n";
  sendAll(fd, responseHead(200, headers, data->size()) + (r.headOnly ? "" : *data));
}

// Answers one request on the web port. True when it was a WebSocket
// upgrade, now accepted: the caller's door is to run on this connection.
bool serveWeb(const Options& o, int fd) {
  std::string head;
  if (!readHead(fd, &head)) return false;
  HttpRequest request;
  if (!parseRequestHead(head, &request)) {
    refuse(fd, 400, "");
    return false;
  }
  HttpRoute r = route(request);
  switch (r.kind) {
    case HttpRoute::Kind::kUpgrade:
      return sendAll(fd,
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                         websocketAccept(r.key) + "\r\n\r\n");
    case HttpRoute::Kind::kFile:
      serveFile(o, fd, r);
      return false;
    case HttpRoute::Kind::kRefuse:
      refuse(fd, r.status, r.extraHeaders);
      return false;
  }
  return false;
}

void writeDropfile(const fs::path& dir, int fd, int node) {
  fs::create_directories(dir);
  std::ofstream out(dir / "DOOR32.SYS", std::ios::binary);
  out << "2\r\n"                 // comm type: telnet
      << fd << "\r\n"            // the caller's descriptor, inherited by the door
      << "38400\r\nbbshost\r\n1\r\nTest Caller\r\nTester\r\n100\r\n60\r\n1\r\n"
      << node << "\r\n";
}

int runDoor(const Options& o, const fs::path& nodeDir, bool ws) {
  std::vector<std::string> args = {o.door, "-T=" + o.telnetDoor, "-D=" + nodeDir.string()};
  if (!o.csv.empty()) args.push_back("-C=" + o.csv);
  if (ws) args.push_back("-ws");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, o.door.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    std::fprintf(stderr, "bbshost: start %s: %s\n", o.door.c_str(), std::strerror(rc));
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Lets the caller read the last bytes before the connection goes.
void hangUp(int fd) {
  shutdown(fd, SHUT_WR);
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (poll(&p, 1, 1000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
  }
  close(fd);
}

// Exit status of a connection's process that ran no door (a page request).
constexpr int kNoDoor = 3;

// Serves one connection to its end; runs in a process of its own. Returns
// the process's exit status: 0 once a caller's door has run, else kNoDoor.
// Node numbers are shared by all connections' processes and counted only
// for callers, not for page requests.
int serve(const Options& o, int fd, std::atomic<int>* nodes, bool web) {
  if (web && !serveWeb(o, fd)) {
    hangUp(fd);
    return kNoDoor;
  }
  int node = ++*nodes;
  fs::path dir = fs::path(o.nodeDir) / ("node" + std::to_string(node));
  writeDropfile(dir, fd, node);
  say(fd, web, "bbshost: node " + std::to_string(node) + ", starting the door...\r\n");
  runDoor(o, dir, web);
  say(fd, web, "\r\nBack at the BBS. Goodbye.\r\n");
  if (web) sendAll(fd, vantrel::wsEncodeFrame(0x88, std::string("\x03\xe8", 2)));
  hangUp(fd);
  return 0;
}

// Collects the processes of ended connections. True when one of them had
// run a caller's door.
bool reapConnections() {
  bool doorEnded = false;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) doorEnded = true;
  }
  return doorEnded;
}

}  // namespace
}  // namespace bbshost

int main(int argc, char** argv) {
  using namespace bbshost;
  Options o = parse(argc, argv);
  std::vector<Listener> listeners = {listenOn(o.address, o.telnetPort, false)};
  std::printf("telnet %s\n", listeners[0].where.c_str());
  if (o.wsPort >= 0) {
    listeners.push_back(listenOn(o.address, o.wsPort, true));
    std::printf("websocket %s\npage http://%s/\n", listeners[1].where.c_str(),
                listeners[1].where.c_str());
  }
  std::printf("nodes %s\nready\n", o.nodeDir.c_str());
  std::fflush(stdout);

  // SIGCHLD keeps its default action (SIG_IGN would be inherited across exec
  // and break the door's own wait for its telnet door); ended connections
  // are collected between polls.
  void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) die("mmap");
  auto* nodes = new (shared) std::atomic<int>(0);
  static_assert(std::atomic<int>::is_always_lock_free, "shared between processes");

  std::vector<pollfd> polls;
  for (const auto& l : listeners) polls.push_back({l.fd, POLLIN, 0});
  for (;;) {
    for (auto& p : polls) p.revents = 0;
    if (poll(polls.data(), polls.size(), 200) < 0 && errno != EINTR) die("poll");
    if (reapConnections() && o.once) return 0;
    for (std::size_t i = 0; i < polls.size(); ++i) {
      if (!(polls[i].revents & POLLIN)) continue;
      // Not close-on-exec: the door inherits the caller under this number.
      int fd = accept4(polls[i].fd, nullptr, nullptr, 0);
      if (fd < 0) continue;
      pid_t pid = fork();
      if (pid == 0) {
        for (const auto& l : listeners) close(l.fd);
        _exit(serve(o, fd, nodes, listeners[i].web));
      }
      close(fd);
    }
  }
}
