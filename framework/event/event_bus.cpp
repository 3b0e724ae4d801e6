/*
 * Keeps native and page listeners in two maps ordered by id, behind one mutex, and works out who
 * should hear an event. Both kinds draw ids from one counter, so no id names a listener of each
 * kind. Queries hand back copies, so a listener removed after a query can still be in its result.
 */
#include "framework/event/event_bus.hpp"

#include <utility>

namespace orlix::fw {

ListenerId EventBus::listen(std::string name, EventHandler handler) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_id_++;
  // Shared ownership lets a handler returned by native_handlers outlive its own removal from the
  // map.
  native_.emplace(id, NativeListener{std::move(name),
                                     std::make_shared<const EventHandler>(std::move(handler))});
  return id;
}

bool EventBus::unlisten(ListenerId id) {
  std::lock_guard lock(mutex_);
  return native_.erase(id) > 0;
}

std::vector<std::shared_ptr<const EventHandler>> EventBus::native_handlers(
    std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<const EventHandler>> out;
  // Ids only grow and the map is sorted by them, so handlers come out in the order they were
  // registered.
  for (const auto& [id, listener] : native_)
    if (listener.name == name) out.push_back(listener.handler);
  return out;
}

ListenerId EventBus::add_page_listener(std::string webview_label, std::string name,
                                       std::optional<std::string> target) {
  std::lock_guard lock(mutex_);
  ListenerId id = next_id_++;
  pages_.emplace(id, PageListener{std::move(webview_label), std::move(name), std::move(target)});
  return id;
}

bool EventBus::remove_page_listener(std::string_view webview_label, std::string_view name,
                                    ListenerId id) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(id);
  // The id alone is not enough: label and name must match the registration too. A mismatch gives
  // the same false as an unknown id.
  if (it == pages_.end() || it->second.webview_label != webview_label || it->second.name != name)
    return false;
  pages_.erase(it);
  return true;
}

void EventBus::forget_webview(std::string_view webview_label) {
  std::lock_guard lock(mutex_);
  std::erase_if(pages_, [&](const auto& entry) { return entry.second.webview_label == webview_label; });
}

void EventBus::clear() {
  // Declared outside the locked block so that the handlers are destroyed after the mutex is
  // released. Destroying one may run code that calls back into the bus, which would deadlock on
  // this non-recursive mutex.
  std::map<ListenerId, NativeListener> native;
  {
    std::lock_guard lock(mutex_);
    native.swap(native_);
    pages_.clear();
  }
}

std::vector<PageRoute> EventBus::page_routes(const Event& event,
                                             const std::vector<WebviewAddress>& webviews) const {
  std::lock_guard lock(mutex_);
  std::vector<PageRoute> routes;
  for (const auto& view : webviews) {
    // An event without a target passes for every view; a targeted one needs the label of the view
    // or of its window.
    if (event.target && *event.target != view.window_label && *event.target != view.webview_label)
      continue;
    PageRoute route{view.webview_label, {}};
    for (const auto& [id, listener] : pages_) {
      if (listener.webview_label != view.webview_label || listener.name != event.name) continue;
      // Both targets must be present to conflict. A listener in "main" with target "settings"
      // takes an event emitted to all, but not one emitted to "main".
      if (listener.target && event.target && *listener.target != *event.target) continue;
      route.listener_ids.push_back(id);
    }
    // A view with no matching listener gets no route at all, not an empty one.
    if (!route.listener_ids.empty()) routes.push_back(std::move(route));
  }
  return routes;
}

}  // namespace orlix::fw
