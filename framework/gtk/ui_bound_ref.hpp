#pragma once
// A GObject reference that is let go of on the UI thread, whichever thread
// drops its holder. Replies and responders may end their lives on pool
// threads, but WebKit's objects must only be touched on the UI thread: off it
// the release is posted there, and leaked when the loop is gone (the process
// is ending then).
//
// Usage:
//   UiBoundRef<WebKitURISchemeRequest> held(backend_weak, request);   // UI thread
//   reply = [held = std::move(held)](IpcReply r) { finish(held.get(), r); };
//
// Move-only; get() on the UI thread only.

#include <memory>
#include <utility>

#include "framework/backend/backend.hpp"
#include "framework/gtk/gobject_ptr.hpp"

namespace orlix::fw::gtk {

template <class T>
class UiBoundRef {
 public:
  UiBoundRef(std::weak_ptr<Backend> backend, T* object)
      : backend_(std::move(backend)), ref_(GObjectPtr<T>::retain(object)) {}
  UiBoundRef(UiBoundRef&&) noexcept = default;
  UiBoundRef& operator=(UiBoundRef&&) = delete;
  UiBoundRef(const UiBoundRef&) = delete;
  ~UiBoundRef() {
    if (!ref_) return;
    auto backend = backend_.lock();
    if (backend && backend->on_ui_thread()) return;  // released here, as it should be
    if (backend && backend->post([ref = std::move(ref_)]() mutable { ref.reset(); })) return;
    (void)ref_.release();
  }

  T* get() const { return ref_.get(); }

 private:
  std::weak_ptr<Backend> backend_;
  GObjectPtr<T> ref_;
};

}  // namespace orlix::fw::gtk
