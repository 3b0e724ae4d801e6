/*
 * Checks fill_endpoint on literal addresses, both the text it produces and the results it refuses.
 */
#include "core/update/endpoint.hpp"

#include <gtest/gtest.h>

namespace orlix::update {
namespace {

TEST(FillEndpoint, ReplacesEveryPlaceholderAndKeepsOtherBraces) {
  // The other three members keep their defaults, hence linux, x86_64 and installer in the expected
  // address.
  const EndpointValues values{.current_version = "0.2.3"};
  EXPECT_EQ(fill_endpoint("https://x.example/{target}/{arch}/{bundle_type}/{current_version}?v={current_version}"
                          "&k={unknown}",
                          values)
                .value(),
            "https://x.example/linux/x86_64/installer/0.2.3?v=0.2.3&k={unknown}");
  EXPECT_EQ(fill_endpoint("https://x.example/latest.json", values).value(), "https://x.example/latest.json");
}

TEST(FillEndpoint, RefusesWhatIsNotHttpsWithAHost) {
  // The space lands in the host of the second address below, so that refusal depends on the filled
  // text.
  const EndpointValues values{.current_version = "0.2.3", .target = "a b"};
  EXPECT_FALSE(fill_endpoint("http://x.example/latest.json", {.current_version = "1"}).has_value());
  EXPECT_FALSE(fill_endpoint("https://{target}.example/latest.json", values).has_value());
  EXPECT_FALSE(fill_endpoint("latest.json", values).has_value());
}

}  // namespace
}  // namespace orlix::update
