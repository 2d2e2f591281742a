// The companion's life tied to its door's: a door that is killed while a
// call runs must not leave the call open behind the BBS's back.
#pragma once

namespace telnetdoor {

// Asks the system to end this process when the process that started it
// ends. Called first thing in main. On Windows the door does it instead,
// through a job object, so this does nothing there.
void endWithParent();

}  // namespace telnetdoor
