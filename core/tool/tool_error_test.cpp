/*
 * Pins the number, name and sentence of refusal codes 0 to 11, and the number and empty text of
 * Accepted, so a change to the wording or the numbering has to be made here too.
 */
#include "core/tool/tool_error.hpp"

#include <gtest/gtest.h>

namespace orlix::tool {
namespace {

TEST(ToolErrorText, EveryCodeWordForWord) {
  struct Case {
    // A plain number, cast in the loop, so that renumbering shows: if Hash and Unsupported swapped
    // values, rows 9 and 10 would both fail.
    int code;
    std::string_view name;
    std::string_view text;
  };
  constexpr std::string_view kMalformed = "This tool's container is malformed.";
  constexpr std::string_view kCompatible = "This tool needs a compatible Orlix Desktop viewer.";
  const Case cases[] = {
      {0, "Size", "This tool exceeds the installed viewer's size limit."},
      {1, "Magic", "This is not a Orlix tool file."},
      {2, "Version", kCompatible},
      {3, "Flags", kMalformed},
      {4, "Length", kMalformed},
      {5, "Utf8", kMalformed},
      {6, "Json", kMalformed},
      {7, "JsonLimit", "This tool's manifest exceeds the installed viewer's structural limit."},
      {8, "Manifest", kMalformed},
      {9, "Hash", "This tool's content does not match its integrity record."},
      {10, "Unsupported", kCompatible},
      {11, "Payload", "This tool's embedded resources are malformed or exceed the viewer's limit."},
  };
  for (const Case& c : cases) {
    const auto code = static_cast<ToolError>(c.code);
    // A failed EXPECT does not stop the loop, so the streamed number tells which row went wrong.
    EXPECT_EQ(tool_error_text(code), c.text) << c.code;
    EXPECT_EQ(tool_error_name(code), c.name) << c.code;
  }
  EXPECT_EQ(static_cast<int>(ToolError::Accepted), 255);
  EXPECT_TRUE(tool_error_text(ToolError::Accepted).empty());
}

}  // namespace
}  // namespace orlix::tool
