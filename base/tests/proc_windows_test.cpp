#include "proc.h"

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sampledoor_support.h"

namespace vantrel {
namespace {

class ProcWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    test::setEnv("VANTREL_SAMPLEDOOR_REPORT", tmp_.file("report.txt"));
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "");
  }
  void TearDown() override {
    test::setEnv("VANTREL_SAMPLEDOOR_REPORT", "");
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", "");
  }
  std::map<std::string, std::string> report() {
    return test::parseReport(test::readFile(tmp_.path() / "report.txt"));
  }
  test::TempDir tmp_;
};

// The console path: the child splits its command line back into exactly the
// elements the launcher gave, and runs in the given directory.
TEST_F(ProcWindows, ConsoleChildGetsEachArgumentWhole) {
  const std::string drop = tmp_.file("node 1\\");
  const std::string addresses[] = {
      "bbs.example.com:23",
      "with spaces inside",
      R"("quoted" name)",
      R"(back\slash\)",
      "-leading-dash",
      "a;b|c&d $(e) %PATH% ^",
      std::string(10000, 'x'),
  };
  for (const auto& addr : addresses) {
    Error err = runChild({test::sampleDoorPath(), {"-S" + addr, "-D" + drop, "-W0"},
                          utf8Path(tmp_.path()), {}});
    ASSERT_TRUE(err.ok()) << err.message();
    auto r = report();
    std::string wantArg = "-S";
    for (char c : addr) wantArg += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(r["args"], "3") << addr.substr(0, 40);
    EXPECT_EQ(r["arg 1"], wantArg);
    EXPECT_EQ(r["arg 3"], "-W0");
  }
}

TEST_F(ProcWindows, ExitCodeDecidesTheRun) {
  for (const char* code : {"1", "7", "255"}) {
    test::setEnv("VANTREL_SAMPLEDOOR_EXIT", code);
    Error err = runChild({test::sampleDoorPath(), {"-Sx", "-Dy", "-W0"}, "", {}});
    EXPECT_EQ(err.message(), std::string("exit status ") + code);
  }
}

TEST_F(ProcWindows, StartFailureCarriesTheSystemsMessage) {
  const std::string missing = tmp_.file("missing.exe");
  Error err = runChild({missing, {"-Sx"}, "", {}});
  ASSERT_NE(err.cause(), nullptr);
  EXPECT_EQ(err.cause()->code(), ERROR_FILE_NOT_FOUND);
  const std::string text = err.cause()->message();
  EXPECT_EQ(err.message(), "start " + missing + ": " + text);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;

  const std::string dir = utf8Path(tmp_.path());
  Error dirErr = runChild({dir, {"-Sx"}, "", {}});
  EXPECT_FALSE(dirErr.ok());
  EXPECT_EQ(dirErr.message().rfind("start " + dir + ": ", 0), 0u) << dirErr.message();
}

// Over the socket the child's standard handles are the null device (a
// character device). The socket itself cannot cross processes under Wine,
// so only the start attributes are checked here.
TEST_F(ProcWindows, SocketChildHasNullStandardHandles) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(s, INVALID_SOCKET);
  Error err = runChild({test::sampleDoorPath(), {"-Sx", "-Dnone", "-W0"}, "",
                        static_cast<uint32_t>(s)});
  closesocket(s);
  ASSERT_TRUE(err.ok()) << err.message();
  auto r = report();
  EXPECT_EQ(r["stdin"], "char");
  EXPECT_EQ(r["stdout"], "char");
  EXPECT_EQ(r["stderr"], "char");
}

// The child runs in a job of the door's that ends it when the door's
// handle to the job closes: a door killed by the BBS takes its telnet door
// with it.
// Wine reports no limits of a job (they read as none set): there the
// child is only seen to be in a job.
TEST_F(ProcWindows, ChildRunsInAJobThatEndsWithTheDoor) {
  Error err = runChild({test::sampleDoorPath(), {"-Sx", "-Dy", "-W0"}, "", {}});
  ASSERT_TRUE(err.ok()) << err.message();
  const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  const std::string job = report()["job"];
  if (wine && job == "kept") return;
  EXPECT_EQ(job, "kill on close");
}

}  // namespace
}  // namespace vantrel
