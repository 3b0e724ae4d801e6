#pragma once
// The standalone tool viewer's two seams:
//   - ToolViewers: the launcher half in the main process (ToolChildren,
//     viewers started for tool files, the reaper, a tools-only start);
//   - IsolatedToolViewer: the viewer process's whole life, in a process of
//     its own started with the viewer switch.
// Each lands as a module of its own, so they are separate seams.
//
// Usage:
//   seams.tools->open_tool_files(app, {"/home/me/beam.orlixtool"}, "/home/me");
//   seams.tools->run_tools_only({"beam.orlixtool"}, "/home/me", platform.dialogs.get());
//   auto ran = seams.viewer->run_isolated_tool_viewer(std::move(context));
//
// Thread: as stated per call; implementations guard their own state.

#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"
#include "framework/plugins/dialog.hpp"

namespace orlix::app {

class ToolViewers {
 public:
  virtual ~ToolViewers() = default;
  // A start with only tool files: each in a viewer of its own; returns when
  // all of them have ended. Its messages go through `dialogs` (those of a
  // start without an application; null: the diagnostics stream).
  virtual void run_tools_only(const std::vector<std::string>& tool_files, const std::string& working_folder,
                              fw::Dialogs* dialogs) = 0;
  // Registers ToolChildren with the application (entry point).
  virtual void manage_states(fw::AppBuilder& builder) = 0;
  // Any thread.
  virtual void open_tool_files(fw::AppHandle& app, const std::vector<std::string>& tool_files,
                               const std::string& working_folder) = 0;
  virtual void start_tool_reaper(fw::AppHandle& app) = 0;
};

class IsolatedToolViewer {
 public:
  virtual ~IsolatedToolViewer() = default;
  // The viewer process's whole life. An error text is the viewer's reason it
  // could not run; the entry point decides what the user sees.
  virtual base::Result<void> run_isolated_tool_viewer(fw::AppContext context) = 0;
};

}  // namespace orlix::app
