/*
 * Turns a resource folder and runtime options into a verified bundle ready to start; folder,
 * target and verification come in that order, and the first to fail gives the error.
 */
#include "core/services/bundle_to_run.hpp"

#include "core/services/bundle_verification.hpp"
#include "core/services/runtime_target.hpp"

namespace orlix::services {

base::Result<BundleToRun> verify_bundle_to_run(const std::function<std::optional<std::string>()>& resource_folder,
                                               RuntimeOptions options, platform::Files* files) {
  const std::optional<std::string> folder = resource_folder ? resource_folder() : std::nullopt;
  if (!folder) return base::fail(std::string(kResourcesNotLocated));
  BundleToRun out;
  out.root = *folder + "/" + std::string(kBundleFolderName);
  if (options.target.empty()) {
    ORLIX_TRY(const std::string_view target, desktop_runtime_target());
    options.target = std::string(target);
  }
  // A file system already set in the options stays; the verification below reads through `files`
  // all the same.
  if (options.files == nullptr) options.files = files;
  // Needs options.target, so the options are moved out only afterwards.
  ORLIX_TRY(out.manifest, verify_bundle(files != nullptr ? *files : platform::system_files(), out.root, options.target));
  out.options = std::move(options);
  return out;
}

}  // namespace orlix::services
