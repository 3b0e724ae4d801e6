/*
 * Builds a table of pages sorted by path and answers lookups in it by binary search. create()
 * checks the paths, sorts the pages and refuses duplicates; find() depends on that order. serve()
 * turns a request path into a table path, looks it up with find() and takes the page's own MIME
 * type or the one mime_type_for_path() derives. Table paths match case-sensitively, extensions do
 * not.
 */
#include "framework/context/embedded_pages.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace orlix::fw {
namespace {

// Walks the segments between slashes: "a/b" gives "a", then "b", and stops once start passes the
// end. An empty segment means a doubled slash, as in "a//b.html".
bool valid_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    const auto segment = path.substr(start, end - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    start = end + 1;
  }
  return true;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kMimeTypes = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
    {"wasm", "application/wasm"},
}};

}  // namespace

base::Result<EmbeddedPages> EmbeddedPages::create(std::vector<EmbeddedPage> pages) {
  for (const auto& page : pages) {
    if (!valid_path(page.path)) return base::fail("The embedded page path \"" + page.path + "\" is not usable.");
  }
  // find() searches by binary search, so the table must be in this same byte order of path.
  std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  // After the sort equal paths are neighbours, so comparing adjacent pairs finds a duplicate.
  const auto dup = std::adjacent_find(pages.begin(), pages.end(),
                                      [](const auto& a, const auto& b) { return a.path == b.path; });
  if (dup != pages.end()) return base::fail("The embedded page \"" + dup->path + "\" is given twice.");
  return EmbeddedPages(std::move(pages));
}

// Returns a pointer into the table, or null when the path is absent; it must not outlive this
// object.
const EmbeddedPage* EmbeddedPages::find(std::string_view path) const {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), path,
                             [](const EmbeddedPage& p, std::string_view key) { return p.path < key; });
  return (it != pages_.end() && it->path == path) ? &*it : nullptr;
}

// Drops a single leading slash, so "/settings/" becomes "settings/index.html", while
// "//index.html" keeps a slash and matches nothing. The returned bytes are a span into the page,
// not a copy.
std::optional<ServedPage> EmbeddedPages::serve(std::string_view request_path) const {
  std::string path(request_path.starts_with('/') ? request_path.substr(1) : request_path);
  if (path.empty() || path.back() == '/') path += "index.html";
  const EmbeddedPage* page = find(path);
  if (page == nullptr) return std::nullopt;
  return ServedPage{.bytes = page->bytes.bytes(),
                    .mime_type = page->mime_type ? *page->mime_type : std::string(mime_type_for_path(path))};
}

// Looks for the dot in the last segment alone: "a.b/c" has no extension, and "x." has an empty
// one.
std::string_view mime_type_for_path(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    const auto ext = name.substr(dot + 1);
    for (const auto& [e, type] : kMimeTypes)
      if (iequals(e, ext)) return type;
  }
  return "application/octet-stream";
}

}  // namespace orlix::fw
