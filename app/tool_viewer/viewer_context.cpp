#include "app/tool_viewer/viewer_context.hpp"

namespace orlix::app {

void strip_viewer_context(fw::AppContext& context) {
  // The default authority would still let application commands from local
  // pages through; the viewer grants nothing at all.
  context.authority = fw::acl::CommandAuthority::refuse_all();
  context.config.app.windows.clear();
  context.config.app.security.capabilities.clear();
  context.config.app.with_global_script_object = false;
  context.pages = fw::EmbeddedPages();
  context.plugin_global_scripts.reset();
}

}  // namespace orlix::app
