#include "ui.h"

#include "text.h"

namespace vantrel {
// Cleans one value for storage: white space trimmed at both ends (an
// invalid UTF-8 sequence stops the trimming), control bytes dropped, at most
// max bytes kept.
std::string clip(std::string_view text, std::size_t max) {
  std::string out;
  for (char c : trimSpace(text)) {
    if (out.size() >= max) break;
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) continue;
    out += c;
  }
  return out;
}

// Not built yet.
std::string pad(std::string_view, std::size_t width) { return std::string(width, ' '); }
std::string center(std::string_view, std::size_t width) { return std::string(width, ' '); }
std::string affiliateLine(std::string_view, std::string_view, std::string_view, std::string_view) { return {}; }
std::string frameLine(std::string_view, std::string_view, std::string_view, std::string_view) { return {}; }
std::string boxTop() { return {}; }
std::string boxRule() { return {}; }
std::string boxBottom() { return {}; }
std::string boxed(std::string_view) { return {}; }
void at(session&, int, int) {}
void goodbye(session&) {}
void panelAt(session&, int, std::string_view, std::string_view) {}
void keysAt(session&, int, std::string_view) {}
Error pause(session& s, std::string_view) { return s.readKey().err; }
void drawList(session&, const std::vector<affiliate>&, int, int, int) {}
Error addAffiliate(session&, const std::string&) { return {}; }
}  // namespace vantrel
