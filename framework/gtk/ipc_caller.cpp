/*
 * Derives the origin string of a page's address and compares it with a request's Origin header, to
 * tell calls from the top document apart from the rest.
 */
#include "framework/gtk/ipc_caller.hpp"

#include "core/url/url.hpp"

namespace orlix::fw::gtk {

std::optional<std::string> browser_origin(std::string_view url) {
  auto parsed = url::Url::parse(url);
  if (!parsed) return std::nullopt;
  if (parsed->is_special()) {
    if (parsed->scheme() == "file") return std::nullopt;
    auto origin = parsed->origin();
    if (origin.opaque) return std::nullopt;
    return origin.serialize();
  }
  // A custom scheme with a host: WebKit treats the schemes we register as
  // tuple origins.
  if (parsed->has_opaque_path() || parsed->hostname().empty()) return std::nullopt;
  if (parsed->scheme() == "blob" || parsed->scheme() == "data" || parsed->scheme() == "about")
    return std::nullopt;
  std::string out(parsed->scheme());
  out += "://";
  out += parsed->host();
  return out;
}

std::optional<IpcCallerInfo> ipc_caller(std::optional<std::string_view> origin_header,
                                        std::string_view top_document_url) {
  if (!origin_header) return std::nullopt;
  auto top = browser_origin(top_document_url);
  // An opaque top document leaves `top` empty, so an Origin of "null" over about:blank falls
  // through to the sub-frame result.
  if (top && *origin_header == *top)
    return IpcCallerInfo{.top_frame = true, .frame_url = std::string(top_document_url)};
  return IpcCallerInfo{.top_frame = false, .frame_url = std::string(*origin_header)};
}

}  // namespace orlix::fw::gtk
