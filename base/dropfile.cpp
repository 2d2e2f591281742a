#include "dropfile.h"

#include <array>
#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "fileio.h"
#include "paths.h"
#include "text.h"

namespace vantrel {
namespace {

namespace fs = std::filesystem;

// DOOR32.SYS has eleven lines; later ones are read and ignored.
constexpr std::size_t kLines = 11;
// A line holds at most this many bytes before its line feed.
constexpr std::size_t kMaxLine = 65535;

std::string absoluteText(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  return utf8Path(abs.lexically_normal());
}

// The entry's kind, or the file-system failure with the system's text.
Result<fs::file_status> statusOf(const fs::path& p) {
  std::error_code ec;
  fs::file_status st = fs::status(p, ec);
  if (ec) return {st, Error::system(ec.value(), ec.message())};
  return {st, Error()};
}

// Decimal digits only, saturating at the 64-bit maximum; false when the
// text is not such a number.
bool parseDigits(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  bool saturated = false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    auto d = static_cast<uint64_t>(c - '0');
    if (v > (std::numeric_limits<uint64_t>::max() - d) / 10) saturated = true;
    if (!saturated) v = v * 10 + d;
  }
  out = saturated ? std::numeric_limits<uint64_t>::max() : v;
  return true;
}

// A signed decimal clamped to the 32-bit range; 0 for anything else.
int32_t parseInt32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t v = 0;
  if (!parseDigits(s, v)) return 0;
  constexpr uint64_t kMaxPos = std::numeric_limits<int32_t>::max();
  if (negative) return v > kMaxPos + 1 ? std::numeric_limits<int32_t>::min()
                                       : static_cast<int32_t>(-static_cast<int64_t>(v));
  return v > kMaxPos ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(v);
}

// The handle line: unsigned digits read as 64 bits, then cut to the low
// 32 bits in every build, so the value matches what the BBS wrote.
uint32_t parseHandle(std::string_view s) {
  uint64_t v = 0;
  if (!parseDigits(s, v)) return 0;
  return static_cast<uint32_t>(v & 0xFFFFFFFFu);
}

// Collects the lines of a text fed in chunks of any size, keeping the first
// eleven (carriage returns at their ends removed) and counting the rest.
// Fails on an over-long line.
class lineCollector {
 public:
  Error feed(std::string_view chunk) {
    while (!chunk.empty()) {
      std::size_t nl = chunk.find('\n');
      std::size_t take = nl == std::string_view::npos ? chunk.size() : nl;
      lineLen_ += take;
      if (lineLen_ > kMaxLine) return Error::msg("dropfile line too long");
      if (count_ < kLines) line_.append(chunk.substr(0, take));
      if (nl == std::string_view::npos) break;
      finishLine();
      chunk.remove_prefix(nl + 1);
    }
    return {};
  }
  // A last line without a line feed counts unless it is empty.
  void finish() {
    if (lineLen_ > 0) finishLine();
  }
  std::vector<std::string>& kept() { return kept_; }
  std::size_t count() const { return count_; }

 private:
  void finishLine() {
    if (count_ < kLines) {
      while (!line_.empty() && line_.back() == '\r') line_.pop_back();
      kept_.push_back(std::move(line_));
    }
    line_.clear();
    lineLen_ = 0;
    ++count_;
  }

  std::vector<std::string> kept_;
  std::string line_;
  std::size_t lineLen_ = 0;
  std::size_t count_ = 0;
};

Error readLines(File& f, lineCollector& lines) {
  std::array<char, 16384> buf;
  for (;;) {
    Result<std::size_t> r = f.read(buf);
    if (!r.err.ok()) return r.err;
    if (r.value == 0) break;
    if (Error err = lines.feed(std::string_view(buf.data(), r.value)); !err.ok()) return err;
  }
  lines.finish();
  return {};
}

// The record from the collected lines; path names the file in messages.
Result<dropfile> recordFrom(lineCollector& collected, const std::string& path) {
  if (collected.count() < kLines) {
    return {{}, Error::msg("dropfile " + path + " is not DOOR32.SYS (need 11 lines)")};
  }
  const std::vector<std::string>& lines = collected.kept();
  auto text = [&](std::size_t n) { return std::string(trimSpace(lines[n - 1])); };
  auto number = [&](std::size_t n) { return parseInt32(trimSpace(lines[n - 1])); };
  dropfile d;
  d.path = path;
  d.commType = number(1);
  d.handle = parseHandle(trimSpace(lines[1]));
  d.baud = number(3);
  d.bbsID = text(4);
  d.userNum = number(5);
  d.realName = text(6);
  d.alias = text(7);
  d.secLevel = number(8);
  d.timeLeft = number(9);
  d.emulation = number(10);
  d.node = number(11);
  return {d, Error()};
}

}  // namespace

Result<std::string> resolveDropfile(std::string_view dropArg) {
  if (!dropArg.empty()) {
    fs::path p = fsPath(dropArg);
    Result<fs::file_status> st = statusOf(p);
    if (!st.err.ok()) return {"", st.err};
    if (!fs::is_directory(st.value)) return {absoluteText(p), Error()};
    for (const char* name : {"door32.sys", "DOOR32.SYS"}) {
      fs::path candidate = p / name;
      if (statusOf(candidate).err.ok()) return {absoluteText(candidate), Error()};
    }
    return {"", Error::msg("no door32.sys in " + std::string(dropArg))};
  }
  for (const char* name : {"door32.sys", "DOOR32.SYS"}) {
    Result<fs::file_status> st = statusOf(name);
    if (st.err.ok() && !fs::is_directory(st.value)) return {absoluteText(name), Error()};
  }
  return {"", Error::msg("no dropfile given and door32.sys not in the current directory")};
}

Result<dropfile> parseDropfile(std::string_view text, const std::string& path) {
  lineCollector lines;
  if (Error err = lines.feed(text); !err.ok()) return {{}, err};
  lines.finish();
  return recordFrom(lines, path);
}

Result<dropfile> loadDropfile(std::string_view dropArg) {
  Result<std::string> path = resolveDropfile(dropArg);
  if (!path.err.ok()) return {{}, path.err};
  Result<File> f = openRead(path.value);
  if (!f.err.ok()) return {{}, Error::wrap("open dropfile", f.err)};

  lineCollector lines;
  if (Error err = readLines(f.value, lines); !err.ok()) return {{}, err};
  return recordFrom(lines, path.value);
}

}  // namespace vantrel
