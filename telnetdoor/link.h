// The caller's end of a call, as the relay sees it: the handles to wait on
// and how bytes change on their way. Three kinds: the plain socket (bytes
// as they are), the WebSocket socket (frames in, binary frames out) and the
// console (a telnet client on the sysop's terminal).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "error.h"
#include "net.h"

namespace telnetdoor {

class callerLink {
 public:
  virtual ~callerLink() = default;
  // Where the caller's bytes are read and where the caller's bytes go; the
  // same socket for a BBS caller. out() is kNoHandle for an end that takes
  // every write whole (the Windows console): it is never waited on.
  virtual handle_t in() const = 0;
  virtual handle_t out() const = 0;
  // One write towards the caller that does not wait (unless out() is
  // kNoHandle): writeSome on out() but for the console.
  virtual ioStep send(std::string_view bytes) { return writeSome(out(), bytes); }
  // Bytes read from in(): what the remote is to get goes to toRemote,
  // anything owed to the caller (a pong) to toCaller. End of input when the
  // caller ended the call without hanging up (a close frame, the console's
  // escape key).
  virtual vantrel::Error fromCaller(std::string_view bytes, std::string& toRemote,
                                    std::string& toCaller) = 0;
  // Bytes from the remote: what the caller is to see goes to toCaller, any
  // answer owed to the remote (telnet negotiation) to toRemote.
  virtual void fromRemote(std::string_view bytes, std::string& toCaller, std::string& toRemote) = 0;
  // True when bytes pass unchanged both ways: the relay then writes what
  // it read straight on, without handing it through the link.
  virtual bool passthrough() const { return false; }
  // A status line of the companion's own, as it goes out on out().
  virtual std::string statusBytes(std::string_view text) { return std::string(text); }
};

// The BBS caller's socket as a byte stream: every byte passes unchanged.
std::unique_ptr<callerLink> plainLink(handle_t sock);
// The BBS caller's socket carrying WebSocket frames (the server's side).
std::unique_ptr<callerLink> webSocketLink(handle_t sock);

// True when bytes the caller typed hold a lone Esc: an Esc that is not the
// start of a cursor key's sequence (Esc "[" or Esc "O").
bool holdsLoneEsc(std::string_view keys);

}  // namespace telnetdoor
