#pragma once
// app/updater owns the Linux updater the framework's updater plugin is given:
// the release feed and the installer's download, signature checks and start
// (this header), the HTTPS transfers with libcurl (https_get) and the private
// folder installers wait in (staging_folder). What the shell does with it is
// app/updates.
//
// The Linux updater: the release feed over HTTPS with libcurl, the
// installer downloaded into a private folder and checked with minisign
// signatures (libcrypto), then started in a session of its own.
//
// check(): for each endpoint in turn (placeholders filled), GET the feed
//   (60 s, at most 1 MiB, HTTP 200 only) and read it; the first usable
//   answer decides, and when none is, the last error is the result. A
//   version longer than 64 bytes, or one that does not read as a semantic
//   version, is an error. A version not newer than the running one (by
//   precedence), or a newer one without an installer for linux/x86_64, is
//   "nothing newer". A newer one is offered only when its signature could
//   still be good for the file (the release envelope below); otherwise the
//   check fails, so a release that can never install is never announced.
// The release envelope, checked by check() and again by download() before
//   a byte is fetched: the signature must read, carry the configured key's
//   id, its global signature must verify, and its trusted comment must be
//   exactly "<package name> <version> linux x86_64".
// download(): the installer streams into a new 0600 file in
//   $XDG_CACHE_HOME/<identifier>/updates (earlier files removed), hashed
//   (BLAKE2b-512) as it arrives, cut off above 256 MiB, below 1 byte/s for
//   60 s, or when the whole download (connection and redirects included)
//   has taken 2048 s (34 min 8 s: the 256 MiB cap at 128 KiB/s, about
//   1 Mbit/s), fsynced, and made 0700 only once the file signature
//   verifies. The download runs while the program quits with nothing on
//   screen; that deadline is what makes the quit end whatever the server
//   does. Any failure removes the file.
// install(): starts the file with no arguments, the program's environment,
//   the null device on its standard streams and the staging folder as its
//   working folder, in a new session, never through a shell; it is not
//   waited for.
// Every transfer uses the proxy read at that moment (environment first,
// then the desktop's settings) and stops once keep_going turns false.
// Errors are lower-case phrases naming the step, with our own sentence for
// a transfer's failure or the system's text for a file's; never the
// server's or libcurl's.
// Thread: any; calls block (run them on the blocking pool).
//
// Usage:
//   builder.plugin(std::make_unique<fw::UpdaterPlugin>(curl_updater_builder({
//       .open_system_proxy = [] { return platform::open_gsettings_proxy_reader(); }})));

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/shell/system_proxy.hpp"
#include "core/update/feed.hpp"
#include "core/update/minisign.hpp"
#include "framework/plugins/updater.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::app {

struct HttpsGetOptions;

inline constexpr std::uint64_t kMaxInstallerBytes = 256ull * 1024 * 1024;
// The slowest line an installer at the cap still downloads over in time.
inline constexpr std::uint64_t kSlowestInstallerBytesPerSecond = 128 * 1024;
inline constexpr std::chrono::seconds kInstallerDeadline{kMaxInstallerBytes / kSlowestInstallerBytesPerSecond};
// The download runs while the program quits with nothing on screen, and
// libcurl takes a timeout of 0 for none: the deadline must be a real one.
static_assert(kInstallerDeadline > std::chrono::seconds(0));
// Longer version texts are refused: they would only fill the Settings line.
inline constexpr std::size_t kMaxVersionBytes = 64;

struct UpdateTransferLimits {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  std::chrono::milliseconds feed_timeout = std::chrono::seconds(60);
  std::uint64_t max_feed_bytes = update::kMaxFeedBytes;
  std::uint64_t max_installer_bytes = kMaxInstallerBytes;
  std::chrono::seconds stall_time = std::chrono::seconds(60);  // below 1 byte/s this long ends a download
  std::chrono::milliseconds installer_deadline = kInstallerDeadline;  // the whole download
};

// What the program (or a test) supplies beside the settings.
struct CurlUpdaterParts {
  platform::EnvironmentLookup environment = platform::process_environment();
  // Opens the desktop's proxy settings for one check; empty, or a null
  // reader: none.
  std::function<std::unique_ptr<platform::ProxySettingsReader>()> open_system_proxy = {};
  platform::Files* files = nullptr;  // null: the system's
  UpdateTransferLimits limits = {};
  // Tests only: the CA that signed the loopback server's certificate, used
  // in place of the distribution's bundle.
  std::optional<std::string> test_ca_pem = {};
};

struct CurlUpdaterOptions {
  std::vector<std::string> endpoints;
  update::PublicKey public_key;
  fw::PackageInfo package;
  std::string identifier;
  std::function<bool()> keep_going = [] { return true; };
  CurlUpdaterParts parts = {};
};

class CurlUpdater final : public fw::Updater {
 public:
  explicit CurlUpdater(CurlUpdaterOptions options);

  base::Result<std::optional<fw::UpdateInfo>> check() override;
  base::Result<fw::DownloadedUpdate> download(const fw::UpdateInfo& update, fw::DownloadProgress progress) override;
  base::Result<void> install(const fw::DownloadedUpdate& update) override;

 private:
  struct Proxy {
    std::string address;
    std::string bypass;
  };
  Proxy current_proxy() const;
  HttpsGetOptions transfer_options(std::string url, const Proxy& proxy) const;
  base::Result<std::optional<fw::UpdateInfo>> ask_feed(const std::string& url, const Proxy& proxy) const;
  platform::Files& files() const;
  // What can be checked of a release's signature without its file.
  base::Result<update::Signature> check_release_envelope(std::string_view version,
                                                         std::string_view signature_text) const;

  CurlUpdaterOptions options_;
};

// From the "updater" settings to a CurlUpdater: `pubkey` must read as a
// minisign public key and `endpoints` be a non-empty list of https
// addresses with a host; otherwise that is the build's error.
fw::UpdaterBuilder curl_updater_builder(CurlUpdaterParts parts);

// "<package name> <version> linux x86_64": what a release's trusted comment
// must say.
std::string expected_trusted_comment(std::string_view package_name, std::string_view version);

}  // namespace orlix::app
