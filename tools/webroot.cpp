/*
 * Maps page-relative names to real files under a canonical root and reads them whole; resolve must
 * pass before read, since read itself checks nothing about where the file lies.
 */
#include "webroot.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace bbshost {

namespace fs = std::filesystem;

WebRoot::WebRoot(const fs::path& dir) {
  std::error_code ec;
  fs::path real = fs::canonical(dir, ec);
  if (!ec && fs::is_directory(real, ec)) root_ = real;
}

std::optional<fs::path> WebRoot::resolve(std::string_view file) const {
  if (root_.empty() || file.empty()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(root_ / fs::path(file), ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // Component by component: /srv/web2 is not inside /srv/web.
  auto [r, f] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
  // Every root component must be matched, and the file path must add at least one more component.
  if (r != root_.end() || f == real.end()) return std::nullopt;
  return real;
}

std::optional<std::string> WebRoot::read(const fs::path& real) {
  std::ifstream in(real, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching end of file is normal; only a stream failure discards the partial data.
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace bbshost
