#pragma once
// tool_output_saver: the body of the thread started when an accepted tool
// download has finished (completed or not). It checks the downloaded file
// and copies it to the chosen destination:
//   1. the download file, read without following links, must be a regular
//      file of at most 134,217,728 bytes, equal to the announced size, and
//      the download must have reported itself complete with that size;
//   2. check_tool_output_destination must accept the destination again
//      (it may have changed since the dialog);
//   3. write_tool_output copies it through a staged file.
// Any failure shows the "Orlix tool output" error box (owned by the viewer
// window; injected here). Then the download file is deleted (up to 20
// attempts 100 ms apart, stopping once it is gone), the gate holds further
// saves off for 5 seconds, and the save's busy flag is cleared.
// Thread: its own; the gate is shared through atomics.
//
// Usage:
//   start_tool_thread("", [job, env] { tool_output_saver(job, env); });

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/tool/awake_clock.hpp"
#include "core/tool/download_gate.hpp"
#include "core/tool/output_writer.hpp"
#include "core/tool/tool_output.hpp"
#include "platform/files.hpp"

namespace orlix::tool {

inline constexpr int kDownloadDeleteAttempts = 20;
inline constexpr std::uint64_t kDownloadDeletePauseMs = 100;

struct ToolOutputJob {
  std::string download_path;  // the temporary file in the profile's downloads folder
  std::string destination;
  std::uint64_t announced_size = 0;
  ToolOutputKind kind = ToolOutputKind::Pdf;
  bool completed = false;   // the download reported itself complete
  bool size_matches = false;  // and its received count matched the announced size
};

struct ToolOutputSaverEnvironment {
  platform::Files& files;
  AwakeClock& clock;
  ToolDownloadGate& gate;
  // Shows an error box (title, text) owned by the viewer window.
  std::function<void(std::string_view title, std::string_view text)> show_error;
  FolderOpener open_folder = open_folder_without_links;
};

void tool_output_saver(const ToolOutputJob& job, ToolOutputSaverEnvironment environment);

}  // namespace orlix::tool
