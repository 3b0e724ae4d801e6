#pragma once
// Builders of tool files for tests, fuzzing and benchmarks: a tool page with
// its embedded manifest, document, runner module and payload scripts; the
// container manifest that describes it; and the container bytes. Each
// builder makes a valid tool by default, so a test changes one thing and
// expects one code.
// Single-threaded helpers; not for production code.
//
// Usage:
//   ToolPage page = make_tool_page({.payloads = {{.name = "logo", .data = "png"}}});
//   auto manifest = make_manifest_json(page);
//   manifest["title"] = std::string(4'097, 'x');
//   auto result = read_tool_container(make_container(manifest.dump(), page.html),
//                                     compatible_rows(page));

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/tool/compatibility.hpp"
#include "core/tool/manifest.hpp"

namespace orlix::tool::testing {

inline constexpr std::string_view kEngineVersion =
    "pyodide-314.0.3+sympy-1.14.0+pint-0.25.3+numpy-2.4.3";
inline constexpr std::string_view kRunnerVersion = "1.0.0";
inline constexpr std::string_view kSchemaVersion = "0.1.0";

// One resource carried by a payload script: <script type="text/plain"
// id="vorna-payload:NAME">BASE64</script>, described in the manifest as
// "payload:NAME".
struct PagePayload {
  std::string name{};
  std::string data{};
  bool gzip = false;
};

struct ToolPageSpec {
  std::string module = "export function run(host) {\n  return host.ready();\n}\n";
  std::vector<PagePayload> payloads{};
  // Left empty: a JSON text that agrees with the default versions.
  std::string embedded_manifest{};
  std::string document{};
  std::string head{};  // extra markup at the end of <head>
  std::string body{};  // markup inside <body>
};

struct ToolPage {
  std::string html{};
  std::string runner_sha256{};         // of the module text as given
  std::vector<Payload> payloads{};     // one manifest entry per PagePayload, in order
};

ToolPage make_tool_page(const ToolPageSpec& spec = {});

// gzip (RFC 1952) of data; extra_field_bytes > 0 adds an FEXTRA field of
// that many bytes plus its 2-byte length, to tune the compressed size.
std::string gzip_bytes(std::string_view data, int level = 6, std::size_t extra_field_bytes = 0);

// The manifest entry of a resource whose Base64 text the page holds.
Payload describe_payload(std::string name, std::string_view data, bool gzip);
// The Base64 text the page holds for data (gzip applied first when asked).
std::string payload_text(std::string_view data, bool gzip);

nlohmann::ordered_json payload_json(const Payload& payload);
// A valid container manifest for the page (title "Beam check").
nlohmann::ordered_json make_manifest_json(const ToolPage& page);

struct HeaderFields {
  std::string magic = "ORLIXTOO";
  std::uint16_t version = 1;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> manifest_length{};  // default: the real one
  std::optional<std::uint64_t> page_length{};      // default: the real one
};

std::string make_header(std::uint32_t manifest_length, std::uint64_t page_length,
                        const HeaderFields& fields = {});
std::string make_container(std::string_view manifest, std::string_view page,
                           const HeaderFields& fields = {});
// The page in a container with make_manifest_json(page).
std::string make_container(const ToolPage& page);

// One compatibility row that the page's default manifest matches.
std::vector<Compatibility> compatible_rows(const ToolPage& page);

// A runner module for tests of the whole program: it paints the page
// kActingRunnerColour (the root element's background) and then acts on the
// keys a test presses in the page, once it has seen that colour:
//   "l"  runs an endless loop (the page stops answering);
//   "m"  holds 2.25 GiB of memory: array buffers of 256 MiB with every
//        page touched, one a task, so the page goes on answering;
//   "s"  offers a small PDF (kActingRunnerPdf) through an
//        `<a download="result.pdf">` click;
//   "f"  asks for the address in the text of the element with id
//        "file-probe" (a file: address) by fetch, XMLHttpRequest, an image
//        and a frame, then paints the page kActingRunnerReadNothingColour
//        when none of the first three got anything, else
//        kActingRunnerReadColour;
//   "r"  opens realms in 15 rounds a tenth of a second apart: four frames
//        a round, each drawing on a WebGL canvas of its own (a new GL
//        context, whose set-up moves threads between processors), the
//        oldest removed beyond twelve, then paints the page
//        kActingRunnerRealmsColour.
inline constexpr std::string_view kActingRunnerColour = "#1f8a4c";
inline constexpr std::string_view kActingRunnerPdf = "%PDF-1.4\n%%EOF\n";
inline constexpr std::string_view kActingRunnerReadNothingColour = "#2b59c3";
inline constexpr std::string_view kActingRunnerReadColour = "#c0392b";
inline constexpr std::string_view kActingRunnerRealmsColour = "#8e44ad";
inline constexpr std::string_view kActingRunnerModule =
    "document.documentElement.style.background = '#1f8a4c';\n"
    "globalThis.toolHeld = [];\n"
    "const offerPdf = () => {\n"
    "  const link = document.createElement('a');\n"
    "  link.href = URL.createObjectURL(new Blob(['%PDF-1.4\\n%%EOF\\n'], {type: 'application/pdf'}));\n"
    "  link.download = 'result.pdf';\n"
    "  document.body.append(link);\n"
    "  link.click();\n"
    "};\n"
    "const hold = (count) => {\n"
    "  const block = new Uint8Array(2 ** 28);\n"
    "  for (let i = 0; i < block.length; i += 4096) block[i] = 1;\n"
    "  toolHeld.push(block);\n"
    "  if (count > 1) setTimeout(() => hold(count - 1), 0);\n"
    "};\n"
    "const probeFiles = () => {\n"
    "  const address = document.getElementById('file-probe').textContent;\n"
    "  let read = false;\n"
    "  const got = () => { read = true; };\n"
    "  const tries = [\n"
    "    fetch(address).then((answer) => answer.text()).then(got, () => {}),\n"
    "    new Promise((done) => {\n"
    "      const request = new XMLHttpRequest();\n"
    "      request.onload = () => { got(); done(); };\n"
    "      request.onerror = done;\n"
    "      try { request.open('GET', address); request.send(); } catch (error) { done(); }\n"
    "    }),\n"
    "    new Promise((done) => {\n"
    "      const image = new Image();\n"
    "      image.onload = () => { got(); done(); };\n"
    "      image.onerror = done;\n"
    "      image.src = address;\n"
    "    }),\n"
    "    new Promise((done) => {\n"
    "      const frame = document.createElement('iframe');\n"
    "      frame.onload = done;\n"
    "      frame.onerror = done;\n"
    "      setTimeout(done, 1000);\n"
    "      frame.src = address;\n"
    "      document.body.append(frame);\n"
    "    }),\n"
    "  ];\n"
    "  Promise.all(tries).then(() => {\n"
    "    document.documentElement.style.background = read ? '#c0392b' : '#2b59c3';\n"
    "  });\n"
    "};\n"
    "const openRealms = (rounds) => {\n"
    "  for (let i = 0; i < 4; ++i) {\n"
    "    const frame = document.createElement('iframe');\n"
    "    frame.style.width = frame.style.height = '8px';\n"
    "    document.body.append(frame);\n"
    "    const inner = frame.contentDocument;\n"
    "    const canvas = inner.createElement('canvas');\n"
    "    (inner.body || inner.documentElement).append(canvas);\n"
    "    const gl = canvas.getContext('webgl');\n"
    "    if (gl) { gl.clearColor(0, 0, 1, 1); gl.clear(gl.COLOR_BUFFER_BIT); }\n"
    "  }\n"
    "  const frames = document.querySelectorAll('iframe');\n"
    "  for (let i = 0; i + 12 < frames.length; ++i) frames[i].remove();\n"
    "  if (rounds > 1) setTimeout(() => openRealms(rounds - 1), 100);\n"
    "  else document.documentElement.style.background = '#8e44ad';\n"
    "};\n"
    "document.addEventListener('keydown', (event) => {\n"
    "  if (event.key === 'l') for (;;) {}\n"
    "  if (event.key === 'm') hold(9);\n"
    "  if (event.key === 's') offerPdf();\n"
    "  if (event.key === 'f') probeFiles();\n"
    "  if (event.key === 'r') openRealms(15);\n"
    "});\n";

// A page run by kActingRunnerModule, with `filler` bytes of inert markup to
// reach a size, and `body` markup of the test's own.
ToolPage make_acting_tool_page(std::size_t filler = 0, std::string body = {});

// The build's compatibility table with every row's runner digest set to
// `runner_sha256`, in the build table's form (two-space indentation, final
// line end): a test build of the program carries it.
std::string compatibility_table_text_for(std::string_view runner_sha256);

}  // namespace orlix::tool::testing
