// The BBS host's HTTP router. Whatever head comes in, a file route must name
// a path that stays inside the page's folder by its text (no empty, "." or
// ".." segment, no dot file, no separator or NUL smuggled in), an upgrade
// must carry a key that is base64 of 16 bytes, and a refusal a status of
// the 4xx family.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "httpreq.h"
#include "wsaccept.h"

using namespace bbshost;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkFile(std::string_view file) {
  check(!file.empty());
  check(file.find('\\') == std::string_view::npos);
  check(file.find('\0') == std::string_view::npos);
  while (true) {
    std::size_t slash = file.find('/');
    std::string_view segment = file.substr(0, slash);
    check(!segment.empty() && segment.front() != '.');
    if (slash == std::string_view::npos) break;
    file.remove_prefix(slash + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view head(reinterpret_cast<const char*>(data), size);
  HttpRequest request;
  if (!parseRequestHead(head, &request)) return 0;
  HttpRoute r = route(request);
  switch (r.kind) {
    case HttpRoute::Kind::kFile:
      check(r.status == 200);
      checkFile(r.file);
      break;
    case HttpRoute::Kind::kUpgrade:
      check(r.status == 101 && validWebSocketKey(r.key));
      break;
    case HttpRoute::Kind::kRefuse:
      check(r.status >= 400 && r.status < 500);
      break;
  }
  return 0;
}
