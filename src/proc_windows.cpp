/*
 * programArgs copies argv without its first entry (none skipped when argc is 0); runChild always
 * fails with "not built".
 */
#include "proc.h"

namespace vantrel {
// Not built yet.
Error runChild(const childSpec&) { return Error::msg("not built"); }
std::string executablePath() { return {}; }
std::vector<std::string> programArgs(int argc, char** argv) { return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc); }
}  // namespace vantrel
