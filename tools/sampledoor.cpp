// Usage: sampledoor -S<address> -D<dropfile or node directory> -W0
// (exactly what the door passes). Its behaviour comes from the environment,
// which the door hands on unchanged:
//   VANTREL_SAMPLEDOOR_EXIT    exit code (default 0)
//   VANTREL_SAMPLEDOOR_REPORT  write the report to this file instead
//   VANTREL_SAMPLEDOOR_WAITKEY 1: after the report, wait for one key
//   DOOR32_FRAMING             websocket: the socket carries WebSocket
//                              frames (a web caller), as the door says
// Without a report file the report goes to the socket that the dropfile
// names (comm type not 0 and a handle not 0), else to standard output.
#include "sampledoor.h"

#include "wsframe.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace sampledoor {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Control bytes and backslashes escaped, so that each argument stays on one
// line of the report and can be compared whole.
std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

struct Link {
  bool socket = false;
  uint64_t handle = 0;
};

// Lines 1 and 2 of DOOR32.SYS: the comm type and the handle.
Link readDropfile(const std::string& arg) {
  namespace fs = std::filesystem;
  fs::path p = arg;
  std::error_code ec;
  if (fs::is_directory(p, ec)) {
    p = fs::exists(p / "door32.sys", ec) ? p / "door32.sys" : p / "DOOR32.SYS";
  }
  std::ifstream in(p);
  std::string comm, handle;
  if (!std::getline(in, comm) || !std::getline(in, handle)) return {};
  Link link;
  link.handle = std::strtoull(handle.c_str(), nullptr, 10);
  link.socket = std::atoi(comm.c_str()) != 0 && link.handle != 0;
  return link;
}

std::string report(const std::vector<std::string>& args, const Link& link) {
  std::string r = "sampledoor report\r\n";
  r += "args: " + std::to_string(args.size()) + "\r\n";
  for (std::size_t i = 0; i < args.size(); ++i) {
    r += "arg " + std::to_string(i + 1) + ": " + escape(args[i]) + "\r\n";
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec).u8string();
  r += "cwd: " + escape(std::string(cwd.begin(), cwd.end())) + "\r\n";
  r += standardHandles();
  r += "fds: " + openDescriptors() + "\r\n";
  r += "job: " + jobState() + "\r\n";
  // How the door said the caller's line is framed.
  const char* framing = std::getenv("DOOR32_FRAMING");
  r += "framing: " + (framing ? escape(framing) : std::string("(unset)")) + "\r\n";
  if (link.socket) {
    r += "socket: " + std::to_string(link.handle) + " " + socketMode(link.handle) + "\r\n";
  } else {
    r += "socket: none\r\n";
  }
  r += "end of report\r\n";
  return r;
}

// Waits for a key: one byte, or over WebSocket one whole frame, so that
// nothing of it is left on the line for the door.
void waitForKey(uint64_t handle, bool framed) {
  if (!framed) {
    (void)readSocketByte(handle);
    return;
  }
  int b0 = readSocketByte(handle), b1 = readSocketByte(handle);
  if (b0 < 0 || b1 < 0) return;
  uint64_t length = b1 & 0x7F;
  int lengthBytes = length == 126 ? 2 : length == 127 ? 8 : 0;
  if (lengthBytes > 0) length = 0;
  for (int i = 0; i < lengthBytes; ++i) {
    int b = readSocketByte(handle);
    if (b < 0) return;
    length = length << 8 | static_cast<uint64_t>(b);
  }
  uint64_t rest = length + ((b1 & 0x80) ? 4 : 0);  // the masking key
  for (uint64_t i = 0; i < rest; ++i) {
    if (readSocketByte(handle) < 0) return;
  }
}

}  // namespace
}  // namespace sampledoor

int main(int argc, char** argv) {
  using namespace sampledoor;
  initPlatform();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  Link link;
  for (const auto& a : args) {
    if (a.rfind("-D", 0) == 0) link = readDropfile(a.substr(2));
  }
  std::string text = report(args, link);
  bool wait = env("VANTREL_SAMPLEDOOR_WAITKEY") == "1";

  if (std::string file = env("VANTREL_SAMPLEDOOR_REPORT"); !file.empty()) {
    std::ofstream(file, std::ios::binary) << text;
  } else if (link.socket) {
    bool framed = env("DOOR32_FRAMING") == "websocket";
    if (wait) text += "Press a key to go back to the door.\r\n";
    writeSocket(link.handle, framed ? vantrel::wsEncodeFrame(0x82, text) : text);
    if (wait) waitForKey(link.handle, framed);
  } else {
    std::cout << text << std::flush;
    if (wait) std::cin.get();
  }
  return std::atoi(env("VANTREL_SAMPLEDOOR_EXIT").c_str());
}
