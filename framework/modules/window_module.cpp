/*
 * Answers window commands from a page, turning each into one Json value or one error message.
 * Commands that need no window (the label list, monitors, the pointer) are dealt with first; the
 * rest are looked up in a table of operations and run on the target window. Queries and actions
 * end in the same result type, so errors travel up unchanged and the handler rejects in a single
 * place.
 */
#include "framework/modules/window_module.hpp"

#include <functional>
#include <map>
#include <string>

#include "framework/app/app_core.hpp"

namespace orlix::fw {

namespace {

Json to_json(PhysicalPosition p) { return Json{{"x", p.x}, {"y", p.y}}; }
Json to_json(PhysicalSize s) { return Json{{"width", s.width}, {"height", s.height}}; }
Json to_json(const Monitor& m) {
  return Json{{"name", m.name},
              {"position", to_json(m.position)},
              {"size", to_json(m.size)},
              {"scaleFactor", m.scale_factor}};
}
Json to_json(const std::optional<Monitor>& m) { return m ? to_json(*m) : Json(nullptr); }
Json to_json(Theme t) { return Json(t == Theme::dark ? "dark" : "light"); }

// The conversion is chosen at compile time. A type with its own to_json overload has to be listed
// here too, or it takes the other branch: Theme would then miss its "dark" or "light" text.
template <class T>
base::Result<Json> wrap(base::Result<T> r) {
  if (!r) return std::unexpected(r.error());
  if constexpr (std::is_same_v<T, PhysicalPosition> || std::is_same_v<T, PhysicalSize> ||
                std::is_same_v<T, std::optional<Monitor>> || std::is_same_v<T, Theme>) {
    return to_json(*r);
  } else {
    return Json(*r);
  }
}

// An action has no value to give, so success is reported as null.
base::Result<Json> done(base::Result<void> r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

using Op = std::function<base::Result<Json>(Window&)>;

// Built on the first call and shared after that. The keys are views of string literals, which last
// as long as the program.
const std::map<std::string_view, Op>& operations() {
  static const std::map<std::string_view, Op> ops = {
      {"scale_factor", [](Window& w) { return wrap(w.scale_factor()); }},
      {"inner_position", [](Window& w) { return wrap(w.inner_position()); }},
      {"outer_position", [](Window& w) { return wrap(w.outer_position()); }},
      {"inner_size", [](Window& w) { return wrap(w.inner_size()); }},
      {"outer_size", [](Window& w) { return wrap(w.outer_size()); }},
      {"is_fullscreen", [](Window& w) { return wrap(w.is_fullscreen()); }},
      {"is_minimized", [](Window& w) { return wrap(w.is_minimized()); }},
      {"is_maximized", [](Window& w) { return wrap(w.is_maximized()); }},
      {"is_focused", [](Window& w) { return wrap(w.is_focused()); }},
      {"is_visible", [](Window& w) { return wrap(w.is_visible()); }},
      {"title", [](Window& w) { return wrap(w.title()); }},
      {"is_decorated", [](Window& w) { return wrap(w.is_decorated()); }},
      {"is_resizable", [](Window& w) { return wrap(w.is_resizable()); }},
      // Maximising follows resizing; every window here can be minimised,
      // closed and used.
      {"is_maximizable", [](Window& w) { return wrap(w.is_resizable()); }},
      {"is_minimizable", [](Window&) { return base::Result<Json>(true); }},
      {"is_closable", [](Window&) { return base::Result<Json>(true); }},
      {"is_enabled", [](Window&) { return base::Result<Json>(true); }},
      {"is_always_on_top", [](Window& w) { return wrap(w.is_always_on_top()); }},
      {"theme", [](Window& w) { return wrap(w.theme()); }},
      {"current_monitor", [](Window& w) { return wrap(w.current_monitor()); }},
      {"show", [](Window& w) { return done(w.show()); }},
      {"hide", [](Window& w) { return done(w.hide()); }},
      {"set_focus", [](Window& w) { return done(w.set_focus()); }},
      {"close", [](Window& w) { return done(w.close()); }},
      {"internal_toggle_maximize",
       [](Window& w) -> base::Result<Json> {
         // A failure to read the state returns here, before the window is changed.
         ORLIX_TRY(bool maximized, w.is_maximized());
         return done(maximized ? w.unmaximize() : w.maximize());
       }},
  };
  return ops;
}

base::Result<Json> run(AppCore& core, std::string_view command, Invoke& call) {
  if (command == "get_all_windows") {
    Json labels = Json::array();
    for (const auto& w : core.windows()) labels.push_back(w->label());
    return labels;
  }
  if (command == "available_monitors" || command == "primary_monitor" ||
      command == "monitor_from_point") {
    ORLIX_TRY(auto monitors, core.backend().monitors());
    if (command == "available_monitors") {
      Json all = Json::array();
      for (const auto& m : monitors) all.push_back(to_json(m));
      return all;
    }
    // The first monitor in the backend's list counts as primary; an empty list gives null, not an
    // error.
    if (command == "primary_monitor") return monitors.empty() ? Json(nullptr) : to_json(monitors.front());
    ORLIX_TRY(double x, call.args.get<double>("x"));
    ORLIX_TRY(double y, call.args.get<double>("y"));
    // Left and top edges belong to a monitor, right and bottom ones do not. A monitor at x -1920,
    // 1920 wide, ends at 0, so x = 0 goes to the neighbour starting there. Adding in double keeps
    // the sum from wrapping as an integer.
    for (const auto& m : monitors) {
      if (x >= m.position.x && y >= m.position.y && x < double(m.position.x) + m.size.width &&
          y < double(m.position.y) + m.size.height)
        return to_json(m);
    }
    return Json(nullptr);
  }
  if (command == "cursor_position") {
    ORLIX_TRY(auto at, core.backend().cursor_position());
    return to_json(at);
  }
  auto op = operations().find(command);
  // Tested before the label is read, so an unknown command gives this error whatever its
  // arguments.
  if (op == operations().end()) return base::fail(not_implemented_message(call.command));
  ORLIX_TRY(auto label, call.args.get_optional<std::string>("label"));
  // A label that finds no open window fails below, with no fallback to the caller's. The shared
  // pointer keeps the window object alive while the operation runs, close included.
  std::shared_ptr<Window> target = label ? core.get_window(*label) : call.window;
  if (!target || target->is_closed())
    return base::fail("There is no window labelled \"" + label.value_or(call.window->label()) + "\".");
  return op->second(*target);
}

}  // namespace

void handle_window_module(AppCore& core, std::string_view command, Invoke& call) {
  auto out = run(core, command, call);
  if (out) {
    call.responder.resolve(*out);
  } else {
    call.responder.reject(out.error().message);
  }
}

}  // namespace orlix::fw
