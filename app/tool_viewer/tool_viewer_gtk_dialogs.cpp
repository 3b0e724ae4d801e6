// The viewer's Save dialog and error box on GTK, both owned by the viewer
// window and neither holding up its loop: GtkFileChooserNative (which asks
// before replacing a file) and a GtkMessageDialog shown without a nested
// loop of its own.
#include <gtk/gtk.h>

#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "framework/gtk_plugins/file_dialogs.hpp"
#include "framework/gtk_plugins/message_box.hpp"

namespace orlix::app {
namespace {

GtkWindow* gtk_window_of(const std::shared_ptr<fw::Window>& owner) {
  if (!owner) return nullptr;
  GtkWindow* found = nullptr;
  (void)owner->with_native([&found](fw::NativeWindow& native) {
    found = GTK_WINDOW(static_cast<fw::gtk::GtkWebWindow&>(native).gtk_window());
  });
  return found;
}

class GtkToolDialogs final : public ToolDialogs {
 public:
  void ask_save_path(const std::shared_ptr<fw::Window>& owner, const fw::SaveOptions& options,
                     ToolPathAnswer done) override {
    fw::gtk_plugins::show_save_dialog(options, gtk_window_of(owner), std::move(done));
  }

  void show_error(const std::shared_ptr<fw::Window>& owner, std::string_view title,
                  std::string_view text) override {
    fw::gtk_plugins::show_message_box_async({.title = std::string(title),
                                             .text = std::string(text),
                                             .kind = fw::MessageKind::error,
                                             .buttons = fw::MessageButtons::ok,
                                             .parent_label = {}},
                                            gtk_window_of(owner));
  }
};

}  // namespace

std::shared_ptr<ToolDialogs> make_gtk_tool_dialogs() { return std::make_shared<GtkToolDialogs>(); }

}  // namespace orlix::app
