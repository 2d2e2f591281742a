// File-system paths from and to the door's UTF-8 texts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

std::filesystem::path fsPath(std::string_view utf8);
std::string utf8Path(const std::filesystem::path& p);

}  // namespace vantrel
