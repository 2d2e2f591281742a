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

// Reads every line of the file, keeping the first eleven (carriage returns
// at their ends removed); counts the rest. Fails on an over-long line.
Error readLines(File& f, std::vector<std::string>& kept, std::size_t& count) {
  std::array<char, 16384> buf;
  std::string line;
  std::size_t lineLen = 0;
  auto finish = [&]() {
    if (count < kLines) {
      while (!line.empty() && line.back() == '\r') line.pop_back();
      kept.push_back(std::move(line));
    }
    line.clear();
    lineLen = 0;
    ++count;
  };
  for (;;) {
    Result<std::size_t> r = f.read(buf);
    if (!r.err.ok()) return r.err;
    if (r.value == 0) break;
    std::string_view chunk(buf.data(), r.value);
    while (!chunk.empty()) {
      std::size_t nl = chunk.find('\n');
      std::size_t take = nl == std::string_view::npos ? chunk.size() : nl;
      lineLen += take;
      if (lineLen > kMaxLine) return Error::msg("dropfile line too long");
      if (count < kLines) line.append(chunk.substr(0, take));
      if (nl == std::string_view::npos) break;
      finish();
      chunk.remove_prefix(nl + 1);
    }
  }
  // A last line without a line feed counts unless it is empty.
  if (lineLen > 0) finish();
  return {};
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

Result<dropfile> loadDropfile(std::string_view dropArg) {
  Result<std::string> path = resolveDropfile(dropArg);
  if (!path.err.ok()) return {{}, path.err};
  Result<File> f = openRead(path.value);
  if (!f.err.ok()) return {{}, Error::wrap("open dropfile", f.err)};

  std::vector<std::string> lines;
  std::size_t count = 0;
  if (Error err = readLines(f.value, lines, count); !err.ok()) return {{}, err};
  if (count < kLines) {
    return {{}, Error::msg("dropfile " + path.value + " is not DOOR32.SYS (need 11 lines)")};
  }

  auto text = [&](std::size_t n) { return std::string(trimSpace(lines[n - 1])); };
  auto number = [&](std::size_t n) { return parseInt32(trimSpace(lines[n - 1])); };
  dropfile d;
  d.path = path.value;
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

}  // namespace vantrel
