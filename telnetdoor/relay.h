// Calling the remote board and relaying between it and the caller.
#pragma once

#include <chrono>
#include <string>

#include "address.h"
#include "error.h"
#include "link.h"
#include "net.h"

namespace telnetdoor {

inline constexpr std::chrono::seconds kConnectLimit{15};

struct connectResult {
  enum class Kind { connected, failed, cancelled, callerGone };
  Kind kind = Kind::failed;
  ownedSocket remote;
  std::string early;  // what the caller typed meanwhile, for the remote
  vantrel::Error err;  // for failed: the reason, fit for the caller's screen
};

// Resolves the address and tries every endpoint in turn until one answers,
// all within `limit`. While it waits it reads the caller: a lone Esc gives
// up, a hang-up ends it, other keys are kept for the remote.
connectResult connectRemote(const hostPort& to, const resolver& resolve, callerLink& caller,
                            std::chrono::milliseconds limit);

enum class relayEnd { callerGone, remoteGone };

// Moves bytes both ways until one side ends. `early` goes to the remote
// first. Before it returns remoteGone, everything the remote sent has been
// written to the caller (unless the caller went meanwhile).
relayEnd relay(callerLink& caller, handle_t remote, std::string early);

// Writes all of bytes to the caller, waiting while it would block, for at
// most `limit`. False when the caller is gone or the time ran out.
bool sendAll(callerLink& caller, std::string_view bytes, std::chrono::milliseconds limit);

// Waits up to `limit` for the caller to type or hang up; returns at once
// either way (the keys are not kept).
void waitForCaller(callerLink& caller, std::chrono::milliseconds limit);

}  // namespace telnetdoor
