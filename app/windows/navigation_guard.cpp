#include "app/windows/navigation_guard.hpp"

#include <memory>

#include "app/commands/trusted_caller.hpp"
#include "app/shell/shell_state.hpp"
#include "app/windows/sign_in_wait.hpp"
#include "core/navigation/sign_in_callback.hpp"
#include "core/url/url.hpp"
#include "framework/plugins/opener.hpp"

namespace orlix::app {

navigation::NavigationRules main_navigation_rules() {
  return {.local_page_scheme = fw::kLocalPageScheme, .local_page_host = fw::kLocalPageHost};
}

namespace {

// Acts on the verdict as guard_navigation does and returns the decision.
navigation::NavigationDecision judge_and_act(const fw::AppHandle& app, std::string_view address,
                                             std::string_view origin, navigation::NavigationStarter starter) {
  using navigation::NavigationVerdict;
  navigation::NavigationDecision decision =
      navigation::decide_navigation(address, origin, main_navigation_rules(), starter);
  if (decision.verdict != NavigationVerdict::external && decision.verdict != NavigationVerdict::external_sign_in)
    return decision;
  if (auto opener = app.try_state<fw::Opener>()) (void)opener->open_url(decision.url);
  if (decision.verdict == NavigationVerdict::external_sign_in) {
    // Not inside the web view's policy callback: starting another load from
    // there would re-enter the navigation being decided.
    std::weak_ptr<fw::AppCore> weak = app.core();
    (void)app.run_on_ui([weak] {
      if (auto core = weak.lock()) show_sign_in_wait(fw::AppHandle(core));
    });
  }
  return decision;
}

}  // namespace

bool guard_navigation(const fw::AppHandle& app, std::string_view address, std::string_view origin,
                      navigation::NavigationStarter starter) {
  return judge_and_act(app, address, origin, starter).verdict == navigation::NavigationVerdict::allow;
}

void guard_new_window(const fw::AppHandle& app, std::string_view address, std::string_view origin) {
  const navigation::NavigationDecision decision =
      judge_and_act(app, address, origin, navigation::NavigationStarter::page);
  if (decision.verdict != navigation::NavigationVerdict::allow) return;
  // A window with nothing in it (window.open() to write into) has nothing to
  // show here, and would only wipe out the web application.
  if (decision.url == "about:blank") return;
  // The shell has one window, so what may open opens there. Posted: the
  // request is still being decided inside the web view's callback.
  std::weak_ptr<fw::AppCore> weak = app.core();
  (void)app.run_on_ui([weak, target = decision.url] {
    auto core = weak.lock();
    if (!core) return;
    if (auto window = fw::AppHandle(core).get_window(kMainWindowLabel)) (void)window->navigate(target);
  });
}

void open_sign_in_callback(const fw::AppHandle& app, std::string_view link) {
  auto shell = app.try_state<Shell>();
  if (!shell) return;
  auto target = navigation::sign_in_callback_url(link, shell->origin());
  if (!target) return;
  if (!url::Url::parse(*target)) return;
  // Focusing presents the window: not once the program is on its way out.
  show_unless_quitting(app, [&](const fw::AppHandle& on_ui) {
    auto window = on_ui.get_window(kMainWindowLabel);
    if (!window) return;
    (void)window->navigate(*target);
    (void)window->set_focus();
  });
}

}  // namespace orlix::app
