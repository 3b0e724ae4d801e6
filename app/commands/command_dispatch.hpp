#pragma once
// app/commands owns the command path, from the call the framework hands over
// to its one answer: the dispatcher (this header), the one table of native
// commands (command_table), the generic task every row drives (command_row)
// and the trusted-caller checks (trusted_caller). The work itself is done
// behind the seams (app/seams).
//
// The dispatcher of the seven native commands of the deployed web
// application. The framework has already checked the call against the
// run-time capability; from there:
//   - dispatch_command takes a call whose name is exactly one of the seven
//     (case-sensitive) and starts its task on the async runtime at once;
//     any other name is not taken (the framework answers "not found").
//   - One generic task (command_row.hpp) runs every command from its row in
//     one table (command_table.cpp).
//   - Each task reads its own arguments first: a missing or mistyped one is
//     answered with the framework's invalid-argument text, before any
//     trusted-caller check, even for an untrusted page. Requests are read
//     strictly from the call text: a member given twice is refused.
//   - desktop_files, desktop_services and desktop_ollama then require the
//     trusted main workspace (trusted_caller.hpp), and again inside their
//     blocking step, because the page can navigate away in between.
//   - The work runs once on the blocking pool (never the UI thread: checked);
//     a step that ends without a result (it threw, or the pool dropped it) is
//     answered with the command's fixed sentence. The state it held keeps its
//     poisoned lock.
//   - desktop_store_bridge_token checks its arguments in its task and
//     stores on the blocking pool (the keyring may wait).
//   - Every call is answered exactly once, and only to the page.
//
// Usage:
//   builder.invoke_handler(make_command_dispatcher(seams));
//
// Thread: dispatch_command runs on the framework's delivering thread and
// never waits; tasks and steps run on the runtime's pools.

#include <array>
#include <string_view>

#include "app/seams/seams.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kFilesCommand = "desktop_files";
inline constexpr std::string_view kWorkspaceCommand = "desktop_workspace";
inline constexpr std::string_view kServicesCommand = "desktop_services";
inline constexpr std::string_view kOllamaCommand = "desktop_ollama";
inline constexpr std::string_view kSettingsCommand = "desktop_settings";
inline constexpr std::string_view kBridgeToolCommand = "desktop_call_bridge_tool";
inline constexpr std::string_view kStoreTokenCommand = "desktop_store_bridge_token";

inline constexpr std::array<std::string_view, 7> kDesktopCommands = {
    kFilesCommand, kWorkspaceCommand, kServicesCommand, kOllamaCommand,
    kSettingsCommand, kBridgeToolCommand, kStoreTokenCommand,
};

// What the page gets when a blocking step delivers nothing.
inline constexpr std::string_view kFilesDidNotFinish = "The local file operation did not finish.";
inline constexpr std::string_view kPickerDidNotFinish = "The folder picker did not finish.";
inline constexpr std::string_view kFolderDidNotFinish = "The local folder operation did not finish.";
inline constexpr std::string_view kServicesDidNotAnswer = "The desktop service supervisor did not answer.";
inline constexpr std::string_view kSettingsUnreadable = "Could not read desktop settings.";
inline constexpr std::string_view kBridgeDidNotAnswer =
    "The STAAD bridge did not answer. Turn it off and on again in Orlix Desktop settings.";
inline constexpr std::string_view kOllamaStopped = "The Ollama worker stopped unexpectedly.";

// desktop_store_bridge_token's refusals.
inline constexpr std::string_view kNoTokenToStore = "There was no token to store.";
inline constexpr std::string_view kNotABridgeAddress = "That is not an address a bridge could send to.";
// ... and its answer when storing delivers nothing.
inline constexpr std::string_view kTokenNotStored = "Storing the token did not finish.";

class CommandDispatcher {
 public:
  explicit CommandDispatcher(Seams seams) : seams_(std::move(seams)) {}
  // True when taken: the call has been moved into its task.
  bool dispatch_command(fw::Invoke& call) const;

 private:
  Seams seams_;
};

fw::InvokeHandler make_command_dispatcher(Seams seams);

}  // namespace orlix::app
