#include <cstdlib>
#include <optional>
#include <string_view>

#include "lifetime.h"
#include "proc.h"
#include "run.h"

int main(int argc, char** argv) {
  telnetdoor::endWithParent();
  std::optional<std::string_view> framing;
  if (const char* v = std::getenv(telnetdoor::kFramingVar)) framing = v;
  return telnetdoor::telnetdoorMain(vantrel::programArgs(argc, argv), framing,
                                    telnetdoor::resolveHost);
}
