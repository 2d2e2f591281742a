// DOOR32.SYS: found from the -D text, read line by line, never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"

namespace vantrel {

struct dropfile {
  std::string path;  // absolute path of the file read
  int32_t commType = 0;
  uint32_t handle = 0;  // low 32 bits of line 2
  int32_t baud = 0;
  std::string bbsID;
  int32_t userNum = 0;
  std::string realName;
  std::string alias;
  int32_t secLevel = 0;
  int32_t timeLeft = 0;
  int32_t emulation = 0;
  int32_t node = 0;
};

// The absolute path of the dropfile that the -D text names (a file, or a
// directory holding door32.sys / DOOR32.SYS); with an empty text, the
// working directory is searched.
Result<std::string> resolveDropfile(std::string_view dropArg);
// The record from a dropfile's text held in memory; path is only for
// messages and the record's path. On error the value is meaningless.
Result<dropfile> parseDropfile(std::string_view text, const std::string& path);
// Reads the record; on error the value is meaningless.
Result<dropfile> loadDropfile(std::string_view dropArg);

}  // namespace vantrel
