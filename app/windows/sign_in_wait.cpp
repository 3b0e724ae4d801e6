/*
 * Moves the main window to the wait page and back, with Shell's return-address slot as the only
 * memory between the two calls. The first call fills the slot and the second empties it, each
 * under the slot's lock, which is released before navigating.
 */
#include "app/windows/sign_in_wait.hpp"

#include <optional>
#include <string>
#include <utility>

#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/windows/local_page_base.hpp"
#include "core/url/url.hpp"

namespace orlix::app {
namespace {

// An address that does not parse leaves the window on its present page.
void navigate_if_parses(fw::Window& window, const std::string& address) {
  auto parsed = url::Url::parse(address);
  if (parsed) (void)window.navigate(parsed->href());
}

}  // namespace

void show_sign_in_wait(const fw::AppHandle& app) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  // Nothing committed yet reads as an empty address: keep what was remembered.
  const std::string current = window->url();
  auto shell = app.try_state<Shell>();
  if (shell && !current.empty()) {
    if (auto slot = shell->return_address().lock()) **slot = current;
  }
  navigate_if_parses(*window, local_page_base() + std::string(kWaitPage));
}

void return_main_to(const fw::AppHandle& app, std::string_view path) {
  auto window = app.get_window(kMainWindowLabel);
  if (!window) return;
  auto shell = app.try_state<Shell>();
  if (!shell) return;
  std::optional<std::string> remembered;
  // Taking and clearing happen under one lock, so a remembered address is used once.
  if (auto slot = shell->return_address().lock()) remembered = std::exchange(**slot, std::nullopt);
  navigate_if_parses(*window, remembered.value_or(shell->origin() + std::string(path)));
}

}  // namespace orlix::app
