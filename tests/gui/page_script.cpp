/*
 * Wraps a script so that its result comes back as JSON text, starts it on the window's GTK side
 * and blocks the calling thread until WebKit reports an outcome or the timeout passes. The GTK
 * callback only starts the script; finished later fills a promise, and the waiting thread parses
 * the text it gets from the future. Waiting on the thread that runs the GTK main loop would keep
 * finished from being called, so the wait would end in the timeout.
 */
#include "tests/gui/page_script.hpp"

#include <webkit2/webkit2.h>

#include <future>
#include <memory>
#include <string>

namespace orlix::testing_gui {
namespace {

using Outcome = base::Result<std::string>;

void finished(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::promise<Outcome>> promise(static_cast<std::promise<Outcome>*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    promise->set_value(base::fail(error != nullptr ? error->message : "the script failed"));
    if (error != nullptr) g_error_free(error);
    return;
  }
  char* text = jsc_value_to_string(value);
  promise->set_value(std::string(text != nullptr ? text : "null"));
  g_free(text);
  g_object_unref(value);
}

}  // namespace

base::Result<Json> run_page_script(GuiApp& app, std::string_view window_label, std::string_view body,
                                   std::chrono::seconds timeout) {
  return run_page_script(
      [&app](std::string_view label, std::function<void(fw::gtk::GtkWebWindow&)> fn) {
        return app.with_gtk(label, std::move(fn));
      },
      window_label, body, timeout);
}

base::Result<Json> run_page_script(const WithGtk& with_gtk, std::string_view window_label, std::string_view body,
                                   std::chrono::seconds timeout) {
  // The page's value is handed over as JSON text, which WebKit returns as a
  // plain string whatever the script gave back.
  const std::string wrapped = "const value = await (async () => {\n" + std::string(body) +
                              "\n})();\nreturn JSON.stringify(value === undefined ? null : value);";
  // On the heap because finished can come after a timeout has ended this call. release() hands it
  // over as the script starts; if with_gtk fails without running the lambda, the unique_ptr still
  // frees it.
  auto promise = std::make_unique<std::promise<Outcome>>();
  std::future<Outcome> future = promise->get_future();
  auto started = with_gtk(window_label, [&](fw::gtk::GtkWebWindow& window) {
    webkit_web_view_call_async_javascript_function(window.web_view(), wrapped.c_str(),
                                                   static_cast<gssize>(wrapped.size()), nullptr, nullptr,
                                                   nullptr, nullptr, finished, promise.release());
  });
  if (!started) return std::unexpected(started.error());
  if (future.wait_for(timeout) != std::future_status::ready) return base::fail("the page script did not finish");
  Outcome outcome = future.get();
  if (!outcome) return std::unexpected(outcome.error());
  // Without exceptions, bad text becomes a discarded value. A script that returns a function ends
  // there: JSON.stringify gives undefined, which arrives as the text "undefined".
  Json value = Json::parse(*outcome, nullptr, false);
  if (value.is_discarded()) return base::fail("the page script gave no JSON: " + *outcome);
  return value;
}

}  // namespace orlix::testing_gui
