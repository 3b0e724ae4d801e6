/*
 * Walks the cleaned text through a state machine and fills a UrlRecord on the way. Each turn of
 * the loop hands the current state one character, and the end of the text counts as a character
 * too, so that pending text in the buffer is flushed. A state that wants its successor to see the
 * same character steps p back, which cancels the loop's increment. With a state override the walk
 * starts inside the grammar and edits a record that is already filled. A failed run can leave the
 * record half changed, so the caller must discard it.
 */
#include "core/url/url_parser.hpp"

#include <cstddef>

#include "core/base/utf8.hpp"
#include "core/url/host.hpp"
#include "core/url/percent_encoding.hpp"

namespace orlix::url {
namespace {

constexpr char kNotAUrl[] = "The text is not a valid address.";
constexpr char kRelativeWithoutBase[] =
    "The address is relative and there is no base address to resolve it against.";
constexpr char kMissingHost[] = "The address has no host.";
constexpr char kBadPort[] = "The address has an invalid port.";

// Lies outside 0 to 255, which is why characters are read as unsigned char into an int: a signed
// 0xFF byte would otherwise look like the end of the text.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

// A letter pair counts only when it is a whole segment: "C:" and "C|/x" pass, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool equals_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Segments are compared in their encoded form. The path encode set leaves '%' alone, so "%2e" and
// "%2E" arrive here as typed and still count as a dot.
bool is_single_dot(std::string_view s) { return s == "." || equals_ignore_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignore_case(s, ".%2e") || equals_ignore_case(s, "%2e.") ||
         equals_ignore_case(s, "%2e%2e");
}

// Each segment is stored with its leading slash, so counting slashes counts segments; "/a/" has
// two, the second one empty.
std::size_t path_size(std::string_view path) {
  std::size_t n = 0;
  for (char c : path) n += c == '/';
  return n;
}

std::string_view first_segment(std::string_view path) {
  if (path.empty()) return {};
  // The search starts at 1 to pass the leading slash: in "/C:/x" it finds 3, and the segment is
  // the two characters "C:".
  const std::size_t end = path.find('/', 1);
  return path.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
}

void append_segment(std::string& path, std::string_view segment) {
  path.push_back('/');
  path.append(segment);
}

// Removes the last segment together with its slash, so "/a/b" becomes "/a". A file path that is
// just a drive, "/C:", stays, so ".." cannot climb off the drive.
void shorten_path(UrlRecord& url) {
  if (url.path.empty()) return;
  if (url.scheme == "file" && path_size(url.path) == 1 &&
      is_normalized_windows_drive_letter(first_segment(url.path)))
    return;
  // Relies on a path made of segments. In an opaque path without a slash rfind would return npos,
  // and erase would throw.
  url.path.erase(url.path.rfind('/'));
}

bool has_credentials(const UrlRecord& url) { return !url.username.empty() || !url.password.empty(); }

void copy_authority(UrlRecord& url, const UrlRecord& base) {
  url.username = base.username;
  url.password = base.password;
  url.host_kind = base.host_kind;
  url.host = base.host;
  url.port = base.port;
}

// Tabs and newlines are dropped anywhere; without an override, leading and
// trailing C0 controls and spaces go too. Ill-formed UTF-8 is read the way a
// browser reads it, one U+FFFD per broken sequence.
std::string_view clean_input(std::string_view input, bool trim, std::string& storage) {
  // Views the caller's text as long as nothing has to be rewritten, and storage after that, so
  // both must outlive the returned view.
  std::string_view in = input;
  bool ascii = true;
  bool has_tab_or_newline = false;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x80) [[likely]]
      continue;
    if (c >= 0x80) ascii = false;
    if (c == '\t' || c == '\n' || c == '\r') has_tab_or_newline = true;
  }
  if (!ascii && !base::utf8::is_valid(in)) {
    storage = base::utf8::to_valid_lossy(in);
    in = storage;
  }
  if (trim) {
    while (!in.empty() && static_cast<unsigned char>(in.front()) <= 0x20) in.remove_prefix(1);
    while (!in.empty() && static_cast<unsigned char>(in.back()) <= 0x20) in.remove_suffix(1);
  }
  if (has_tab_or_newline) {
    // Built in a separate string because the view may already point into storage, and writing
    // there would destroy the text being read.
    std::string stripped;
    stripped.reserve(in.size());
    for (char c : in)
      if (c != '\t' && c != '\n' && c != '\r') stripped.push_back(c);
    storage = std::move(stripped);
    in = storage;
  }
  return in;
}

std::optional<base::Error> failure(const char* message) { return base::Error{message}; }

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Returns null on success. Without an override, url should be a fresh record. With one, the caller
// prepares the field to be set: a cleared path, or a query or fragment that already holds a
// string.
std::optional<base::Error> UrlParser::run(std::string_view input, const UrlRecord* base,
                                          UrlRecord& url,
                                          std::optional<ParseState> state_override) {
  const bool has_override = state_override.has_value();
  std::string storage;
  // Only a whole address is trimmed; leading and trailing spaces in a setter's value are part of
  // that value.
  const std::string_view in = clean_input(input, !has_override, storage);
  // Signed, because p goes to -1 when a state steps back from the first character.
  const auto n = static_cast<std::ptrdiff_t>(in.size());

  ParseState state = has_override ? *state_override : ParseState::scheme_start;
  // False for a fresh record, whose scheme is still empty. A state that sets the scheme must
  // refresh this flag, since the later states read it and not the scheme.
  bool special = is_special_scheme(url.scheme);
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;

  // There is no condition here because the body must also run with p equal to n, where c is kEof;
  // the exit test stands at the end of the body.
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(in[static_cast<std::size_t>(p)]) : kEof;
    const auto remaining_starts_with = [&](char ch) { return p + 1 < n && in[static_cast<std::size_t>(p + 1)] == ch; };
    const auto rest = [&] { return p < n ? in.substr(static_cast<std::size_t>(p)) : std::string_view{}; };

    switch (state) {
      case ParseState::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = ParseState::scheme;
        } else if (!has_override) {
          state = ParseState::no_scheme;
          --p;
        } else {
          return failure(kNotAUrl);
        }
        break;

      case ParseState::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(c));
          while (p + 1 < n) {
            const int d = static_cast<unsigned char>(in[static_cast<std::size_t>(p + 1)]);
            if (!is_alpha(d) && !is_digit(d) && d != '+' && d != '-' && d != '.') break;
            buffer.push_back(to_lower(d));
            ++p;
          }
        } else if (c == ':') {
          if (has_override) {
            // These three refusals return without an error and leave the record as it was: a
            // special scheme cannot turn into another kind or back, and "file" cannot be combined
            // with credentials or a port.
            if (is_special_scheme(url.scheme) != is_special_scheme(buffer)) return std::nullopt;
            if ((has_credentials(url) || url.port) && buffer == "file") return std::nullopt;
            if (url.scheme == "file" && url.host_kind == HostKind::empty) return std::nullopt;
          }
          url.scheme = buffer;
          special = is_special_scheme(url.scheme);
          if (has_override) {
            // A port that was explicit may be the default of the new scheme: 443 set under http
            // disappears when the scheme becomes https.
            if (url.port == default_port(url.scheme)) url.port.reset();
            return std::nullopt;
          }
          buffer.clear();
          if (url.scheme == "file") {
            state = ParseState::file;
          } else if (special && base && base->scheme == url.scheme) {
            state = ParseState::special_relative_or_authority;
          } else if (special) {
            state = ParseState::special_authority_slashes;
          } else if (remaining_starts_with('/')) {
            state = ParseState::path_or_authority;
            ++p;
          } else {
            url.opaque_path = true;
            url.path.clear();
            state = ParseState::opaque_path;
          }
        } else if (!has_override) {
          buffer.clear();
          state = ParseState::no_scheme;
          // What looked like a scheme was not one: in "a/b" the slash ends the attempt, and
          // reading starts again at the first character.
          p = -1;
        } else {
          return failure(kNotAUrl);
        }
        break;

      case ParseState::no_scheme:
        if (!base || (base->opaque_path && c != '#')) return failure(kRelativeWithoutBase);
        // An opaque path has no segments to resolve against, so everything but the fragment is
        // taken over unchanged. The '#' is consumed here.
        if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.opaque_path = true;
          url.path = base->path;
          url.query = base->query;
          url.fragment.emplace();
          state = ParseState::fragment;
        } else if (base->scheme != "file") {
          state = ParseState::relative;
          --p;
        } else {
          state = ParseState::file;
          --p;
        }
        break;

      case ParseState::special_relative_or_authority:
        if (c == '/' && remaining_starts_with('/')) {
          state = ParseState::special_authority_ignore_slashes;
          ++p;
        } else {
          state = ParseState::relative;
          --p;
        }
        break;

      case ParseState::path_or_authority:
        if (c == '/') {
          state = ParseState::authority;
        } else {
          state = ParseState::path;
          --p;
        }
        break;

      case ParseState::relative:
        // base cannot be null here, because the two states that lead here, no_scheme and
        // special_relative_or_authority, are passed only with a base.
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = ParseState::relative_slash;
        } else {
          // Starts from the whole base except its fragment, and later characters take parts away
          // again. Empty input takes nothing away, so it yields the base without its fragment.
          copy_authority(url, *base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = ParseState::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParseState::fragment;
          } else if (c != kEof) {
            url.query.reset();
            // The base's last segment makes room for the new one: "c" on "/a/b" gives "/a", then
            // "/a/c".
            shorten_path(url);
            state = ParseState::path;
            --p;
          }
        }
        break;

      case ParseState::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = ParseState::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = ParseState::authority;
        } else {
          // After one slash the base supplies the host but not the path: url.path is still empty,
          // so the new path replaces the old one.
          copy_authority(url, *base);
          state = ParseState::path;
          --p;
        }
        break;

      case ParseState::special_authority_slashes:
        state = ParseState::special_authority_ignore_slashes;
        if (c == '/' && remaining_starts_with('/'))
          ++p;
        else
          --p;
        break;

      case ParseState::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = ParseState::authority;
          --p;
        }
        break;

      case ParseState::authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char ch : buffer) {
            // Only the first colon separates name and password; later ones are encoded as "%3A".
            // The flag outlives this loop, so text before a further '@' still goes to the
            // password.
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_percent_encoded(password_token_seen ? url.password : url.username,
                                   static_cast<unsigned char>(ch), EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return failure(kMissingHost);
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = ParseState::host;
        } else {
          // Everything up to the next delimiter joins the buffer unchanged.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == '@' || d == '/' || d == '?' || d == '#' || (special && d == '\\')) break;
            ++end;
          }
          buffer.append(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)));
          p = end - 1;
        }
        break;

      case ParseState::host:
      case ParseState::hostname:
        if (has_override && url.scheme == "file") {
          --p;
          state = ParseState::file_host;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return failure(kMissingHost);
          if (state_override == ParseState::hostname) return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return host.error();
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = ParseState::port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --p;
          if (special && buffer.empty()) return failure(kMissingHost);
          // Credentials and a port need a host to belong to, so a setter cannot empty it while
          // they are present; the record stays unchanged.
          if (has_override && buffer.empty() && (has_credentials(url) || url.port))
            return std::nullopt;
          auto host = parse_host(buffer, !special);
          if (!host) return host.error();
          url.host_kind = host->kind;
          url.host = std::move(host->text);
          buffer.clear();
          state = ParseState::path_start;
          if (has_override) return std::nullopt;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          // The run stops in front of a bracket, so each '[' or ']' comes up as c in its own turn
          // and updates inside_brackets before a following colon is judged.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == ':' || d == '[' || d == ']' || d == '/' || d == '?' || d == '#' ||
                (special && d == '\\'))
              break;
            ++end;
          }
          buffer.append(in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)));
          p = end - 1;
        }
        break;

      case ParseState::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   has_override) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checked after each digit, so the sum never passes 655359 and cannot overflow,
              // however many digits follow. Leading zeros do no harm.
              if (port > 65535) return failure(kBadPort);
            }
            const auto value = static_cast<std::uint16_t>(port);
            if (default_port(url.scheme) == value)
              url.port.reset();
            else
              url.port = value;
            buffer.clear();
            if (has_override) return std::nullopt;
          }
          if (has_override) return failure(kBadPort);
          state = ParseState::path_start;
          --p;
        } else {
          return failure(kBadPort);
        }
        break;

      case ParseState::file:
        url.scheme = "file";
        special = true;
        // A file address has an empty host until one is read or taken from the base;
        // HostKind::none would make the serialiser leave out the "//".
        url.host_kind = HostKind::empty;
        url.host.clear();
        if (c == '/' || c == '\\') {
          state = ParseState::file_slash;
        } else if (base && base->scheme == "file") {
          url.host_kind = base->host_kind;
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = ParseState::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParseState::fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(rest()))
              shorten_path(url);
            else
              url.path.clear();
            state = ParseState::path;
            --p;
          }
        } else {
          state = ParseState::path;
          --p;
        }
        break;

      case ParseState::file_slash:
        if (c == '/' || c == '\\') {
          state = ParseState::file_host;
        } else {
          if (base && base->scheme == "file") {
            url.host_kind = base->host_kind;
            url.host = base->host;
            const std::string_view drive = first_segment(base->path);
            if (!starts_with_windows_drive_letter(rest()) && is_normalized_windows_drive_letter(drive))
              append_segment(url.path, drive);
          }
          state = ParseState::path;
          --p;
        }
        break;

      case ParseState::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          // Steps back so that the path states see the delimiter; they decide whether it begins a
          // path, a query or a fragment.
          --p;
          if (!has_override && is_windows_drive_letter(buffer)) {
            // The buffer is not a host but the path's first segment: the
            // path state picks it up as it stands.
            state = ParseState::path;
          } else if (buffer.empty()) {
            url.host_kind = HostKind::empty;
            url.host.clear();
            if (has_override) return std::nullopt;
            state = ParseState::path_start;
          } else {
            auto host = parse_host(buffer, !special);
            if (!host) return host.error();
            // In a file address this name means the same as no host, so both are stored alike and
            // compare equal.
            if (host->text == "localhost") {
              host->kind = HostKind::empty;
              host->text.clear();
            }
            url.host_kind = host->kind;
            url.host = std::move(host->text);
            if (has_override) return std::nullopt;
            buffer.clear();
            state = ParseState::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case ParseState::path_start:
        if (special) {
          state = ParseState::path;
          if (c != '/' && c != '\\') --p;
        } else if (!has_override && c == '?') {
          url.query.emplace();
          state = ParseState::query;
        } else if (!has_override && c == '#') {
          url.fragment.emplace();
          state = ParseState::fragment;
        } else if (c != kEof) {
          state = ParseState::path;
          if (c != '/') --p;
        } else if (has_override && url.host_kind == HostKind::none) {
          append_segment(url.path, "");
        }
        break;

      case ParseState::path: {
        const bool slash = c == '/' || (special && c == '\\');
        if (c == kEof || slash || (!has_override && (c == '?' || c == '#'))) {
          if (is_double_dot(buffer)) {
            shorten_path(url);
            // Dots at the end name a directory, so a trailing slash is kept: "/a/b/.." gives
            // "/a/". When a slash follows, the next segment brings its own.
            if (!slash) append_segment(url.path, "");
          } else if (is_single_dot(buffer)) {
            if (!slash) append_segment(url.path, "");
          } else {
            // Only the first segment of a file path can be a drive, and "C|" is stored as "C:" so
            // that later checks have one spelling to look for.
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer))
              buffer[1] = ':';
            // The buffer is already encoded. It may be empty, which keeps doubled slashes as empty
            // segments.
            append_segment(url.path, buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = ParseState::query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParseState::fragment;
          }
        } else {
          // Take the whole run up to the next delimiter at once.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == '/' || (special && d == '\\') || (!has_override && (d == '?' || d == '#'))) break;
            ++end;
          }
          append_percent_encoded(buffer, in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                                 EncodeSet::path);
          p = end - 1;
        }
        break;
      }

      case ParseState::opaque_path:
        if (c == '?') {
          url.query.emplace();
          state = ParseState::query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = ParseState::fragment;
        } else if (c == ' ') {
          // A space right before the query or fragment is escaped so that
          // the path cannot end in a space a re-parse would strip.
          if (remaining_starts_with('?') || remaining_starts_with('#'))
            url.path += "%20";
          else
            url.path.push_back(' ');
        } else if (c != kEof) {
          // Runs stop at a space because whether it is escaped depends on the character after it.
          std::ptrdiff_t end = p + 1;
          while (end < n) {
            const char d = in[static_cast<std::size_t>(end)];
            if (d == '?' || d == '#' || d == ' ') break;
            ++end;
          }
          // Only control characters and bytes outside ASCII are escaped here, so a quote or '<' in
          // an opaque path stays as typed.
          append_percent_encoded(url.path, in.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(end - p)),
                                 EncodeSet::c0_control);
          p = end - 1;
        }
        break;

      case ParseState::query:
        if ((!has_override && c == '#') || c == kEof) {
          // The query is collected raw and encoded once it is complete. The special set adds the
          // apostrophe: "q'" becomes "q%27" under http and stays under "sc".
          append_percent_encoded(*url.query, buffer, special ? EncodeSet::special_query : EncodeSet::query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = ParseState::fragment;
          }
        } else {
          // Under an override '#' does not end the query; it joins the text and is written as
          // "%23".
          std::size_t end = has_override ? std::string_view::npos : in.find('#', static_cast<std::size_t>(p));
          if (end == std::string_view::npos) end = in.size();
          buffer.append(in.substr(static_cast<std::size_t>(p), end - static_cast<std::size_t>(p)));
          // Leaves p just before the '#' or the end, because the turn that reads it does the
          // encoding.
          p = static_cast<std::ptrdiff_t>(end) - 1;
        }
        break;

      case ParseState::fragment:
        if (c != kEof) {
          // Takes all the remaining text at once; nothing ends a fragment, so a further '#' is
          // kept as it is.
          append_percent_encoded(*url.fragment, in.substr(static_cast<std::size_t>(p)), EncodeSet::fragment);
          p = n - 1;
        }
        break;
    }
    // A state that stepped back at the end leaves p below n, so the loop goes on and the next
    // state gets kEof as well. The walk ends only when a state has accepted the end of the text.
    if (p >= n) break;
  }
  return std::nullopt;
}

}  // namespace orlix::url
