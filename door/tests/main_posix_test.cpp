#include "main.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "door_process.h"
#include "dropfile.h"
#include "loopback.h"
#include "paths.h"
#include "scripted_conn.h"
#include "session.h"
#include "ui.h"
#include "temp_dir.h"
#include "wsframe.h"

namespace vantrel {
namespace {

using test::TempDir;

namespace fs = std::filesystem;

void writeFile(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The sample door beside the door's binary writes what it was given to the
// file that VANTREL_SAMPLEDOOR_REPORT names.
TEST(DoorPosix, LauncherGetsTheDropfilePath) {
  TempDir dir;
  fs::path csv = dir.path() / "list.csv";
  writeFile(csv, "Home BBS,home.example.org:23,Hal,Mystic\n");
  fs::path report = dir.path() / "report.txt";
  ASSERT_EQ(::setenv("VANTREL_SAMPLEDOOR_REPORT", utf8Path(report).c_str(), 1), 0);
  const std::string door = utf8Path(fsPath(VANTREL_BIN).parent_path() / VANTREL_SAMPLEDOOR);

  dropfile read;
  read.path = "/bbs/node3/door32.sys";
  dropfile local;  // as start-up makes it without a dropfile: the -D text
  local.path = "";
  struct Case {
    const dropfile* rec;
    std::string want;
  } cases[] = {
      {&read, "arg 2: -D/bbs/node3/door32.sys"},
      {&local, "arg 2: -Dnode3"},
      {nullptr, "arg 2: -Dnode3"},
  };
  for (const auto& c : cases) {
    fs::remove(report);
    test::ScriptedConn conn;
    session s(conn, nullptr, false);
    conn.input("\r");
    EXPECT_TRUE(runDoor(s, door, "node3", utf8Path(csv), c.rec, nullptr).isEndOfInput());
    std::string text = test::readFile(report);
    EXPECT_NE(text.find("arg 1: -Shome.example.org:23\r\n" + c.want + "\r\narg 3: -W0\r\n"),
              std::string::npos)
        << text;
  }
  ::unsetenv("VANTREL_SAMPLEDOOR_REPORT");
}

// A client frame as a browser sends it: FIN, binary, masked.
std::string clientFrame(const std::string& payload) { return wsEncodeFrame(0x82, payload, "\x11\x22\x33\x44"); }

// The payloads of the server's frames, joined; false if any frame is not a
// whole unmasked binary frame.
bool unframe(const std::string& in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size()) {
    if (in.size() - i < 2 || static_cast<unsigned char>(in[i]) != 0x82) return false;
    std::size_t len = static_cast<unsigned char>(in[i + 1]);
    i += 2;
    if (len & 0x80) return false;
    if (len == 126) {
      if (in.size() - i < 2) return false;
      len = (static_cast<unsigned char>(in[i]) << 8) | static_cast<unsigned char>(in[i + 1]);
      i += 2;
    } else if (len == 127) {
      return false;  // no screen write is that long
    }
    if (in.size() - i < len) return false;
    out += in.substr(i, len);
    i += len;
  }
  return true;
}

// The door started by a BBS over an inherited socket: the negotiation, the
// screens and the goodbye go to the caller, plain or in WebSocket frames.
TEST(DoorPosix, RunsOverTheInheritedSocket) {
  const std::vector<affiliate> list{{"Home BBS", "home.example.org:23", "Hal", "Mystic"},
                                    {"Next BBS", "next.example.org:23", "Nia", "Synchronet"}};
  test::ScriptedConn want;
  {
    session s(want, nullptr, false);  // writes the negotiation first
    drawList(s, list, 0, 0, 17);
    drawList(s, list, 1, 0, 17);
    goodbye(s);
  }
  ASSERT_EQ(want.writes[0], std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));

  for (bool ws : {false, true}) {
    TempDir dir;
    writeFile(dir.path() / "list.csv",
              "Home BBS,home.example.org:23,Hal,Mystic\nNext BBS,next.example.org:23,Nia,Synchronet\n");
    test::Loopback lb;
    ASSERT_TRUE(lb.ok());
    int fd = static_cast<int>(lb.door());
    ASSERT_EQ(::fcntl(fd, F_SETFD, 0), 0);  // the door inherits it, as from a BBS
    writeFile(dir.path() / "door32.sys",
              "2\n" + std::to_string(fd) + "\n38400\nKorvane\n1\nAnn Caller\nAnn\n100\n60\n1\n3\n");
    // Down, then Esc: the input waits in the socket before the door starts.
    std::string keys = "\x1b[B\x1b";
    lb.peerSend(ws ? clientFrame(keys) : keys);

    std::vector<std::string> args = {"-D" + utf8Path(dir.path()), "-C" + utf8Path(dir.path() / "list.csv")};
    if (ws) args.push_back("-ws");
    test::DoorStreams outToFile;
    outToFile.stdoutPath = dir.path() / "out";
    test::DoorProcess door;
    door.start(args, dir.path() / "err", {}, outToFile);
    EXPECT_EQ(door.wait(), 0) << "ws " << ws;
    EXPECT_EQ(test::readFile(dir.path() / "out"), "") << "ws " << ws;
    EXPECT_EQ(test::readFile(dir.path() / "err"), "") << "ws " << ws;

    std::string got = lb.peerRecv(1 << 20, std::chrono::milliseconds(500));
    if (ws) {
      std::string payloads;
      ASSERT_TRUE(unframe(got, payloads));
      got = payloads;
    }
    EXPECT_EQ(got, want.output()) << "ws " << ws;
  }
}

}  // namespace
}  // namespace vantrel
