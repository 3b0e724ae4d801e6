// A worker's output cut into pieces anywhere must read exactly as the whole
// output does: the same frames (members in order), the same end or the same
// failure, and nothing after a failure.
//
// Input layout: byte 0 seeds the piece lengths, the rest is the output.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/control_frame.hpp"

namespace {

using orlix::services::FrameItem;
using orlix::services::FrameLineReader;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "frame stream fuzzer: %s\n", what);
    std::abort();
  }
}

std::string describe(const std::vector<FrameItem>& items) {
  std::string out;
  for (const FrameItem& item : items) {
    switch (item.kind) {
      case FrameItem::Kind::frame: out += "F" + item.frame.dump(); break;
      case FrameItem::Kind::end_of_output: out += "E"; break;
      case FrameItem::Kind::failure: out += "X" + item.failure; break;
    }
    out += '\n';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint32_t state = data[0] | 0x100u;
  const std::string_view output(reinterpret_cast<const char*>(data) + 1, size - 1);

  FrameLineReader whole;
  std::vector<FrameItem> whole_items;
  whole.feed(output, whole_items);
  whole.finish(whole_items);

  FrameLineReader cut;
  std::vector<FrameItem> cut_items;
  for (std::size_t at = 0; at < output.size();) {
    state = state * 1103515245u + 12345u;
    const std::size_t length = 1 + (state >> 16) % 17;
    cut.feed(output.substr(at, length), cut_items);
    at += length;
  }
  cut.finish(cut_items);

  require(describe(whole_items) == describe(cut_items), "pieces and the whole read differently");
  require(!whole_items.empty(), "no item at all");
  for (std::size_t i = 0; i + 1 < whole_items.size(); ++i) {
    require(whole_items[i].kind == FrameItem::Kind::frame, "an item after the end or a failure");
  }
  require(whole_items.back().kind != FrameItem::Kind::frame, "no last item");
  // Every frame the reader gives can be written back as a line again.
  for (const FrameItem& item : whole_items) {
    if (item.kind != FrameItem::Kind::frame) continue;
    require(item.frame.is_object() && item.frame["protocolVersion"] == 1, "a frame without protocol 1");
    const auto line = orlix::services::encode_control_frame(item.frame);
    require(line.has_value() || line.error().message == orlix::services::kFrameTooLarge, "a frame that cannot be written");
  }
  return 0;
}
