#pragma once
// The trusted-caller check of the commands that reach local files, the
// desktop services and the assistant: the calling window is labelled `main`
// and the page it shows right now is on the deployed origin. Origins are
// compared parsed (scheme, host, port), never as text prefixes, so
// "https://app.example.com.evil.test" and "https://app.example.com@evil.test"
// do not pass for "https://app.example.com".
//
// The window's address is the framework's mirror, so the check runs on any
// thread and sees the address of the moment it runs.
//
// Usage:
//   if (auto ok = require_main_workspace(app, window); !ok) return reject(ok.error().message);
//   if (auto ok = guard_local_files_caller(app, window); !ok) return reject_value(record_json(ok.error()));
//
// Any thread. Without a registered Shell every caller is refused.

#include <memory>
#include <string_view>

#include "core/base/error.hpp"
#include "framework/app/app.hpp"

namespace orlix::app {

inline constexpr std::string_view kServicesCallerRefused = "Desktop services require the trusted main workspace.";
inline constexpr std::string_view kLocalFilesCallerRefused = "Local files require the trusted main workspace.";
inline constexpr std::string_view kMainWindowLabel = "main";

// Pure: label is "main" and page_url parses with the same tuple origin as
// origin (a normalised origin text).
bool is_trusted_main_page(std::string_view label, std::string_view page_url, std::string_view origin);

base::Result<void> require_main_workspace(const fw::AppHandle& app, const std::shared_ptr<fw::Window>& window);

// The FileError {"forbidden", kLocalFilesCallerRefused} on refusal.
base::RecordResult<void> guard_local_files_caller(const fw::AppHandle& app,
                                                  const std::shared_ptr<fw::Window>& window);

}  // namespace orlix::app
