#pragma once
// A backend whose tray icons are GtkTray (gtk_tray.hpp), wrapped around any
// GTK-based backend that has none of its own. Every other call goes to the
// wrapped backend unchanged.
//
// Usage:
//   ORLIX_TRY(auto gtk, gtk::GtkBackend::create(options));
//   std::shared_ptr<Backend> backend = with_gtk_tray(gtk);
//   ORLIX_TRY(auto app, builder.build(std::move(context), backend));
//
// Thread: as the wrapped backend.

#include <memory>

#include "framework/backend/backend.hpp"

namespace orlix::fw::gtk_plugins {

std::shared_ptr<Backend> with_gtk_tray(std::shared_ptr<Backend> inner);

}  // namespace orlix::fw::gtk_plugins
