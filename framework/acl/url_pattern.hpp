#pragma once
// The address pattern of a remote grant: one origin, written exactly, and a
// path glob. "https://app.example.com/*" admits every page of that origin and
// nothing else: scheme, host and port are compared on parsed URLs, so a
// look-alike ("https://app.example.com.evil.test", another port, "http:")
// never matches. Query and fragment of the page are not looked at.
//
// Pattern rules: the text parses as a URL with a tuple origin (http, https,
// ws, wss, ftp); no wildcard in scheme, host or port; no credentials, query or
// fragment; '*' in the path matches any run of characters, '/' included.
//
// Usage:
//   ORLIX_TRY(auto p, acl::UrlPattern::parse("https://app.example.com/*"));
//   ORLIX_TRY(auto page, url::Url::parse("https://app.example.com/workspace"));
//   p.matches(page);   // true
//
// Immutable value; any thread.

#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/url/url.hpp"

namespace orlix::fw::acl {

class UrlPattern {
 public:
  static base::Result<UrlPattern> parse(std::string_view text);

  bool matches(const url::Url& page) const;
  // The pattern as it was written (for diagnostics and equality).
  const std::string& text() const { return text_; }

  friend bool operator==(const UrlPattern& a, const UrlPattern& b) { return a.text_ == b.text_; }

 private:
  UrlPattern() = default;
  std::string text_;
  std::string scheme_;
  std::string host_;
  std::string port_;  // "" when the scheme's default
  std::string path_glob_;
};

}  // namespace orlix::fw::acl
