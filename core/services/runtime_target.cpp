/*
 * Turns the compiler's platform macros into a target triple, and a triple into the path of its
 * Node.js program. The macros only pick the arguments for runtime_target_for, so the whole mapping
 * can be tested on one machine.
 */
#include "core/services/runtime_target.hpp"

namespace orlix::services {

// The system is compared first, so on "windows" the architecture is not looked at.
base::Result<std::string_view> runtime_target_for(std::string_view architecture, std::string_view system) {
  if (system == "windows") return "x86_64-pc-windows-msvc";
  if (architecture == "x86_64") return "x86_64-unknown-linux-gnu";
  if (architecture == "aarch64") return "aarch64-unknown-linux-gnu";
  return base::fail(std::string(kUnsupportedArchitecture));
}

base::Result<std::string_view> desktop_runtime_target() {
#if defined(_WIN32)
  return runtime_target_for("x86_64", "windows");
#elif defined(__x86_64__)
  return runtime_target_for("x86_64", "linux");
#elif defined(__aarch64__)
  return runtime_target_for("aarch64", "linux");
#else
  return runtime_target_for("other", "linux");
#endif
}

std::string runtime_node_path(std::string_view target) {
  std::string path = "node/node";
  if (target.find("windows") != std::string_view::npos) path += ".exe";
  return path;
}

}  // namespace orlix::services
