/*
 * Turns the body of a release feed into a Feed, or into one error phrase for the first rule it
 * breaks. Size is checked first, then JSON syntax, then the outer object, then each installer in
 * list order. The lookup afterwards works on the finished Feed alone.
 */
#include "core/update/feed.hpp"

#include <utility>

#include "core/base/strict_json.hpp"
#include "core/update/endpoint.hpp"

namespace orlix::update {
namespace {

using Json = nlohmann::ordered_json;

// The feed is a flat record; anything deeper is not one of ours.
constexpr std::size_t kMaxFeedDepth = 8;

std::string_view json_fault(base::JsonErrorKind kind) {
  using Kind = base::JsonErrorKind;
  switch (kind) {
    case Kind::syntax: return "malformed";
    case Kind::invalid_utf8: return "not UTF-8";
    case Kind::byte_order_mark: return "a byte-order mark";
    case Kind::trailing_text: return "text after the document";
    case Kind::duplicate_key: return "a key given twice";
    case Kind::too_deep: return "nested too deeply";
    case Kind::too_many_values: return "too many values";
    case Kind::string_too_long: return "a text too long";
  }
  // Reached only by a value outside the listed kinds; the switch has no default label.
  return "malformed";
}

// A missing key and a value of another type give the same error. The message quotes the key asked
// for, not what the feed holds.
base::Result<std::string> text_member(const Json& object, std::string_view key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return base::fail(std::string(where) + " has no text \"" + std::string(key) + "\"");
  }
  return it->get<std::string>();
}

base::Result<FeedInstaller> read_installer(const Json& entry, std::size_t index) {
  // Counted from one for the reader: index 0 is reported as installer 1.
  const std::string where = "installer " + std::to_string(index + 1) + " of the release feed";
  if (!entry.is_object()) return base::fail(where + " is not an object");
  FeedInstaller installer;
  ORLIX_TRY(installer.target, text_member(entry, "target", where));
  ORLIX_TRY(installer.arch, text_member(entry, "arch", where));
  ORLIX_TRY(installer.url, text_member(entry, "url", where));
  ORLIX_TRY(installer.signature, text_member(entry, "signature", where));
  if (!is_https_address(installer.url)) return base::fail(where + " has no absolute https address");
  return installer;
}

}  // namespace

base::Result<Feed> read_feed(std::string_view body) {
  // Tested before parsing, so an oversized body costs no parse. A body of exactly 1048576 bytes
  // still passes.
  if (body.size() > kMaxFeedBytes) return base::fail("the release feed is larger than 1 MiB");
  auto doc = base::parse_strict_json(body, {.max_depth = kMaxFeedDepth});
  if (!doc) return base::fail("the release feed is not valid JSON (" + std::string(json_fault(doc.error().kind)) + ")");
  if (!doc->is_object()) return base::fail("the release feed is not a JSON object");
  Feed feed;
  ORLIX_TRY(feed.version, text_member(*doc, "version", "the release feed"));
  const auto installers = doc->find("installers");
  if (installers == doc->end() || !installers->is_array()) {
    return base::fail("the release feed has no list \"installers\"");
  }
  feed.installers.reserve(installers->size());
  for (std::size_t i = 0; i < installers->size(); ++i) {
    // One bad entry fails the whole feed, even when it is for another target.
    ORLIX_TRY(FeedInstaller installer, read_installer((*installers)[i], i));
    feed.installers.push_back(std::move(installer));
  }
  return feed;
}

// The result points into feed.installers, so it lasts only while that feed lives and its list is
// unchanged. With duplicate entries the earliest wins.
const FeedInstaller* find_installer(const Feed& feed, std::string_view target, std::string_view arch) {
  for (const FeedInstaller& installer : feed.installers) {
    if (installer.target == target && installer.arch == arch) return &installer;
  }
  return nullptr;
}

}  // namespace orlix::update
