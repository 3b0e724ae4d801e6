#pragma once
// The read-only table of pages compiled into the program, which the page
// server answers from. Paths are relative ("index.html", "settings/app.js");
// serve() maps a request path onto them: a leading '/' is dropped and a path
// that is empty or ends in '/' means its "index.html". A page without a MIME
// type of its own is served with the type its extension gives
// (mime_type_for_path), "application/octet-stream" when unknown.
//
// Usage:
//   ORLIX_TRY(auto pages, fw::EmbeddedPages::create({
//       {.path = "index.html", .bytes = ByteData::view(kIndexHtml)}}));
//   if (auto hit = pages.serve("/")) respond(hit->bytes, hit->mime_type);
//
// Immutable after create(); any thread. create() refuses an empty path, a
// path with a leading '/', a ".." or "." segment, or a path given twice.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.hpp"
#include "framework/context/byte_data.hpp"

namespace orlix::fw {

struct EmbeddedPage {
  std::string path{};
  ByteData bytes{};
  std::optional<std::string> mime_type{};  // absent: decided by extension
  friend bool operator==(const EmbeddedPage&, const EmbeddedPage&) = default;
};

struct ServedPage {
  std::span<const std::uint8_t> bytes{};
  std::string mime_type{};
};

class EmbeddedPages {
 public:
  EmbeddedPages() = default;  // no pages
  static base::Result<EmbeddedPages> create(std::vector<EmbeddedPage> pages);

  // Exact lookup of a table path.
  const EmbeddedPage* find(std::string_view path) const;
  // Lookup of a request path (see above) with its MIME type decided.
  std::optional<ServedPage> serve(std::string_view request_path) const;

  const std::vector<EmbeddedPage>& pages() const { return pages_; }  // sorted by path
  std::size_t size() const { return pages_.size(); }

  friend bool operator==(const EmbeddedPages&, const EmbeddedPages&) = default;

 private:
  explicit EmbeddedPages(std::vector<EmbeddedPage> sorted) : pages_(std::move(sorted)) {}
  std::vector<EmbeddedPage> pages_{};
};

// "text/html", "text/css", "text/javascript", "image/png", "font/woff2", ...
// by the path's extension (case-insensitive); "application/octet-stream" when
// the extension is unknown or missing.
std::string_view mime_type_for_path(std::string_view path);

}  // namespace orlix::fw
