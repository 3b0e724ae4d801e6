/*
 * Connects the tool viewer core to the program: it supplies the launcher's settings, the file
 * reader and the error box, and picks whose list of child processes is used. In a running
 * application that list is managed state, so manage_states has to run on the builder before files
 * are opened or the reaper is started. A tools-only start has no application; it keeps a list on
 * the stack and waits for its viewers itself.
 */
#include "app/tool_launcher/tool_viewers.hpp"

#include <unistd.h>

#include <utility>

#include "app/shell/error_box.hpp"
#include "app/shell/run_app.hpp"
#include "core/files/local_file_opener.hpp"
#include "core/tool/tool_opener.hpp"
#include "core/tool/tool_reaper.hpp"
#include "core/tool/tool_waiter.hpp"
#include "framework/plugins/dialog.hpp"

namespace orlix::app {
namespace {

// The entry point recognises the switch the launcher starts viewers with.
static_assert(kToolViewerSwitch == tool::kToolViewerSwitch);

// The error box of an application's own dialogs; the dialogs are held
// strongly, as they hold the application only weakly.
std::function<void(std::string_view)> box_of(std::shared_ptr<fw::Dialogs> dialogs, std::FILE* diagnostics) {
  return [dialogs = std::move(dialogs), diagnostics](std::string_view text) {
    show_error_box(dialogs.get(), text, diagnostics);
  };
}

}  // namespace

DesktopToolViewers::DesktopToolViewers(ToolViewersOptions options) : options_(std::move(options)) {
  // Defaults are settled once here, so launcher() can use files and uid without checks. An empty
  // reaper_pause is passed on as it is.
  if (options_.files == nullptr) options_.files = &platform::system_files();
  if (!options_.env) options_.env = platform::process_environment();
  if (!options_.uid) options_.uid = static_cast<std::uint32_t>(::getuid());
  if (!options_.owner_gone) options_.owner_gone = tool::tool_owner_gone;
}

tool::ToolLauncher DesktopToolViewers::launcher(std::function<void(std::string_view)> show) const {
  // The reader lambda captures this pointer and not the object, so a launcher does not depend on
  // the object's lifetime; the Files must outlive both.
  platform::Files* file_system = options_.files;
  return tool::ToolLauncher{
      .program = options_.program,
      .root = {.files = file_system, .env = options_.env, .uid = *options_.uid},
      .owner_gone = options_.owner_gone,
      .read_tool_file = [file_system](std::string_view path,
                                      std::string_view working_folder) -> base::Result<std::string> {
        auto bytes = files::read_tool_file(*file_system, path, working_folder);
        if (!bytes) return base::fail(std::move(bytes).error().message);
        return std::move(*bytes);
      },
      .show = std::move(show),
      .reaper_pause = options_.reaper_pause,
  };
}

void DesktopToolViewers::run_tools_only(const std::vector<std::string>& tool_files,
                                        const std::string& working_folder, fw::Dialogs* dialogs) {
  // dialogs is captured as a plain pointer, so the caller has to keep it alive until this call
  // returns.
  const tool::ToolLauncher for_start =
      launcher([dialogs, diagnostics = options_.diagnostics](std::string_view text) {
        show_error_box(dialogs, text, diagnostics);
      });
  tool::ToolChildren children;
  tool::open_tool_files(children, for_start, tool_files, working_folder);
  std::vector<tool::ToolChild> started;
  // Takes the viewers out of the shared list and drops the lock at the end of the statement,
  // before the long wait.
  if (auto list = children.list.lock()) started = std::move(**list);
  tool::wait_for_tool_viewers(std::move(started), for_start);
}

void DesktopToolViewers::manage_states(fw::AppBuilder& builder) {
  builder.manage(std::make_shared<tool::ToolChildren>());
}

void DesktopToolViewers::open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                                         const std::string& working_folder) {
  if (tool_files.empty()) return;
  auto show = box_of(app.try_state<fw::Dialogs>(), options_.diagnostics);
  auto children = app.try_state<tool::ToolChildren>();
  if (!children) return show(tool::kToolsUnavailable);
  tool::open_tool_files(*children, launcher(std::move(show)), tool_files, working_folder);
}

void DesktopToolViewers::start_tool_reaper(fw::AppHandle& app) {
  auto children = app.try_state<tool::ToolChildren>();
  // Without a list open_tool_files refuses to open anything, so there is nothing to reap or
  // report.
  if (!children) return;
  tool::start_tool_reaper(children, launcher(box_of(app.try_state<fw::Dialogs>(), options_.diagnostics)));
}

std::shared_ptr<DesktopToolViewers> make_tool_viewers(ToolViewersOptions options) {
  return std::make_shared<DesktopToolViewers>(std::move(options));
}

}  // namespace orlix::app
