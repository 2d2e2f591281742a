#include "lifetime.h"

namespace telnetdoor {

// The door starts the companion in a job object that ends it with the door.
void endWithParent() {}

}  // namespace telnetdoor
