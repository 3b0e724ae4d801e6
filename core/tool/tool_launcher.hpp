#pragma once
// Starting one viewer for one tool file: a fresh copy of this program in
// the viewer mode, in a process group of its own, with the tool's bytes on
// its standard input.
//
// launch_isolated_tool_viewer(launcher, bytes), in order:
//   1. more than kToolSizeLimit bytes: refused;
//   2. the profile base is prepared (tool_profile.hpp) and swept of folders
//      whose viewers are gone (profile_sweep.hpp); a temporary folder that
//      is not local is not swept, and nothing here fails the launch;
//   3. a new instance id and its profile folder (a failure of either ends
//      the launch);
//   4. the program (/proc/self/exe: this very program, even if its file
//      was replaced meanwhile) started with the one argument
//      kToolViewerSwitch, the environment of tool_viewer_environment, its
//      input a pipe, its output and errors the null device, the working
//      folder ours, leading a new process group (the viewer's job). A start
//      that fails removes the profile folder;
//   5. a writer thread owns the pipe and the bytes (write_tool_input): it
//      writes them all, ignores a write error (a viewer that ended early),
//      closes the pipe, which ends the viewer's input, and frees the bytes.
//      The launch does not wait for it.
// Every failure is a reason only; the opener shows its own sentence.
//
// tool_viewer_environment: HOME, USER, LANG, LC_ALL, TMPDIR,
// XDG_RUNTIME_DIR, XDG_DATA_DIRS, XDG_CONFIG_DIRS (the viewer's own
// configuration folder is in its profile: the system-wide ones still
// apply), DISPLAY, WAYLAND_DISPLAY, XAUTHORITY and
// DBUS_SESSION_BUS_ADDRESS, each as this process has it when it is set;
// the bus address "disabled:" when it is not (otherwise the viewer's GLib
// would start a session bus whose daemon leaves the viewer's group and
// outlives it); then ORLIX_TOOL_INSTANCE. Nothing else: no PATH, no proxy.
//
// A thread the launcher's side needs and cannot start is a fatal error of
// the program (start_launcher_thread: one stderr line, exit code 101).
// Thread: any.
//
// Usage:
//   ToolLauncher launcher{.root = system_tool_profile_root(), .read_tool_file = read, .show = show};
//   ORLIX_TRY(ToolChild child, launch_isolated_tool_viewer(launcher, std::move(bytes)));

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/tool/profile_sweep.hpp"
#include "core/tool/tool_children.hpp"
#include "core/tool/tool_profile.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::tool {

inline constexpr std::uint64_t kToolSizeLimit = 134'479'896;
inline constexpr std::string_view kToolViewerSwitch = "--orlix-isolated-tool-viewer";
inline constexpr std::string_view kToolInstanceVariable = "ORLIX_TOOL_INSTANCE";
inline constexpr std::string_view kToolTooLarge = "This tool exceeds the viewer's size limit.";

// A tool file's bytes, or the sentence that says why it cannot be read.
using ToolFileReader =
    std::function<base::Result<std::string>(std::string_view path, std::string_view working_folder)>;

// Everything the launcher's side works with; tests put fakes in.
struct ToolLauncher {
  std::string program = "/proc/self/exe";
  ToolProfileRoot root{};
  OwnerGone owner_gone = tool_owner_gone;
  ToolFileReader read_tool_file{};
  ShowToolMessage show{};
  // The reaper's pause between two reaps; one second when empty.
  std::function<void()> reaper_pause{};
};

using EnvironmentList = std::vector<std::pair<std::string, std::string>>;

EnvironmentList tool_viewer_environment(const platform::EnvironmentLookup& env, std::string_view instance_id);

base::Result<ToolChild> launch_isolated_tool_viewer(const ToolLauncher& launcher, std::string bytes);

void write_tool_input(platform::UniqueFd pipe, std::string bytes);

// Starts a named, detached thread; a thread that cannot be started ends the
// program (exit code 101) with one stderr line naming it.
void start_launcher_thread(std::string name, std::move_only_function<void()> body);
[[noreturn]] void launcher_thread_failed(std::string_view name);

}  // namespace orlix::tool
