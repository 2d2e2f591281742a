#include "lifetime.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace telnetdoor {

// The parent is learnt before the request and checked after it: a parent
// that died in between sent no signal, and the process now has another
// parent (init or a subreaper). The door passes nothing that names itself,
// and a variable for it would only close the gap between the companion's
// start and its first instruction, where a door killed goes unnoticed.
void endWithParent() {
  const pid_t parent = getppid();
  // SIGTERM: on the console its handler puts the terminal back. A BBS
  // that left it ignored would make the request void.
  struct sigaction old {};
  if (sigaction(SIGTERM, nullptr, &old) == 0 && !(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) {
    signal(SIGTERM, SIG_DFL);
  }
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) return;
  if (getppid() != parent) raise(SIGTERM);
}

}  // namespace telnetdoor
