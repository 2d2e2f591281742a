// The command line: arguments split on 0x00. A help option ends the
// process by design, so inputs that hold one are passed over.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "flags.h"
#include "text.h"

using namespace vantrel;

namespace {

bool asksForHelp(const std::vector<std::string>& args) {
  for (std::string_view arg : args) {
    if (!isSwitch(arg)) continue;
    std::string_view opt = arg.substr(arg.starts_with("--") ? 2 : 1);
    if (opt.empty()) continue;
    std::string name = lowerAscii(splitOpt(opt).first);
    if (name == "h" || name == "?" || name == "help") return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  while (!input.empty()) {
    std::size_t cut = input.find('\0');
    args.emplace_back(input.substr(0, cut));
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
  }
  if (asksForHelp(args)) return 0;
  (void)parseArgs(args);
  return 0;
}
