#include "ui.h"

namespace vantrel {
// Not built yet.
std::string pad(std::string_view, std::size_t width) { return std::string(width, ' '); }
std::string clip(std::string_view t, std::size_t) { return std::string(t); }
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
