/*
 * Starts the companion: first calls endWithParent, reads DOOR32_FRAMING and TELNETDOOR_ALLOW when
 * they are set, builds the policy from the allow file beside the executable and the variable, then
 * runs the call with resolveHost and returns its exit status.
 */
#include <cstdlib>
#include <optional>
#include <string_view>

#include "lifetime.h"
#include "policy.h"
#include "proc.h"
#include "run.h"

int main(int argc, char** argv) {
  telnetdoor::endWithParent();
  std::optional<std::string_view> framing;
  if (const char* v = std::getenv(telnetdoor::kFramingVar)) framing = v;
  std::optional<std::string_view> allow;
  if (const char* v = std::getenv(telnetdoor::kAllowVar)) allow = v;
  const telnetdoor::destinationPolicy policy = telnetdoor::readDestinationPolicy(vantrel::executablePath(), allow);
  return telnetdoor::telnetdoorMain(vantrel::programArgs(argc, argv), framing, telnetdoor::resolveHost, policy);
}
