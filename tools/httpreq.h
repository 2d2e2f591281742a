// The BBS host's web port in pure form: the head of an HTTP request in,
// what to do with it out (serve a file of the page, upgrade to WebSocket,
// or refuse with a status). No sockets and no files here: the host reads
// the head, asks route(), and looks the file up under the page's folder
// itself.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bbshost {

struct HttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

  // Every value of a header, by its lower-case name, in the order received.
  std::vector<std::string_view> values(std::string_view name) const;
};

// Parses a request head: the request line and the header lines, each ended
// by CR LF, up to and including the empty line. False for anything that is
// not a well-formed HTTP/1.x head.
bool parseRequestHead(std::string_view head, HttpRequest* out);

struct HttpRoute {
  enum class Kind { kFile, kUpgrade, kRefuse };
  Kind kind = Kind::kRefuse;
  int status = 400;
  // kFile: the file's path inside the page folder, '/'-separated, decoded,
  // never empty, never with an empty, "." or ".." segment, never starting
  // with a dot in any segment.
  std::string file;
  // kUpgrade: the client's Sec-WebSocket-Key.
  std::string key;
  // kRefuse: header lines to add to the refusal (each ending in CR LF).
  std::string extraHeaders;
  bool headOnly = false;  // a HEAD request: the answer carries no body
};

// The WebSocket endpoint's path on the host's web port.
inline constexpr std::string_view kWebSocketPath = "/ws";

// Decides what a parsed request gets. Upgrades only on kWebSocketPath with a
// valid key and version 13 (426 for another version); a browser's upgrade
// must come from a page of this same host (its Origin names the Host), so
// no other web site can drive a caller's door. Files only by GET or HEAD,
// and only paths that stay inside the page folder by their text alone: a
// path that leaves it, that hides a separator or a NUL in an escape, or that
// names a dot file, is answered 404 like a missing file.
HttpRoute route(const HttpRequest& request);

// The Content-Type for a file of the page, by its extension.
std::string_view contentType(std::string_view file);

// A complete response head: status line, the given header lines, then
// Content-Length, Connection: close and the empty line.
std::string responseHead(int status, std::string_view headers, std::size_t contentLength);

// The reason phrase of a status code this host uses.
std::string_view reason(int status);

}  // namespace bbshost
