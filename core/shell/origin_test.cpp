#include "core/shell/origin.hpp"

#include <gtest/gtest.h>

namespace orlix::shell {
namespace {

struct Accepted {
  std::string_view input;
  std::string_view want;
};

TEST(NormalizeOrigin, GivesSchemeHostAndOnlyANonDefaultPort) {
  const Accepted cases[] = {
      {"https://app.orlix.example", "https://app.orlix.example"},
      {"  https://app.orlix.example/ \n", "https://app.orlix.example"},
      {"\xE3\x80\x80https://app.orlix.example\xC2\xA0", "https://app.orlix.example"},  // U+3000, U+00A0
      {"HTTPS://App.Orlix.EXAMPLE/", "https://app.orlix.example"},
      {"https://app.orlix.example:443", "https://app.orlix.example"},
      {"https://app.orlix.example:8443/", "https://app.orlix.example:8443"},
      {"https://user:secret@app.orlix.example", "https://app.orlix.example"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:80/", "http://localhost"},
      {"http://localhost:5173", "http://localhost:5173"},
      {"http://127.0.0.1:3000", "http://127.0.0.1:3000"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://[0:0::1]", "http://[::1]"},        // the host as the URL standard writes it
      {"http://0x7f.0.0.1:9", "http://127.0.0.1:9"},
      {"https://[2001:db8::1]:444", "https://[2001:db8::1]:444"},
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"https://b\xC3\xBC" "cher.example", "https://xn--bcher-kva.example"},
  };
  for (const Accepted& c : cases) {
    const auto got = normalize_origin(c.input);
    ASSERT_TRUE(got.has_value()) << c.input << " -> " << origin_error_name(got.error());
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

struct Refused {
  std::string_view input;
  OriginError want;
};

TEST(NormalizeOrigin, RefusesWithTheFirstFailingCheck) {
  const Refused cases[] = {
      {"", OriginError::Unparseable},
      {"app.orlix.example", OriginError::Unparseable},
      {"https://", OriginError::Unparseable},
      {"https://exa mple.com", OriginError::Unparseable},
      {"mailto:team@orlix.example", OriginError::BadHost},
      {"file:///srv/app", OriginError::BadHost},
      {"https://*.orlix.example", OriginError::BadHost},
      {"https://*.orlix.example/?q", OriginError::BadHost},  // host is checked before the query
      {"http://*", OriginError::BadHost},
      {"http://app.orlix.example", OriginError::InsecureScheme},
      {"http://localhost.", OriginError::InsecureScheme},
      {"http://127.0.0.2", OriginError::InsecureScheme},
      {"http://[::2]", OriginError::InsecureScheme},
      {"ftp://app.orlix.example", OriginError::InsecureScheme},
      {"wss://app.orlix.example", OriginError::InsecureScheme},
      {"http://app.orlix.example/path", OriginError::InsecureScheme},  // scheme before path
      {"https://app.orlix.example/workspace", OriginError::NotBareOrigin},
      {"https://app.orlix.example//", OriginError::NotBareOrigin},
      {"https://app.orlix.example/?", OriginError::NotBareOrigin},
      {"https://app.orlix.example?a=1", OriginError::NotBareOrigin},
      {"https://app.orlix.example/#", OriginError::NotBareOrigin},
      {"https://app.orlix.example#top", OriginError::NotBareOrigin},
  };
  for (const Refused& c : cases) {
    const auto got = normalize_origin(c.input);
    ASSERT_FALSE(got.has_value()) << c.input << " -> " << *got;
    EXPECT_EQ(origin_error_name(got.error()), origin_error_name(c.want)) << c.input;
  }
}

TEST(IsLoopbackHost, MatchesFourTextsExactly) {
  for (const std::string_view host : {"::1", "[::1]", "localhost", "127.0.0.1"}) {
    EXPECT_TRUE(is_loopback_host(host)) << host;
  }
  for (const std::string_view host : {"LOCALHOST", "localhost.", "127.0.0.01", "127.1", "[::1", "", " ::1",
                                      "0:0:0:0:0:0:0:1", "app.localhost"}) {
    EXPECT_FALSE(is_loopback_host(host)) << host;
  }
}

TEST(OriginError, NamesArePrintedForms) {
  EXPECT_EQ(origin_error_name(OriginError::Unparseable), "Unparseable");
  EXPECT_EQ(origin_error_name(OriginError::InsecureScheme), "InsecureScheme");
  EXPECT_EQ(origin_error_name(OriginError::BadHost), "BadHost");
  EXPECT_EQ(origin_error_name(OriginError::NotBareOrigin), "NotBareOrigin");
  const std::string message = unusable_origin_message("http://x.example", OriginError::InsecureScheme);
  EXPECT_TRUE(message.starts_with("http://x.example is not a usable origin (InsecureScheme). It is set at build "
                                  "time with ORLIX_DESKTOP_ORIGIN"))
      << message;
}

}  // namespace
}  // namespace orlix::shell
