/*
 * Turns the raw bytes of an HTTP/1.x request head into an HttpRequest, then into an HttpRoute, and
 * builds the head of the answer. parseRequestHead splits the head into CR LF lines. It hands the
 * first line to parseRequestLine and the rest to parseHeaderLine, which stores header names
 * lower-cased; every later values() and listHas lookup relies on that lower case. route() sends
 * the WebSocket path to routeUpgrade and everything else to routeFile, which decodes percent
 * escapes and rebuilds a '/'-joined relative path or refuses. contentType, reason and responseHead
 * serve the caller that writes the answer.
 */
#include "httpreq.h"

#include <cctype>

#include "text.h"
#include "wsaccept.h"

namespace bbshost {

namespace {

bool isTokenChar(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  // Besides letters and digits, only these punctuation bytes may appear in a method or header
  // name, so space, colon, parentheses and control bytes make "G(T" or "Host " fail.
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

// Strips only spaces and tabs from both ends; an all-blank value becomes empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool parseRequestLine(std::string_view line, HttpRequest* out) {
  std::size_t sp1 = line.find(' ');
  if (sp1 == std::string_view::npos) return false;
  std::size_t sp2 = line.find(' ', sp1 + 1);
  // Exactly two spaces are allowed: "GET /  HTTP/1.1" has a third space and fails, and so does a
  // line with only one space.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return false;
  }
  out->method = line.substr(0, sp1);
  out->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  out->version = line.substr(sp2 + 1);
  if (!isToken(out->method) || out->target.empty()) return false;
  for (char c : out->target) {
    // Space, DEL and every control byte are refused in the target, so a NUL or tab never reaches
    // route(), and the target is known to be non-empty from here on.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
  }
  // The version must match byte for byte, so "http/1.1" and "HTTP/2.0" are refused.
  return out->version == "HTTP/1.1" || out->version == "HTTP/1.0";
}

bool parseHeaderLine(std::string_view line, HttpRequest* out) {
  std::size_t colon = line.find(':');
  // No colon, a name with white space in it, or a folded continuation line.
  if (colon == std::string_view::npos || !isToken(line.substr(0, colon))) return false;
  // The value loses surrounding blanks, so "X-Two:  one " stores "one", and the name is stored
  // lower-cased.
  std::string_view value = trim(line.substr(colon + 1));
  for (char c : value) {
    // Tab is the only control byte allowed inside a value; CR and LF never get here because
    // parseRequestHead refuses lines that hold them.
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  out->headers.emplace_back(vantrel::lowerAscii(line.substr(0, colon)), std::string(value));
  return true;
}

// True when a comma-separated header list holds the token, in any case.
bool listHas(const HttpRequest& r, std::string_view name, std::string_view token) {
  // Every header of that name is searched, and each value is split at commas; the token must be
  // passed in lower case because only the element is lowered, so "keep-alive, UPGRADE" yields
  // "keep-alive" and "upgrade", and the second matches.
  for (std::string_view v : r.values(name)) {
    while (!v.empty()) {
      std::size_t comma = v.find(',');
      if (vantrel::lowerAscii(trim(v.substr(0, comma))) == token) return true;
      // The last element has no comma after it, so the loop stops there instead of cutting past
      // the end.
      if (comma == std::string_view::npos) break;
      v.remove_prefix(comma + 1);
    }
  }
  return false;
}

// The status goes with kind kRefuse; extra is added to the refusal's head as ready-made lines
// ending in CR LF, and it is empty for most statuses.
HttpRoute refuse(int status, std::string extra = {}) {
  HttpRoute r;
  r.kind = HttpRoute::Kind::kRefuse;
  r.status = status;
  r.extraHeaders = std::move(extra);
  return r;
}

// A browser names the page that opens the socket; it must be one of this
// host's own pages, reached under the same Host.
bool sameOrigin(const HttpRequest& r) {
  auto origins = r.values("origin");
  if (origins.empty()) return true;  // not a browser: nothing to guard against
  auto hosts = r.values("host");
  return origins.size() == 1 && hosts.size() == 1 &&
         vantrel::lowerAscii(origins[0]) == "http://" + vantrel::lowerAscii(hosts[0]);
}

HttpRoute routeUpgrade(const HttpRequest& r) {
  auto keys = r.values("sec-websocket-key");
  auto versions = r.values("sec-websocket-version");
  // The order of checks decides the status. Anything malformed or missing, including no version
  // header at all, gives 400 first. Only a well-formed request with the wrong version gets 426,
  // and Origin is checked last.
  if (r.method != "GET" || r.version != "HTTP/1.1" || r.values("host").size() != 1 ||
      !listHas(r, "upgrade", "websocket") || !listHas(r, "connection", "upgrade") ||
      keys.size() != 1 || !validWebSocketKey(keys[0]) || versions.empty()) {
    return refuse(400);
  }
  // A list such as "13, 8" is one value other than "13", so it gets 426 along with the line naming
  // the supported version.
  if (versions.size() != 1 || versions[0] != "13") {
    return refuse(426, "Sec-WebSocket-Version: 13\r\n");
  }
  if (!sameOrigin(r)) return refuse(403);
  HttpRoute out;
  out.kind = HttpRoute::Kind::kUpgrade;
  out.status = 101;
  out.key = keys[0];
  return out;
}

// Returns the digit's value, 0 to 15, or -1 so the caller can refuse a non-hex escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The page-relative file a path names, or a refusal: 400 for a broken
// escape, 404 for anything that could reach outside the folder.
HttpRoute routeFile(std::string_view path, bool headOnly) {
  std::string decoded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      // An escape needs two more bytes: "/%4" has size 3, and at i 1 the sum 1+2 >= 3 refuses with
      // 400.
      if (i + 2 >= path.size()) return refuse(400);
      int hi = hexValue(path[i + 1]), lo = hexValue(path[i + 2]);
      if (hi < 0 || lo < 0) return refuse(400);
      // For "%20" this gives 2*16+0 = 32, a space; i then skips both hex digits.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
      // An escaped separator or NUL would pass for something it is not.
      if (c == '/' || c == '\\' || c == '\0') return refuse(404);
    } else if (c == '/') {
      // This marker cannot collide with a decoded byte, because a raw or escaped control byte is
      // refused with 404 before it is appended.
      decoded += '\n';  // a real separator, kept apart from escaped bytes
      continue;
    }
    // Applies to raw and decoded bytes alike, so "%0A" and a raw backslash both end in 404.
    if (c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refuse(404);
    decoded += c;
  }
  // decoded starts with the separator of the leading '/'.
  if (decoded.empty() || decoded.back() == '\n') decoded += "index.html";
  std::string file;
  // Drops the leading separator, since route() only passes paths starting with '/'.
  std::string_view rest = std::string_view(decoded).substr(1);
  while (true) {
    std::size_t sep = rest.find('\n');
    // Each segment runs to the next separator or the end; "//etc" yields an empty first segment
    // and "/%2e%2e/x" a decoded "..", and both are refused below.
    std::string_view segment = rest.substr(0, sep);
    // Empty, ".", ".." and dot files alike.
    if (segment.empty() || segment.front() == '.') return refuse(404);
    // Segments are joined again with '/', so "/lib/xterm.mjs" yields "lib/xterm.mjs".
    if (!file.empty()) file += '/';
    file += segment;
    if (sep == std::string_view::npos) break;
    rest.remove_prefix(sep + 1);
  }
  HttpRoute out;
  out.kind = HttpRoute::Kind::kFile;
  out.status = 200;
  out.file = std::move(file);
  out.headOnly = headOnly;
  return out;
}

}  // namespace

// Uses an exact, case-sensitive comparison, so the name must be given in lower case; the returned
// views point into headers and are valid only while this request is alive and unchanged.
std::vector<std::string_view> HttpRequest::values(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : headers) {
    if (n == name) out.push_back(v);
  }
  return out;
}

bool parseRequestHead(std::string_view head, HttpRequest* out) {
  *out = HttpRequest{};
  // The head must end in the empty line, so "" or a head without it fails here.
  if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return false;
  head.remove_suffix(2);  // the empty line's CR LF; every line now ends in CR LF
  bool first = true;
  while (!head.empty()) {
    // After the suffix removal every line, the last included, ends in CR LF, so this search always
    // finds one.
    std::size_t end = head.find("\r\n");
    std::string_view line = head.substr(0, end);
    head.remove_prefix(end + 2);
    // A bare CR or LF inside a line, as in "a\rb", is refused rather than read as a line break.
    if (line.find_first_of("\r\n") != std::string_view::npos) return false;
    // The first line is the request line and all others are header lines; an empty line in the
    // middle fails as a header with no colon.
    if (first ? !parseRequestLine(line, out) : !parseHeaderLine(line, out)) return false;
    first = false;
  }
  return !first;
}

HttpRoute route(const HttpRequest& r) {
  // r must come from a successful parseRequestHead, which guarantees a non-empty target;
  // absolute-form targets and "*" are refused with 400.
  if (r.target.front() != '/') return refuse(400);
  std::string_view path = r.target;
  // Query and fragment are cut before matching, so "/ws?x=1" reaches the upgrade and
  // "/index.html?v=3#x" names index.html.
  path = path.substr(0, path.find_first_of("?#"));
  if (path == kWebSocketPath) return routeUpgrade(r);
  // An upgrade anywhere else is no valid request for a file either.
  if (!r.values("upgrade").empty()) return refuse(400);
  // Only reached off the WebSocket path; a POST to kWebSocketPath is refused with 400 by
  // routeUpgrade instead.
  if (r.method != "GET" && r.method != "HEAD") return refuse(405, "Allow: GET, HEAD\r\n");
  return routeFile(path, r.method == "HEAD");
}

std::string_view contentType(std::string_view file) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".ttf", "font/ttf"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
  };
  // A dot counts only when it follows the last slash, so "a.d/README" has no extension. The
  // extension is lower-cased, so ".TTF" maps to font/ttf, and an unknown one gives octet-stream.
  std::size_t dot = file.rfind('.');
  std::size_t slash = file.rfind('/');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext = vantrel::lowerAscii(file.substr(dot));
    for (const auto& [e, type] : kTypes) {
      if (ext == e) return type;
    }
  }
  return "application/octet-stream";
}

std::string_view reason(int status) {
  switch (status) {
    case 101: return "Switching Protocols";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 426: return "Upgrade Required";
    // Statuses not listed still get a phrase, so the status line keeps its three parts.
    default: return "Unknown";
  }
}

std::string responseHead(int status, std::string_view headers, std::size_t contentLength) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason(status)) +
                    "\r\n";
  // headers are copied as given, so each must already end in CR LF; for example, responseHead(426,
  // "Sec-WebSocket-Version: 13\r\n", 0) ends in "Content-Length: 0\r\nConnection: close\r\n\r\n".
  out += headers;
  out += "Content-Length: " + std::to_string(contentLength) + "\r\nConnection: close\r\n\r\n";
  return out;
}

}  // namespace bbshost
