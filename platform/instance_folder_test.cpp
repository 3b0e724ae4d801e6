/*
 * Tests the path rules as text and the folder checks on a real disk. The first two tests call the
 * path and app id functions with tables and create nothing. The fixture tests point
 * XDG_RUNTIME_DIR at a temporary folder and prepare folders inside it, first on the successful
 * path, then with things already in place that must be refused.
 */
#include "platform/instance_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "testing/environment_table.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::platform {
namespace {

using orlix::testing::environment_table;

TEST(InstanceFolder, PathFollowsTheRuntimeFolderOrFallsBackPerUser) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  };
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}}, "/run/user/1000/app.id"},
      {{{"XDG_RUNTIME_DIR", "/run/user/1000/"}}, "/run/user/1000/app.id"},
      {{{"XDG_RUNTIME_DIR", "relative"}, {"TMPDIR", "/var/tmp"}}, "/var/tmp/app.id-1000"},
      {{{"XDG_RUNTIME_DIR", ""}}, "/tmp/app.id-1000"},
      {{}, "/tmp/app.id-1000"},
  };
  for (const auto& c : cases) {
    auto path = instance_folder_path(environment_table(c.env), "app.id", 1000);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, c.want);
  }
}

TEST(InstanceFolder, AppIdMustBeOnePathElement) {
  struct Case {
    std::string_view id;
    bool valid;
  };
  // These two strings sit on either side of the 64-byte limit. The rows hold views into them, so
  // they must outlive the table.
  const std::string longest(64, 'a');
  const std::string too_long(65, 'a');
  const Case cases[] = {
      {"org.example.App_1-2", true},
      {longest, true},
      {"", false},
      {".", false},
      {"..", false},
      {"a/b", false},
      {"a b", false},
      {std::string_view("a\0b", 3), false},
      {too_long, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_app_id(c.id), c.valid) << c.id;
    // The same ids go through the path function, which must refuse exactly the invalid ones. With
    // an empty environment the temp folder is "/tmp", so only the id can cause an error.
    EXPECT_EQ(instance_folder_path(environment_table({}), c.id, 1).has_value(), c.valid) << c.id;
  }
}

class PreparedFolder : public ::testing::Test {
 protected:
  testing::TempFolder dir_;
  // Must stay declared after dir_, because its initializer reads dir_'s path and members are built
  // in declaration order.
  EnvironmentLookup env_ = environment_table({{"XDG_RUNTIME_DIR", dir_.path()}});
};

TEST_F(PreparedFolder, IsCreatedPrivateAndNarrowedWhenWider) {
  auto folder = prepare_instance_folder(env_, "app", ::getuid());
  ASSERT_TRUE(folder.has_value()) << folder.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // The mask drops the file type bits from st_mode but keeps the set-id and sticky bits, so those
  // must be clear as well.
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  // Widens the existing folder, so the next call meets EEXIST and has to narrow it.
  ASSERT_EQ(::chmod(folder->c_str(), 0755), 0);
  ASSERT_TRUE(prepare_instance_folder(env_, "app", ::getuid()).has_value());
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(PreparedFolder, RefusesALinkAFileAndAnotherUsersFolder) {
  const std::string elsewhere = dir_ / "elsewhere";
  ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (dir_ / "linked").c_str()), 0);
  // The link's target is a private folder of our own, so owner and mode would pass; it is the open
  // without following links that refuses it.
  EXPECT_FALSE(prepare_instance_folder(env_, "linked", ::getuid()).has_value());

  FILE* file = std::fopen((dir_ / "plain").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  // The name exists, so creation reports EEXIST, and opening it as a folder then fails.
  EXPECT_FALSE(prepare_instance_folder(env_, "plain", ::getuid()).has_value());

  // Someone else's folder in our place: we only notice, never adopt it.
  ASSERT_TRUE(prepare_instance_folder(env_, "theirs", ::getuid()).has_value());
  // Asking with the next uid makes our own folder look foreign, so the test needs no second user
  // or root rights.
  auto refused = prepare_instance_folder(env_, "theirs", ::getuid() + 1);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message.find("another user"), std::string::npos);
}

}  // namespace
}  // namespace orlix::platform
