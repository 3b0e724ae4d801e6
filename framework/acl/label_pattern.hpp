#pragma once
// A glob over a whole window or web-view label. '*' matches any run of
// characters (also none); every other character matches only itself. The
// pattern must cover the whole label: "main" matches "main", never "main-2".
// The characters ? [ ] { } \ are reserved and refused, so that nobody writes a
// richer glob believing it works.
//
// Usage:
//   ORLIX_TRY(auto p, acl::LabelPattern::parse("tool-*"));
//   p.matches("tool-3");   // true
//   p.matches("main");     // false
//
// Immutable value; any thread.

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::fw::acl {

class LabelPattern {
 public:
  // Fails for an empty pattern or one holding a reserved character.
  static base::Result<LabelPattern> parse(std::string_view text);

  bool matches(std::string_view label) const;
  const std::string& text() const { return text_; }

  friend bool operator==(const LabelPattern&, const LabelPattern&) = default;

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace orlix::fw::acl
