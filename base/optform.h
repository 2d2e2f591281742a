// The option forms both programs accept: "-", "--" and "/" prefixes, values
// glued to a one-letter switch, after "=", or in the next argument.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel {

// At least 2 bytes, starting with "-" or "/".
bool isSwitch(std::string_view arg);
// The option text of a switch: without "--" when it starts so, else
// without its first byte. Empty for "--" alone.
std::string_view optionText(std::string_view arg);
// Not empty, and starts with ".", "/" or "\", has ":" second, or holds a
// slash or backslash anywhere.
bool looksLikePath(std::string_view s);
// True when name is one of names.
bool isOneOf(std::string_view name, std::initializer_list<std::string_view> names);

// Says whether an option text (two bytes or more, no "=") is a one-letter
// switch with its value glued on: the letter, then the rest.
using gluedRule = std::function<bool(char letter, std::string_view rest)>;

// Splits an option text (never empty) into a name and a value: at the first
// "="; a single byte is a name alone; a text that the rule calls glued is
// its first byte and the rest; anything else is a name alone.
std::pair<std::string, std::string> splitOpt(std::string_view opt, const gluedRule& glued);

// The option's value and the index of the last argument used: the value
// from splitOpt when not empty, else the next argument when it is no
// switch, else empty.
std::pair<std::string, std::size_t> takeVal(std::string_view val,
                                            const std::vector<std::string>& args,
                                            std::size_t i);

}  // namespace vantrel
