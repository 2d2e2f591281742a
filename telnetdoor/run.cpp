#include "run.h"

#include <array>
#include <chrono>

#include "callerlines.h"
#include "dropfile.h"
#include "fileio.h"
#include "options.h"
#include "paths.h"
#include "palette.h"
#include "relay.h"
#include "terminal.h"

namespace telnetdoor {

using std::chrono::milliseconds;
using vantrel::Error;

namespace {

using vantrel::kAlertColour;
using vantrel::kInputColour;
using vantrel::kPauseColour;
using vantrel::kResetColour;
using vantrel::kSuccessColour;

// A status line's time to reach a caller who does not read: enough for any
// line, short enough that a stuck caller cannot keep the companion.
constexpr milliseconds kLineLimit{2000};

// Every line starts on a fresh line, in the door's colours, and leaves the
// colours as they were found by the board.
std::string line(std::string_view colour, std::string_view text) {
  return std::string(kResetColour) + "\r\n" + std::string(colour) + "  " + std::string(text) +
         std::string(kResetColour) + "\r\n";
}

void say(callerLink& caller, const std::string& bytes) {
  (void)sendAll(caller, caller.statusBytes(bytes), kLineLimit);
}

// Puts the caller's socket back in the blocking mode it was lent in when
// the companion ends; the socket itself stays open, it is the BBS's.
class blockingModeKeeper {
 public:
  explicit blockingModeKeeper(handle_t h) : h_(h) {
    auto was = setNonBlocking(h_, true);
    restore_ = was.err.ok() && !was.value;
  }
  ~blockingModeKeeper() {
    if (restore_) (void)setNonBlocking(h_, false);
  }
  blockingModeKeeper(const blockingModeKeeper&) = delete;
  blockingModeKeeper& operator=(const blockingModeKeeper&) = delete;

 private:
  handle_t h_;
  bool restore_ = false;
};

int call(callerLink& caller, const options& o, const resolver& resolve, const destinationPolicy& policy) {
  // A rule that cannot be read closes the gate: a typo must neither open
  // it nor pass unnoticed.
  if (policy.broken()) {
    say(caller, line(kAlertColour, policy.brokenLine()));
    return kExitFailed;
  }
  auto to = parseAddress(o.address);
  if (!to.err.ok()) {
    say(caller, line(kAlertColour, badAddressText(o.address, to.err.message())));
    return kExitFailed;
  }
  const std::string where = to.value.text();
  say(caller, line(kPauseColour, std::string(kCallingHead) + std::string(kInputColour) + callingAddress(where) +
                                     std::string(kPauseColour) + std::string(kCallingTail)));
  // Every address the name has is judged; only the allowed ones are
  // called, each exactly as it was judged.
  const resolver judged = [&resolve, &policy](const std::string& host, std::uint16_t port) {
    return allowedEndpoints(policy, resolve(host, port));
  };
  connectResult c = connectRemote(to.value, judged, caller, kConnectLimit);
  switch (c.kind) {
    case connectResult::Kind::callerGone:
      return kExitDone;
    case connectResult::Kind::cancelled:
      say(caller, line(kPauseColour, "Call given up."));
      return kExitDone;
    case connectResult::Kind::failed:
      say(caller, line(kAlertColour, cannotConnectText(where, c.err.message())));
      return kExitFailed;
    case connectResult::Kind::connected:
      break;
  }
  say(caller, line(kSuccessColour, connectedText(where)));
  relayEnd end = relay(caller, c.remote.get(), std::move(c.early));
  c.remote.reset();  // the board learns at once that the call is over
  if (end == relayEnd::callerGone) return kExitDone;
  say(caller, line(kPauseColour, closedByText(where)));
  waitForCaller(caller, std::chrono::seconds(o.waitSeconds));
  return kExitDone;
}

// A line for someone when there is no caller's connection to write on.
int failLocally(const std::string& text) {
  vantrel::writeStandardError("telnetdoor: " + text + "\n");
  return kExitFailed;
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::string& path) {
  auto f = vantrel::openRead(path);
  if (!f.err.ok()) return std::nullopt;
  std::string text;
  std::array<char, 4096> buf;
  for (;;) {
    auto n = f.value.read(buf);
    if (!n.err.ok()) return std::nullopt;
    if (n.value == 0) return text;
    text.append(buf.data(), n.value);
  }
}

}  // namespace

destinationPolicy readDestinationPolicy(const std::string& programPath, std::optional<std::string_view> allowVar) {
  destinationPolicy policy;
  if (!programPath.empty()) {
    const std::string file = vantrel::utf8Path(vantrel::fsPath(programPath).parent_path() / kAllowFile);
    if (auto text = readWholeFile(file)) policy.addFileRules(*text);
  }
  if (allowVar) policy.addVariableRules(*allowVar);
  return policy;
}

int telnetdoorMain(const std::vector<std::string>& args, std::optional<std::string_view> framingVar,
                   const resolver& resolve, const destinationPolicy& policy) {
  options o = parseOptions(args);
  if (o.help) {
    vantrel::writeStandardError(helpText());
    return kExitDone;
  }
  if (Error err = netStartup(); !err.ok()) return failLocally(err.message());

  // Like the door: a dropfile that cannot be read, or one without a
  // socket (a local logon), means the sysop's console. An empty -D is the
  // door's own way of saying it had no dropfile: nothing is searched then.
  vantrel::Result<vantrel::dropfile> drop{{}, vantrel::Error::msg("no dropfile")};
  if (!o.dropPath.empty()) drop = vantrel::loadDropfile(o.dropPath);
  if (drop.err.ok() && drop.value.commType != 0 && drop.value.handle != 0) {
    const handle_t sock = drop.value.handle;
    if (!isSocket(sock)) {
      return failLocally("DOOR32.SYS handle " + std::to_string(sock) + " is not a socket");
    }
    blockingModeKeeper keeper(sock);
    auto caller = useWebSocket(o, framingVar) ? webSocketLink(sock) : plainLink(sock);
    return call(*caller, o, resolve, policy);
  }
  if (!o.dropPath.empty() && !drop.err.ok()) {
    vantrel::writeStandardError("telnetdoor: " + drop.err.message() + ": using the console\n");
  }
  auto console = consoleLink();
  if (!console.err.ok()) return failLocally(console.err.message());
  return call(*console.value, o, resolve, policy);
}

}  // namespace telnetdoor
