#include "app/pages/program_pages.hpp"

namespace orlix::app {
namespace {

// No script on purpose: the page is shown for a moment only and must not be
// able to do anything in the window that will hold the web application.
constexpr std::string_view kBlankHtml = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Orlix</title>
<link rel="stylesheet" href="./shell.css">
</head>
<body></body>
</html>
)";

// The background is the web application's own, so the hand-over to it
// does not flash.
constexpr std::string_view kShellCss = R"(:root {
  color-scheme: light dark;
  --orlix-page: #f7f7f5;
  --orlix-text: #1c1c1a;
}
@media (prefers-color-scheme: dark) {
  :root {
    --orlix-page: #161615;
    --orlix-text: #ececea;
  }
}
html, body {
  margin: 0;
  min-height: 100%;
  background: var(--orlix-page);
  color: var(--orlix-text);
  font-family: system-ui, sans-serif;
}
)";

}  // namespace

base::Result<fw::EmbeddedPages> program_pages() {
  return fw::EmbeddedPages::create({
      {.path = std::string(kBlankPagePath), .bytes = fw::ByteData::view(kBlankHtml)},
      {.path = std::string(kShellStylePath), .bytes = fw::ByteData::view(kShellCss)},
  });
}

}  // namespace orlix::app
