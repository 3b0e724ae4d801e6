/*
 * Builds a label pattern from text, refusing empty text and reserved characters up front, so that
 * matching can pass the kept text straight to glob_match.
 */
#include "framework/acl/label_pattern.hpp"

#include "framework/acl/glob.hpp"

namespace orlix::fw::acl {
namespace {

// The doubled backslash is one character, so six are refused.
constexpr std::string_view kReserved = "?[]{}\\";

}  // namespace

base::Result<LabelPattern> LabelPattern::parse(std::string_view text) {
  if (text.empty()) return base::fail("A label pattern is empty.");
  if (text.find_first_of(kReserved) != std::string_view::npos)
    return base::fail("The label pattern \"" + std::string(text) +
                      "\" uses a reserved character; only '*' is a wildcard.");
  return LabelPattern(std::string(text));
}

bool LabelPattern::matches(std::string_view label) const { return glob_match(text_, label); }

}  // namespace orlix::fw::acl
