/*
 * Loads the desktop settings from disk, keeps them in memory and saves them by replacing the file
 * whole. A save writes and flushes a staged file beside the target, renames it over the target and
 * flushes the folder; this order keeps a half-written file from appearing under the real name. The
 * store holds the save lock for a whole update but the settings lock only for the change and the
 * copy, so snapshot() does not wait for the disk. A failed load ends in defaults, while a failed
 * save is returned as an error.
 */
#include "core/shell/settings_file.hpp"

#include <array>
#include <cerrno>
#include <cstddef>
#include <span>
#include <utility>

#include "platform/random.hpp"

namespace orlix::shell {
namespace {

constexpr std::string_view kFolderName = "Orlix";
constexpr std::string_view kFileName = "desktop.json";

base::Result<std::string> read_whole_file(platform::Files& files, const std::string& path) {
  ORLIX_TRY(platform::UniqueFd fd, files.open(path, {.access = platform::Access::read}));
  std::string text;
  std::array<std::byte, 16384> buffer;
  while (true) {
    ORLIX_TRY(const std::size_t got, files.read(fd.get(), buffer));
    if (got == 0) break;
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  return text;
}

// Every missing folder on the way, 0700 as the XDG rules ask. Failures are
// left to the open of the staged file to report.
void make_folders(platform::Files& files, const std::string& folder) {
  // The search starts at 1 to pass over the root slash: "/a/b" makes "/a", then "/a/b". For
  // folders that already exist mkdir fails, which is expected and ignored.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = slash == std::string::npos ? folder : folder.substr(0, slash);
    if (!prefix.empty()) (void)files.mkdir(prefix, 0700);
    if (slash == std::string::npos) break;
  }
}

// Eight random bytes become 16 hex digits, high half first: 0x3f adds "3f". The name lies in the
// target's own folder because a rename cannot cross file systems.
base::Result<std::string> staged_name(const std::string& folder) {
  std::array<std::byte, 8> random;
  ORLIX_TRY_VOID(platform::fill_random(random));
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = folder + "/." + std::string(kFileName) + ".";
  for (const std::byte b : random) {
    name += kHex[std::to_integer<unsigned>(b) >> 4];
    name += kHex[std::to_integer<unsigned>(b) & 0xF];
  }
  return name + ".tmp";
}

base::Result<void> write_staged(platform::Files& files, const std::string& staged, std::string_view text,
                                std::optional<unsigned> old_mode) {
  // Made new, never through a link, with an open that cannot wait: nothing
  // another program puts under the name can hold or redirect the save.
  ORLIX_TRY(platform::UniqueFd fd, files.open(staged, {.access = platform::Access::write,
                                                       .create = platform::Create::exclusive,
                                                       .no_follow = true,
                                                       .non_blocking = true,
                                                       .mode = 0600}));
  ORLIX_TRY_VOID(files.write_all(fd.get(), std::as_bytes(std::span(text.data(), text.size()))));
  // The rename brings the staged file's own mode along, so without this step an old 0644 would
  // turn into 0600.
  if (old_mode) {
    ORLIX_TRY_VOID(files.set_mode(fd.get(), *old_mode));
  }
  ORLIX_TRY_VOID(files.fsync(fd.get()));
  // Closed explicitly so that an error reported only at close still stops the rename.
  ORLIX_TRY_VOID(files.close(std::move(fd)));
  return {};
}

}  // namespace

base::Result<std::string> desktop_settings_path(const platform::EnvironmentLookup& env) {
  ORLIX_TRY(std::string config, platform::config_folder(env));
  if (config != "/") config += '/';
  return config + std::string(kFolderName) + "/" + std::string(kFileName);
}

DesktopSettings load_desktop_settings(platform::Files& files, const base::Result<std::string>& path_result) {
  if (!path_result) return {};
  auto text = read_whole_file(files, *path_result);
  if (!text) return {};
  auto parsed = parse_desktop_settings(*text);
  if (!parsed) return {};
  return *parsed;
}

base::Result<void> write_desktop_settings(platform::Files& files, const std::string& path,
                                          const DesktopSettings& settings) {
  const std::size_t slash = path.rfind('/');
  ORLIX_ASSERT(slash != std::string::npos);
  // A target directly under the root has its slash at 0, where substr would give an empty folder
  // name.
  const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
  make_folders(files, folder);

  const std::string text = desktop_settings_json(settings);
  std::optional<unsigned> old_mode;
  // With no old file, a failed stat or something other than a regular file, old_mode stays empty
  // and the new file keeps 0600.
  if (auto old = files.stat(path); old && old->type == platform::FileType::regular) old_mode = old->mode;

  ORLIX_TRY(const std::string staged, staged_name(folder));
  auto written = write_staged(files, staged, text, old_mode);
  if (written) {
    auto renamed = files.rename(staged, path, platform::Replace::allow);
    if (!renamed) written = std::unexpected(base::Error(renamed.error()));
  }
  if (!written) {
    (void)files.unlink(staged);
    return written;
  }
  // The rename is durable only once the folder's entry is on disk.
  ORLIX_TRY(platform::UniqueFd dir, files.open(folder, {.access = platform::Access::read, .directory = true}));
  ORLIX_TRY_VOID(files.fsync(dir.get()));
  return {};
}

// settings_ is loaded from path_, not from the moved-from path_result, which relies on path_ being
// declared before settings_.
DesktopSettingsStore::DesktopSettingsStore(platform::Files& files, base::Result<std::string> path_result,
                                           std::function<void()> waiting_for_save)
    : files_(files),
      path_(std::move(path_result)),
      waiting_for_save_(std::move(waiting_for_save)),
      settings_(load_desktop_settings(files, path_)) {}

std::optional<DesktopSettings> DesktopSettingsStore::snapshot() {
  auto guard = settings_.lock();
  if (!guard) return std::nullopt;
  return **guard;
}

base::Result<void> DesktopSettingsStore::update(const std::function<void(DesktopSettings&)>& change) {
  // Held until the write ends: a later change cannot overtake this write,
  // and its own write then carries this change as well.
  std::unique_lock save(save_lock_, std::try_to_lock);
  if (!save.owns_lock()) {
    if (waiting_for_save_) waiting_for_save_();
    save.lock();
  }
  DesktopSettings copy;
  {
    auto guard = settings_.lock();
    if (!guard) return std::unexpected(guard.error());
    // change runs with both locks held, so it must not call update on the same store. If it
    // throws, the copy and the write are skipped.
    change(**guard);
    copy = **guard;
  }
  // By now the record has changed: without a path, or when the write fails, the change stays in
  // memory, and a later successful write carries it.
  if (!path_) return std::unexpected(path_.error());
  return write_desktop_settings(files_, *path_, copy);
}

}  // namespace orlix::shell
