// The public API beyond what the conformance suite reads: null versus empty
// components, origins, setters, percent-decoding and ill-formed input.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace orlix::url {
namespace {

// A failed parse is recorded without stopping the test, and the fallback gives the caller a real
// Url, since no public default constructor exists.
Url must_parse(std::string_view text) {
  auto u = Url::parse(text);
  EXPECT_TRUE(u.has_value()) << text;
  return u ? *u : *Url::parse("about:blank");
}

TEST(UrlApi, ComponentsDistinguishAbsentFromEmpty) {
  // Both marks stand with nothing behind them: the optionals hold empty strings, search() and
  // hash() hide the marks, and href() keeps them.
  const Url empty = must_parse("http://h/?#");
  EXPECT_EQ(empty.query(), std::optional<std::string>(""));
  EXPECT_EQ(empty.fragment(), std::optional<std::string>(""));
  EXPECT_EQ(empty.search(), "");
  EXPECT_EQ(empty.hash(), "");
  EXPECT_EQ(empty.href(), "http://h/?#");

  const Url absent = must_parse("http://h/");
  EXPECT_EQ(absent.query(), std::nullopt);
  EXPECT_EQ(absent.fragment(), std::nullopt);
}

TEST(UrlApi, RecordShapeAcrossKinds) {
  struct Case {
    std::string_view input;
    HostKind kind;
    bool special, opaque_path, credentials;
    std::optional<std::uint16_t> port;
    std::string_view without_fragment;
  };
  // The rows pin down the less obvious shapes: a password without a user name counts as
  // credentials, a default port reads as null, an opaque host keeps its "%41" undecoded,
  // "localhost" in a file address becomes the empty host, and "sc:/a" has no host yet its path is
  // not opaque because it starts with a slash.
  const Case kCases[] = {
      {"https://u:p@Example.com:8443/a?b#c", HostKind::domain, true, false, true, 8443,
       "https://u:p@example.com:8443/a?b"},
      {"https://:p@h/", HostKind::domain, true, false, true, std::nullopt, "https://:p@h/"},
      {"http://h:80/", HostKind::domain, true, false, false, std::nullopt, "http://h/"},
      {"http://10.0.0.1/", HostKind::ipv4, true, false, false, std::nullopt, "http://10.0.0.1/"},
      {"http://[0:0::1]:1/", HostKind::ipv6, true, false, false, 1, "http://[::1]:1/"},
      {"sc://h%41st/x", HostKind::opaque, false, false, false, std::nullopt, "sc://h%41st/x"},
      {"sc:///x", HostKind::empty, false, false, false, std::nullopt, "sc:///x"},
      {"file://localhost/x", HostKind::empty, true, false, false, std::nullopt, "file:///x"},
      {"mailto:a@b#x", HostKind::none, false, true, false, std::nullopt, "mailto:a@b"},
      {"sc:/a", HostKind::none, false, false, false, std::nullopt, "sc:/a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.input));
    const Url u = must_parse(c.input);
    EXPECT_EQ(u.host_kind(), c.kind);
    EXPECT_EQ(u.is_special(), c.special);
    EXPECT_EQ(u.has_opaque_path(), c.opaque_path);
    EXPECT_EQ(u.has_credentials(), c.credentials);
    EXPECT_EQ(u.port_number(), c.port);
    // In the rows without a fragment this must give back the whole address, which covers the other
    // branch of serialize().
    EXPECT_EQ(u.serialize(/*exclude_fragment=*/true), c.without_fragment);
  }
}

TEST(UrlApi, SchemeDefaults) {
  EXPECT_EQ(default_port("http"), 80);
  EXPECT_EQ(default_port("wss"), 443);
  EXPECT_EQ(default_port("ftp"), 21);
  // Being special and having a default port are separate questions: "file" is special but has no
  // port.
  EXPECT_EQ(default_port("file"), std::nullopt);
  EXPECT_EQ(default_port("orlix"), std::nullopt);
  EXPECT_TRUE(is_special_scheme("file"));
  EXPECT_FALSE(is_special_scheme("blob"));
}

TEST(UrlApi, ParsingAgainstABase) {
  // The last, empty segment of "/a/b/" is dropped first, then ".." removes "b", which leaves "/a"
  // for "c" to join.
  EXPECT_EQ(Url::parse("../c?x", "https://h/a/b/")->href(), "https://h/a/c?x");
  // Two leading slashes take only the scheme from the base.
  EXPECT_EQ(Url::parse("//other/p", "https://h/a")->href(), "https://other/p");
  EXPECT_EQ(Url::parse("#f", "mailto:x")->href(), "mailto:x#f");
  // An opaque-path base only takes a fragment.
  EXPECT_FALSE(Url::parse("y", "mailto:x").has_value());
  // A base that does not parse fails the whole parse, even for an absolute input.
  const auto bad_base = Url::parse("https://h/", "not an address");
  // Fatal on purpose, because the next line reads error(), which needs a result that holds no
  // value.
  ASSERT_FALSE(bad_base.has_value());
  EXPECT_FALSE(bad_base.error().message.empty());
  EXPECT_FALSE(Url::parse("relative/only").has_value());
}

TEST(UrlApi, IllFormedUtf8IsReadAsReplacementCharacters) {
  // Each component holds one broken sequence. The last is the first two bytes of a three-byte
  // character, and it must become one U+FFFD, not two.
  EXPECT_EQ(Url::parse("http://h/\xFF?\xC3#\xE2\x82")->href(),
            "http://h/%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
  // U+FFFD is not allowed in a domain.
  EXPECT_FALSE(Url::parse("http://a\xFF.com/").has_value());
}

TEST(UrlOrigin, SerialisationAndComparison) {
  struct Case {
    std::string_view input;
    std::string_view origin;
  };
  // Default ports and credentials must not show up in an origin. The "blob:ftp:" row is opaque
  // although a plain ftp address has a tuple origin, because only http and https are accepted
  // inside a blob address.
  const Case kCases[] = {
      {"https://EXAMPLE.com:443/x", "https://example.com"},
      {"https://example.com:8443/x", "https://example.com:8443"},
      {"http://[::1]:3000/", "http://[::1]:3000"},
      {"ws://h:80/", "ws://h"},
      {"wss://h:444/", "wss://h:444"},
      {"ftp://u:p@h:21/", "ftp://h"},
      {"blob:https://h:1/uuid", "https://h:1"},
      {"blob:ftp://h/uuid", "null"},
      {"blob:not a url", "null"},
      {"file:///etc/passwd", "null"},
      {"orlix://callback?code=1", "null"},
      {"about:blank", "null"},
      {"data:text/html,x", "null"},
  };
  for (const Case& c : kCases) EXPECT_EQ(must_parse(c.input).origin().serialize(), c.origin) << c.input;

  const Origin a = must_parse("https://h/a").origin();
  EXPECT_TRUE(a.same_origin(must_parse("https://h:443/b?c").origin()));
  // The three mismatches differ from a in one part each: scheme, port and host. In this first one
  // both ports are null, so the scheme alone has to tell them apart.
  EXPECT_FALSE(a.same_origin(must_parse("http://h/").origin()));
  EXPECT_FALSE(a.same_origin(must_parse("https://h:444/").origin()));
  EXPECT_FALSE(a.same_origin(must_parse("https://g/").origin()));
  const Origin opaque = must_parse("data:,x").origin();
  EXPECT_TRUE(opaque.opaque);
  EXPECT_FALSE(opaque.same_origin(opaque));
}

enum class Setter { pathname, search, hash };

TEST(UrlSetters, FollowTheSetterAlgorithms) {
  struct Case {
    std::string_view href;
    Setter setter;
    std::string_view value;
    std::string_view want;
  };
  const Case kCases[] = {
      {"http://h/a/b?q#f", Setter::pathname, "/x y/../z", "http://h/z?q#f"},
      {"http://h/a", Setter::pathname, "c\\d", "http://h/c/d"},
      {"http://h/a", Setter::pathname, "?#", "http://h/%3F%23"},
      {"http://h/a", Setter::pathname, "", "http://h/"},
      {"http://h/a/b", Setter::pathname, "..", "http://h/"},
      {"sc://h/a", Setter::pathname, "", "sc://h"},
      {"sc://h/a", Setter::pathname, "b\\c", "sc://h/b\\c"},
      // Without a host, a leading empty segment is kept apart from "//" by "/.".
      {"sc:/a", Setter::pathname, "//x", "sc:/.//x"},
      {"file:///C:/x", Setter::pathname, "/D|/y", "file:///D:/y"},
      {"mailto:a", Setter::pathname, "/b", "mailto:a"},  // opaque paths stay
      {"http://h/?a#f", Setter::search, "", "http://h/#f"},
      {"http://h/", Setter::search, "?", "http://h/?"},
      {"http://h/", Setter::search, "??a", "http://h/??a"},
      {"http://h/", Setter::search, "q r#s'", "http://h/?q%20r%23s%27"},
      {"sc://h/", Setter::search, "q'", "sc://h/?q'"},
      {"http://h/", Setter::search, "a\tb\nc", "http://h/?abc"},
      {"sc:a %20?x", Setter::search, "", "sc:a %20"},
      {"http://h/#f", Setter::hash, "", "http://h/"},
      {"http://h/", Setter::hash, "#x y`#", "http://h/#x%20y%60#"},
      {"data:x", Setter::hash, "y", "data:x#y"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.href) + " <- " + std::string(c.value));
    Url u = must_parse(c.href);
    switch (c.setter) {
      case Setter::pathname: u.set_pathname(c.value); break;
      case Setter::search: u.set_search(c.value); break;
      case Setter::hash: u.set_hash(c.value); break;
    }
    EXPECT_EQ(u.href(), c.want);
    // Getters read the rebuilt record, and it survives a round trip.
    const Url again = must_parse(u.href());
    // Equality compares only the text. The getters below also compare the offsets the setter
    // stored with those of a fresh parse.
    EXPECT_EQ(again, u);
    EXPECT_EQ(again.pathname(), u.pathname());
    EXPECT_EQ(again.search(), u.search());
    EXPECT_EQ(again.hash(), u.hash());
  }
}

TEST(PercentDecode, KeepsInvalidEscapes) {
  struct Case {
    std::string_view input;
    std::string_view want;
  };
  // In "%%41" the first '%' has no two hex digits after it and stays, then "%41" becomes "A". A
  // '+' is not a space here, as it would be in form data.
  const Case kCases[] = {
      {"%41%62", "Ab"},
      {"%c3%A9", "\xC3\xA9"},
      {"%", "%"},
      {"%4", "%4"},
      {"a%2", "a%2"},
      {"%zz%4g", "%zz%4g"},
      {"%%41", "%A"},
      {"%2541", "%41"},  // one pass only
      {"+%20", "+ "},
      {"", ""},
  };
  for (const Case& c : kCases) EXPECT_EQ(percent_decode(c.input), c.want) << c.input;
  // Kept out of the table because a string_view made from a literal would end at the zero byte;
  // the explicit length 3 keeps it.
  EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
}

}  // namespace
}  // namespace orlix::url
