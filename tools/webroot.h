// The page's folder on disk, as the BBS host serves it: a file is handed
// out only when its real path, with every symbolic link followed, is a
// regular file inside the folder's own real path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bbshost {

class WebRoot {
 public:
  explicit WebRoot(const std::filesystem::path& dir);

  // The real path of a page-relative file (as route() gives it), or nothing
  // when it is missing, not a regular file, or lies outside the folder.
  std::optional<std::filesystem::path> resolve(std::string_view file) const;

  // The whole content of a resolved file, or nothing when it cannot be read.
  static std::optional<std::string> read(const std::filesystem::path& real);

 private:
  std::filesystem::path root_;  // real path; empty when the folder is missing
};

}  // namespace bbshost
