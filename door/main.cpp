#include "main.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

#include "conn.h"
#include "console.h"
#include "csv.h"
#include "fileio.h"
#include "flags.h"
#include "paths.h"
#include "session.h"
#include "socket.h"
#include "launcher.h"
#include "ui.h"
#include "ws.h"

namespace vantrel {
namespace {

// Rows of the list window, and the page step of PgUp and PgDn.
constexpr int kVisible = 17;

// Keeps the selection inside the list and the window around the selection,
// moving the window as little as possible.
void clampView(int count, int& selection, int& windowTop) {
  if (selection >= count) selection = count - 1;
  if (selection < 0) selection = 0;
  if (selection < windowTop) windowTop = selection;
  if (selection >= windowTop + kVisible) windowTop = selection - (kVisible - 1);
}

// A move of the lightbar; false for a key that is no move.
bool moveSelection(int key, int count, int& selection) {
  switch (key) {
    case keyUp:
      if (selection > 0) --selection;
      return true;
    case keyDown:
      if (selection + 1 < count) ++selection;
      return true;
    case keyPgUp:
      selection -= kVisible;
      if (selection < 0) selection = 0;
      return true;
    case keyPgDn:
      if (selection + kVisible < count) {
        selection += kVisible;
      } else {
        selection = count > 0 ? count - 1 : 0;
      }
      return true;
    case keyHome:
      selection = 0;
      return true;
    case keyEnd:
      if (count > 0) selection = count - 1;
      return true;
    default:
      return false;
  }
}

// Writes the socket fall-back notice; standard error carries nothing else
// of the run.
void socketNotice(uint32_t handle, const Error& err) {
  writeStandardError("Korvane socket " + std::to_string(handle) + ": " + err.message() +
                     "\nfalling back to local console\n");
}

// Closes the session on every way out of start-up.
struct SessionCloser {
  session& s;
  ~SessionCloser() { s.Close(); }
};

}  // namespace

Error runDoor(session& s, const std::string& telnetDoor, const std::string& dropArg,
              const std::string& csvPath, const dropfile* rec, korvaneSocket* sock,
              bool ws) {
  const std::string& dropPath = (rec != nullptr && !rec->path.empty()) ? rec->path : dropArg;
  // One new BBS a call: a script on one line cannot flood the list.
  bool addedOnThisCall = false;
  for (;;) {
    Result<std::vector<affiliate>> loaded = loadAffiliates(csvPath);
    if (!loaded.err.ok()) return Error::wrap("read csv", loaded.err);
    const std::vector<affiliate>& list = loaded.value;
    const int count = static_cast<int>(list.size());
    int selection = 0;
    int windowTop = 0;

    bool reload = false;
    while (!reload) {
      clampView(count, selection, windowTop);
      drawList(s, list, selection, windowTop, kVisible);
      KeyResult k = s.readKey();
      if (!k.err.ok()) return k.err;
      if (k.key == 'A' || k.key == 'a') {
        Error err = addedOnThisCall ? refuseSecondAdd(s) : addAffiliate(s, csvPath, &addedOnThisCall);
        if (!err.ok()) return err;
        reload = true;
      } else if (k.key == keyEnter) {
        if (count == 0) continue;
        Error err = launchTelnetDoor(s, telnetDoor,
                                     list[static_cast<std::size_t>(selection)].Address,
                                     dropPath, sock, ws);
        if (!err.ok()) return err;
        reload = true;
      } else if (k.key == keyEsc) {
        return {};
      } else {
        (void)moveSelection(k.key, count, selection);
      }
    }
  }
}

int doorMain(const std::vector<std::string>& args) {
  options opt = parseArgs(args);

  // A directory that cannot be entered leaves the inherited one in use.
  std::error_code ec;
  std::filesystem::current_path(fsPath(opt.baseDir), ec);

  if (!opt.csvPath.empty()) {
    std::filesystem::path csv = fsPath(opt.csvPath);
    if (!csv.is_absolute()) opt.csvPath = utf8Path(fsPath(opt.baseDir) / csv);
  }

  // A dropfile that cannot be read only means that there is no record.
  Result<dropfile> loaded = loadDropfile(opt.dropPath);
  std::optional<dropfile> rec;
  if (loaded.err.ok()) rec = loaded.value;

  std::unique_ptr<korvaneSocket> sock;
  std::unique_ptr<wsBridge> bridge;
  std::unique_ptr<consoleConn> console;
  Conn* conn = nullptr;
  if (rec && rec->commType != 0 && rec->handle != 0) {
    Result<std::unique_ptr<korvaneSocket>> opened = openKorvaneSocket(rec->handle);
    if (opened.err.ok()) {
      sock = std::move(opened.value);
      if (opt.ws) {
        bridge = newWSBridge(*sock, true);
        conn = bridge.get();
      } else {
        conn = sock.get();
      }
    } else {
      socketNotice(rec->handle, opened.err);
    }
  }
  if (conn == nullptr) {
    console = std::make_unique<consoleConn>();
    conn = console.get();
    if (!rec) {
      rec.emplace();
      rec->path = opt.dropPath;
      rec->alias = "Local";
    }
  }

  std::unique_ptr<session> s = newSession(*conn, sock.get(), console != nullptr);
  SessionCloser closer{*s};
  if (const Error& refused = s->consoleRefusal(); !refused.ok()) {
    // One plain line the old console shows as it is; the door ends as
    // always, with status 0.
    (void)conn->Write("vantrel: " + refused.message() + "\r\n");
    return 0;
  }

  Error err = runDoor(*s, opt.telnetDoor, opt.dropPath, opt.csvPath, &*rec, sock.get(), opt.ws);
  if (!err.ok() && !err.isEndOfInput()) {
    s->print("\r\n\x1b[1;31;44m  " + err.message() + "\x1b[0m\r\n");
    (void)pause(*s, "Hit any key");
  }
  goodbye(*s);
  return 0;
}

}  // namespace vantrel
