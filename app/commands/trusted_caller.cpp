/*
 * Decides whether a calling window may use the commands kept for the main workspace. Both guards
 * go through window_passes, which gathers the label, the current address and the Shell's origin,
 * and leaves the decision to is_trusted_main_page. The guards differ only in their error: a plain
 * sentence or a "forbidden" record.
 */
#include "app/commands/trusted_caller.hpp"

#include <string>

#include "app/shell/shell_state.hpp"
#include "core/url/url.hpp"

namespace orlix::app {
namespace {

// Without a Shell there is no origin to compare with, so the answer is no.
bool window_passes(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window) {
  if (!window || window->is_closed()) return false;
  auto shell = app.try_state<Shell>();
  if (!shell) return false;
  return is_trusted_main_page(window->label(), window->url(), shell->origin());
}

}  // namespace

bool is_trusted_main_page(std::string_view label, std::string_view page_url, std::string_view origin) {
  if (label != kMainWindowLabel) return false;
  auto page = url::Url::parse(page_url);
  auto expected = url::Url::parse(origin);
  // Text that does not parse, on either side, refuses the caller.
  if (!page || !expected) return false;
  const url::Origin a = page->origin();
  const url::Origin b = expected->origin();
  // Opaque origins never match: a blank or data page is nobody's workspace.
  return !a.opaque && !b.opaque && a.same_origin(b);
}

base::Result<void> require_main_workspace(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window) {
  if (window_passes(app, window)) return {};
  return base::fail(std::string(kServicesCallerRefused));
}

base::RecordResult<void> guard_local_files_caller(const fw::AppHandle& app,
                                                  const std::shared_ptr<fw::Window>& window) {
  if (window_passes(app, window)) return {};
  return base::fail_record("forbidden", std::string(kLocalFilesCallerRefused));
}

}  // namespace orlix::app
