/*
 * Turns an errno value into a system error carrying strerror's text.
 */
#include "oserror.h"

#include <cstring>

namespace vantrel {

Error posixError(int code) { return Error::system(code, std::strerror(code)); }

}  // namespace vantrel
