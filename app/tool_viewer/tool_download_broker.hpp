#pragma once
// The viewer's download broker: the only way a tool page's output reaches
// the user's files. A page offers its PDF or DXF as a download of a blob of
// its own origin; everything else it tries to download is cancelled without
// a word.
//
// on_tool_download_starting (UI thread, from the backend's download hook;
// the download waits, writing nothing, until it is started or cancelled):
//   1. classify_tool_download (address, origin, MIME type, announced size);
//      refused: cancelled.
//   2. the gate (ToolDownloadGate) at the awake time: busy, or within 5 s of
//      the last attempt's end: cancelled.
//   3. the print deadline becomes now + 120 s, so the watchdog waits while
//      the Save dialog is open; the Save dialog (show_tool_save_dialog) with
//      default_tool_output_name of the suggested name.
//   4. no destination: cancelled, the gate released; otherwise the file
//      <downloads folder>/<new instance id>.part is created anew (an
//      existing file is never replaced) and the download runs into it. A
//      failure here cancels it, shows the error box and releases the gate.
//      In every case the next download is held off until 5 s after now.
//   5. while it runs: a count of bytes above the announced size or above
//      128 MiB cancels it and deletes its .part file.
//   6. when it ends (the first time only), tool_output_saver runs on a
//      thread of its own: it checks the file, copies it to the destination,
//      shows the error box on failure (posted to the UI thread: GTK is
//      single-threaded), deletes the .part file and releases the gate.
// The error box: "Orlix tool output", "The tool output could not be saved.
// Choose Download again and select a local PDF or DXF destination.", error
// icon, owned by the viewer window.
//
// attach() gives the broker the viewer window and the UI thread once the
// application exists (tool_download_ui). A download before that has no
// owner for its dialog; it is asked without one.
// Thread: the UI thread, except the saver's thread (which touches only the
// gate and the files, and posts the box).
//
// Usage:
//   auto broker = ToolDownloadBroker::create({.origin = origin, .downloads_folder = folder, ...});
//   backend_setup.downloads = broker;                // the backend's hook calls it
//   builder.setup([broker](fw::AppHandle& app) { broker->attach(tool_download_ui(app)); ... });

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/tool_viewer/tool_dialogs.hpp"
#include "app/tool_viewer/tool_save_dialog.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/download_gate.hpp"
#include "core/tool/lease_table.hpp"
#include "core/tool/output_saver.hpp"
#include "framework/app/app.hpp"
#include "framework/backend/download.hpp"
#include "platform/files.hpp"

namespace orlix::app {

// What the engine says of a download that waits for the broker.
struct ToolDownloadStart {
  std::string url;
  std::string suggested_name;
  std::string mime_type;
  std::int64_t announced_size = -1;  // -1: none announced
};

// The viewer window (null once it is gone) and the way to the UI thread.
struct ToolDownloadUi {
  ToolOwnerWindow owner;
  std::function<bool(std::move_only_function<void()>)> post;
};

// The application's window "isolated-tool" and its UI thread, held weakly.
ToolDownloadUi tool_download_ui(const fw::AppHandle& app);

using ToolThreadStarter = std::function<bool(std::move_only_function<void()> body)>;

struct ToolDownloadBrokerSetup {
  std::string origin;
  std::string downloads_folder;
  platform::Files* files = nullptr;
  tool::AwakeClock* clock = nullptr;
  std::shared_ptr<tool::ToolDownloadGate> gate;
  tool::DeadlineCell print_deadline;
  std::shared_ptr<ToolDialogs> dialogs;
  // Starts the saver's thread; absent: start_tool_thread.
  ToolThreadStarter start_thread{};
  // The saver's folder opener; absent: the program's.
  tool::FolderOpener open_folder{};
};

class ToolDownloadBroker : public std::enable_shared_from_this<ToolDownloadBroker> {
 public:
  static std::shared_ptr<ToolDownloadBroker> create(ToolDownloadBrokerSetup setup);

  void attach(ToolDownloadUi ui);
  void on_tool_download_starting(const ToolDownloadStart& start, std::shared_ptr<fw::PendingDownload> download);

 private:
  struct Accepted;
  explicit ToolDownloadBroker(ToolDownloadBrokerSetup setup);

  void on_destination(std::shared_ptr<Accepted> accepted, std::optional<std::string> destination);
  void on_ended(const std::shared_ptr<Accepted>& accepted, fw::DownloadEnd end, std::uint64_t received);
  fw::DownloadWatch watch_for(const std::shared_ptr<Accepted>& accepted);
  void show_failure();
  std::shared_ptr<fw::Window> owner() const;

  ToolDownloadBrokerSetup setup_;
  ToolDownloadUi ui_;
};

}  // namespace orlix::app
