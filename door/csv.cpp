#include "csv.h"

#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <system_error>

#include "fileio.h"
#include "paths.h"
#include "text.h"
#include "ui.h"

namespace vantrel {
namespace {

constexpr std::string_view kBareQuote = "bare \" in non-quoted-field";
constexpr std::string_view kQuote = "extraneous or missing \" in quoted-field";

// Longest cleaned Name, Sysop and Type, in bytes.
constexpr std::size_t kNameMax = 24;
constexpr std::size_t kSysopMax = 14;
constexpr std::size_t kTypeMax = 10;

// One physical line: its bytes without the line feed, and whether a line
// feed ended it (only the file's last line may lack one).
struct Line {
  std::string_view text;
  bool nl = false;
};

// The lines of a text held in memory.
class MemoryLines {
 public:
  explicit MemoryLines(std::string_view data) : rest_(data) {}
  // False at the end of the text.
  bool next(Line& line, Error&) {
    if (rest_.empty()) return false;
    std::size_t nl = rest_.find('\n');
    if (nl == std::string_view::npos) {
      line = {rest_, false};
      rest_ = {};
    } else {
      line = {rest_.substr(0, nl), true};
      rest_.remove_prefix(nl + 1);
    }
    return true;
  }

 private:
  std::string_view rest_;
};

// The lines of a file, read through one buffer that grows only for a line
// longer than itself. A line stays valid until the next call.
class FileLines {
 public:
  explicit FileLines(File& f) : f_(f), buf_(kChunk, '\0') {}

  // False at the end of the file, or on a read failure (err set).
  bool next(Line& line, Error& err) {
    for (;;) {
      const char* from = buf_.data() + start_ + scanned_;
      const void* hit = std::memchr(from, '\n', end_ - start_ - scanned_);
      if (hit != nullptr) {
        std::size_t nl = static_cast<const char*>(hit) - buf_.data();
        line = {std::string_view(buf_.data() + start_, nl - start_), true};
        start_ = nl + 1;
        scanned_ = 0;
        return true;
      }
      scanned_ = end_ - start_;
      if (eof_) {
        if (start_ == end_) return false;
        line = {std::string_view(buf_.data() + start_, end_ - start_), false};
        start_ = end_;
        scanned_ = 0;
        return true;
      }
      if (!fill(err)) return false;
    }
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;

  bool fill(Error& err) {
    if (start_ > 0) {
      std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
      end_ -= start_;
      start_ = 0;
    }
    if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
    Result<std::size_t> r = f_.read(std::span<char>(buf_.data() + end_, buf_.size() - end_));
    if (!r.err.ok()) {
      err = r.err;
      return false;
    }
    if (r.value == 0) eof_ = true;
    end_ += r.value;
    return true;
  }

  File& f_;
  std::string buf_;
  std::size_t start_ = 0;    // first byte of the current line
  std::size_t end_ = 0;      // end of the bytes read
  std::size_t scanned_ = 0;  // bytes after start_ known to hold no line feed
  bool eof_ = false;
};

// A carriage return before a line feed, or as the file's last byte, is
// not part of the line.
void dropCR(Line& line) {
  if (!line.text.empty() && line.text.back() == '\r') line.text.remove_suffix(1);
}

// Reads every record from the lines, handing each to onRecord as a span of
// fields, which stay valid only during the call. Returns the first fault
// or read failure. One buffer holds the fields of a record and is reused,
// so a record costs no allocation once the buffer has grown.
template <class Lines, class OnRecord>
Error parseCsv(Lines& lines, OnRecord&& onRecord) {
  std::string record;            // the record's fields, one after another
  std::vector<std::size_t> ends;  // where each field ends in record
  std::vector<std::string_view> fields;
  Line line;
  Error err;
  std::size_t lineNo = 0;
  for (;;) {
    // The record starts on the next line that is not empty.
    bool got;
    while ((got = lines.next(line, err))) {
      ++lineNo;
      dropCR(line);
      if (!line.text.empty()) break;
    }
    if (!got) return err;

    const std::size_t recLine = lineNo;
    std::size_t posLine = lineNo;  // the line that a fault is reported on
    std::size_t col = 1;   // byte position in that line, from 1
    auto fault = [&](std::size_t atLine, std::size_t atCol, std::string_view cause) {
      std::string text;
      if (atLine != recLine) text = "record on line " + std::to_string(recLine) + "; ";
      text += "parse error on line " + std::to_string(atLine) + ", column " + std::to_string(atCol) +
              ": " + std::string(cause);
      return Error::msg(std::move(text));
    };

    record.clear();
    ends.clear();
    std::string_view rest = line.text;
    bool nl = line.nl;
    bool more = true;  // another field follows
    while (more) {
      std::string_view trimmed = trimLeftSpace(rest);
      col += rest.size() - trimmed.size();
      rest = trimmed;

      if (rest.empty() || rest[0] != '"') {
        std::size_t comma = rest.find(',');
        std::string_view field = rest.substr(0, comma);
        if (std::size_t q = field.find('"'); q != std::string_view::npos) {
          return fault(lineNo, col + q, kBareQuote);
        }
        record.append(field);
        ends.push_back(record.size());
        if (comma == std::string_view::npos) {
          more = false;
        } else {
          rest.remove_prefix(comma + 1);
          col += comma + 1;
        }
        continue;
      }

      // A quoted field: it may run over several lines.
      rest.remove_prefix(1);
      col += 1;
      for (;;) {
        std::size_t q = rest.find('"');
        if (q != std::string_view::npos) {
          record.append(rest.substr(0, q));
          rest.remove_prefix(q + 1);
          col += q + 1;
          if (!rest.empty() && rest[0] == '"') {
            record += '"';
            rest.remove_prefix(1);
            col += 1;
            continue;
          }
          if (!rest.empty() && rest[0] != ',') return fault(lineNo, col - 1, kQuote);
          if (!rest.empty()) {
            rest.remove_prefix(1);
            col += 1;
          } else {
            more = false;
          }
          ends.push_back(record.size());
          break;
        }
        if (rest.empty() && !nl) return fault(posLine, col, kQuote);
        // The line ends inside the field: its line feed is part of the
        // field, and the field goes on with the next line.
        record.append(rest);
        if (nl) record += '\n';
        col += rest.size() + (nl ? 1 : 0);
        rest = {};
        nl = false;
        if (lines.next(line, err)) {
          ++lineNo;
          dropCR(line);
          rest = line.text;
          nl = line.nl;
          if (!rest.empty() || nl) {
            posLine = lineNo;
            col = 1;
          }
        } else if (!err.ok()) {
          return err;
        }
      }
    }

    fields.clear();
    std::size_t from = 0;
    for (std::size_t end : ends) {
      fields.emplace_back(record.data() + from, end - from);
      from = end;
    }
    onRecord(std::span<const std::string_view>(fields));
  }
}

bool needsQuotes(std::string_view field) {
  if (field.empty()) return false;
  if (field == "\\.") return true;
  if (field.find_first_of(",\"\r\n") != std::string_view::npos) return true;
  Rune first = decodeRune(field, 0);
  return first.valid && isUnicodeSpace(first.value);
}

// Lines with at least three commas: enough room for the rows of a usual
// list, so that the list is allocated once. Only a hint.
Result<std::size_t> estimateRows(File& f) {
  std::string buf(64 * 1024, '\0');
  std::size_t rows = 0;
  int commas = 0;
  for (;;) {
    Result<std::size_t> r = f.read(std::span<char>(buf.data(), buf.size()));
    if (!r.err.ok()) return {0, r.err};
    if (r.value == 0) break;
    for (std::size_t i = 0; i < r.value; ++i) {
      if (buf[i] == ',') {
        ++commas;
      } else if (buf[i] == '\n') {
        if (commas >= 3) ++rows;
        commas = 0;
      }
    }
  }
  if (commas >= 3) ++rows;
  return {rows, f.rewind()};
}

// Creates the list holding text, or learns that it exists. Between an
// exclusive create and the write of the header another node could find the
// list empty and put its row first, and the header would then show as an
// entry. So the text goes into a scratch file beside the list, which is
// then linked in under the list's name: the list never exists without its
// header. True when the list was made; false (and no error) when the name
// was taken meanwhile, or where links cannot be made, and then the caller
// appends as usual.
Result<bool> createWhole(const std::string& path, std::string_view text) {
  std::random_device rd;
  const std::string scratch = path + "." + std::to_string(rd()) + std::to_string(rd()) + ".new";
  {
    Result<File> f = openAppend(scratch, true);
    if (!f.err.ok()) return {false, Error::wrap("open csv", f.err)};
    if (Error err = f.value.writeAll(text); !err.ok()) {
      f.value = File();
      std::error_code ignored;
      std::filesystem::remove(fsPath(scratch), ignored);
      return {false, err};
    }
  }
  std::error_code ec;
  std::filesystem::create_hard_link(fsPath(scratch), fsPath(path), ec);
  std::error_code ignored;
  std::filesystem::remove(fsPath(scratch), ignored);
  return {!ec, Error()};
}

affiliate cleaned(std::string_view name, std::string_view address, std::string_view sysop,
                  std::string_view type) {
  return {clip(name, kNameMax), std::string(trimSpace(address)), clip(sysop, kSysopMax),
          clip(type, kTypeMax)};
}

}  // namespace

Result<std::vector<std::vector<std::string>>> readCsv(std::string_view data) {
  std::vector<std::vector<std::string>> records;
  MemoryLines lines(data);
  Error err = parseCsv(lines, [&](std::span<const std::string_view> fields) {
    records.emplace_back(fields.begin(), fields.end());
  });
  if (!err.ok()) return {{}, err};
  return {std::move(records), Error()};
}

std::string csvRecord(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& f = fields[i];
    if (!needsQuotes(f)) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += '\n';
  return out;
}

bool isHeader(const affiliate& row) {
  return lowerAscii(row.Name) == "bbs name" &&
         lowerAscii(row.Address).find("telnet") != std::string::npos;
}

namespace {

// The list's rows from any source of lines: records with fewer than four
// fields and rows without name and address are skipped, and so is a
// header as the first record.
template <class Lines>
Error collectAffiliates(Lines& lines, std::vector<affiliate>& list) {
  std::size_t index = 0;  // every record counts, also the skipped ones
  return parseCsv(lines, [&](std::span<const std::string_view> fields) {
    std::size_t at = index++;
    if (fields.size() < 4) return;
    affiliate row = cleaned(fields[0], fields[1], fields[2], fields[3]);
    if (row.Name.empty() && row.Address.empty()) return;
    if (at == 0 && isHeader(row)) return;
    list.push_back(std::move(row));
  });
}

}  // namespace

Result<std::vector<affiliate>> parseAffiliates(std::string_view data) {
  std::vector<affiliate> list;
  MemoryLines lines(data);
  if (Error err = collectAffiliates(lines, list); !err.ok()) return {{}, err};
  return {std::move(list), Error()};
}

Result<std::vector<affiliate>> loadAffiliates(const std::string& path) {
  Result<File> f = openRead(path);
  if (!f.err.ok()) {
    if (isNotFound(f.err)) return {{}, Error()};
    return {{}, f.err};
  }
  Result<std::size_t> rows = estimateRows(f.value);
  if (!rows.err.ok()) return {{}, rows.err};

  std::vector<affiliate> list;
  list.reserve(rows.value);
  FileLines lines(f.value);
  if (Error err = collectAffiliates(lines, list); !err.ok()) return {{}, err};
  return {std::move(list), Error()};
}

Error appendAffiliate(const std::string& path, const affiliate& row) {
  affiliate c = cleaned(row.Name, row.Address, row.Sysop, row.Type);
  const std::string record = csvRecord({c.Name, c.Address, c.Sysop, c.Type});

  // A new file gets the header row. The exclusive create makes sure that
  // of two doors creating the list at the same moment only one writes it.
  std::error_code ec;
  (void)std::filesystem::status(fsPath(path), ec);
  bool missing = ec == std::errc::no_such_file_or_directory;
  if (missing) {
    Result<bool> created =
        createWhole(path, csvRecord({"BBS Name", "Telnet Address", "Sysop Name", "BBS Type"}) + record);
    if (!created.err.ok() || created.value) return created.err;
  }
  Result<File> f = openAppend(path, missing);
  bool isNew = missing && f.err.ok();
  if (missing && isAlreadyExists(f.err)) f = openAppend(path, false);
  if (!f.err.ok()) return Error::wrap("open csv", f.err);

  std::string out;
  if (isNew) {
    out = csvRecord({"BBS Name", "Telnet Address", "Sysop Name", "BBS Type"});
  } else {
    // The row must not run into a last line that lacks its line feed.
    // When the end cannot be read, an empty line is the safe guess: the
    // reader skips it.
    Result<File> r = openRead(path);
    Result<int> last = r.err.ok() ? r.value.lastByte() : Result<int>{0, r.err};
    if (!last.err.ok() || (last.value != -1 && last.value != '\n')) out += '\n';
  }
  out += record;
  // One write: a concurrent append from another node lands before or
  // after this row, never inside it.
  return f.value.writeAll(out);
}

bool listIsFull(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(fsPath(path), ec);
  return !ec && size >= kCallerListLimit;
}

}  // namespace vantrel
