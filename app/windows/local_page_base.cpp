/*
 * Cuts the base out of a page address and keeps the first one remembered in a single process-wide
 * slot, whose mutex guards both the write and the reads.
 */
#include "app/windows/local_page_base.hpp"

#include <mutex>

#include "framework/app/app.hpp"

namespace orlix::app {
namespace {

struct WriteOnceText {
  std::mutex mutex;
  std::optional<std::string> value;
};

WriteOnceText& learned() {
  static WriteOnceText text;
  return text;
}

}  // namespace

std::optional<std::string> local_page_base_of(std::string_view address) {
  if (address.size() < kBlankPageName.size() || !address.ends_with(kBlankPageName)) return std::nullopt;
  return std::string(address.substr(0, address.size() - kBlankPageName.size()));
}

bool remember_local_page_base(std::string base) {
  auto& text = learned();
  std::lock_guard lock(text.mutex);
  // Tested and set under one lock, so of two racing callers exactly one gets true.
  if (text.value) return false;
  text.value = std::move(base);
  return true;
}

std::string local_page_base() {
  auto& text = learned();
  std::lock_guard lock(text.mutex);
  return text.value.value_or(std::string(fw::kDefaultLocalPageBase));
}

}  // namespace orlix::app
