#include "dropfile.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vantrel {
namespace {

// A socket's entry can be queried but not opened as a file: the open
// failure comes back wrapped, with the system's failure kept as its cause.
TEST(DropfilePosix, OpenFailureIsWrapped) {
  std::string path = testing::TempDir() + "vantrel-drop-" + std::to_string(::getpid()) + ".sock";
  ::unlink(path.c_str());
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof(addr.sun_path));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0) << std::strerror(errno);

  Result<dropfile> r = loadDropfile(path);
  ::close(s);
  ::unlink(path.c_str());

  ASSERT_NE(r.err.cause(), nullptr);
  EXPECT_EQ(r.err.cause()->kind(), Error::Kind::kSystem);
  EXPECT_EQ(r.err.message(), "open dropfile: " + std::string(std::strerror(ENXIO)));
}

}  // namespace
}  // namespace vantrel
