#include "lifetime.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace telnetdoor {

// The parent is read before the request and again after it: a parent that
// died in between sent no signal, and getppid then names another process
// (init or a subreaper), so the companion ends itself. A parent that died
// before the first read goes unseen: the span from the door's spawn to the
// companion's first instruction. A variable naming the door's process
// would close it, but the door tells its child nothing but the line's
// framing, and a BBS may start the companion itself.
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
