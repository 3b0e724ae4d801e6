/*
 * Carries one page download from its first report to the saver thread: classify it, claim the
 * gate, ask for a destination, receive into a temporary file, then pass the result to
 * tool_output_saver. The gate stays claimed through the dialog and the transfer; a cancelled
 * dialog, a failed start or a saver thread that can't start releases it here, otherwise it goes to
 * the saver with the job. Callbacks hold the broker weakly and share one Accepted record, which
 * carries the state between steps. attach() has to supply the UI hooks before the saver's errors
 * can reach the screen.
 */
#include "app/tool_viewer/tool_download_broker.hpp"

#include <utility>

#include "core/tool/tool_instance_id.hpp"
#include "core/tool/tool_output.hpp"
#include "core/tool/tool_protocol.hpp"
#include "core/tool/tool_thread.hpp"

namespace orlix::app {

// One accepted download, from the Save dialog to the saver.
struct ToolDownloadBroker::Accepted {
  // on_destination moves it out first, so this is already null while the transfer runs.
  std::shared_ptr<fw::PendingDownload> download;  // until it is started or cancelled
  tool::ToolOutputKind kind = tool::ToolOutputKind::Pdf;
  // Both the ceiling while bytes arrive and the exact size required at the end.
  std::uint64_t announced = 0;
  std::string temporary;
  std::string destination;
  bool ended = false;  // the saver starts once
};

// Both hooks hold the app weakly: once it is gone, owner gives null and post returns false without
// running the function.
ToolDownloadUi tool_download_ui(const fw::AppHandle& app) {
  std::weak_ptr<fw::AppCore> core = app.core();
  std::weak_ptr<fw::Backend> backend = app.backend_ref();
  return ToolDownloadUi{
      .owner = [core]() -> std::shared_ptr<fw::Window> {
        auto held = core.lock();
        if (!held) return nullptr;
        return fw::AppHandle(held).get_window(tool::kToolViewerLabel);
      },
      .post =
          [backend](std::move_only_function<void()> fn) {
            auto held = backend.lock();
            return held && held->post(std::move(fn));
          },
  };
}

std::shared_ptr<ToolDownloadBroker> ToolDownloadBroker::create(ToolDownloadBrokerSetup setup) {
  if (!setup.start_thread) {
    setup.start_thread = [](std::move_only_function<void()> body) {
      return tool::start_tool_thread("", std::move(body));
    };
  }
  if (!setup.open_folder) setup.open_folder = tool::open_folder_without_links;
  // The broker must live in a shared_ptr: without one weak_from_this() is empty, and each callback
  // would take the broker for gone.
  return std::shared_ptr<ToolDownloadBroker>(new ToolDownloadBroker(std::move(setup)));
}

ToolDownloadBroker::ToolDownloadBroker(ToolDownloadBrokerSetup setup) : setup_(std::move(setup)) {}

void ToolDownloadBroker::attach(ToolDownloadUi ui) { ui_ = std::move(ui); }

std::shared_ptr<fw::Window> ToolDownloadBroker::owner() const { return ui_.owner ? ui_.owner() : nullptr; }

// Calls the dialogs directly instead of posting, so it has to run on the UI thread.
void ToolDownloadBroker::show_failure() {
  if (setup_.dialogs) setup_.dialogs->show_error(owner(), tool::kToolOutputTitle, tool::kToolOutputFailed);
}

void ToolDownloadBroker::on_tool_download_starting(const ToolDownloadStart& start,
                                                   std::shared_ptr<fw::PendingDownload> download) {
  // Classified before the gate is claimed, so a refused download leaves the gate untouched.
  const std::optional<tool::ToolOutputKind> kind =
      tool::classify_tool_download(start.url, setup_.origin, start.mime_type, start.announced_size);
  if (!kind) return download->cancel();
  tool::AwakeClock& clock = *setup_.clock;
  if (!setup_.gate->try_claim(clock.awake_ms())) return download->cancel();

  auto accepted = std::make_shared<Accepted>();
  accepted->download = std::move(download);
  accepted->kind = *kind;
  accepted->announced = static_cast<std::uint64_t>(start.announced_size);

  // The watchdog must not end the viewer while the user is choosing.
  tool::set_print_deadline(*setup_.print_deadline, clock.awake_ms());
  // Without dialogs this counts as Cancel: on_destination cancels the download and releases the
  // gate.
  if (!setup_.dialogs) return on_destination(std::move(accepted), std::nullopt);
  std::weak_ptr<ToolDownloadBroker> weak = weak_from_this();
  show_tool_save_dialog(
      setup_.dialogs,
      [weak]() -> std::shared_ptr<fw::Window> {
        auto self = weak.lock();
        return self ? self->owner() : nullptr;
      },
      *setup_.files, tool::default_tool_output_name(start.suggested_name, *kind), *kind,
      [weak, accepted](std::optional<std::string> destination) mutable {
        if (auto self = weak.lock()) {
          self->on_destination(std::move(accepted), std::move(destination));
        } else {
          accepted->download->cancel();
        }
      });
}

void ToolDownloadBroker::on_destination(std::shared_ptr<Accepted> accepted,
                                        std::optional<std::string> destination) {
  tool::ToolDownloadGate& gate = *setup_.gate;
  // The watch's end callback keeps the record alive; moving the download out means the record
  // doesn't own the download in turn.
  const std::shared_ptr<fw::PendingDownload> download = std::move(accepted->download);
  if (!destination) {
    download->cancel();
    gate.release();
  } else {
    auto id = tool::new_tool_instance_id();
    bool started = false;
    if (id) {
      // Both paths are set before watch_for, which copies the temporary path at once. An id of
      // "a1" gives "a1.part" in the downloads folder.
      accepted->temporary = setup_.downloads_folder + "/" + *id + ".part";
      accepted->destination = std::move(*destination);
      started = download->start_into(accepted->temporary, watch_for(accepted));
    }
    // Covers a missing id as well as a refused start.
    if (!started) {
      download->cancel();
      show_failure();
      gate.release();
    }
  }
  // Reached after a cancel, a failed start and a successful one alike, with the time read after
  // the user's answer.
  gate.hold_off(setup_.clock->awake_ms());
}

fw::DownloadWatch ToolDownloadBroker::watch_for(const std::shared_ptr<Accepted>& accepted) {
  std::weak_ptr<ToolDownloadBroker> weak = weak_from_this();
  return fw::DownloadWatch{
      .on_received =
          [files = setup_.files, path = accepted->temporary,
           announced = accepted->announced](std::uint64_t received) {
            // With 1000 announced and the maximum above that, 1000 received goes on and 1001
            // stops.
            if (received <= tool::kMaxToolOutputBytes && received <= announced) return true;
            // The page sends more than it announced: stop it and keep none of it.
            (void)files->unlink(path);
            return false;
          },
      .on_ended =
          [weak, accepted](fw::DownloadEnd end, std::uint64_t received) {
            if (auto self = weak.lock()) self->on_ended(accepted, end, received);
          },
  };
}

void ToolDownloadBroker::on_ended(const std::shared_ptr<Accepted>& accepted, fw::DownloadEnd end,
                                  std::uint64_t received) {
  if (accepted->ended) return;
  accepted->ended = true;
  // A failed or short download goes to the saver too, marked by its flags. With 1000 announced,
  // 999 received doesn't match; zero received never does, even if zero was announced.
  const tool::ToolOutputJob job{
      .download_path = accepted->temporary,
      .destination = accepted->destination,
      .announced_size = accepted->announced,
      .kind = accepted->kind,
      .completed = end == fw::DownloadEnd::completed,
      .size_matches = received > 0 && received == accepted->announced && received <= tool::kMaxToolOutputBytes,
  };
  std::weak_ptr<ToolDownloadBroker> weak = weak_from_this();
  // GTK belongs to the UI thread: the saver's box is shown there, owned by
  // the viewer window, and the saver goes on without waiting for it.
  auto show_error = [weak, post = ui_.post](std::string_view title, std::string_view text) {
    // The views are copied into strings because the posted call may run after the saver's text is
    // gone.
    if (!post) return;
    (void)post([weak, title = std::string(title), text = std::string(text)] {
      auto self = weak.lock();
      if (self && self->setup_.dialogs) self->setup_.dialogs->show_error(self->owner(), title, text);
    });
  };
  // The thread gets its own copies and never touches the broker, which may be destroyed meanwhile.
  // The job is copied, not moved, because the failure path below still needs its path.
  const bool started =
      setup_.start_thread([job, files = setup_.files, clock = setup_.clock, gate = setup_.gate,
                           open_folder = setup_.open_folder, show_error = std::move(show_error)]() mutable {
        tool::tool_output_saver(job, {.files = *files,
                                      .clock = *clock,
                                      .gate = *gate,
                                      .show_error = std::move(show_error),
                                      .open_folder = std::move(open_folder)});
      });
  if (started) return;
  // No thread for the saver: the save fails here, and the gate opens again.
  show_failure();
  (void)setup_.files->unlink(job.download_path);
  setup_.gate->hold_off(setup_.clock->awake_ms());
  setup_.gate->release();
}

}  // namespace orlix::app
