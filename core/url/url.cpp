/*
 * Keeps a URL as its serialised text plus offsets, and converts between that form and the
 * UrlRecord the parser works on. Parsing runs the parser into an empty record, checks that the
 * text will fit, then writes the text and notes the offsets on the way. The string getters cut
 * their piece out of that text. A setter goes the whole way round: it takes the URL apart, reruns
 * the parser on one component and replaces the object only when that succeeded, so the offsets
 * always match the text.
 */
#include "core/url/url.hpp"

#include <charconv>
#include <limits>

#include "core/url/url_parser.hpp"

namespace orlix::url {
namespace {

// Marks a query or fragment that is not there, while an empty one has a real offset. fits() keeps
// the text shorter than this value, so no real offset can equal it.
constexpr std::uint32_t kAbsent = std::numeric_limits<std::uint32_t>::max();

std::uint32_t offset(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }

void append_port(std::string& out, std::uint16_t port) {
  // A 16-bit port has at most five digits, so to_chars cannot run out of room and its error code
  // needs no check.
  char digits[8];
  const auto r = std::to_chars(digits, digits + sizeof digits, port);
  out.append(digits, r.ptr);
}

std::optional<std::string> copy_optional(const std::string& href, std::uint32_t start, std::uint32_t end) {
  if (start == kAbsent) return std::nullopt;
  return href.substr(start + 1, end - start - 1);
}

constexpr char kTooLong[] = "The address is too long.";

// Offsets into href are 32-bit; a record whose text would not fit is refused
// instead of being stored with wrapped offsets.
bool fits(const UrlRecord& r) {
  // The 32 covers the punctuation the fields do not hold, at most 13 characters with a host: ":",
  // "//", ":", "@", ":65535", "?" and "#".
  const std::uint64_t total = std::uint64_t{r.scheme.size()} + r.username.size() + r.password.size() +
                              r.host.size() + r.path.size() + (r.query ? r.query->size() : 0) +
                              (r.fragment ? r.fragment->size() : 0) + 32;
  return total < kAbsent;
}

}  // namespace

UrlRecord UrlParser::to_record(const Url& u) {
  UrlRecord r;
  r.scheme = std::string(u.scheme());
  r.username = u.username();
  r.password = u.password();
  r.host_kind = u.host_kind_;
  if (u.host_kind_ != HostKind::none) r.host = u.hostname();
  r.port = u.port_;
  r.opaque_path = u.has_opaque_path_;
  r.path = u.pathname();
  r.query = u.query();
  r.fragment = u.fragment();
  return r;
}

Url UrlParser::to_url(const UrlRecord& r) {
  Url u;
  std::string& out = u.href_;
  out.reserve(r.scheme.size() + r.username.size() + r.password.size() + r.host.size() + r.path.size() +
              (r.query ? r.query->size() : 0) + (r.fragment ? r.fragment->size() : 0) + 16);
  out += r.scheme;
  u.scheme_end_ = offset(out);
  out.push_back(':');
  if (r.host_kind != HostKind::none) {
    out += "//";
    out += r.username;
    u.username_end_ = offset(out);
    if (!r.password.empty()) {
      out.push_back(':');
      out += r.password;
    }
    if (!r.username.empty() || !r.password.empty()) out.push_back('@');
    u.host_start_ = offset(out);
    out += r.host;
    u.host_end_ = offset(out);
    if (r.port) {
      out.push_back(':');
      append_port(out, *r.port);
    }
    u.port_end_ = offset(out);
  } else {
    // Without a host the four offsets meet just past the colon, so host(), hostname() and port()
    // come out empty with no check of their own.
    u.username_end_ = u.host_start_ = u.host_end_ = u.port_end_ = offset(out);
    // Without the "/." a path starting with an empty segment would read back
    // as an authority.
    if (!r.opaque_path && r.path.size() > 1 && r.path[0] == '/' && r.path[1] == '/') out += "/.";
  }
  // Taken after any "/.", so that pathname() of "sc:/.//x" is "//x" and the marker does not pile
  // up when a setter rebuilds the URL.
  u.path_start_ = offset(out);
  out += r.path;
  u.query_start_ = kAbsent;
  u.fragment_start_ = kAbsent;
  if (r.query) {
    u.query_start_ = offset(out);
    out.push_back('?');
    out += *r.query;
  }
  if (r.fragment) {
    u.fragment_start_ = offset(out);
    out.push_back('#');
    out += *r.fragment;
  }
  u.port_ = r.port;
  u.host_kind_ = r.host_kind;
  u.has_opaque_path_ = r.opaque_path;
  return u;
}

Result<Url> Url::parse(std::string_view input) {
  UrlRecord record;
  if (auto error = UrlParser::run(input, nullptr, record, std::nullopt)) return std::unexpected(*error);
  if (!fits(record)) return base::fail(kTooLong);
  return UrlParser::to_url(record);
}

Result<Url> Url::parse(std::string_view input, const Url& base) {
  const UrlRecord base_record = UrlParser::to_record(base);
  UrlRecord record;
  if (auto error = UrlParser::run(input, &base_record, record, std::nullopt))
    return std::unexpected(*error);
  if (!fits(record)) return base::fail(kTooLong);
  return UrlParser::to_url(record);
}

Result<Url> Url::parse(std::string_view input, std::string_view base) {
  ORLIX_TRY(const Url base_url, parse(base));
  return parse(input, base_url);
}

std::string Url::serialize(bool exclude_fragment) const {
  if (exclude_fragment && fragment_start_ != kAbsent) return href_.substr(0, fragment_start_);
  return href_;
}

std::string_view Url::scheme() const { return std::string_view(href_).substr(0, scheme_end_); }

std::string Url::protocol() const { return href_.substr(0, scheme_end_ + 1); }

std::string Url::username() const {
  if (host_kind_ == HostKind::none) return {};
  // The 3 skips "://", which is there only when the URL has a host; hence the check above.
  return href_.substr(scheme_end_ + 3, username_end_ - scheme_end_ - 3);
}

std::string Url::password() const {
  // Without credentials username_end_ equals host_start_, and with a user name alone it points at
  // '@'. Only a ':' before the host means a password, and the 2 taken off below drops that ':' and
  // the '@'.
  if (host_kind_ == HostKind::none || username_end_ >= host_start_ || href_[username_end_] != ':') return {};
  return href_.substr(username_end_ + 1, host_start_ - username_end_ - 2);
}

std::string Url::host() const { return href_.substr(host_start_, port_end_ - host_start_); }

std::string Url::hostname() const { return href_.substr(host_start_, host_end_ - host_start_); }

std::string Url::port() const {
  if (port_end_ == host_end_) return {};
  return href_.substr(host_end_ + 1, port_end_ - host_end_ - 1);
}

std::optional<std::uint16_t> Url::port_number() const { return port_; }

std::string Url::pathname() const {
  // The query comes before the fragment, so its start, when there is one, is the nearer end of the
  // path.
  std::uint32_t end = query_start_ != kAbsent ? query_start_ : fragment_start_;
  if (end == kAbsent) end = offset(href_);
  return href_.substr(path_start_, end - path_start_);
}

std::optional<std::string> Url::query() const {
  return copy_optional(href_, query_start_, fragment_start_ != kAbsent ? fragment_start_ : offset(href_));
}

std::optional<std::string> Url::fragment() const {
  return copy_optional(href_, fragment_start_, offset(href_));
}

std::string Url::search() const {
  auto q = query();
  if (!q || q->empty()) return {};
  return "?" + *q;
}

std::string Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  return "#" + *f;
}

HostKind Url::host_kind() const { return host_kind_; }

bool Url::is_special() const { return is_special_scheme(scheme()); }

bool Url::has_opaque_path() const { return has_opaque_path_; }

bool Url::has_credentials() const {
  // scheme_end_ + 3 is the first position after "://". The host starts later only if credentials
  // were written, even just ":p@".
  return host_kind_ != HostKind::none && host_start_ > scheme_end_ + 3;
}

Origin Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // A blob: address carries the origin of the address inside it, but only
    // when that one is a web origin; anything else stays opaque.
    auto inner = parse(pathname());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return Origin{};
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    return Origin{.opaque = false, .scheme = std::string(s), .host = hostname(), .port = port_};
  }
  // file: origins are left opaque, as browsers do for local files.
  return Origin{};
}

void Url::set_pathname(std::string_view value) {
  if (has_opaque_path_) return;
  UrlRecord record = UrlParser::to_record(*this);
  // The parser appends segments to the path it is given, so the old ones have to go first.
  record.path.clear();
  if (UrlParser::run(value, nullptr, record, ParseState::path_start) || !fits(record)) return;
  *this = UrlParser::to_url(record);
}

void Url::set_search(std::string_view value) {
  UrlRecord record = UrlParser::to_record(*this);
  if (value.empty()) {
    record.query.reset();
  } else {
    if (value.front() == '?') value.remove_prefix(1);
    // The parser writes through this optional, so it must hold a string before the run. It also
    // makes a lone "?" leave an empty query, not an absent one.
    record.query.emplace();
    if (UrlParser::run(value, nullptr, record, ParseState::query) || !fits(record)) return;
  }
  *this = UrlParser::to_url(record);
}

void Url::set_hash(std::string_view value) {
  UrlRecord record = UrlParser::to_record(*this);
  if (value.empty()) {
    record.fragment.reset();
  } else {
    if (value.front() == '#') value.remove_prefix(1);
    // Engaged for the same reason as the query in set_search: the fragment state dereferences it.
    record.fragment.emplace();
    if (UrlParser::run(value, nullptr, record, ParseState::fragment) || !fits(record)) return;
  }
  *this = UrlParser::to_url(record);
}

std::string Origin::serialize() const {
  if (opaque) return "null";
  std::string out = scheme;
  out += "://";
  out += host;
  if (port) {
    out.push_back(':');
    append_port(out, *port);
  }
  return out;
}

bool Origin::same_origin(const Origin& other) const {
  if (opaque || other.opaque) return false;
  return scheme == other.scheme && host == other.host && port == other.port;
}

}  // namespace orlix::url
