/*
 * Checks the five folder lookups against tables of variables, so the outcome does not depend on
 * the machine running the tests. One table-driven test runs each environment through all five
 * lookups and compares the paths, with errors folded into empty strings. A second test pins the
 * wording of the two error messages, which the first cannot see.
 */
#include "platform/folders.hpp"

#include <gtest/gtest.h>

#include <map>

#include "testing/environment_table.hpp"

namespace orlix::platform {
namespace {

using orlix::testing::environment_table;

// "" in `want` stands for an error.
struct Case {
  std::string name;
  std::map<std::string, std::string> env;
  // An empty string can stand for an error because a successful lookup yields at least one
  // character: values are absolute and "/" is kept.
  std::string config, data, cache, runtime, temp;
};

TEST(Folders, FollowTheXdgRulesForUnsetEmptyAndRelativeValues) {
  // Each row gives an environment, then the expected results in the order of the fields. A "~" is
  // not expanded, so "~/.cache" counts as relative and the default under HOME is used.
  const Case kCases[] = {
      {"defaults under HOME", {{"HOME", "/home/ann"}},
       "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache", "", "/tmp"},
      {"absolute values win",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"},
        {"XDG_CACHE_HOME", "/k"}, {"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}},
       "/c", "/d", "/k", "/run/user/1000", "/var/tmp"},
      {"empty values are ignored",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""}, {"XDG_CACHE_HOME", ""},
        {"XDG_RUNTIME_DIR", ""}, {"TMPDIR", ""}},
       "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache", "", "/tmp"},
      {"relative values are ignored",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_DATA_HOME", "./d"},
        {"XDG_CACHE_HOME", "~/.cache"}, {"XDG_RUNTIME_DIR", "run"}, {"TMPDIR", "tmp"}},
       "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache", "", "/tmp"},
      {"no HOME: only absolute XDG values", {{"XDG_DATA_HOME", "/d"}}, "", "/d", "", "", "/tmp"},
      {"relative HOME counts as unset", {{"HOME", "home/ann"}}, "", "", "", "", "/tmp"},
      {"trailing slashes go", {{"HOME", "/home/ann//"}, {"XDG_RUNTIME_DIR", "/run/u/"}, {"TMPDIR", "/t/"}},
       "/home/ann/.config", "/home/ann/.local/share", "/home/ann/.cache", "/run/u", "/t"},
      {"HOME is the root", {{"HOME", "/"}}, "/.config", "/.local/share", "/.cache", "", "/tmp"},
  };
  // Folds a result into one string so that paths and errors can be compared by the same EXPECT_EQ.
  const auto text = [](const base::Result<std::string>& r) { return r ? *r : std::string(); };
  for (const Case& c : kCases) {
    // Adds the row's name to a failure message, since the expectations below share their lines
    // between rows.
    SCOPED_TRACE(c.name);
    const EnvironmentLookup env = environment_table(c.env);
    EXPECT_EQ(text(config_folder(env)), c.config);
    EXPECT_EQ(text(data_folder(env)), c.data);
    EXPECT_EQ(text(cache_folder(env)), c.cache);
    EXPECT_EQ(text(runtime_folder(env)), c.runtime);
    EXPECT_EQ(temp_folder(env), c.temp);
  }
}

TEST(Folders, ErrorsNameTheMissingVariables) {
  const EnvironmentLookup env = environment_table({});
  // The assertion stops the test before error() is called on a result that holds a value.
  ASSERT_FALSE(config_folder(env));
  EXPECT_EQ(config_folder(env).error().message,
            "The home folder is unknown: XDG_CONFIG_HOME and HOME are not set to absolute paths.");
  ASSERT_FALSE(runtime_folder(env));
  EXPECT_EQ(runtime_folder(env).error().message,
            "The runtime folder is unknown: XDG_RUNTIME_DIR is not set to an absolute path.");
}

}  // namespace
}  // namespace orlix::platform
