// A small BBS for trying and testing the door on Linux. It listens on
// loopback, and for each caller writes a node directory with DOOR32.SYS,
// starts the door with the caller's socket inherited, waits for it, says a
// last line of its own and hangs up. Each caller is served by a process of
// its own (fork per caller), so several callers can be on at once.
//
// Usage: bbshost [-p PORT] [-w PORT] [-d DOOR] [-t TELNETDOOR] [-c CSV] [-n DIR] [-1]
//   -p PORT  telnet port on 127.0.0.1 (default 2323; 0 picks a free one)
//   -w PORT  also a WebSocket port, whose callers get the door with -ws
//   -d DOOR  the door (default: vantrel beside this program)
//   -t PATH  the telnet door the door is given (default: sampledoor beside
//            this program)
//   -c CSV   the affiliate list, passed on with -C (default: the door's own)
//   -n DIR   where the node directories go (default: a new one under /tmp)
//   -1       serve one caller, wait for it, then end
// Standard output names the ports ("telnet 127.0.0.1:2323") and then says
// "ready".
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "wsaccept.h"
#include "wsframe.h"

extern char** environ;

namespace bbshost {
namespace {

namespace fs = std::filesystem;

struct Options {
  int telnetPort = 2323;
  int wsPort = -1;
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
    else if (a == "-d") o.door = next();
    else if (a == "-t") o.telnetDoor = next();
    else if (a == "-c") o.csv = next();
    else if (a == "-n") o.nodeDir = next();
    else if (a == "-1") o.once = true;
    else {
      std::fprintf(stderr,
                   "usage: bbshost [-p PORT] [-w PORT] [-d DOOR] [-t TELNETDOOR] [-c CSV] "
                   "[-n DIR] [-1]\n");
      std::exit(2);
    }
  }
  if (o.door.empty()) o.door = ownDir() / "vantrel";
  if (o.telnetDoor.empty()) o.telnetDoor = ownDir() / "sampledoor";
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
  return o;
}

// Listening sockets are close-on-exec: no door inherits them.
int listenOn(int port, int* bound) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) die("socket");
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) die("bind");
  if (listen(fd, 16) < 0) die("listen");
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *bound = ntohs(addr.sin_port);
  return fd;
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

// Reads the upgrade request up to its empty line, byte by byte so that no
// frame the caller sends early is taken from the door, and answers it.
bool upgrade(int fd) {
  std::string req;
  char c;
  while (req.size() < 8192 && req.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    req += c;
  }
  std::string key;
  std::size_t pos = 0;
  while ((pos = req.find("\r\n", pos)) != std::string::npos) {
    pos += 2;
    std::size_t end = req.find("\r\n", pos);
    std::string line = req.substr(pos, end - pos);
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name != "sec-websocket-key") continue;
    key = line.substr(colon + 1);
    key.erase(0, key.find_first_not_of(" \t"));
    key.erase(key.find_last_not_of(" \t") + 1);
  }
  if (key.empty()) {
    sendAll(fd, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    return false;
  }
  return sendAll(fd,
                 "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                     websocketAccept(key) + "\r\n\r\n");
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

// Serves one caller from start to hang-up; runs in a process of its own.
void serve(const Options& o, int fd, int node, bool ws) {
  if (ws && !upgrade(fd)) return;
  fs::path dir = fs::path(o.nodeDir) / ("node" + std::to_string(node));
  writeDropfile(dir, fd, node);
  say(fd, ws, "bbshost: node " + std::to_string(node) + ", starting the door...\r\n");
  runDoor(o, dir, ws);
  say(fd, ws, "\r\nBack at the BBS. Goodbye.\r\n");
  if (ws) sendAll(fd, vantrel::wsEncodeFrame(0x88, std::string("\x03\xe8", 2)));
  shutdown(fd, SHUT_WR);
  // Lets the caller read the last line before the connection goes.
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  while (poll(&p, 1, 1000) > 0 && recv(fd, buf, sizeof buf, 0) > 0) {
  }
  close(fd);
}

void reap(int) {
  int saved = errno;
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  errno = saved;
}

}  // namespace
}  // namespace bbshost

int main(int argc, char** argv) {
  using namespace bbshost;
  Options o = parse(argc, argv);
  std::vector<pollfd> listeners;
  std::vector<bool> isWs;
  int port = 0;
  listeners.push_back({listenOn(o.telnetPort, &port), POLLIN, 0});
  isWs.push_back(false);
  std::printf("telnet 127.0.0.1:%d\n", port);
  if (o.wsPort >= 0) {
    listeners.push_back({listenOn(o.wsPort, &port), POLLIN, 0});
    isWs.push_back(true);
    std::printf("websocket 127.0.0.1:%d\n", port);
  }
  std::printf("nodes %s\nready\n", o.nodeDir.c_str());
  std::fflush(stdout);

  // A handler rather than SIG_IGN: an ignored SIGCHLD would be inherited
  // across exec and break the door's own wait for its telnet door.
  if (!o.once) {
    struct sigaction sa{};
    sa.sa_handler = reap;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGCHLD, &sa, nullptr);
  }

  for (int node = 1;; ++node) {
    for (auto& l : listeners) l.revents = 0;
    if (poll(listeners.data(), listeners.size(), -1) < 0) {
      if (errno == EINTR) { --node; continue; }
      die("poll");
    }
    std::size_t i = 0;
    while (i < listeners.size() && !(listeners[i].revents & POLLIN)) ++i;
    if (i == listeners.size()) { --node; continue; }
    // Not close-on-exec: the door inherits the caller under this number.
    int fd = accept4(listeners[i].fd, nullptr, nullptr, 0);
    if (fd < 0) { --node; continue; }
    pid_t pid = fork();
    if (pid == 0) {
      signal(SIGCHLD, SIG_DFL);
      for (auto& l : listeners) close(l.fd);
      serve(o, fd, node, isWs[i]);
      _exit(0);
    }
    close(fd);
    if (o.once) {
      int status;
      while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return 0;
    }
  }
}
