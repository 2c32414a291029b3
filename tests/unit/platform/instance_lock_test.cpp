#include "platform/instance_lock.h"

#include <gtest/gtest.h>

#include "platform/process.h"
#include "temp_home.h"

namespace sorelvian {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::tree_of;
using testing::write_file;

std::optional<InstanceLock> take(const fs::path& folder) {
  auto taken = InstanceLock::take(folder);
  EXPECT_TRUE(taken.ok()) << taken.error();
  return taken ? std::move(taken).value() : std::nullopt;
}

TEST(InstanceLock, OneHolderPerFolderUntilItLetsGo) {
  testing::TempHome home;
  const fs::path folder = home.root() / "app" / "com.sorelvian.desktop";
  auto first = take(folder);
  ASSERT_TRUE(first.has_value()) << "a missing folder is made for the lock";
  ASSERT_TRUE(first->publish(R"({"name":":1.7"})").ok());
  auto before = tree_of(folder);

  // Each take opens the file anew, as a second program does.
  EXPECT_FALSE(take(folder).has_value());
  EXPECT_EQ(tree_of(folder), before) << "a refused take writes nothing";
  EXPECT_TRUE(take(home.root() / "another home").has_value()) << "another folder is free";

  first.reset();
  EXPECT_TRUE(take(folder).has_value());
}

// The server and every other child start while the lock is held: none may keep it past the
// program, or the next start would find a program that is gone.
TEST(InstanceLock, AChildOfTheHolderDoesNotKeepIt) {
  testing::TempHome home;
  auto first = take(home.root());
  ASSERT_TRUE(first.has_value());
  SpawnOptions options;
  options.program = "sleep";
  options.args = {"60"};
  auto child = spawn_process(options);
  ASSERT_TRUE(child.ok()) << child.error();
  first.reset();
  EXPECT_TRUE(take(home.root()).has_value());
  ASSERT_TRUE(child->kill().ok());
}

TEST(InstanceLock, TheContactCountsOnceItsLineIsWhole) {
  testing::TempHome home;
  struct Case {
    const char* file;
    std::optional<std::string> contact;
  };
  for (const auto& c : {Case{"", std::nullopt}, Case{R"({"name":":1.)", std::nullopt},
                        Case{"{\"name\":\":1.7\"}\n", R"({"name":":1.7"})"}, Case{"{}\n", "{}"}}) {
    write_file(home.root() / kInstanceLockFile, c.file);
    EXPECT_EQ(published_contact(home.root()), c.contact) << c.file;
  }
  std::filesystem::remove(home.root() / kInstanceLockFile);
  EXPECT_EQ(published_contact(home.root()), std::nullopt);
  EXPECT_FALSE(fs::exists(home.root() / kInstanceLockFile)) << "reading creates nothing";

  // A later contact replaces a longer one whole.
  auto lock = take(home.root());
  ASSERT_TRUE(lock.has_value());
  ASSERT_TRUE(lock->publish(R"({"bus":"0123456789abcdef","name":":1.12"})").ok());
  ASSERT_TRUE(lock->publish("{}").ok());
  EXPECT_EQ(read_file(home.root() / kInstanceLockFile), "{}\n");
  EXPECT_EQ(published_contact(home.root()), "{}");
}

}  // namespace
}  // namespace sorelvian
