#pragma once
// The registry of event listeners: native listeners (handlers in the program)
// and page listeners (registered by pages over IPC, one set per web view).
//
// Delivery rule. An event is emitted to all windows or to one label.
//  - Native listeners of its name receive every such event.
//  - A page listener lives in one web view. It receives an event emitted to
//    all, or to the label of its web view or of that web view's window; a
//    listener registered with a target label takes only events emitted to all
//    or to that label.
// The bus only decides who listens; the application delivers on the UI thread.
//
// Usage:
//   EventBus bus;
//   auto id = bus.listen("app://ready", [](const Event& e) { use(e.payload_json); });
//   auto routes = bus.page_routes(event, webviews);   // web view -> listener ids
//   bus.unlisten(id);
//
// Any thread (one internal mutex; handlers are returned as copies and never
// called under it).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlix::fw {

struct Event {
  std::string name{};
  std::string payload_json = "null";
  std::optional<std::string> target{};  // absent: emitted to all
};

using EventHandler = std::function<void(const Event&)>;
using ListenerId = std::uint64_t;

// A web view as the bus needs to know it.
struct WebviewAddress {
  std::string window_label{};
  std::string webview_label{};
};

struct PageRoute {
  std::string webview_label{};
  std::vector<ListenerId> listener_ids{};
};

class EventBus {
 public:
  ListenerId listen(std::string name, EventHandler handler);
  bool unlisten(ListenerId id);
  std::vector<std::shared_ptr<const EventHandler>> native_handlers(std::string_view name) const;

  ListenerId add_page_listener(std::string webview_label, std::string name,
                               std::optional<std::string> target);
  // Only the web view that registered a listener can remove it.
  bool remove_page_listener(std::string_view webview_label, std::string_view name, ListenerId id);
  void forget_webview(std::string_view webview_label);
  // Drops every listener (at shutdown: handlers may hold the application).
  void clear();

  std::vector<PageRoute> page_routes(const Event& event,
                                     const std::vector<WebviewAddress>& webviews) const;

 private:
  struct NativeListener {
    std::string name;
    std::shared_ptr<const EventHandler> handler;
  };
  struct PageListener {
    std::string webview_label;
    std::string name;
    std::optional<std::string> target;
  };

  mutable std::mutex mutex_;
  ListenerId next_id_ = 1;
  std::map<ListenerId, NativeListener> native_{};
  std::map<ListenerId, PageListener> pages_{};
};

}  // namespace orlix::fw
