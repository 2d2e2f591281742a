// The loopback pair's making and closing, alike on every platform; the
// platform files hold the peer's sending and receiving.
#include "loopback.h"

#include <gtest/gtest.h>

#include "loopback_pair.h"

namespace vantrel::test {

Loopback::Loopback() {
  LoopbackPair p = openLoopbackPair();
  if (!p.ok()) {
    ADD_FAILURE() << p.error;
    return;
  }
  door_ = p.door;
  peer_ = p.peer;
}

Loopback::~Loopback() {
  closeDoor();
  peerClose();
}

}  // namespace vantrel::test
