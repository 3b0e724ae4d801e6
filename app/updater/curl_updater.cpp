/*
 * Finds, fetches and starts a new release. check asks the feed addresses in order and stops at the
 * first that answers; download streams the offered installer into a staged file, hashing it on the
 * way; install starts that file. The signature is used twice: its envelope, which ties it to the
 * key, package, version and system, is checked before any transfer, and the file's digest after
 * it. The digest is checked only in download, so install must be given a result of download.
 */
#include "app/updater/curl_updater.hpp"

#include <utility>

#include "core/update/endpoint.hpp"
#include "app/updater/https_get.hpp"
#include "app/updater/staging_folder.hpp"
#include "platform/process.hpp"

namespace orlix::app {
namespace {

constexpr HttpsGetStep kFeedStep{"the release feed", "cannot fetch the release feed"};
constexpr HttpsGetStep kInstallerStep{"the installer", "cannot download the installer"};

base::Error os_failure(std::string_view what, const platform::OsError& error) {
  return base::Error{std::string(what) + ": " + platform::os_error_text(error.code)};
}

// Removes the staged file unless it was handed out.
class StagedFileGuard {
 public:
  // The file system and folder are held by reference and must outlive the guard; the name is its
  // own copy.
  StagedFileGuard(platform::Files& files, const StagingFolder& folder, std::string name)
      : files_(files), folder_(folder), name_(std::move(name)) {}
  ~StagedFileGuard() {
    if (!kept_) remove_staged_file(files_, folder_, name_);
  }
  StagedFileGuard(const StagedFileGuard&) = delete;
  StagedFileGuard& operator=(const StagedFileGuard&) = delete;
  void keep() { kept_ = true; }

 private:
  platform::Files& files_;
  const StagingFolder& folder_;
  std::string name_;
  bool kept_ = false;
};

// `subject` names where the version came from: "the release feed's version".
base::Result<fw::SemVer> read_offered_version(std::string_view subject, std::string_view version) {
  // The length is checked before parsing, so overlong text never reaches the parser; exactly
  // kMaxVersionBytes still passes. The errors name the subject and leave the text out.
  if (version.size() > kMaxVersionBytes) {
    return base::fail(std::string(subject) + " is longer than " + std::to_string(kMaxVersionBytes) + " bytes");
  }
  auto parsed = fw::SemVer::parse(version);
  if (!parsed) return base::fail(std::string(subject) + " is not a semantic version");
  return *parsed;
}

}  // namespace

// Joins four parts with single spaces: package "demo" and version "1.2.0" give "demo 1.2.0 "
// followed by the target, a space and the architecture. A signature made for another package,
// version or system therefore carries a different comment.
std::string expected_trusted_comment(std::string_view package_name, std::string_view version) {
  return std::string(package_name) + " " + std::string(version) + " " + std::string(update::kTarget) + " " +
         std::string(update::kArch);
}

CurlUpdater::CurlUpdater(CurlUpdaterOptions options) : options_(std::move(options)) {}

// Needs no installer bytes, so both ask_feed and download can call it early. The parsed signature
// is returned because download needs it again for the digest.
base::Result<update::Signature> CurlUpdater::check_release_envelope(std::string_view version,
                                                                    std::string_view signature_text) const {
  ORLIX_TRY(update::Signature signature, update::read_signature(signature_text));
  ORLIX_TRY_VOID(update::check_signature_envelope(options_.public_key, signature,
                                                  expected_trusted_comment(options_.package.package_name,
                                                                           version)));
  return signature;
}

platform::Files& CurlUpdater::files() const {
  return options_.parts.files != nullptr ? *options_.parts.files : platform::system_files();
}

// Read anew for each check and each download, so a proxy changed in between is picked up. Without
// a system reader a null one is passed on, and a setting found nowhere becomes an empty string.
CurlUpdater::Proxy CurlUpdater::current_proxy() const {
  std::unique_ptr<platform::ProxySettingsReader> reader;
  if (options_.parts.open_system_proxy) reader = options_.parts.open_system_proxy();
  const shell::ProxyConfig proxy = shell::merge_proxy_config(shell::read_proxy_env(options_.parts.environment),
                                                             shell::read_system_proxy(reader.get()));
  return Proxy{proxy.https.value_or(""), proxy.no_proxy.value_or("")};
}

// Holds what both transfers share. The size and total time limits are left to the caller, which
// must set them before https_get.
HttpsGetOptions CurlUpdater::transfer_options(std::string url, const Proxy& proxy) const {
  return HttpsGetOptions{
      .url = std::move(url),
      .proxy = proxy.address,
      .no_proxy = proxy.bypass,
      .test_ca_pem = options_.parts.test_ca_pem,
      .user_agent = options_.package.package_name + "/" + options_.package.version.to_string(),
      .connect_timeout = options_.parts.limits.connect_timeout,
      .keep_going = options_.keep_going,
  };
}

// Has three outcomes: an error when this feed cannot be used, an empty optional when it offers
// nothing newer for this system, and otherwise the offer.
base::Result<std::optional<fw::UpdateInfo>> CurlUpdater::ask_feed(const std::string& url, const Proxy& proxy) const {
  HttpsGetOptions get = transfer_options(url, proxy);
  get.total_timeout = options_.parts.limits.feed_timeout;
  get.max_bytes = options_.parts.limits.max_feed_bytes;
  std::string body;
  ORLIX_TRY_VOID(https_get(get, kFeedStep, [&](std::string_view piece) -> base::Result<void> {
    body.append(piece);
    return {};
  }));
  ORLIX_TRY(update::Feed feed, update::read_feed(body));
  ORLIX_TRY(fw::SemVer version, read_offered_version("the release feed's version", feed.version));
  // Equal precedence is no update either. By the semantic version rules build metadata does not
  // count, so 1.2.0+b is not newer than 1.2.0+a, and 1.3.0-rc.1 is older than 1.3.0.
  if (fw::compare_precedence(version, options_.package.version) <= 0) return std::optional<fw::UpdateInfo>();
  // A release without a build for this system is, for us, no release.
  const update::FeedInstaller* mine = update::find_installer(feed, update::kTarget, update::kArch);
  if (mine == nullptr) return std::optional<fw::UpdateInfo>();
  // A bad envelope makes this feed fail, so check goes on to the next address. The version goes in
  // as the feed wrote it, and the same text is handed out, so download builds the same expected
  // comment.
  ORLIX_TRY_VOID(check_release_envelope(feed.version, mine->signature));
  return std::optional<fw::UpdateInfo>(fw::UpdateInfo{
      .version = feed.version,
      .current_version = options_.package.version.to_string(),
      .download_url = mine->url,
      .signature = mine->signature,
  });
}

base::Result<std::optional<fw::UpdateInfo>> CurlUpdater::check() {
  const Proxy proxy = current_proxy();
  const update::EndpointValues values{.current_version = options_.package.version.to_string()};
  // Returned as it is only when the address list is empty; otherwise each failure replaces it, and
  // the caller sees the last one.
  base::Error last{"the updater has no release feed address"};
  for (const std::string& endpoint : options_.endpoints) {
    auto url = update::fill_endpoint(endpoint, values);
    if (!url) {
      last = std::move(url).error();
      continue;
    }
    auto answer = ask_feed(*url, proxy);
    // An empty optional is an answer too: when the first feed has nothing newer, the second is not
    // asked.
    if (answer) return answer;
    last = std::move(answer).error();
  }
  return std::unexpected(std::move(last));
}

base::Result<fw::DownloadedUpdate> CurlUpdater::download(const fw::UpdateInfo& update, fw::DownloadProgress progress) {
  // Everything that can be checked without the file is checked first, so a
  // release signed for another version or key costs no download.
  ORLIX_TRY_VOID(read_offered_version("the offered version", update.version));
  if (!update::is_https_address(update.download_url)) return base::fail("the installer's address is not https");
  ORLIX_TRY(update::Signature signature, check_release_envelope(update.version, update.signature));

  auto cache = platform::cache_folder(options_.parts.environment);
  if (!cache) return base::fail("cannot prepare the update folder: " + cache.error().message);
  platform::Files& fs = files();
  ORLIX_TRY(StagingFolder folder, prepare_staging_folder(fs, *cache, options_.identifier));
  // A semantic version holds only letters, digits, '.', '-' and '+': a
  // plain file name.
  const std::string name = options_.package.package_name + "-" + update.version + "-" + std::string(update::kTarget) +
                           "-" + std::string(update::kArch);
  ORLIX_TRY(platform::UniqueFd file, create_staged_file(fs, folder, name));
  // Made only after the file was created, so a failed creation removes nothing. From here each
  // early return deletes the staged file, and the guard is destroyed before the folder it refers
  // to.
  StagedFileGuard guard(fs, folder, name);

  HttpsGetOptions get = transfer_options(update.download_url, current_proxy());
  // The feed transfer has only a total limit; the installer also gets a stall time, so a long
  // download can be given a generous deadline.
  get.low_speed_time = options_.parts.limits.stall_time;
  get.total_timeout = options_.parts.limits.installer_deadline;
  get.max_bytes = options_.parts.limits.max_installer_bytes;
  update::Blake2b512 hash;
  std::uint64_t received = 0;
  // Each piece is written, then hashed, then counted, so the installer is neither held in memory
  // nor read back. Pieces of 4096 and 1000 bytes report 4096 and then 5096; the total is passed as
  // unknown. A failed write ends the transfer.
  ORLIX_TRY_VOID(https_get(get, kInstallerStep, [&](std::string_view piece) -> base::Result<void> {
    const auto bytes = std::as_bytes(std::span(piece));
    if (auto written = fs.write_all(file.get(), bytes); !written) {
      return std::unexpected(os_failure("cannot write the installer", written.error()));
    }
    hash.update(bytes);
    received += piece.size();
    if (progress) progress(received, std::nullopt);
    return {};
  }));
  // Brings out write errors the system had put off, before the file is accepted.
  if (auto synced = fs.fsync(file.get()); !synced) {
    return std::unexpected(os_failure("cannot write the installer", synced.error()));
  }
  // Must come before the mode change and keep(): a file whose digest does not match is removed by
  // the guard and never handed out.
  ORLIX_TRY_VOID(update::verify_file_digest(options_.public_key, signature, hash.finish()));
  if (auto executable = fs.set_mode(file.get(), 0700); !executable) {
    return std::unexpected(os_failure("cannot make the installer executable", executable.error()));
  }
  // Linux refuses to execute a file that is still open for writing, so the descriptor has to be
  // closed before install can start it.
  if (auto closed = fs.close(std::move(file)); !closed) {
    return std::unexpected(os_failure("cannot write the installer", closed.error()));
  }
  // Stays after the last step that can fail, since from here on the file is no longer removed.
  guard.keep();
  return fw::DownloadedUpdate{.version = update.version, .path = folder.path + "/" + name, .folder = folder.path};
}

// Success means only that the installer was started, not that it finished. It runs in a session of
// its own with all three standard streams on null, so it does not depend on our terminal.
base::Result<void> CurlUpdater::install(const fw::DownloadedUpdate& update) {
  auto child = platform::ChildProcess::spawn({
      .program = update.path,
      .arguments = {},
      .inherit_environment = true,
      .working_folder = update.folder,
      .stdin_mode = platform::Stdio::null,
      .stdout_mode = platform::Stdio::null,
      .stderr_mode = platform::Stdio::null,
      .new_session = true,
  });
  if (!child) return std::unexpected(os_failure("cannot start the installer", child.error()));
  // The installer outlives us: dropping the handle neither waits for it nor
  // ends it.
  return {};
}

fw::UpdaterBuilder curl_updater_builder(CurlUpdaterParts parts) {
  // The parts are copied into each updater, so the builder can be called more than once. Settings
  // are checked here, so a missing or unreadable key fails the build and not the first check.
  return [parts = std::move(parts)](const fw::UpdaterBuildInput& input) -> base::Result<std::shared_ptr<fw::Updater>> {
    const nlohmann::ordered_json* settings = input.settings;
    if (settings == nullptr || !settings->is_object()) return base::fail("the updater has no settings");
    const auto key = settings->find("pubkey");
    if (key == settings->end() || !key->is_string()) return base::fail("the update key is missing");
    ORLIX_TRY(update::PublicKey public_key, update::read_public_key(key->get_ref<const std::string&>()));
    const auto endpoints = settings->find("endpoints");
    if (endpoints == settings->end() || !endpoints->is_array() || endpoints->empty()) {
      return base::fail("the updater has no release feed address");
    }
    std::vector<std::string> addresses;
    for (const auto& endpoint : *endpoints) {
      // One bad address refuses the whole list instead of being skipped. The text is checked
      // before its placeholders are filled, which check does later for each request.
      if (!endpoint.is_string() || !update::is_https_address(endpoint.get_ref<const std::string&>())) {
        return base::fail("a release feed address is not an https address with a host");
      }
      addresses.push_back(endpoint.get<std::string>());
    }
    return std::make_shared<CurlUpdater>(CurlUpdaterOptions{
        .endpoints = std::move(addresses),
        .public_key = public_key,
        .package = input.package,
        .identifier = input.identifier,
        .keep_going = input.keep_going,
        .parts = parts,
    });
  };
}

}  // namespace orlix::app
