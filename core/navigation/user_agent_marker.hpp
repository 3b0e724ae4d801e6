#pragma once
// The token the main web view adds to its user agent, "OrlixDesktop/" and
// the program version, by which the web application knows that its sign-in
// must come back through the callback link rather than to a browser tab.
//   - user_agent_with_marker trims the agent (Unicode white space); an empty
//     agent becomes the marker alone; an agent that already holds the marker
//     as one of its white-space separated words (exactly, case-sensitive) is
//     returned trimmed; otherwise the marker is appended after one space.
//     Applying it twice changes nothing more.
// Pure functions; any thread; no errors.
//
// Usage:
//   std::string ua = user_agent_with_marker(current, "0.2.3");
//   if (ua != current) window.set_user_agent(ua);

#include <string>
#include <string_view>

namespace orlix::navigation {

inline constexpr std::string_view kUserAgentProduct = "OrlixDesktop/";

std::string user_agent_marker(std::string_view version);

std::string user_agent_with_marker(std::string_view user_agent, std::string_view version);

}  // namespace orlix::navigation
