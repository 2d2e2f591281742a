/*
 * Bridge reads and writes go straight to the raw connection unframed; newWSBridge wraps raw in a
 * new bridge.
 */
#include "ws.h"

namespace vantrel {
// Not built yet.
IoResult wsBridge::Read(std::span<char> buf) { (void)server_; return raw_.Read(buf); }
IoResult wsBridge::Write(std::string_view data) { return raw_.Write(data); }
std::unique_ptr<wsBridge> newWSBridge(Conn& raw, bool server) { return std::make_unique<wsBridge>(raw, server); }
}  // namespace vantrel
