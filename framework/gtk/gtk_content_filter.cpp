// The GTK backend's content filter: WebKit content-blocker rules compiled
// once, before any window exists, so that every web view has the filter
// from its first load on.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "framework/gtk/gobject_ptr.hpp"
#include "framework/gtk/gtk_backend.hpp"

namespace orlix::fw::gtk {
namespace {

// Compiling a handful of rules takes milliseconds; a store that never
// answers must not hold the start forever.
constexpr guint kCompileLimitMs = 30'000;

struct Compilation {
  bool done = false;
  bool timed_out = false;
  WebKitUserContentFilter* filter = nullptr;
  GErrorPtr error;
};

}  // namespace

Result<void> GtkBackend::compile_content_filter() {
  if (!options_.content_filter) return {};
  const ContentFilter& wanted = *options_.content_filter;
  if (wanted.identifier.empty() || wanted.store_folder.empty())
    return base::fail("The content filter needs a name and a store folder.");

  // WebKit's store only compiles asynchronously, and hands its result back
  // through the main loop WebKit itself runs on (the thread's default
  // context, whatever context is pushed), so create() turns that loop until
  // the answer is there. Nothing of the program is queued on it yet: no
  // window exists and the task queue starts with run().
  // Held by the save's callback: a save that outlives the limit reports
  // later, so its record is left behind rather than freed under it.
  auto* compilation = new Compilation;
  auto store = GObjectPtr<WebKitUserContentFilterStore>::adopt(
      webkit_user_content_filter_store_new(wanted.store_folder.c_str()));
  GBytes* rules = g_bytes_new(wanted.rules_json.data(), wanted.rules_json.size());
  webkit_user_content_filter_store_save(
      store.get(), wanted.identifier.c_str(), rules, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* c = static_cast<Compilation*>(data);
        c->filter = webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result,
                                                                 c->error.out());
        c->done = true;
      },
      compilation);
  g_bytes_unref(rules);
  GSource* limit = g_timeout_source_new(kCompileLimitMs);
  g_source_set_callback(
      limit,
      +[](gpointer data) -> gboolean {
        static_cast<Compilation*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      compilation, nullptr);
  g_source_attach(limit, nullptr);
  while (!compilation->done && !compilation->timed_out) g_main_context_iteration(nullptr, TRUE);
  g_source_destroy(limit);
  g_source_unref(limit);

  if (!compilation->done) return base::fail("Compiling the content filter did not finish in time.");
  std::unique_ptr<Compilation> finished(compilation);
  if (finished->filter == nullptr) {
    // WebKit's sentences end with their own full stop.
    const GError* error = finished->error.get();
    return base::fail("The content filter did not compile: " +
                      std::string(error != nullptr && error->message != nullptr ? error->message
                                                                                : "no reason given"));
  }
  content_filter_ = finished->filter;
  return {};
}

}  // namespace orlix::fw::gtk
