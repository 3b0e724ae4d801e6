/*
 * Cuts a byte stream into lines under a length limit and a time limit. next_line() first uses up
 * the bytes in buffer_ and asks the source for more only when none are left; partial_ carries an
 * unfinished line and dropping_ the state of an over-long one from one call to the next. A timeout
 * or interrupt therefore loses no bytes already read.
 */
#include "core/mcp/line_reader.hpp"

#include <algorithm>

namespace orlix::mcp {

// The wait comes first so that the read does not block beyond the timeout. A read of zero bytes
// means the writing end is closed.
SourceRead PipeSource::read(std::span<char> buffer, std::chrono::milliseconds timeout) {
  auto waited = platform::wait_readable(fd_.get(), timeout, wake_);
  if (!waited) return {SourceRead::Kind::failed};
  if (*waited == platform::WaitResult::woken) return {SourceRead::Kind::interrupted};
  if (*waited == platform::WaitResult::timed_out) return {SourceRead::Kind::timed_out};
  auto got = platform::read_some(fd_.get(), buffer);
  if (!got) return {SourceRead::Kind::failed};
  if (*got == 0) return {SourceRead::Kind::end};
  return {SourceRead::Kind::bytes, *got};
}

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::size_t max_line_bytes)
    : source_(std::move(source)), max_line_bytes_(max_line_bytes), buffer_(kReadBufferBytes) {}

LineRead LineReader::next_line(const TimeLeft& time_left) {
  for (;;) {
    if (start_ < end_) {
      const auto first = buffer_.begin() + static_cast<std::ptrdiff_t>(start_);
      const auto last = buffer_.begin() + static_cast<std::ptrdiff_t>(end_);
      const auto feed = std::find(first, last, '\n');
      const bool complete = feed != last;
      const std::size_t taken = static_cast<std::size_t>(feed - first);
      start_ += taken + (complete ? 1 : 0);
      if (dropping_) {
        dropping_ = !complete;
        continue;
      }
      // A line of exactly the limit passes: with a limit of 10, 8 bytes held and 2 more are fine,
      // 3 more are too long.
      if (partial_.size() + taken > max_line_bytes_) {
        partial_.clear();
        dropping_ = !complete;
        return {LineStatus::too_long, {}};
      }
      partial_.append(first, feed);
      if (complete) return {LineStatus::line, std::exchange(partial_, std::string())};
      continue;
    }

    const std::chrono::milliseconds left = time_left();
    if (left.count() <= 0) return {LineStatus::timed_out, {}};
    const SourceRead got = source_->read(buffer_, left);
    switch (got.kind) {
      case SourceRead::Kind::bytes:
        // The read overwrote buffer_ from its front, which loses nothing because all earlier bytes
        // had been consumed.
        start_ = 0;
        end_ = got.count;
        continue;
      case SourceRead::Kind::end:
        dropping_ = false;
        // A last line without a newline still counts as a line; the call after it reports the end.
        if (!partial_.empty()) return {LineStatus::line, std::exchange(partial_, std::string())};
        return {LineStatus::end, {}};
      case SourceRead::Kind::failed: return {LineStatus::failed, {}};
      case SourceRead::Kind::timed_out: return {LineStatus::timed_out, {}};
      case SourceRead::Kind::interrupted: return {LineStatus::interrupted, {}};
    }
  }
}

}  // namespace orlix::mcp
