#pragma once
// The URL record and the basic URL parser's state machine. Url (url.hpp) is
// the public face; this is what builds it and what the setters re-enter with
// a state override.
//
// Usage:
//   UrlRecord record;
//   if (auto failed = UrlParser::run(text, base_record, record, std::nullopt)) ...
//   Url u = UrlParser::to_url(record);
//
// Pure functions; any thread. Errors: one sentence saying why parsing failed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace orlix::url {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  HostKind host_kind = HostKind::none;  // none: the host is null
  std::string host;                     // serialised
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  // A list path is kept serialised, each segment preceded by "/"; segments
  // never hold a "/", so the list structure is recoverable from the text.
  std::string path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class ParseState : unsigned char {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

class UrlParser {
 public:
  // Runs the basic URL parser. Without an override, url must be empty and
  // the input is trimmed first. Returns the failure, or nothing on success
  // (including the early returns an override allows).
  static std::optional<base::Error> run(std::string_view input, const UrlRecord* base,
                                        UrlRecord& url, std::optional<ParseState> state_override);

  static UrlRecord to_record(const Url& u);
  static Url to_url(const UrlRecord& record);
};

}  // namespace orlix::url
