#pragma once
// PipeReader: a named thread that reads one descriptor (a child's output)
// until its end and hands every piece to a sink, so the owner never blocks
// on the child.
//   - The sink sees pieces of at most `buffer_bytes`, then exactly one of:
//     the end of the stream, or the read error. Returning false from a
//     piece stops the thread early. The sink may block (a full queue);
//     whoever unblocks it must do so before stop().
//   - stop() wakes a read that waits (through an eventfd), joins the thread
//     and closes the descriptor; the destructor does the same. After stop()
//     the sink is never called again.
//   - A thread that cannot be started is an error of start(); nothing runs
//     then and the descriptor is closed.
// Thread: start/stop/destroy from the owner's thread; the sink runs on the
// reader thread.
//
// Usage:
//   ORLIX_TRY(auto reader, PipeReader::start(child.take_stdout(), {
//       .name = "worker-reader", .buffer_bytes = 8192,
//       .sink = [&](const PipeRead& read) { return consume(read); }}));
//   ...
//   queue.close_receiver();   // unblocks a sink that waits
//   reader->stop();

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os_error.hpp"
#include "platform/unique_fd.hpp"

namespace orlix::platform {

struct PipeRead {
  enum class Kind { bytes, end, error };
  Kind kind = Kind::bytes;
  std::string_view bytes;  // kind bytes; valid during the call only
  std::optional<OsError> error;
};

struct PipeReaderOptions {
  std::string name;  // the thread's name (at most 15 bytes are shown)
  std::size_t buffer_bytes = 8192;
  std::function<bool(const PipeRead&)> sink;
};

class PipeReader {
 public:
  static OsResult<std::unique_ptr<PipeReader>> start(UniqueFd fd, PipeReaderOptions options);

  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  ~PipeReader();

  void stop();

 private:
  struct State;
  explicit PipeReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace orlix::platform
