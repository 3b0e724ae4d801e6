#pragma once
// verify_bundle_to_run: what every start of a worker does first, for the
// services runtime and each assistant question alike: find the bundle in the
// program's resource folder ("desktop-services"), settle this build's target
// and verify the whole bundle anew. Its failures are "Desktop resources
// cannot be located.", the target's and verify_bundle's sentences.
// Thread: any (it hashes the bundle: a blocking thread).
//
// Usage:
//   ORLIX_TRY(BundleToRun bundle, verify_bundle_to_run(resource_folder, runtime_options, files));
//   auto worker = RuntimeProcess::spawn(bundle.root, std::move(env), bundle.options);

#include <functional>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/services/bundle_manifest.hpp"
#include "core/services/runtime_process.hpp"
#include "platform/files.hpp"

namespace orlix::services {

struct BundleToRun {
  std::string root;
  BundleManifest manifest;
  RuntimeOptions options;  // the target settled, the file system filled in
};

// `files`: nullptr for the real file system; `options.target` empty for
// this build's target.
base::Result<BundleToRun> verify_bundle_to_run(const std::function<std::optional<std::string>()>& resource_folder,
                                               RuntimeOptions options, platform::Files* files);

}  // namespace orlix::services
