#pragma once
// RAII holders for GLib/GObject values, so logic code never unrefs by hand.
//   GObjectPtr<T>: owns one reference to a GObject (adopt() takes a new
//     reference as returned by a constructor; retain() adds one).
//   GCharPtr: a g_malloc'd string. GErrorPtr: a GError.
//   from_gerror(): the one translation of a GError into our error value.
//
// Usage:
//   auto view = GObjectPtr<WebKitWebView>::retain(webkit_uri_scheme_request_get_web_view(r));
//   GErrorPtr error;
//   if (!g_input_stream_read_all(s, buf, n, &got, nullptr, error.out()))
//     return std::unexpected(from_gerror(error.get(), "reading the request"));
//
// Plain values; a holder is used by one thread at a time (GObject refcounts
// themselves are atomic).

#include <glib-object.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"

namespace orlix::fw::gtk {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  static GObjectPtr retain(T* p) {
    if (p != nullptr) g_object_ref(p);
    return GObjectPtr(p);
  }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_) {
    if (p_ != nullptr) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* p = std::exchange(p_, nullptr)) g_object_unref(p);
  }
  T* get() const { return p_; }
  T* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

class GCharPtr {
 public:
  GCharPtr() = default;
  explicit GCharPtr(gchar* p) : p_(p) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  GCharPtr(GCharPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~GCharPtr() { g_free(p_); }
  const gchar* get() const { return p_; }
  std::string str() const { return p_ != nullptr ? std::string(p_) : std::string(); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  gchar* p_ = nullptr;
};

class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() {
    if (e_ != nullptr) g_error_free(e_);
  }
  GError** out() { return &e_; }
  const GError* get() const { return e_; }
  explicit operator bool() const { return e_ != nullptr; }

 private:
  GError* e_ = nullptr;
};

inline base::Error from_gerror(const GError* e, std::string_view what) {
  std::string message(what);
  message += " failed";
  if (e != nullptr && e->message != nullptr) {
    message += ": ";
    message += e->message;
  }
  message += '.';
  return base::Error{std::move(message)};
}

}  // namespace orlix::fw::gtk
