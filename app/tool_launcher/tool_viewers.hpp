#pragma once
// app/tool_launcher owns the main program's side of the tool viewer: tool
// files opened in viewer processes, ended viewers reaped, and the wait of a
// start with tool files only. The viewer process itself is app/tool_viewer.
//
// The real ToolViewers seam: the launcher's side of the standalone tool
// viewer (core/tool: tool_opener, tool_reaper, tool_waiter), wired to the
// program's error box and its local-file reader.
//   - manage_states gives each application a ToolChildren of its own.
//   - open_tool_files and start_tool_reaper work on the application's
//     ToolChildren and show their messages with show_error_box through the
//     application's Dialogs. Without a ToolChildren (an application built
//     without manage_states) no tool opens: "Standalone tools are
//     temporarily unavailable. Restart Orlix Desktop.".
//   - run_tools_only makes a ToolChildren for the start, opens the files,
//     takes every started viewer out and waits for them all, showing the
//     messages through the dialogs it is given (those of a start without an
//     application); it returns once the last viewer has ended and its
//     message was answered.
//   - Tool files are read with files::read_tool_file; the viewer program is
//     this program (/proc/self/exe) unless the options name another.
// Thread: any; the opener runs on its caller's thread, messages block it.
//
// Usage:
//   auto tools = make_tool_viewers({.diagnostics = stderr});
//   tools->manage_states(builder);                               // before build()
//   tools->open_tool_files(app, {"/home/me/beam.orlixtool"}, "/home/me");
//   tools->run_tools_only({"beam.orlixtool"}, "/home/me", dialogs.get());

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/seams/tool_viewers.hpp"
#include "core/tool/profile_sweep.hpp"
#include "core/tool/tool_launcher.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::app {

struct ToolViewersOptions {
  std::string program = "/proc/self/exe";
  platform::Files* files = nullptr;      // the system's files when null
  platform::EnvironmentLookup env{};     // this process's environment when empty
  std::optional<std::uint32_t> uid{};    // this process's user when absent
  tool::OwnerGone owner_gone{};          // tool::tool_owner_gone when empty
  std::function<void()> reaper_pause{};  // one second when empty
  std::FILE* diagnostics = stderr;       // where a message goes when no box can show it
};

class DesktopToolViewers final : public ToolViewers {
 public:
  explicit DesktopToolViewers(ToolViewersOptions options);

  void run_tools_only(const std::vector<std::string>& tool_files, const std::string& working_folder,
                      fw::Dialogs* dialogs) override;
  void manage_states(fw::AppBuilder& builder) override;
  void open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                       const std::string& working_folder) override;
  void start_tool_reaper(fw::AppHandle& app) override;

 private:
  tool::ToolLauncher launcher(std::function<void(std::string_view)> show) const;

  ToolViewersOptions options_;
};

std::shared_ptr<DesktopToolViewers> make_tool_viewers(ToolViewersOptions options);

}  // namespace orlix::app
