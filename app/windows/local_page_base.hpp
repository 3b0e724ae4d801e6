#pragma once
// The local page base: the address under which the framework serves the
// embedded pages to the main window ("app://pages.invalid/" here), learned
// once from the main window's first address and read for the sign-in wait
// page. Write-once for the life of the process: the first value stays, a
// later one is ignored; until one is set, readers get the framework's
// default address.
//
// Usage:
//   if (auto base = local_page_base_of(window.url())) remember_local_page_base(*base);
//   window.navigate(local_page_base() + "wait.html");
//
// Any thread.

#include <optional>
#include <string>
#include <string_view>

namespace orlix::app {

inline constexpr std::string_view kBlankPageName = "blank.html";

// Everything before "blank.html" when the address ends with it and is at
// least 10 characters long.
std::optional<std::string> local_page_base_of(std::string_view address);

// True when this call set the base.
bool remember_local_page_base(std::string base);

std::string local_page_base();

}  // namespace orlix::app
