#pragma once
// The census of a viewer's job: every process but the viewer, held open,
// with the web-view role of the ones the web view owns. It proves, while
// the viewer runs, that the web view has exactly one browser process (the
// bound one), that every process it reports belongs to the job, and that
// every process of the job keeps the browser's processors.
//
// Web-view processes are job members recognised by their program file's
// name through a table (part of the web engine's knowledge, passed in):
// kind 0 the browser (the bound one), 1 a renderer, 3 a sandbox helper,
// 4 a GPU process, others up to 6. Members not in the table stay in the
// census unclassified.
//
// Guarantees (failures end the viewer; callers turn them into 126):
//   - check_membership_rules: 1 to 32 web-view processes, distinct pids,
//     none the viewer, kinds 0 to 6, kind 0 exactly for the bound pid,
//     which must be listed.
//   - At most 32 processes are tracked at once; a 33rd open fails until
//     one is released.
//   - A process that ends while it is being checked is dropped, not a
//     failure; a process that runs but left the job, or whose web-view kind
//     changed, is a failure.
//   - establish_renderer_census completes only with a renderer present and
//     two equal snapshots in a row, within four passes.
//   - refresh_renderer_census (every watchdog tick) re-verifies at least
//     every 1,000 ms and at once on request. It never waits for the lock and
//     never overwrites a newer store: while an update holds the census, a
//     due refresh is put off. An established census whose due refresh was
//     put off on kCensusMissedRefreshLimit ticks in a row, with nothing
//     stored meanwhile, is stale and fails (on an idle machine: 2,000 ms
//     after its last verification). Lateness is counted on the watchdog's
//     own ticks, not on the clock, so a busy machine that slows the reads
//     of /proc and the watchdog itself never makes a census stale; an
//     update that keeps storing is making progress, and one that runs too
//     long fails by its own bound of passes.
//   - `failed` is final: every later operation fails.
// Thread: establish and membership on the viewer's check thread (their
// re-looks wait there, never on the UI thread), refresh on the watchdog;
// one lock guards entries, generation and updating.
//
// Usage:
//   RendererCensus census(scheduling, binding, clock, kinds);
//   ORLIX_TRY_VOID(census.check_browser_membership());   // hardening
//   ORLIX_TRY_VOID(census.establish_renderer_census());
//   if (!census.refresh_renderer_census(now)) abort_tool_viewer(end);

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/poisonable.hpp"
#include "core/tool/awake_clock.hpp"
#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"

namespace orlix::tool {

inline constexpr int kBrowserKind = 0;
inline constexpr int kRendererKind = 1;
inline constexpr int kHighestProcessKind = 6;
inline constexpr std::size_t kMaxTrackedProcesses = 32;
inline constexpr int kCensusPasses = 4;
inline constexpr std::uint64_t kCensusRefreshMs = 1'000;
// One second of 100 ms watchdog ticks after the refresh fell due.
inline constexpr int kCensusMissedRefreshLimit = 10;

// Program file name -> web-view process kind.
using WebViewProcessKinds = std::map<std::string, int, std::less<>>;

struct WebViewProcess {
  int pid = 0;
  int kind = 0;
  friend auto operator<=>(const WebViewProcess&, const WebViewProcess&) = default;
};

base::Result<void> check_membership_rules(const std::vector<WebViewProcess>& list, int bound_pid, int self_pid);

// One process of the job held open. Releasing the last reference gives its
// tracking place back.
class TrackedProcess {
 public:
  TrackedProcess(std::unique_ptr<HeldProcess> process, std::shared_ptr<std::atomic<std::size_t>> places)
      : process_(std::move(process)), places_(std::move(places)) {}
  ~TrackedProcess() { places_->fetch_sub(1); }
  TrackedProcess(const TrackedProcess&) = delete;
  TrackedProcess& operator=(const TrackedProcess&) = delete;

  const HeldProcess& process() const { return *process_; }
  int pid() const { return process_->identity().pid; }
  std::uint64_t start_time() const { return process_->identity().start_time; }

 private:
  std::unique_ptr<HeldProcess> process_;
  std::shared_ptr<std::atomic<std::size_t>> places_;
};

struct CensusEntry {
  bool classified = false;
  int kind = 0;
  std::shared_ptr<TrackedProcess> tracked;
};

struct CensusItem {
  std::uint64_t start_time = 0;
  int pid = 0;
  bool classified = false;
  int kind = 0;
  friend bool operator==(const CensusItem&, const CensusItem&) = default;
};
using CensusSnapshot = std::vector<CensusItem>;

enum class Liveness { alive, gone };

class RendererCensus {
 public:
  RendererCensus(BrowserScheduling& scheduling, BrowserBinding& binding, AwakeClock& clock, WebViewProcessKinds kinds);

  base::Result<std::vector<WebViewProcess>> list_webview_processes();
  // Nothing when the process ended before it could be held.
  base::Result<std::shared_ptr<TrackedProcess>> open_tracked_process(int pid);
  base::Result<Liveness> check_tracked_process(const TrackedProcess& tracked);
  base::Result<std::optional<CpuMask>> verify_tracked_process(const CensusEntry& entry);
  base::Result<CensusEntry> classify_renderer(const CensusEntry& entry, int pid, int bound_pid);

  base::Result<void> check_browser_membership();
  base::Result<void> establish_renderer_census();
  base::Result<void> refresh_renderer_census(std::uint64_t now_ms);
  base::Result<void> store_census(std::vector<CensusEntry> entries, bool done, bool verified, std::uint64_t now_ms);

  bool exists() const { return exists_.load(); }
  bool established() const { return established_.load(); }
  bool failed() const { return failed_.load(); }
  std::uint64_t verified_ms() const { return verified_ms_.load(); }
  bool stale() const { return missed_refreshes_.load() >= kCensusMissedRefreshLimit; }
  std::size_t tracked_count() const { return places_->load(); }
  std::optional<CensusSnapshot> snapshot();
  std::optional<std::uint64_t> generation();

 private:
  struct Data {
    std::vector<CensusEntry> entries;
    std::uint64_t generation = 0;
    bool updating = false;
  };
  enum class Purpose { membership, establishment };

  base::Result<std::vector<CensusEntry>> begin_update();
  base::Result<void> run_update(std::vector<CensusEntry> entries, Purpose purpose);
  std::unexpected<base::Error> fail_for_good(base::Error error);
  void note_change();
  base::Result<void> put_off_refresh();
  void note_verified(std::uint64_t now_ms);

  BrowserScheduling& scheduling_;
  BrowserBinding& binding_;
  AwakeClock& clock_;
  WebViewProcessKinds kinds_;
  std::shared_ptr<std::atomic<std::size_t>> places_ = std::make_shared<std::atomic<std::size_t>>(0);

  base::Poisonable<Data> data_;
  std::atomic<bool> exists_{false};
  std::atomic<std::uint64_t> verified_ms_{0};
  std::atomic<bool> established_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> refresh_requested_{false};
  std::atomic<bool> change_seen_{false};
  // Raised by every store; a put-off refresh that sees it move knows an
  // update is making progress.
  std::atomic<std::uint64_t> stores_{0};
  std::uint64_t stores_at_last_put_off_ = 0;  // the watchdog's own
  std::atomic<int> missed_refreshes_{0};
};

}  // namespace orlix::tool
