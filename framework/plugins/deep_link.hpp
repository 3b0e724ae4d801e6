#pragma once
// Link scheme: links of the program's own schemes found on the command line.
// The first start's links are kept (current()); links that a later start
// forwards are emitted as kNewLinkEvent with a JSON array of the link texts.
// Registering the scheme with the desktop (a .desktop file) is the installer's.
//
// Usage:
//   builder.plugin(std::make_unique<DeepLinkPlugin>(std::vector<std::string>{"notes"}, argv));
//   auto links = app.state<DeepLinks>();
//   links->handle_cli_arguments(forwarded_argv);  // emits for each batch with links
//
// Any thread.

#include <string>
#include <vector>

#include "framework/app/app.hpp"

namespace orlix::fw {

inline constexpr std::string_view kNewLinkEvent = "deep-link://new-url";

// The arguments (program name first, skipped) that are absolute URLs of one
// of `schemes` (compared without regard to case), serialised, in order.
std::vector<std::string> links_in_arguments(const std::vector<std::string>& argv,
                                            const std::vector<std::string>& schemes);

class DeepLinks {
 public:
  DeepLinks(AppHandle app, std::vector<std::string> schemes, std::vector<std::string> first_argv);

  const std::vector<std::string>& schemes() const { return schemes_; }
  std::vector<std::string> current() const { return current_; }
  // Emits kNewLinkEvent when the arguments hold links; returns them.
  std::vector<std::string> handle_cli_arguments(const std::vector<std::string>& argv) const;

 private:
  AppHandle app_;
  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
};

class DeepLinkPlugin final : public Plugin {
 public:
  DeepLinkPlugin(std::vector<std::string> schemes, std::vector<std::string> argv);
  std::string_view name() const override { return "deep-link"; }
  base::Result<PluginStart> initialize(AppHandle& app) override;
  void on_invoke(Invoke& call) override;

 private:
  std::vector<std::string> schemes_;
  std::vector<std::string> argv_;
};

}  // namespace orlix::fw
