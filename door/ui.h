// The fixed 24x79 screen: text primitives, the palette, the frame bytes,
// the drawing operations, the list screen and the add-affiliate dialog.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "csv.h"
#include "error.h"
#include "palette.h"
#include "session.h"

namespace vantrel {

// Text functions: byte strings in, byte strings out, no failure.
std::string pad(std::string_view text, std::size_t width);
std::string clip(std::string_view text, std::size_t max);
std::string center(std::string_view text, std::size_t width);
std::string affiliateLine(std::string_view name, std::string_view address,
                          std::string_view sysop, std::string_view type);
std::string frameLine(std::string_view left, std::string_view fill,
                      std::string_view sep, std::string_view right);
std::string boxTop();
std::string boxRule();
std::string boxBottom();
std::string boxed(std::string_view text);

// Drawing: each step goes to the session's output buffer, which leaves in
// one write when the door next waits.
void at(session& s, int row, int col);
// The farewell, sent at once: nothing follows it.
void goodbye(session& s);
void panelAt(session& s, int row, std::string_view colour, std::string_view text);
void keysAt(session& s, int row, std::string_view text);
// The pause line on row 22, then one key; returns the key reader's error.
Error pause(session& s, std::string_view message);

// The whole list screen; visible <= 0 means 17.
void drawList(session& s, const std::vector<affiliate>& list, int selection,
              int windowTop, int visible);
// The agreement, the form and the append; an error only when reading fails.
// saved, when given, tells whether a row was appended.
Error addAffiliate(session& s, const std::string& listPath, bool* saved = nullptr);
// A caller adds one BBS a call: a second A shows this refusal and the pause
// instead of the dialog.
Error refuseSecondAdd(session& s);

}  // namespace vantrel
