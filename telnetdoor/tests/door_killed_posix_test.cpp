// The built door and companion as a BBS runs them: when the BBS kills the
// door while the companion relays a call, the companion ends with it.
#include <dirent.h>
#include <sys/prctl.h>

#include <gtest/gtest.h>

#include "companion_posix.h"

namespace telnetdoor::test {
namespace {

// The children of pid, from /proc.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (dirent* e = readdir(proc)) {
    const std::string name = e->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in("/proc/" + name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long ppid = 0;
    if (fields >> state >> ppid && ppid == pid) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  closedir(proc);
  return found;
}

// Gone, or dead and waiting for whoever took it in to reap it.
bool isDead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// The test takes in the processes orphaned meanwhile, so that it can reap
// them and be sure they are gone; a process it could not reap is killed.
// Where the system will not make the test a subreaper (qemu-user refuses
// the request), an orphan goes to init, and its end is read from /proc.
class adoptsOrphans {
 public:
  adoptsOrphans() : adopting_(prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) {}
  ~adoptsOrphans() {
    for (pid_t p : left_) {
      kill(p, SIGKILL);
      if (adopting_) waitpid(p, nullptr, 0);
    }
    if (adopting_) prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  adoptsOrphans(const adoptsOrphans&) = delete;
  adoptsOrphans& operator=(const adoptsOrphans&) = delete;
  // True when pid, an orphan, has ended within the limit.
  bool ended(pid_t pid, milliseconds limit) {
    if (adopting_ ? vantrel::test::waitForExit(pid, limit).has_value() : deadWithin(pid, limit)) return true;
    left_.push_back(pid);
    return false;
  }

 private:
  static bool deadWithin(pid_t pid, milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!isDead(pid)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(milliseconds(2));
    }
    return true;
  }

  bool adopting_;
  std::vector<pid_t> left_;
};

TEST(DoorKilled, CompanionEndsWithTheDoor) {
  adoptsOrphans orphans;
  board b;
  line l;
  node n(door32(l.door));
  const std::string csv = n.dir() + "/affiliates.csv";
  std::ofstream(csv) << "BBS Name,Telnet Address,Sysop Name,BBS Type\n"
                        "Loop Board,"
                     << b.address() << ",Ivo,Mystic\n";

  pid_t door = -1;
  vantrel::test::SpawnStreams to;
  to.stderrPath = n.dir() + "/stderr";
  ASSERT_EQ(vantrel::test::spawnProgram(door,
                                        {VANTREL_BIN, "-T" + std::string(TELNETDOOR_BIN), "-D" + n.dropfile(),
                                         "-C" + csv},
                                        vantrel::test::environmentWith({"TELNETDOOR_ALLOW=127.0.0.0/8,::1"}), to),
            0);
  struct reaper {
    pid_t& pid;
    ~reaper() {
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
  } doorReaper{door};

  std::string seen;
  ASSERT_TRUE(readUntil(l.caller, seen, "Loop Board")) << seen;
  sendAll(l.caller, "\r");
  ASSERT_TRUE(b.accepts()) << "the door never called the board";
  ASSERT_TRUE(readUntil(l.caller, seen, "Connected to " + b.address())) << seen;
  // The call relays.
  sendAll(b.conn(), "welcome");
  ASSERT_TRUE(readUntil(l.caller, seen, "welcome"));
  const std::vector<pid_t> companions = childrenOf(door);
  ASSERT_EQ(companions.size(), 1u);

  kill(door, SIGKILL);
  waitpid(door, nullptr, 0);
  door = -1;
  std::string rest;
  EXPECT_TRUE(seesEnd(b.conn(), rest, milliseconds(2000))) << "the board's line stays open";
  EXPECT_TRUE(orphans.ended(companions[0], milliseconds(2000))) << "the companion outlives its door";
}

}  // namespace
}  // namespace telnetdoor::test
