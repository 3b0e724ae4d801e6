#pragma once
// A download whose destination the application decides later: the engine
// holds it (no byte is written anywhere) until the application either
// starts it into a file of its choosing or cancels it.
//
// What a backend guarantees for a PendingDownload:
//  - start_into(path, watch) claims `path` by creating it anew, then lets
//    the download write over that file of its own; it answers false,
//    leaving the download pending, when anything is already at `path` (a
//    file is never replaced) or it cannot be created, and false when the
//    download had already ended, been cancelled or been started. After
//    false nothing of `watch` is ever called.
//  - Once started, watch.on_received hears the count of bytes received so
//    far as they arrive (answering false cancels the download), and
//    watch.on_ended hears exactly once how it ended, with the final count.
//    A started download that ends cancelled or failed leaves nothing at
//    `path`: the file is removed before on_ended is called, even when the
//    engine had written every byte before the cancel reached it.
//  - cancel() stops it, started or not; a pending download destroyed
//    without having been started is cancelled.
// Thread: the UI thread, for every call and every callback.
//
// Usage:
//   options.on_download_pending = [](const DownloadRequest& request, std::shared_ptr<PendingDownload> pending) {
//     ask_where(request, [pending](std::optional<std::string> path) {
//       if (!path || !pending->start_into(*path, {.on_received = under_limit, .on_ended = report}))
//       pending->cancel();
//     });
//   };

#include <cstdint>
#include <functional>
#include <string>

namespace orlix::fw {

enum class DownloadEnd { completed, failed, cancelled };

struct DownloadWatch {
  // The bytes received so far; false cancels the download.
  std::function<bool(std::uint64_t received)> on_received{};
  // Once, at the end: how it ended and the bytes received by then.
  std::function<void(DownloadEnd end, std::uint64_t received)> on_ended{};
};

class PendingDownload {
 public:
  virtual ~PendingDownload() = default;
  virtual bool start_into(const std::string& path, DownloadWatch watch) = 0;
  virtual void cancel() = 0;
};

}  // namespace orlix::fw
