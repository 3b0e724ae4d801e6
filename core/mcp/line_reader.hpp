#pragma once
// LineReader: the bridge's output, one line at a time, through a buffer of
// kReadBufferBytes (8,192).
//   - A line is the bytes up to its line feed (which is not part of it), or
//     up to the end of the output for a last line without one.
//   - Each wait for bytes asks time_left() first and waits no longer; at
//     zero or below it gives timed_out without reading. Lines already in
//     the buffer are handed out without waiting.
//   - timed_out, interrupted (the source's wake event) and failed keep what
//     was read of a line: the next call carries on with it, so a reply cut
//     by a deadline is not mistaken for a line of its own later.
//   - A line longer than max_line_bytes gives too_long once; the reader
//     then drops everything up to the next line feed.
//   - end comes once the output has ended and every line is out.
// ByteSource is where the bytes come from: PipeSource reads a pipe and
// stops at a platform::WakeEvent; tests and fuzzers feed chunks.
// Thread: one caller at a time.
//
// Usage:
//   LineReader reader(std::make_unique<PipeSource>(std::move(out), &interrupt));
//   LineRead next = reader.next_line([&] { return deadline - now(); });
//   if (next.status == LineStatus::line) handle(next.line);

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/pipe_io.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::mcp {

inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;

struct SourceRead {
  enum class Kind { bytes, end, failed, timed_out, interrupted };
  Kind kind = Kind::end;
  std::size_t count = 0;  // bytes
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Waits at most `timeout` for bytes, then reads what is there.
  virtual SourceRead read(std::span<char> buffer, std::chrono::milliseconds timeout) = 0;
};

// A pipe's read end; a set wake event interrupts every wait.
class PipeSource : public ByteSource {
 public:
  PipeSource(platform::UniqueFd fd, const platform::WakeEvent* wake) : fd_(std::move(fd)), wake_(wake) {}
  SourceRead read(std::span<char> buffer, std::chrono::milliseconds timeout) override;

 private:
  platform::UniqueFd fd_;
  const platform::WakeEvent* wake_;
};

enum class LineStatus { line, end, failed, timed_out, interrupted, too_long };

struct LineRead {
  LineStatus status = LineStatus::end;
  std::string line;  // status line
};

using TimeLeft = std::function<std::chrono::milliseconds()>;

class LineReader {
 public:
  explicit LineReader(std::unique_ptr<ByteSource> source, std::size_t max_line_bytes = kMaxLineBytes);

  LineRead next_line(const TimeLeft& time_left);

 private:
  std::unique_ptr<ByteSource> source_;
  std::size_t max_line_bytes_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;  // unread bytes of buffer_ are [start_, end_)
  std::size_t end_ = 0;
  std::string partial_;    // the line so far
  bool dropping_ = false;  // after a line too long: up to its line feed
};

}  // namespace orlix::mcp
