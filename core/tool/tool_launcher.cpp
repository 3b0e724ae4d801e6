/*
 * Starts a viewer process for one tool file and streams the file's bytes into it. The order is by
 * cost and clean-up: the size is checked before anything is touched, the profile folder exists
 * before the process that needs it, and the writer thread starts last, once there is a pipe to
 * own. One instance id links the parts, going both into the creation of the profile folder and
 * into the child's environment.
 */
#include "core/tool/tool_launcher.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>

#include "core/tool/tool_instance_id.hpp"
#include "core/tool/tool_thread.hpp"
#include "platform/process.hpp"

namespace orlix::tool {
namespace {

constexpr std::string_view kInheritedVariables[] = {
    "HOME",          "USER",
    "LANG",          "LC_ALL",
    "TMPDIR",        "XDG_RUNTIME_DIR",
    "XDG_DATA_DIRS", "XDG_CONFIG_DIRS",
    "DISPLAY",       "WAYLAND_DISPLAY",
    "XAUTHORITY",
};
// Kept out of the list above because the child gets a value for it even when this process has
// none.
constexpr std::string_view kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
constexpr std::string_view kNoBus = "disabled:";

// The program's exit code for a fatal error.
constexpr int kFatalExitCode = 101;

}  // namespace

EnvironmentList tool_viewer_environment(const platform::EnvironmentLookup& env, std::string_view instance_id) {
  EnvironmentList list;
  for (const std::string_view name : kInheritedVariables) {
    // Presence decides, not content: a variable set to an empty string is still passed on.
    if (auto value = env(name)) list.emplace_back(std::string(name), std::move(*value));
  }
  list.emplace_back(std::string(kBusVariable), env(kBusVariable).value_or(std::string(kNoBus)));
  list.emplace_back(std::string(kToolInstanceVariable), std::string(instance_id));
  return list;
}

void write_tool_input(platform::UniqueFd pipe, std::string bytes) {
  // A viewer that ended early breaks the pipe: nothing is left to tell it.
  (void)platform::write_all(pipe.get(), std::as_bytes(std::span(bytes)));
  pipe.reset();
  // Swapping with an empty temporary releases the buffer here; clear() would keep its capacity.
  std::string().swap(bytes);
}

void start_launcher_thread(std::string name, std::move_only_function<void()> body) {
  if (!start_tool_thread(name, std::move(body))) launcher_thread_failed(name);
}

void launcher_thread_failed(std::string_view name) {
  std::fprintf(stderr, "Orlix Desktop: the %.*s thread could not be started\n", static_cast<int>(name.size()),
               name.data());
  std::fflush(stderr);
  // _Exit runs no static destructors or atexit handlers, which could disturb threads that are
  // still running.
  std::_Exit(kFatalExitCode);
}

base::Result<ToolChild> launch_isolated_tool_viewer(const ToolLauncher& launcher, std::string bytes) {
  // A tool of exactly kToolSizeLimit bytes still passes.
  if (bytes.size() > kToolSizeLimit) return base::fail(std::string(kToolTooLarge));

  if (auto profile_base = prepare_tool_profile_base(launcher.root)) {
    platform::Files& files = launcher.root.files != nullptr ? *launcher.root.files : platform::system_files();
    (void)sweep_tool_profiles(files, *profile_base, launcher.root.uid, launcher.owner_gone);
  }

  ORLIX_TRY(std::string id, new_tool_instance_id());
  ORLIX_TRY(std::string profile, create_tool_profile_dir(launcher.root, id));

  std::map<std::string, std::string> environment;
  // The map sorts by name, so the list's order does not reach the child; emplace would keep the
  // first of two equal names.
  for (auto& [name, value] : tool_viewer_environment(launcher.root.env, id)) environment.emplace(name, value);
  auto process = platform::ChildProcess::spawn({.program = launcher.program,
                                                .arguments = {std::string(kToolViewerSwitch)},
                                                .environment = std::move(environment),
                                                .stdin_mode = platform::Stdio::pipe,
                                                .own_process_group = true});
  if (!process) {
    (void)remove_tool_profile_dir(launcher.root, profile);
    return std::unexpected(base::Error(std::move(process).error()));
  }
  platform::UniqueFd input = process->take_stdin();
  ORLIX_ASSERT(input.valid());  // asked for as a pipe
  // Written on this thread, a tool larger than the pipe's buffer would block the launch until the
  // child reads. The lambda is mutable so that it can move its captures out.
  start_launcher_thread("tool-writer", [input = std::move(input), bytes = std::move(bytes)]() mutable {
    write_tool_input(std::move(input), std::move(bytes));
  });
  return ToolChild{.process = std::move(*process), .profile_folder = std::move(profile)};
}

}  // namespace orlix::tool
