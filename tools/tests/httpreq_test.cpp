/*
 * Runs table-driven gtest checks for httpreq. Request heads are written as text, parsed with
 * parseRequestHead and routed with route(), and each case's status, kind and file or key are
 * compared. upgradeHead gives a valid browser upgrade, and each WebSocket case changes it in a
 * single header. routeOf folds parsing and routing into one HttpRoute, so a parse failure shows up
 * as a status of its own.
 */
#include "httpreq.h"

#include <gtest/gtest.h>

#include <string>

namespace bbshost {
namespace {

const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";  // base64 of 16 bytes

// A browser's upgrade request on a path, with the header called name set to
// value, or left out when value is empty.
std::string upgradeHead(const std::string& name = {}, const std::string& value = {},
                        const std::string& path = "/ws") {
  // Each default value passes routeUpgrade, with Origin naming the Host under http, so the
  // unchanged head is answered 101.
  std::pair<std::string, std::string> lines[] = {{"Host", "127.0.0.1:8023"},
                                                 {"Upgrade", "websocket"},
                                                 {"Connection", "Upgrade"},
                                                 {"Sec-WebSocket-Key", kKey},
                                                 {"Sec-WebSocket-Version", "13"},
                                                 {"Origin", "http://127.0.0.1:8023"}};
  std::string head = "GET " + path + " HTTP/1.1\r\n";
  // Pairs are taken by copy, so replacing v leaves the table unchanged for the next call; the name
  // match is case-sensitive against these exact spellings.
  for (auto [n, v] : lines) {
    if (n == name) v = value;
    // An empty value drops the whole line, which is how a case leaves a header out.
    if (!v.empty()) head += n + ": " + v + "\r\n";
  }
  return head + "\r\n";
}

HttpRoute routeOf(const std::string& head) {
  HttpRequest r;
  if (!parseRequestHead(head, &r)) {
    HttpRoute bad;
    // A default HttpRoute is already kRefuse with status 400, so without this marker a head that
    // failed to parse would pass as a 400 refusal.
    bad.status = -1;  // marks "did not parse" in the table
    return bad;
  }
  return route(r);
}

TEST(HttpRequest, ParsesRequestLineAndHeaders) {
  HttpRequest r;
  // Two headers that differ only in case both land under "x-two" in arrival order, and the blanks
  // around "one" are trimmed.
  ASSERT_TRUE(parseRequestHead(
      "GET /a?b HTTP/1.1\r\nHost: x\r\nX-Two:  one \r\nx-two: two\r\n\r\n", &r));
  EXPECT_EQ(r.method, "GET");
  EXPECT_EQ(r.target, "/a?b");
  EXPECT_EQ(r.version, "HTTP/1.1");
  ASSERT_EQ(r.values("x-two").size(), 2u);
  EXPECT_EQ(r.values("x-two")[0], "one");
  EXPECT_EQ(r.values("x-two")[1], "two");
  EXPECT_TRUE(r.values("X-Two").empty()) << "names are kept in lower case";
}

TEST(HttpRequest, RefusesMalformedHeads) {
  const char* bad[] = {
      "",
      "GET / HTTP/1.1\r\n",                       // no empty line
      "\r\n",                                      // no request line
      "GET / HTTP/1.1\r\nHost: x\r\n",             // ends without the empty line
      "GET /  HTTP/1.1\r\n\r\n",                   // two spaces
      "GET / HTTP/2.0\r\n\r\n",                    // not HTTP/1.x
      "GET / http/1.1\r\n\r\n",
      "G(T / HTTP/1.1\r\n\r\n",                    // method is no token
      "GET / HTTP/1.1\r\nHost x\r\n\r\n",          // no colon
      "GET / HTTP/1.1\r\nHost : x\r\n\r\n",        // space before the colon
      "GET / HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n",
      "GET / HTTP/1.1\r\nHost: a\rb\r\n\r\n",      // bare CR
      "GET / HTTP/1.1\r\nHost: a\nb\r\n\r\n",      // bare LF
      "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n",
  };
  // Each entry must fail in parseRequestHead itself, not just route to a refusal.
  for (const char* head : bad) {
    HttpRequest r;
    EXPECT_FALSE(parseRequestHead(head, &r)) << "head: " << head;
  }
  HttpRequest r;
  // The explicit length keeps the bytes after the embedded NUL, which building from a plain C
  // string would cut off.
  EXPECT_FALSE(parseRequestHead(std::string("GET /a\0b HTTP/1.1\r\n\r\n", 22), &r))
      << "a NUL in the target";
}

TEST(HttpRoute, FilesInsideThePageOnly) {
  struct Case {
    const char* target;
    int status;
    const char* file;
  } cases[] = {
      {"/", 200, "index.html"},
      {"/index.html", 200, "index.html"},
      {"/index.html?v=3#x", 200, "index.html"},
      {"/lib/xterm.mjs", 200, "lib/xterm.mjs"},
      {"/fonts/", 200, "fonts/index.html"},
      {"/a%20b.txt", 200, "a b.txt"},
      {"/%C3%A9.txt", 200, "\xC3\xA9.txt"},
      {"/..", 404, ""},
      {"/../etc/passwd", 404, ""},
      {"/lib/../../etc/passwd", 404, ""},
      {"/lib/./xterm.mjs", 404, ""},
      {"/%2e%2e/etc/passwd", 404, ""},
      {"/.%2E/etc/passwd", 404, ""},
      {"/..%2Fetc%2Fpasswd", 404, ""},
      {"/lib%2fxterm.mjs", 404, ""},
      {"/..%5Cetc", 404, ""},
      {"/..\\etc", 404, ""},
      {"/index.html%00.png", 404, ""},
      {"/a%0Ab", 404, ""},
      {"//etc/passwd", 404, ""},
      {"/lib//xterm.mjs", 404, ""},
      {"/.git/config", 404, ""},
      {"/.env", 404, ""},
      {"/%", 400, ""},
      {"/%4", 400, ""},
      {"/%G0", 400, ""},
      {"/ws/", 200, "ws/index.html"},  // a folder, no upgrade
      {"http://127.0.0.1/index.html", 400, ""},
      {"*", 400, ""},
  };
  for (const auto& c : cases) {
    // Every target is sent by GET with a Host, so only the path decides the answer.
    HttpRoute r = routeOf(std::string("GET ") + c.target + " HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(r.status, c.status) << "target " << c.target;
    // Cases answered 200 must also be kFile with the expected relative path, and all others must
    // be kRefuse.
    if (c.status == 200) {
      EXPECT_EQ(r.kind, HttpRoute::Kind::kFile) << "target " << c.target;
      EXPECT_EQ(r.file, c.file) << "target " << c.target;
    } else {
      EXPECT_EQ(r.kind, HttpRoute::Kind::kRefuse) << "target " << c.target;
    }
  }
}

TEST(HttpRoute, MethodsForFiles) {
  HttpRoute head = routeOf("HEAD /index.html HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(head.kind, HttpRoute::Kind::kFile);
  EXPECT_TRUE(head.headOnly);
  // An HTTP/1.0 request with no Host is still served as a file, because only an upgrade requires
  // Host.
  HttpRoute get = routeOf("GET /index.html HTTP/1.0\r\n\r\n");
  EXPECT_EQ(get.kind, HttpRoute::Kind::kFile);
  EXPECT_FALSE(get.headOnly);
  HttpRoute post = routeOf("POST /index.html HTTP/1.1\r\nHost: h\r\n\r\n");
  // The 405 carries the Allow line in extraHeaders for the caller to add to the answer.
  EXPECT_EQ(post.status, 405);
  EXPECT_EQ(post.extraHeaders, "Allow: GET, HEAD\r\n");
}

TEST(HttpRoute, WebSocketUpgrade) {
  struct Case {
    const char* name;
    std::string head;
    int status;
  } cases[] = {
      {"a browser's upgrade", upgradeHead(), 101},
      {"no Origin: not a browser", upgradeHead("Origin", ""), 101},
      {"upgrade tokens in lists, any case",
       upgradeHead("Connection", "keep-alive, UPGRADE"), 101},
      {"upgrade on another path", upgradeHead({}, {}, "/"), 400},
      {"upgrade on a file's path", upgradeHead({}, {}, "/index.html"), 400},
      {"query after the path", upgradeHead({}, {}, "/ws?x=1"), 101},
      {"plain GET of the path", "GET /ws HTTP/1.1\r\nHost: h\r\n\r\n", 400},
      {"no Upgrade header", upgradeHead("Upgrade", ""), 400},
      {"Upgrade names another protocol", upgradeHead("Upgrade", "h2c"), 400},
      {"no Connection: upgrade", upgradeHead("Connection", "keep-alive"), 400},
      {"no key", upgradeHead("Sec-WebSocket-Key", ""), 400},
      {"key not base64", upgradeHead("Sec-WebSocket-Key", "not a key at all!!!!!"), 400},
      {"key of 15 bytes", upgradeHead("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAA"), 400},
      {"key of 17 bytes", upgradeHead("Sec-WebSocket-Key", "AAAAAAAAAAAAAAAAAAAAAAA="), 400},
      {"key with spare bits set", upgradeHead("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZR=="),
       400},
      {"key without padding", upgradeHead("Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ"), 400},
      {"no version", upgradeHead("Sec-WebSocket-Version", ""), 400},
      {"version 8", upgradeHead("Sec-WebSocket-Version", "8"), 426},
      {"version list", upgradeHead("Sec-WebSocket-Version", "13, 8"), 426},
      {"page of another site", upgradeHead("Origin", "http://evil.example"), 403},
      {"page on another port", upgradeHead("Origin", "http://127.0.0.1:9999"), 403},
      {"page over https", upgradeHead("Origin", "https://127.0.0.1:8023"), 403},
      {"origin null", upgradeHead("Origin", "null"), 403},
      {"POST", "POST /ws HTTP/1.1\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
       400},
      {"HTTP/1.0", "GET /ws HTTP/1.0\r\nHost: h\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                   "\r\n",
       400},
      {"no Host", "GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
                  "\r\n",
       400},
  };
  for (const auto& c : cases) {
    // The expected statuses follow routeUpgrade's check order: missing or malformed parts give
    // 400, a wrong version on an otherwise valid head gives 426, and a foreign Origin gives 403.
    // POST and HTTP/1.0 on /ws give 400 rather than 405, since the upgrade path checks them
    // itself.
    HttpRoute r = routeOf(c.head);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 101) {
      EXPECT_EQ(r.kind, HttpRoute::Kind::kUpgrade) << c.name;
      // Every accepted upgrade must carry the client's key unchanged.
      EXPECT_EQ(r.key, kKey) << c.name;
    } else {
      EXPECT_EQ(r.kind, HttpRoute::Kind::kRefuse) << c.name;
    }
    if (c.status == 426) {
      // A 426 must tell the client which version this host speaks.
      EXPECT_EQ(r.extraHeaders, "Sec-WebSocket-Version: 13\r\n") << c.name;
    }
  }
}

TEST(HttpRoute, ContentTypes) {
  const char* cases[][2] = {
      {"index.html", "text/html; charset=utf-8"},
      {"lib/xterm.mjs", "text/javascript; charset=utf-8"},
      {"page.js", "text/javascript; charset=utf-8"},
      {"lib/xterm.css", "text/css; charset=utf-8"},
      {"fonts/DejaVuSansMono.TTF", "font/ttf"},
      {"fonts/LICENSE.txt", "text/plain; charset=utf-8"},
      {"docs/web.png", "image/png"},
      {"README", "application/octet-stream"},
      {"a.d/README", "application/octet-stream"},
  };
  // The cases cover an upper-case extension (".TTF") and a dot in a folder name that is no
  // extension ("a.d/README").
  for (const auto& c : cases) EXPECT_EQ(contentType(c[0]), c[1]) << c[0];
}

TEST(HttpRoute, ResponseHead) {
  // The whole head is compared byte for byte: the given line sits between the status line and
  // Content-Length, and the empty line closes the head.
  EXPECT_EQ(responseHead(426, "Sec-WebSocket-Version: 13\r\n", 0),
            "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace
}  // namespace bbshost
