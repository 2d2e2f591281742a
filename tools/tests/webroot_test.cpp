/*
 * Checks WebRoot::resolve against a temporary tree: a page folder with regular files and symbolic
 * links, next to a secret file and a second folder. Files inside the folder must resolve and read
 * back, whether reached directly or through a link that stays inside. Directories, missing names,
 * links out, '..' climbs, absolute paths and any name under a missing root must not resolve.
 */
#include "webroot.h"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_dir.h"

namespace bbshost {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders first, so SetUp can write nested paths in any order.
void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A page folder beside a secret, with links in and out of the folder.
class WebRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    put(page() / "index.html", "<p>page</p>");
    put(page() / "lib" / "xterm.mjs", "export {}");
    put(tmp_.path() / "secret.txt", "secret");
    put(tmp_.path() / "page2" / "other.html", "other");
    fs::create_symlink(tmp_.path() / "secret.txt", page() / "out.txt");
    fs::create_symlink(tmp_.path(), page() / "up");
    fs::create_symlink(tmp_.path() / "page2", page() / "sibling");
    // A relative target is taken from the link's own folder, so this link points at
    // page/lib/xterm.mjs.
    fs::create_symlink("lib/xterm.mjs", page() / "in.mjs");
  }
  fs::path page() const { return tmp_.path() / "page"; }
  vantrel::test::TempDir tmp_;
};

TEST_F(WebRootTest, ServesRegularFilesInsideTheFolder) {
  WebRoot root(page());
  struct Case {
    const char* file;
    const char* content;
  } cases[] = {
      {"index.html", "<p>page</p>"},
      {"lib/xterm.mjs", "export {}"},
      {"in.mjs", "export {}"},  // a link that stays inside is followed
  };
  for (const auto& c : cases) {
    auto real = root.resolve(c.file);
    ASSERT_TRUE(real.has_value()) << c.file;
    EXPECT_EQ(WebRoot::read(*real), std::string(c.content)) << c.file;
  }
}

TEST_F(WebRootTest, RefusesWhatIsNotARegularFileInside) {
  WebRoot root(page());
  // Joining an absolute path onto the root replaces the root, so this name reaches the secret and
  // must be stopped by the containment check.
  const std::string absolute = (tmp_.path() / "secret.txt").string();
  const char* cases[] = {
      "missing.html", "lib", "", "out.txt", "up/secret.txt", "sibling/other.html",
      "../secret.txt", "lib/../../secret.txt", absolute.c_str(),
  };
  for (const char* file : cases) EXPECT_FALSE(root.resolve(file).has_value()) << file;
}

TEST_F(WebRootTest, AFolderThatIsMissingServesNothing) {
  WebRoot root(tmp_.path() / "nowhere");
  EXPECT_FALSE(root.resolve("index.html").has_value());
}

}  // namespace
}  // namespace bbshost
