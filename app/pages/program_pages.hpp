#pragma once
// app/pages owns the local pages the program carries (web/: pages, scripts,
// style sheets, design tokens, fonts and their licences, with the fonts'
// digests in fonts.sha256), the build tools that compress them into the
// program and write the tray icon, and this table of the compressed pages.
//
// The pages compiled into the program (app/pages/web), served by the
// framework to the program's own windows only; the deployed web application
// never loads them. The blank first page of the main window, the sign-in
// wait page, the update card and Settings, their scripts, the one style
// sheet, the design-token sheets, the fonts and their licences, and copies
// of the tool viewer's error page and lock-down script (the viewer uses its
// own compiled-in texts; these are the same bytes): 44 files, each under its path from the page root
// ("settings.html", "vendor/fonts/files/geist-latin-400-normal.woff2"). A request must name a path exactly; there
// is no index page.
//
// Guarantees: every page decompresses to exactly the size the build stored
// for it, or the whole table fails (the start cannot go on without its
// pages). Each call decompresses afresh into bytes the table owns.
// Errors: a sentence naming the first page that does not decompress to its
// stored size.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(fw::EmbeddedPages pages, app::program_pages());
//   inputs.pages = pages;                                   // the context's copy
//   GtkBackend::create({.pages = context.pages});           // what is served

#include <cstddef>
#include <span>
#include <string_view>

#include "app/pages/compressed_page.hpp"
#include "core/base/error.hpp"
#include "framework/context/embedded_pages.hpp"

namespace orlix::app {

inline constexpr std::size_t kProgramPageCount = 44;

base::Result<fw::EmbeddedPages> program_pages();

// The table of `pages`, each decompressed to its stored size.
base::Result<fw::EmbeddedPages> decompress_pages(std::span<const CompressedPage> pages);

}  // namespace orlix::app
