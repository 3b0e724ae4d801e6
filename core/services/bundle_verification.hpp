#pragma once
// verify_bundle: the whole services bundle checked against its own
// manifest.json before anything of it runs. Nothing is cached: every call
// reads the manifest and every listed file again.
//
// In order, the first failure ends it with its sentence (constants below):
// the manifest (no link or mount point, at most 16 MiB, a regular file that
// reads, a valid BundleManifest), the pins of this build, the canonical root,
// every listed entry in list order (path rule, no repeat, 64-character
// digest; the file and each folder above it up to the root neither a
// symbolic link nor a mount point; opened without following a final link
// and without waiting, regular files only; size first, then SHA-256 in
// 64 KiB pieces), the executables and the required files, the headers of
// Node.js, Python and the browser, and a walk of the whole tree in which
// every file must be listed (a link or mount point anywhere is refused; a
// name that is not UTF-8 cannot be listed).
//
// No sentence names a file or passes a system error text on. Names are
// compared byte for byte, so a listed name in another letter case is
// missing.
//
// The listed files are checked on up to check_thread_count() threads and
// the tree is walked beside the hashing, yet the sentence is always the one
// the checks above, made one after another in list order, would give: the
// first bad entry in list order wins over any later one, whichever a thread
// met first. Every thread has ended when the call returns.
// Stateless; any thread (runs on a blocking thread: it hashes every file).
//
// Usage:
//   ORLIX_TRY(std::string_view target, desktop_runtime_target());
//   auto manifest = verify_bundle(system_files(), resources + "/desktop-services", target);
//   if (!manifest) return fail(manifest.error().message);   // one of the sentences

#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.hpp"
#include "core/services/bundle_manifest.hpp"
#include "platform/files.hpp"

namespace orlix::services {

inline constexpr std::string_view kResourcesMissing = "Desktop service resources are missing.";
inline constexpr std::string_view kInvalidManifest = "Invalid desktop service manifest.";
inline constexpr std::string_view kManifestUnreadable = "Desktop service manifest cannot be read.";
inline constexpr std::string_view kManifestInvalid = "Desktop service manifest is invalid.";
inline constexpr std::string_view kVersionMismatch = "Desktop service versions or target do not match this build.";
inline constexpr std::string_view kDirectoryMissing = "Desktop service directory is missing.";
inline constexpr std::string_view kInvalidEntry = "Invalid desktop service resource entry.";
inline constexpr std::string_view kResourceMissing = "Desktop service resource is missing.";
inline constexpr std::string_view kLinkedResource = "Linked desktop service resources are refused.";
inline constexpr std::string_view kInvalidResourcePath = "Invalid resource path.";
inline constexpr std::string_view kResourceUnreadable = "Desktop service resource cannot be read.";
inline constexpr std::string_view kSizeMismatch = "Desktop service resource size does not match.";
inline constexpr std::string_view kHashMismatch = "Desktop service resource hash does not match.";
inline constexpr std::string_view kExecutableNotHashed = "A runtime executable is not hashed.";
inline constexpr std::string_view kKernelOrFontsInvalid = "Kernel or font resource paths are invalid.";
inline constexpr std::string_view kRequiredExecutableAbsent =
    "A required desktop executable is absent from the manifest.";
inline constexpr std::string_view kChromiumOrFontsMissing = "Desktop Chromium or fonts are missing.";
inline constexpr std::string_view kNotInventoried = "Desktop resources cannot be inventoried.";
inline constexpr std::string_view kUnlistedResource = "An unlisted desktop resource was found.";

// The pins of this build.
inline constexpr std::string_view kSchemaVersion = "0.88.0";
inline constexpr std::string_view kEngineVersion = "pyodide-314.0.3+sympy-1.14.0+pint-0.25.3+numpy-2.4.3";
inline constexpr std::string_view kNodeVersionPrefix = "22.";
inline constexpr std::string_view kPlaywrightVersion = "1.62.1";
inline constexpr std::uint64_t kMaxManifestBytes = 16'777'216;
inline constexpr std::size_t kMaxListedFiles = 100'000;
inline constexpr std::size_t kHashPieceBytes = 65'536;

base::Result<BundleManifest> verify_bundle(platform::Files& files, const std::string& root, std::string_view target);

}  // namespace orlix::services
