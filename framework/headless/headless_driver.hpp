#pragma once
// Plays the user and the pages against a running headless application: page
// calls and events as a given window, URL and frame; keys, menu clicks, close
// requests and tray events; and reads back what the pages were sent.
//
// Every action runs on the UI thread and returns once it has been handled
// there; invoke() waits for the command's reply as well.
//
// Usage:
//   HeadlessDriver page(backend);
//   auto reply = page.invoke("main", "my_command", R"({"n":1})");
//   EXPECT_TRUE(reply->ok);
//   page.invoke("main", "plugin:event|listen", R"({"event":"tick"})");
//   page.flush();
//   auto got = page.events("main");     // PageEvent list
//
// Any thread but the UI thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/headless/headless_backend.hpp"
#include "framework/runtime/one_shot.hpp"

namespace orlix::fw {

struct PageCallOptions {
  std::optional<std::string> frame_url{};  // default: the window's current address
  bool top_frame = true;
};

class HeadlessDriver {
 public:
  explicit HeadlessDriver(std::shared_ptr<HeadlessBackend> backend,
                          std::chrono::milliseconds reply_timeout = std::chrono::seconds(10));

  // A page calls a command. Errors when there is no such window or no reply
  // came within the timeout.
  Result<IpcReply> invoke(std::string_view label, std::string_view command,
                          std::string_view args_json = "{}", PageCallOptions options = {});
  // Sends the call without waiting; the reply lands in the returned slot.
  Result<std::shared_ptr<OneShot<IpcReply>>> invoke_async(std::string_view label,
                                                    std::string_view command,
                                                    std::string_view args_json,
                                                    PageCallOptions options = {});

  // Page-side event helpers over the event module.
  Result<IpcReply> page_emit(std::string_view label, std::string_view event,
                             std::string_view payload_json = "null");
  Result<IpcReply> page_emit_to(std::string_view label, std::string_view target,
                                std::string_view event, std::string_view payload_json = "null");
  Result<std::uint64_t> page_listen(std::string_view label, std::string_view event);

  // What the page of a web view was sent (after flush()).
  std::vector<PageEvent> events(std::string_view webview_label) const;

  // The user's actions.
  Result<void> request_close(std::string_view label);
  Result<void> press_key(std::string_view label, KeyEvent event);
  Result<void> click_menu(std::string_view label, std::string_view item_id);
  Result<void> click_tray_menu(std::string_view tray_id, std::string_view item_id);
  Result<void> tray_icon_event(std::string_view tray_id, TrayIconEvent event);
  Result<void> set_scale_factor(std::string_view label, double scale);
  // The page navigates by itself (a link), through the policy.
  Result<void> page_navigate(std::string_view label, std::string_view url);
  // The page asks for a new window (a link with a target, window.open).
  Result<void> page_open_window(std::string_view label, std::string_view url);

  std::optional<HeadlessWindowRecord> window(std::string_view label) const;
  std::optional<HeadlessTrayRecord> tray(std::string_view id) const;

  // Returns once every task queued on the UI thread before it has run.
  void flush();

 private:
  std::shared_ptr<HeadlessBackend> backend_{};
  std::chrono::milliseconds reply_timeout_{};
};

}  // namespace orlix::fw
