#include "core/navigation/user_agent_marker.hpp"

#include <gtest/gtest.h>

namespace orlix::navigation {
namespace {

TEST(UserAgentWithMarker, Table) {
  struct Case {
    std::string_view agent;
    std::string_view want;
  };
  const Case cases[] = {
      {"Mozilla/5.0 WebKit", "Mozilla/5.0 WebKit OrlixDesktop/0.2.3"},
      {"  Mozilla/5.0 WebKit \t", "Mozilla/5.0 WebKit OrlixDesktop/0.2.3"},
      {"", "OrlixDesktop/0.2.3"},
      {" \u3000 ", "OrlixDesktop/0.2.3"},
      // Already present as a word: unchanged apart from trimming.
      {"Mozilla/5.0 OrlixDesktop/0.2.3 WebKit", "Mozilla/5.0 OrlixDesktop/0.2.3 WebKit"},
      {"OrlixDesktop/0.2.3", "OrlixDesktop/0.2.3"},
      {" Mozilla/5.0\u2003OrlixDesktop/0.2.3 ", "Mozilla/5.0\u2003OrlixDesktop/0.2.3"},
      {"Mozilla/5.0\n\nOrlixDesktop/0.2.3", "Mozilla/5.0\n\nOrlixDesktop/0.2.3"},
      // Another version, a glued word or another case is not the marker.
      {"Mozilla/5.0 OrlixDesktop/0.2.2", "Mozilla/5.0 OrlixDesktop/0.2.2 OrlixDesktop/0.2.3"},
      {"Mozilla/5.0 XOrlixDesktop/0.2.3", "Mozilla/5.0 XOrlixDesktop/0.2.3 OrlixDesktop/0.2.3"},
      {"Mozilla/5.0 OrlixDesktop/0.2.3;", "Mozilla/5.0 OrlixDesktop/0.2.3; OrlixDesktop/0.2.3"},
      {"Mozilla/5.0 orlixdesktop/0.2.3", "Mozilla/5.0 orlixdesktop/0.2.3 OrlixDesktop/0.2.3"},
      {"Mozilla/5.0 OrlixDesktop/0.2.30", "Mozilla/5.0 OrlixDesktop/0.2.30 OrlixDesktop/0.2.3"},
      // U+200B is no white space: the marker glued to it is another word.
      {"Mozilla/5.0\u200BOrlixDesktop/0.2.3", "Mozilla/5.0\u200BOrlixDesktop/0.2.3 OrlixDesktop/0.2.3"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(user_agent_with_marker(c.agent, "0.2.3"), c.want) << "agent: \"" << c.agent << "\"";
}

TEST(UserAgentWithMarker, IsIdempotent) {
  for (std::string_view agent : {"", "Mozilla/5.0", " a  b ", "OrlixDesktop/1.0"}) {
    const std::string once = user_agent_with_marker(agent, "0.2.3");
    EXPECT_EQ(user_agent_with_marker(once, "0.2.3"), once);
  }
  EXPECT_EQ(user_agent_marker("0.2.3"), "OrlixDesktop/0.2.3");
}

}  // namespace
}  // namespace orlix::navigation
