#include "ui.h"

#include <algorithm>
#include <string>

#include "text.h"

namespace vantrel {
namespace {

// Column widths of the grid line: name, address, sysop, type.
constexpr std::size_t kNameWidth = 24;
constexpr std::size_t kAddressWidth = 24;
constexpr std::size_t kSysopWidth = 14;
constexpr std::size_t kTypeWidth = 10;
// A content line between its two borders.
constexpr std::size_t kBoxedWidth = 75;
constexpr std::size_t kLineWidth = 77;
constexpr std::size_t kScreenWidth = 79;
constexpr int kListRows = 17;
constexpr int kFirstListRow = 6;
constexpr int kPauseRow = 22;
constexpr int kMessageRow = 20;

constexpr std::string_view kBorder = "\xBA";
constexpr std::string_view kSeparator = "\xB3";

bool isControl(unsigned char b) { return b < 0x20 || b == 0x7F; }

// Control bytes would move the caller's cursor or start a sequence; on
// screen they show as "?".
std::string sanitized(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (isControl(static_cast<unsigned char>(c))) c = '?';
  }
  return out;
}

std::string repeat(std::string_view fill, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += fill;
  return out;
}

void emptyBoxedRow(session& s, int row) { panelAt(s, row, kRowColour, boxed("")); }

// The four fields of the form, in the order asked.
struct Field {
  int row;
  std::string_view label;
  std::size_t max;
};
constexpr Field kFields[] = {
    {6, "BBS Name........:", 24},
    {8, "Telnet address..:", 80},
    {10, "Sysop name......:", 14},
    {12, "BBS type........:", 10},
};

void drawAgreement(session& s) {
  s.cls();
  panelAt(s, 1, kFrameColour, boxTop());
  panelAt(s, 2, kFrameColour, boxed(center("AFFILIATE AGREEMENT", kBoxedWidth)));
  panelAt(s, 3, kFrameColour, boxBottom());
  emptyBoxedRow(s, 4);
  panelAt(s, 5, kRowColour, boxed(" To list your BBS in this directory you must:"));
  emptyBoxedRow(s, 6);
  panelAt(s, 7, kFrameColour, boxed("  1) Download and run this door on your system"));
  panelAt(s, 8, kFrameColour, boxed("  2) Add THIS BBS to your affiliate list"));
  emptyBoxedRow(s, 9);
  panelAt(s, 10, kHeadingColour, boxed(" Do you agree? (Y/N) "));
  // Right after the question's closing space.
  at(s, 10, 24);
  s.print(std::string(kHeadingColour) + "\x1b[?25h");
}

// Waits for Y, N or Esc; anything else is ignored without echo.
Result<bool> readAgreement(session& s) {
  for (;;) {
    KeyResult k = s.readKey();
    if (!k.err.ok()) return {false, k.err};
    if (k.key == keyEsc || k.key == 'n' || k.key == 'N') {
      s.print("N");
      s.print("\x1b[?25l");
      return {false, {}};
    }
    if (k.key == 'y' || k.key == 'Y') {
      s.print("Y");
      s.print("\x1b[?25l");
      return {true, {}};
    }
  }
}

void drawForm(session& s) {
  s.cls();
  panelAt(s, 1, kFrameColour, boxTop());
  panelAt(s, 2, kFrameColour, boxed(center("ADD AFFILIATE", kBoxedWidth)));
  panelAt(s, 3, kFrameColour, boxBottom());
  emptyBoxedRow(s, 5);
}

// The outcome of the form on row 20: refused, failed to save, or saved.
// True when the row was appended.
bool saveAndReport(session& s, const std::string& listPath, const affiliate& row) {
  if (row.Name.empty() || row.Address.empty()) {
    panelAt(s, kMessageRow, kAlertColour, boxed(" BBS name and telnet address are required."));
    return false;
  }
  // Judged on the file as it is now: other nodes may have grown it while
  // this caller typed.
  if (listIsFull(listPath)) {
    panelAt(s, kMessageRow, kAlertColour, boxed(" The affiliate list is full; ask the sysop."));
    return false;
  }
  Error err = appendAffiliate(listPath, row);
  if (!err.ok()) {
    panelAt(s, kMessageRow, kAlertColour, boxed(" Could not save: " + clip(err.message(), 50)));
    return false;
  }
  panelAt(s, kMessageRow, kSuccessColour,
          boxed(" Added " + row.Name + " to the affiliate list."));
  return true;
}

}  // namespace

// Cleans one value for storage: white space trimmed at both ends (an
// invalid UTF-8 sequence stops the trimming), control bytes dropped, at most
// max bytes kept.
std::string clip(std::string_view text, std::size_t max) {
  const std::string_view trimmed = trimSpace(text);
  // Made at its final size: the list keeps every clipped value for the
  // whole run, and a string grown byte by byte (or reserved) past its
  // inline room gets 30 bytes or more, whatever it holds.
  std::string out(std::min(trimmed.size(), max), '\0');
  std::size_t n = 0;
  for (char c : trimmed) {
    if (n >= out.size()) break;
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    out[n++] = c;
  }
  out.resize(n);
  return out;
}

std::string pad(std::string_view text, std::size_t width) {
  std::string out = sanitized(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

std::string center(std::string_view text, std::size_t width) {
  std::string shown = sanitized(text.substr(0, width));
  std::size_t left = (width - shown.size()) / 2;
  std::size_t right = width - shown.size() - left;
  return std::string(left, ' ') + shown + std::string(right, ' ');
}

std::string affiliateLine(std::string_view name, std::string_view address,
                          std::string_view sysop, std::string_view type) {
  std::string out(kBorder);
  out += pad(name, kNameWidth);
  out += kSeparator;
  out += pad(address, kAddressWidth);
  out += kSeparator;
  out += pad(sysop, kSysopWidth);
  out += kSeparator;
  out += pad(type, kTypeWidth);
  out += kBorder;
  return out;
}

std::string frameLine(std::string_view left, std::string_view fill,
                      std::string_view sep, std::string_view right) {
  std::string out(left);
  out += repeat(fill, kNameWidth);
  out += sep;
  out += repeat(fill, kAddressWidth);
  out += sep;
  out += repeat(fill, kSysopWidth);
  out += sep;
  out += repeat(fill, kTypeWidth);
  out += right;
  return out;
}

std::string boxTop() { return frameLine("\xC9", "\xCD", "\xCB", "\xBB"); }
std::string boxRule() { return frameLine("\xCC", "\xC4", "\xCE", "\xB9"); }
std::string boxBottom() { return frameLine("\xC8", "\xCD", "\xCA", "\xBC"); }

std::string boxed(std::string_view text) {
  std::string content = pad(text, kBoxedWidth);
  // The column separators run through every content line, whatever it holds.
  for (std::size_t i : {24u, 49u, 64u}) content[i] = kSeparator[0];
  return std::string(kBorder) + content + std::string(kBorder);
}

void at(session& s, int row, int col) {
  s.print("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
}

void goodbye(session& s) {
  s.print("\x1b[?7h\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
  s.print("  Returning to the BBS...\r\n");
  s.flush();
}

void panelAt(session& s, int row, std::string_view colour, std::string_view text) {
  std::string line = pad(text, kLineWidth);
  at(s, row, 1);
  s.print(kBaseColour);
  s.print(" ");
  s.print(colour);
  s.print(line);
  s.print(kBaseColour);
  s.print(" ");
}

void keysAt(session& s, int row, std::string_view text) {
  at(s, row, 1);
  s.print(std::string(kBaseColour) + std::string(kFrameColour) + center(text, kScreenWidth));
}

Error pause(session& s, std::string_view message) {
  at(s, kPauseRow, 1);
  s.print(std::string(kPauseColour) + pad(" " + std::string(message), kScreenWidth));
  return s.readKey().err;
}

void drawList(session& s, const std::vector<affiliate>& list, int selection,
              int windowTop, int visible) {
  if (visible <= 0) visible = kListRows;
  const long count = static_cast<long>(list.size());
  s.cls();
  panelAt(s, 1, kFrameColour, boxTop());
  panelAt(s, 2, kFrameColour, boxed(center("AFFILIATE NETWORK", kBoxedWidth)));
  panelAt(s, 3, kHeadingColour, boxRule());
  panelAt(s, 4, kHeadingColour,
          affiliateLine("BBS Name", "Telnet Address", "Sysop Name", "BBS Type"));
  panelAt(s, 5, kHeadingColour, boxRule());
  // The list area is always 17 rows, rows 6 to 22.
  for (int i = 0; i < kListRows; ++i) {
    long index = static_cast<long>(windowTop) + i;
    int row = kFirstListRow + i;
    if (index >= 0 && index < count) {
      const affiliate& a = list[static_cast<std::size_t>(index)];
      panelAt(s, row, index == selection ? kSelectionColour : kRowColour,
              affiliateLine(a.Name, a.Address, a.Sysop, a.Type));
    } else if (count == 0 && i == 0) {
      panelAt(s, row, kRowColour, boxed(" No affiliates yet. Hit A to add your BBS."));
    } else {
      panelAt(s, row, kRowColour, affiliateLine("", "", "", ""));
    }
  }
  panelAt(s, 23, kFrameColour, boxBottom());
  keysAt(s, 24, "ENTER Connect    A Add affiliate    ESC Exit");
}

Error addAffiliate(session& s, const std::string& listPath, bool* saved) {
  drawAgreement(s);
  Result<bool> agreed = readAgreement(s);
  if (!agreed.err.ok()) return agreed.err;
  if (!agreed.value) return {};

  drawForm(s);
  std::string typed[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const Field& f = kFields[i];
    at(s, f.row, 1);
    s.print(std::string(kBaseColour) + " " + std::string(kLabelColour) + std::string(f.label) +
            " " + std::string(kInputColour));
    LineResult line = s.readLine(f.max);
    if (!line.err.ok()) return line.err;
    if (!line.accepted) return {};
    typed[i] = std::move(line.text);
  }

  affiliate row;
  row.Name = clip(typed[0], kNameWidth);
  row.Address = std::string(trimSpace(typed[1]));
  row.Sysop = clip(typed[2], kSysopWidth);
  row.Type = clip(typed[3], kTypeWidth);
  const bool added = saveAndReport(s, listPath, row);
  if (saved != nullptr) *saved = added;
  return pause(s, "Hit any key");
}

Error refuseSecondAdd(session& s) {
  drawForm(s);
  panelAt(s, kMessageRow, kAlertColour, boxed(" You have already added a BBS on this call."));
  return pause(s, "Hit any key");
}

}  // namespace vantrel
