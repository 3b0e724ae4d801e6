// The bridge's output through the line reader, cut into chunks with
// deadlines, interrupts and failed reads between them: the lines must be
// exactly those of splitting the whole output at line feeds, a line longer
// than the limit standing as one "too long", whatever the cuts.
//
// Input layout: byte 0 is the line limit (0-63), then pieces of
// [length byte, event byte, bytes...]: the length (0-63) of the chunk that
// follows, and after it a deadline, interrupt or failed read when the event
// byte says so.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/mcp/line_reader.hpp"
#include "core/mcp/testing/scripted_source.hpp"

namespace {

using orlix::mcp::LineReader;
using orlix::mcp::LineStatus;
using orlix::mcp::testing::ScriptedRead;
using orlix::mcp::testing::ScriptedSource;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "line reader fuzzer: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> reference(const std::string& output, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t feed = output.find('\n'); feed != std::string::npos; feed = output.find('\n', start)) {
    lines.push_back(output.substr(start, feed - start));
    start = feed + 1;
  }
  if (start < output.size()) lines.push_back(output.substr(start));
  for (std::string& line : lines) {
    if (line.size() > limit) line = "<too long>";
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t limit = data[0] & 0x3F;
  std::vector<ScriptedRead> script;
  std::string output;
  for (std::size_t i = 1; i + 1 < size;) {
    const std::size_t length = std::min<std::size_t>(data[i] & 0x3F, size - i - 2);
    const std::uint8_t event = data[i + 1];
    const std::string chunk(reinterpret_cast<const char*>(data) + i + 2, length);
    script.push_back(ScriptedRead::bytes(chunk));
    output += chunk;
    if (event % 7 == 1) script.push_back(ScriptedRead::timed_out());
    if (event % 7 == 2) script.push_back(ScriptedRead::interrupted());
    if (event % 7 == 3) script.push_back(ScriptedRead::failed());
    i += 2 + length;
  }

  LineReader reader(std::make_unique<ScriptedSource>(std::move(script)), limit);
  std::vector<std::string> lines;
  for (int guard = 0; guard < 100000; ++guard) {
    const orlix::mcp::LineRead next = reader.next_line([] { return std::chrono::milliseconds(1); });
    if (next.status == LineStatus::end) break;
    if (next.status == LineStatus::line) lines.push_back(next.line);
    if (next.status == LineStatus::too_long) lines.push_back("<too long>");
  }
  require(lines == reference(output, limit), "lines differ from the output split at line feeds");
  return 0;
}
