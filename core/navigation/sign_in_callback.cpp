/*
 * Converts a sign-in link in the program's own scheme into an address on the web application's
 * origin. The link supplies only query values; scheme, host and port come from the parsed origin
 * and the path is a constant, so a link cannot steer the window to another site. The `next` value
 * is filtered by safe_next_path before it is encoded.
 */
#include "core/navigation/sign_in_callback.hpp"

#include <array>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/base/white_space.hpp"
#include "core/navigation/navigation_policy.hpp"
#include "core/url/url.hpp"

namespace orlix::navigation {
namespace {

// The keys the web application's callback page reads, in the order it gets them.
constexpr std::array<std::string_view, 5> kCarriedKeys = {"code", "error", "error_code", "error_description",
                                                           "next"};

std::string_view trim_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  while (text.ends_with('/')) text.remove_suffix(1);
  return text;
}

bool is_callback_link(const url::Url& link) {
  if (link.scheme() != kLinkScheme) return false;
  const std::string joined = link.hostname() + "/" + std::string(trim_slashes(link.pathname()));
  return trim_slashes(joined) == "auth/callback";
}

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::optional<std::string> sign_in_callback_url(std::string_view link_text, std::string_view origin) {
  auto link = url::Url::parse(base::trim_white_space(link_text));
  if (!link || !is_callback_link(*link)) return std::nullopt;
  auto target = url::Url::parse(origin);
  if (!target) return std::nullopt;
  target->set_pathname(kCallbackPath);
  target->set_search("");
  target->set_hash("");

  const std::vector<url::FormPair> given = url::parse_form_urlencoded(link->query().value_or(""));
  std::vector<url::FormPair> carried;
  bool has_code_or_error = false;
  // Looping over the keys outside and the pairs inside fixes the output order, and the break keeps
  // the first pair of each name.
  for (std::string_view key : kCarriedKeys) {
    for (const url::FormPair& pair : given) {
      if (pair.name != key) continue;
      if (key == "code" || key == "error") has_code_or_error = true;
      carried.push_back({pair.name, key == "next" ? safe_next_path(pair.value) : pair.value});
      break;
    }
  }
  if (!has_code_or_error) return std::nullopt;
  target->set_search(url::serialize_form_urlencoded(carried));
  return target->href();
}

std::string safe_next_path(std::string_view text) {
  const std::string_view trimmed = base::trim_white_space(text);
  bool safe = trimmed.starts_with('/') &&
              (trimmed == "/" || !(trimmed.starts_with("//") || trimmed.starts_with("/\\")));
  // Checks code points, not bytes: U+20AC is E2 82 AC in UTF-8, and its byte 82 would wrongly
  // count as a control character.
  for (std::size_t i = 0; safe && i < trimmed.size();) {
    const auto decoded = base::utf8::decode_one(trimmed, i);
    safe = !is_control(decoded.code_point);
    i += decoded.length;
  }
  return safe ? std::string(trimmed) : std::string(kFallbackNextPath);
}

}  // namespace orlix::navigation
