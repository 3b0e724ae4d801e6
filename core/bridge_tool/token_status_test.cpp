/*
 * Runs the status and credential functions against an in-memory store whose read answer is fixed
 * when it is built, so no keyring is needed. Both tests are tables: each row makes its own store,
 * so nothing carries over from one row to the next. The first table follows a read through
 * token_status and token_state_of to the line shown. The second feeds one store to
 * usable_credentials and then to credentials_for_run, and checks that they part only when the read
 * fails.
 */
#include "core/bridge_tool/token_status.hpp"

#include <gtest/gtest.h>

namespace orlix::bridge_tool {
namespace {

class TableStore : public TokenStore {
 public:
  // Takes the whole read answer, so a row can stand for a token, an absent entry or a store error.
  explicit TableStore(std::expected<std::optional<std::string>, std::string> read) : read_(std::move(read)) {}
  // Returns a copy, so a second read of the same store gives the same answer.
  std::expected<std::optional<std::string>, std::string> read() override { return read_; }
  // Needed only because the base declares it pure virtual; the token is dropped and a later read
  // does not see it.
  base::Result<void> store(const std::string&) override { return {}; }
  base::Result<void> forget() override { return {}; }

 private:
  std::expected<std::optional<std::string>, std::string> read_;
};

using Read = std::expected<std::optional<std::string>, std::string>;

TEST(TokenStatus, LinesForEachStatus) {
  struct Case {
    Read read;
    TokenState want;
  };
  // The sentences are spelled out instead of taken from the constants, so a changed wording fails
  // here.
  const TokenState stored{"A token for this machine is stored in the system keyring", true};
  // The dash is written as its three UTF-8 bytes.
  const TokenState missing{"No token yet \xE2\x80\x94 mint one in Orlix and hand it over", false};
  const TokenState unavailable{"This build has nowhere to keep a token", false};
  // The NUL row passes an explicit length of 1; built from a plain literal the string would end at
  // the NUL, be empty, and count as missing.
  const Case cases[] = {
      {std::unexpected(std::string("Could not connect: No such file or directory")), unavailable},
      {std::optional<std::string>(), missing},
      {std::optional<std::string>(" \t"), missing},
      {std::optional<std::string>("\xE3\x80\x80"), missing},  // U+3000 alone
      {std::optional<std::string>(""), missing},
      {std::optional<std::string>(" t "), stored},
      {std::optional<std::string>(std::string("\0", 1)), stored},  // NUL is no white space
  };
  for (const Case& c : cases) {
    TableStore store(c.read);
    EXPECT_EQ(token_state_of(token_status(store)), c.want);
  }
  // Comparing the dumped text also pins the member order, line before canForget.
  EXPECT_EQ(token_state_payload(stored).dump(),
            R"({"line":"A token for this machine is stored in the system keyring","canForget":true})");
}

TEST(TokenStatus, CredentialsOnlyForAUsableTokenAndAddress) {
  using Credentials = supervisor::BridgeCredentials;
  struct Case {
    Read read;
    std::optional<std::string> base_url;
    std::optional<Credentials> want;
  };
  const Read token = std::optional<std::string>(" tok ");
  const Case cases[] = {
      {token, " https://orlix.example/ ", Credentials{"https://orlix.example/", " tok "}},
      {token, "http://127.0.0.1:3000", Credentials{"http://127.0.0.1:3000", " tok "}},
      {token, std::nullopt, std::nullopt},
      {token, "  ", std::nullopt},
      {token, "http://orlix.example", std::nullopt},  // desktop.json from elsewhere
      {token, "https://", std::nullopt},
      {std::optional<std::string>("\xE3\x80\x80"), "https://orlix.example", std::nullopt},
      {std::optional<std::string>(), "https://orlix.example", std::nullopt},
      {std::unexpected(std::string("locked")), "https://orlix.example", std::nullopt},
  };
  for (const Case& c : cases) {
    TableStore store(c.read);
    EXPECT_EQ(usable_credentials(store, c.base_url), c.want) << c.base_url.value_or("(none)");
    // For a run, only a store that cannot be read differs: it says why.
    const auto for_run = credentials_for_run(store, c.base_url);
    // This tests the expected, not the optional inside it: a store without an entry was read
    // successfully, so it takes this branch and must give empty credentials, not an error.
    if (c.read) {
      ASSERT_TRUE(for_run.has_value()) << for_run.error();
      EXPECT_EQ(*for_run, c.want);
    } else {
      ASSERT_FALSE(for_run.has_value());
      EXPECT_EQ(for_run.error(), c.read.error());
    }
  }
}

}  // namespace
}  // namespace orlix::bridge_tool
