// Parses arbitrary bytes as an address (alone and against a few bases) and
// checks that every serialisation reads back as the same record; the setters
// and the form codec must keep that property too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "core/url/url.hpp"

namespace {

using orlix::url::Url;

[[noreturn]] void fail(const char* what, const std::string& a, const std::string& b) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, a.c_str(), b.c_str());
  std::abort();
}

void check_stable(const Url& u) {
  const auto again = Url::parse(u.href());
  if (!again) fail("serialisation does not parse", u.href(), again.error().message);
  if (!(*again == u)) fail("serialisation is not stable", u.href(), again->href());
  if (again->pathname() != u.pathname() || again->search() != u.search() ||
      again->hash() != u.hash() || again->host() != u.host() ||
      again->username() != u.username() || again->password() != u.password() ||
      again->host_kind() != u.host_kind() || again->port_number() != u.port_number() ||
      again->has_opaque_path() != u.has_opaque_path())
    fail("components differ after a re-parse", u.href(), again->href());
  const auto origin = u.origin();
  if (!origin.opaque && !origin.same_origin(again->origin()))
    fail("origin differs after a re-parse", origin.serialize(), again->origin().serialize());
}

const Url& base(int i) {
  static const Url kBases[] = {
      *Url::parse("https://user:pass@example.com:8080/a/b/c?q#f"),
      *Url::parse("file:///C:/dir/file"),
      *Url::parse("sc://host/a/b"),
      *Url::parse("sc:/a/b"),
      *Url::parse("mailto:someone@example.com"),
  };
  return kBases[i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (auto u = Url::parse(input)) {
    check_stable(*u);
    Url edited = *u;
    edited.set_pathname(input);
    check_stable(edited);
    edited.set_search(input);
    check_stable(edited);
    edited.set_hash(input);
    check_stable(edited);
  }
  for (int i = 0; i < 5; ++i)
    if (auto u = Url::parse(input, base(i))) check_stable(*u);

  const auto pairs = orlix::url::parse_form_urlencoded(input);
  const auto round = orlix::url::parse_form_urlencoded(orlix::url::serialize_form_urlencoded(pairs));
  if (round != pairs) fail("form pairs change in a round trip", std::string(input), "");
  (void)orlix::url::percent_decode(input);
  return 0;
}
