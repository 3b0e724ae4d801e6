#pragma once
// The pages compiled into the program, served by the framework to the
// program's own windows only (the deployed web application never loads
// them). For now that is the main window's first page, "blank.html", and
// the one style sheet it uses, "shell.css": the window shows the page
// background for the moment before it goes to the web application, instead
// of a white flash.
//
// Guarantees: the same table on every call; the bytes are static data, so
// every copy of the table stays valid for the life of the process.
// Errors: none in practice; the table's paths are fixed here and checked by
// the framework when it is built.
// Thread: any.
//
// Usage:
//   ORLIX_TRY(fw::EmbeddedPages pages, app::program_pages());
//   inputs.pages = pages;                                   // the context's copy
//   GtkBackend::create({.pages = context.pages});           // what is served

#include <string_view>

#include "core/base/error.hpp"
#include "framework/context/embedded_pages.hpp"

namespace orlix::app {

inline constexpr std::string_view kBlankPagePath = "blank.html";
inline constexpr std::string_view kShellStylePath = "shell.css";

base::Result<fw::EmbeddedPages> program_pages();

}  // namespace orlix::app
