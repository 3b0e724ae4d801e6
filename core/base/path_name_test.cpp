// The final component: trailing separators and "." components name nothing.
#include "core/base/path_name.hpp"

#include <gtest/gtest.h>

namespace orlix::base {
namespace {

TEST(PathNameTest, FinalComponentAsAPathLibrarySeesIt) {
  struct Case {
    std::string_view path;
    std::string_view want;
  };
  const Case cases[] = {
      {"/home/me/plan.orlix", "plan.orlix"}, {"plan.orlix", "plan.orlix"}, {"a/b/", "b"},
      {"a/b/.", "b"},  {"a/b/./", "b"},  {"a/b/././/", "b"},  {"a/..", ".."}, {".", "."},
      {"/", ""},       {"//", ""},       {"", ""},           {"/.", ""},     {"a/.b", ".b"},
      {"x/\xFF\xFE", "\xFF\xFE"},  // bytes are not interpreted
  };
  for (const Case& c : cases) EXPECT_EQ(final_path_component(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace orlix::base
