// The colours of every screen and status line the caller sees from this
// tree's programs: one SGR sequence each, white on blue as the base.
#pragma once

#include <string_view>

namespace vantrel {

inline constexpr std::string_view kBaseColour = "\x1b[0;37;44m";
inline constexpr std::string_view kFrameColour = "\x1b[1;37;46m";
inline constexpr std::string_view kHeadingColour = "\x1b[1;33;46m";
inline constexpr std::string_view kRowColour = "\x1b[0;30;46m";
inline constexpr std::string_view kSelectionColour = "\x1b[0;30;47m";
inline constexpr std::string_view kPauseColour = "\x1b[1;33;44m";
inline constexpr std::string_view kAlertColour = "\x1b[1;31;44m";
inline constexpr std::string_view kSuccessColour = "\x1b[1;32;44m";
inline constexpr std::string_view kLabelColour = "\x1b[0;36;44m";
inline constexpr std::string_view kInputColour = "\x1b[1;37;44m";
// Back to the terminal's own colours.
inline constexpr std::string_view kResetColour = "\x1b[0m";

}  // namespace vantrel
