#pragma once
// desktop.json on disk: $XDG_CONFIG_HOME/Orlix/desktop.json (~/.config when
// the variable is unset or relative).
//   - load_desktop_settings never fails: a missing, unreadable, non-UTF-8 or
//     unusable file gives DesktopSettings{} silently.
//   - write_desktop_settings replaces the file whole: the text goes to a
//     staged file in the same folder (created new under a random name, no
//     link followed and no open that waits, 0600, given the old file's
//     mode), is flushed, renamed over the target, and the folder is flushed.
//     A crash leaves the old file or the new one, never a torn one. Missing
//     folders are created first; a failure there is not fatal by itself.
//   - DesktopSettingsStore keeps the in-memory record (the truth after
//     start-up) and is the one writer of the file: its save lock is held
//     from the change and copy to the end of the write, so two stores that
//     race land in the order their changes were made and the newest record
//     is what the file holds. A poisoned settings lock changes nothing and
//     writes nothing. An update that finds another one writing calls the
//     store's `waiting_for_save` observer (tests order races by it) before it
//     waits its turn.
// Thread: any. Lock order: save lock, then settings lock.
//
// Usage:
//   DesktopSettingsStore store(system_files(), desktop_settings_path(process_environment()));
//   store.update([](DesktopSettings& s) { s.baseUrl = "https://bridge.example"; });
//   std::optional<DesktopSettings> now = store.snapshot();

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/error.hpp"
#include "core/base/poisonable.hpp"
#include "core/shell/desktop_settings.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"

namespace orlix::shell {

base::Result<std::string> desktop_settings_path(const platform::EnvironmentLookup& env);

// path_result is what desktop_settings_path gave; an error gives the defaults.
DesktopSettings load_desktop_settings(platform::Files& files, const base::Result<std::string>& path_result);

// Replaces the file at path with the written form of settings. Callers of
// the store ignore the result; it is there for tests and diagnostics.
base::Result<void> write_desktop_settings(platform::Files& files, const std::string& path,
                                          const DesktopSettings& settings);

class DesktopSettingsStore {
 public:
  // Loads the file once. files must outlive the store. With no usable path
  // the store keeps the defaults in memory and never writes. waiting_for_save
  // runs on an updating thread that must wait for another update's write.
  DesktopSettingsStore(platform::Files& files, base::Result<std::string> path_result,
                       std::function<void()> waiting_for_save = {});

  DesktopSettingsStore(const DesktopSettingsStore&) = delete;
  DesktopSettingsStore& operator=(const DesktopSettingsStore&) = delete;

  // A copy of the record, or nothing when the settings lock is poisoned.
  std::optional<DesktopSettings> snapshot();

  // Changes the record under the settings lock and writes a copy of it.
  // Returns the write's result; an error also when the lock is poisoned
  // (then neither the record nor the file changed) or there is no path.
  base::Result<void> update(const std::function<void(DesktopSettings&)>& change);

  // For tests of the poisoned path and for owners that give up half-way.
  base::Poisonable<DesktopSettings>& settings_lock() { return settings_; }

 private:
  platform::Files& files_;
  base::Result<std::string> path_;
  std::function<void()> waiting_for_save_;
  std::mutex save_lock_;
  base::Poisonable<DesktopSettings> settings_;
};

}  // namespace orlix::shell
