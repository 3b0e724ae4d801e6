/*
 * Picks links of the configured schemes out of command lines. Starting the plugin scans its own
 * arguments and stores the result as application state, which the page command reads back; later
 * command lines go through the same scan and are emitted as an event, leaving the stored links as
 * they were.
 */
#include "framework/plugins/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "core/url/url.hpp"

namespace orlix::fw {

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes above 127 can be as plain char.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}
}  // namespace

std::vector<std::string> links_in_arguments(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& schemes) {
  std::vector<std::string> links;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    auto colon = argv[i].find(':');
    if (colon == std::string::npos) continue;
    // "NOTES:a:b" is cut at its first colon and gives "notes". Text that fails to parse after a
    // scheme match is dropped without an error.
    std::string scheme = lower(std::string_view(argv[i]).substr(0, colon));
    bool ours = std::any_of(schemes.begin(), schemes.end(),
                            [&](const std::string& s) { return lower(s) == scheme; });
    if (!ours) continue;
    auto parsed = url::Url::parse(argv[i]);
    if (parsed) links.push_back(parsed->href());
  }
  return links;
}

DeepLinks::DeepLinks(AppHandle app, std::vector<std::string> schemes,
                     std::vector<std::string> first_argv)
    : app_(std::move(app)), schemes_(std::move(schemes)) {
  // Reads the member, because the parameter has been moved from by now.
  current_ = links_in_arguments(first_argv, schemes_);
}

std::vector<std::string> DeepLinks::handle_cli_arguments(const std::vector<std::string>& argv) const {
  auto links = links_in_arguments(argv, schemes_);
  // A failed emit is ignored; the caller still gets the links.
  if (!links.empty()) (void)app_.emit(kNewLinkEvent, Json(links));
  return links;
}

DeepLinkPlugin::DeepLinkPlugin(std::vector<std::string> schemes, std::vector<std::string> argv)
    : schemes_(std::move(schemes)), argv_(std::move(argv)) {}

base::Result<PluginStart> DeepLinkPlugin::initialize(AppHandle& app) {
  if (!app.manage(std::make_shared<DeepLinks>(app, schemes_, argv_)))
    return base::fail("The link plugin was added twice.");
  return PluginStart::go_on;
}

void DeepLinkPlugin::on_invoke(Invoke& call) {
  if (call.command == "plugin:deep-link|get_current") {
    auto links = call.app.state<DeepLinks>()->current();
    call.responder.resolve(links.empty() ? Json(nullptr) : Json(links));
    return;
  }
  Plugin::on_invoke(call);
}

}  // namespace orlix::fw
