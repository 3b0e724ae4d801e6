#pragma once
// Which services bundle this build runs, and where its parts lie in it.
//   - desktop_runtime_target(): the target triple this build of the shell was
//     made for, fixed at compile time: "x86_64-unknown-linux-gnu" or
//     "aarch64-unknown-linux-gnu" on Linux, "x86_64-pc-windows-msvc" on
//     Windows. A Linux build for any other processor has no bundle and gets
//     kUnsupportedArchitecture.
//   - runtime_node_path(target): the Node.js program of a bundle made for
//     `target`, relative to the bundle root ("node/node", ".exe" appended for
//     a Windows target). The verification, the start of a worker and the
//     test bundle all take it from here.
// Pure; any thread.
//
// Usage:
//   ORLIX_TRY(std::string_view target, desktop_runtime_target());
//   const std::string node = root + "/" + runtime_node_path(target);

#include <string>
#include <string_view>

#include "core/base/error.hpp"

namespace orlix::services {

inline constexpr std::string_view kUnsupportedArchitecture = "Unsupported desktop runtime architecture.";

// The bundle folder inside the program's resource folder.
inline constexpr std::string_view kBundleFolderName = "desktop-services";
inline constexpr std::string_view kWorkerScriptPath = "worker/desktop-worker.cjs";
inline constexpr std::string_view kKernelBridgePath = "worker/kernel_bridge.py";
inline constexpr std::string_view kManifestFileName = "manifest.json";

base::Result<std::string_view> desktop_runtime_target();

// The target triple of a compiler macro set, for tests: "x86_64", "aarch64"
// or anything else, on "linux" or "windows".
base::Result<std::string_view> runtime_target_for(std::string_view architecture, std::string_view system);

std::string runtime_node_path(std::string_view target);

}  // namespace orlix::services
