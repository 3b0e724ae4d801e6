#pragma once
// Control frames between the shell and a services worker: one compact JSON
// object per line, ended by a line feed, "protocolVersion" 1.
//   - FrameLineReader cuts the worker's output into FrameItems, whatever
//     pieces it arrives in: a line of at most 524,288 bytes (line feed
//     included) that is one JSON object with the integer 1 under
//     "protocolVersion" is a frame (members in arrival order, a carriage
//     return before the line feed does no harm); the end of output at a
//     line boundary is the end; anything else is one failure text, after
//     which the reader gives nothing more. Lines go through the strict
//     reader: a repeated member or nesting deeper than 256 is an invalid
//     frame (a deeper value could not be written back without overflowing
//     the stack).
//   - encode_control_frame writes a frame as its line: compact, members in
//     order, non-ASCII as UTF-8; at most 524,287 bytes before the line feed.
//   - The frame builders give the shell's five frames.
// Pure; a FrameLineReader belongs to one thread.
//
// Usage:
//   FrameLineReader reader;
//   std::vector<FrameItem> items;
//   reader.feed(chunk, items);     // zero or more items
//   reader.finish(items);          // end of output
//   ORLIX_TRY(std::string line, encode_control_frame(stop_frame()));

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/base/error.hpp"

namespace orlix::services {

using Json = nlohmann::ordered_json;

inline constexpr std::string_view kPipeFailed = "Desktop worker pipe failed.";
inline constexpr std::string_view kFrameTooLong = "Desktop worker frame exceeds its bound.";
inline constexpr std::string_view kInvalidFrame = "Desktop worker emitted an invalid frame.";
inline constexpr std::string_view kIncompatibleProtocol = "Desktop worker protocol is incompatible.";
inline constexpr std::string_view kUnencodableFrame = "Invalid worker control frame.";
inline constexpr std::string_view kFrameTooLarge = "Worker control frame is too large.";

// A worker line with its line feed.
inline constexpr std::size_t kMaxWorkerLineBytes = 524'288;
// A shell frame's JSON text without its line feed.
inline constexpr std::size_t kMaxShellFrameBytes = 524'287;
inline constexpr std::size_t kMaxFrameDepth = 256;

struct FrameItem {
  enum class Kind { frame, end_of_output, failure };
  Kind kind = Kind::end_of_output;
  Json frame;           // kind frame
  std::string failure;  // kind failure: one of the sentences above

  static FrameItem of_frame(Json value) { return {Kind::frame, std::move(value), {}}; }
  static FrameItem end() { return {Kind::end_of_output, {}, {}}; }
  static FrameItem failed(std::string_view text) { return {Kind::failure, {}, std::string(text)}; }
};

// One line (line feed included) read as a frame, or the failure it gives.
FrameItem parse_worker_line(std::string_view line);

class FrameLineReader {
 public:
  // Appends the items completed by `bytes`. Nothing after a failure.
  void feed(std::string_view bytes, std::vector<FrameItem>& out);
  // The output ended: the end, or kFrameTooLong for a cut last line.
  void finish(std::vector<FrameItem>& out);
  // Reading the output failed: kPipeFailed.
  void fail(std::vector<FrameItem>& out);
  // A failure or the end was given; the reader takes nothing more.
  bool done() const { return done_; }

 private:
  std::string line_;
  bool done_ = false;
};

// The line to write, line feed included.
base::Result<std::string> encode_control_frame(const Json& frame);

Json bootstrap_frame();
Json status_frame();
Json session_frame(std::string_view access_token);
Json stop_frame();
Json ollama_frame(std::string_view id, Json request);

}  // namespace orlix::services
