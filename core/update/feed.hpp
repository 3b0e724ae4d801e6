#pragma once
// The release feed: one small JSON document that says which version is
// current and where its installers are.
//
//   {"version": "0.3.0",
//    "installers": [{"target": "linux", "arch": "x86_64",
//                    "url": "https://example.org/orlix-desktop-0.3.0-linux-x86_64",
//                    "signature": "untrusted comment: ...\n...\ntrusted comment: ...\n...\n"}]}
//
// Read strictly: UTF-8 JSON with no duplicate key and nothing after the
// value, at most kMaxFeedBytes. Unknown keys are skipped at both levels, so
// later feeds can add fields. `version` is a text (whether it is a semantic
// version is the updater's question); each installer's `url` is an absolute
// https address with a host, and `signature` is the text of its minisign
// signature file. The list may be empty.
// Errors are lower-case phrases that never repeat the feed's own text.
// Pure functions; any thread.
//
// Usage:
//   ORLIX_TRY(Feed feed, read_feed(body));
//   const FeedInstaller* mine = find_installer(feed, kTarget, kArch);   // null: none for us

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"

namespace orlix::update {

inline constexpr std::size_t kMaxFeedBytes = 1024 * 1024;

struct FeedInstaller {
  std::string target;
  std::string arch;
  std::string url;
  std::string signature;
  friend bool operator==(const FeedInstaller&, const FeedInstaller&) = default;
};

struct Feed {
  std::string version;
  std::vector<FeedInstaller> installers;
  friend bool operator==(const Feed&, const Feed&) = default;
};

base::Result<Feed> read_feed(std::string_view body);

// The first installer for that target and architecture, or null.
const FeedInstaller* find_installer(const Feed& feed, std::string_view target, std::string_view arch);

}  // namespace orlix::update
