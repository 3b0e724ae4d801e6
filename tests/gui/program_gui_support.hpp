#pragma once
// What the program-level GUI tests share: the seams the program has in this
// build (with desktop.json kept in memory), a pointer click as the X
// server would deliver it, and a gate a page waits at until the test lets
// it go.
//
// Usage:
//   ProgramRun program({.origin = server.origin(), .seams = program_seams()});
//   program.with_gtk("main", [](fw::gtk::GtkWebWindow& w) { click(w, 40, 40); });
//   PageGate go(server, "/go");   // the page: await fetch("/go")
//   go.open();
//
// click() on the GTK thread (inside with_gtk); program_seams() anywhere;
// a gate's open() on the test thread.

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/gtk/gtk_window.hpp"
#include "platform/credential_store.hpp"
#include "testing/net/loopback_server.hpp"

namespace orlix::testing_gui {

// The program's empty page, where a test parks the main window.
inline constexpr std::string_view kBlankAddress = "app://pages.invalid/blank.html";

// Polls `done` every 20 ms until it holds (true) or `limit` passes (false).
bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20));

// `credentials`: where the bridge keeps its token (it must outlive the
// seams); absent: the system's store.
app::Seams program_seams(platform::CredentialStore* credentials = nullptr);

// A left click at (x, y) of the web view: a page counts it as the user's own
// gesture.
void click(fw::gtk::GtkWebWindow& w, double x, double y);

// A GET route of `server` that answers "{}" once the test opens the gate.
// It opens at the latest when the gate ends (declare it after the server),
// or the server's end would wait for the page.
class PageGate {
 public:
  PageGate(testing::LoopbackServer& server, const std::string& path);
  ~PageGate() { open(); }
  PageGate(const PageGate&) = delete;
  PageGate& operator=(const PageGate&) = delete;
  void open();

 private:
  std::promise<void> opened_;
  bool open_ = false;
};

}  // namespace orlix::testing_gui
