// Runs the release-feed reader on hostile bytes. A refusal is the normal
// outcome; whatever it accepts must hold what the updater relies on: every
// installer address is https with a host, and the feed written back as
// JSON reads as the same feed.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/update/endpoint.hpp"
#include "core/update/feed.hpp"

namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "feed fuzzer: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto feed = orlix::update::read_feed(text);
  if (!feed) {
    require(!feed.error().message.empty(), "a refusal without a reason");
    return 0;
  }
  nlohmann::ordered_json written = {{"version", feed->version}, {"installers", nlohmann::ordered_json::array()}};
  for (const auto& installer : feed->installers) {
    require(orlix::update::is_https_address(installer.url), "an accepted installer address is not https");
    written["installers"].push_back({{"target", installer.target},
                                     {"arch", installer.arch},
                                     {"url", installer.url},
                                     {"signature", installer.signature}});
  }
  const auto back = orlix::update::read_feed(written.dump());
  require(back.has_value() && *back == *feed, "an accepted feed does not read back the same");
  const auto* mine = orlix::update::find_installer(*feed, orlix::update::kTarget, orlix::update::kArch);
  require(mine == nullptr || (mine->target == "linux" && mine->arch == "x86_64"), "the wrong installer was found");
  return 0;
}
