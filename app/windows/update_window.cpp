/*
 * Shows and removes the small card that announces an update. open_update_window moves to the UI
 * thread, gives up there if the quit has begun, and otherwise has create_card build the window and
 * place_card move it next to the main one. The label ties the calls together: it is how an
 * existing card is found, both to avoid a second one and to close it.
 */
#include "app/windows/update_window.hpp"

#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/windows/local_page_base.hpp"
#include "app/windows/settings_window.hpp"
#include "core/update/update_status.hpp"
#include "core/url/url.hpp"

namespace orlix::app {
namespace {

// All three readings are needed for the sum, so if one fails the card stays where it is.
void place_card(const fw::AppHandle& app, fw::Window& card) {
  auto main = app.get_window(kMainWindowLabel);
  if (!main) return;
  auto position = main->outer_position();
  auto size = main->outer_size();
  auto scale = main->scale_factor();
  if (!position || !size || !scale) return;
  (void)card.set_position(update_card_position(*position, *size, *scale));
}

base::Result<void> create_card(const fw::AppHandle& app, std::string_view version) {
  // An existing card counts as success and keeps the title it was opened with, even when the
  // version differs.
  if (app.get_window(kUpdateWindowLabel)) return {};
  // Encoding keeps spaces and characters such as & in the title from breaking the query.
  const std::string query = url::serialize_form_urlencoded({{"title", update::update_ready_title(version)}});
  ORLIX_TRY(auto card, app.create_window({.label = std::string(kUpdateWindowLabel),
                                          .url = local_page_base() + std::string(kUpdatePage) + "?" + query,
                                          .title = std::string(kShellWindowTitle),
                                          .inner_size = fw::LogicalSize{kUpdateCardWidth, kUpdateCardHeight},
                                          .resizable = false,
                                          .decorations = false,
                                          .always_on_top = true,
                                          .skip_taskbar = true}));
  place_card(app, *card);
  return {};
}

}  // namespace

// Converts the main window's far corner to logical pixels, then steps back by the card's size and
// margin. For a window at (100, 50) of 1600 x 1000 at scale 2, the corner is (850, 525) and the
// card goes to (850 - 300 - 16, 525 - 104 - 16) = (534, 405). The scale must not be zero.
fw::LogicalPosition update_card_position(fw::PhysicalPosition main_outer_position,
                                         fw::PhysicalSize main_outer_size, double scale) {
  const double right = (static_cast<double>(main_outer_position.x) + main_outer_size.width) / scale;
  const double bottom = (static_cast<double>(main_outer_position.y) + main_outer_size.height) / scale;
  return fw::LogicalPosition{right - kUpdateCardWidth - kUpdateCardMargin,
                             bottom - kUpdateCardHeight - kUpdateCardMargin};
}

base::Result<void> open_update_window(const fw::AppHandle& app, std::string_view version) {
  // Decided on the UI thread, where the quit hides everything: a check that
  // ends after the quit began shows no card.
  auto opened = app.run_on_ui_and_wait([&]() -> base::Result<void> {
    if (quitting(app)) return {};
    return create_card(app, version);
  });
  // Two results are nested: the outer one fails when the work could not be run on the UI thread,
  // the inner one is create_card's own answer.
  if (!opened) return std::unexpected(opened.error());
  return *opened;
}

void close_update_window(const fw::AppHandle& app) {
  if (auto card = app.get_window(kUpdateWindowLabel)) (void)card->close();
}

}  // namespace orlix::app
