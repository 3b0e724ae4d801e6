// Start-up cost of the GTK backend against a minimal WebKitGTK program: the
// time from starting the process to the first load-finished of a loopback
// page, and the peak resident memory of the process tree at that moment (the
// UI process plus WebKit's web, network and GPU processes, each one's VmHWM).
// Needs a display (run under xvfb-run). After the runs it prints the ratios
// framework / minimal of the mean time and the mean peak memory.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "testing/net/loopback_server.hpp"

// Each iteration starts one of two helper programs as a child process with pipes on its standard
// input and output, and times it until it reports its page. The page comes from a loopback server
// inside this process, so both helpers load the same bytes. Every successful run is recorded
// twice: with Google Benchmark as manual time, and in a table keyed by side, from which main
// computes its ratios after the benchmarks have run.
extern char** environ;

namespace {

struct Sample {
  double seconds = 0;
  double peak_kib = 0;
};

std::map<std::string, std::vector<Sample>>& samples() {
  static std::map<std::string, std::vector<Sample>> all;
  return all;
}

orlix::testing::LoopbackServer& server() {
  static auto* s = [] {
    auto* out = new orlix::testing::LoopbackServer();
    out->add("/page.html", "text/html",
             "<!doctype html><title>bench</title><p>A page of modest size.</p>");
    return out;
  }();
  return *s;
}

// Parent pid of every process, from /proc.
std::map<pid_t, pid_t> parents() {
  std::map<pid_t, pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit names under /proc are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself hold spaces or parentheses, so the
    // last one ends it: "42 (a b) c) S 7" gives state S and parent 7.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    out[static_cast<pid_t>(std::stol(name))] = ppid;
  }
  return out;
}

// In KiB, as the kernel reports it. A process that has ended, or has no VmHWM line, counts as 0.
double peak_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

double tree_peak_kib(pid_t root) {
  auto ppids = parents();
  std::vector<pid_t> tree{root};
  // The list grows while it is walked, so this goes by index: push_back may reallocate. With 11 a
  // child of 10 and 12 a child of 11, root 10 yields 10, 11, 12.
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, ppid] : ppids)
      if (ppid == tree[i]) tree.push_back(pid);
  double sum = 0;
  for (pid_t pid : tree) sum += peak_kib(pid);
  return sum;
}

// Starts `program page`, waits for its "loaded" line, samples memory, then
// closes its input and reaps it.
bool run_once(const char* program, Sample& out) {
  std::string url = server().origin() + "/page.html";
  int in[2];
  int from[2];
  // Close-on-exec keeps the parent's ends out of the child; holding a write end of its own input,
  // it would never see that input close. The dup2 copies do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from[1], 1);
  char* argv[] = {const_cast<char*>(program), url.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  // With this write end still open here, the read below would never see end of file if the child
  // died early.
  close(from[1]);
  if (rc != 0) return false;
  std::string got;
  char buf[256];
  while (got.find("loaded\n") == std::string::npos) {
    ssize_t n = read(from[0], buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  // Taken before the /proc walk, so that sampling memory adds nothing to the time.
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  bool loaded = got.find("loaded\n") != std::string::npos;
  // The child must still be running here, as its input closes only afterwards.
  if (loaded) out.peak_kib = tree_peak_kib(pid);
  close(in[1]);
  close(from[0]);
  // About 5 seconds (100 polls, 50 ms apart) to exit before it is killed.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return loaded;
    usleep(50 * 1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return loaded;
}

void startup(benchmark::State& state, const char* name, const char* program) {
  for (auto _ : state) {
    Sample sample;
    if (!run_once(program, sample)) {
      state.SkipWithError("the program did not load the page (is DISPLAY set?)");
      return;
    }
    state.SetIterationTime(sample.seconds);
    samples()[name].push_back(sample);
    state.counters["peak_rss_MiB"] = sample.peak_kib / 1024.0;
  }
}

void BM_MinimalWebView(benchmark::State& state) { startup(state, "minimal", ORLIX_MINIMAL_WEBVIEW); }
void BM_FrameworkWebView(benchmark::State& state) {
  startup(state, "framework", ORLIX_FRAMEWORK_WEBVIEW);
}
BENCHMARK(BM_MinimalWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FrameworkWebView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

Sample mean(const std::vector<Sample>& v) {
  Sample m;
  for (const auto& s : v) {
    m.seconds += s.seconds / static_cast<double>(v.size());
    m.peak_kib += s.peak_kib / static_cast<double>(v.size());
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto& all = samples();
  // A side is missing if it was filtered out or never succeeded; an entry present holds at least
  // one sample.
  if (all.contains("minimal") && all.contains("framework")) {
    Sample a = mean(all["framework"]);
    Sample b = mean(all["minimal"]);
    std::printf("start-up to first load-finished: framework %.1f ms, minimal %.1f ms, ratio %.2f\n",
                a.seconds * 1e3, b.seconds * 1e3, a.seconds / b.seconds);
    std::printf("peak RSS of the process tree: framework %.1f MiB, minimal %.1f MiB, ratio %.2f\n",
                a.peak_kib / 1024, b.peak_kib / 1024, a.peak_kib / b.peak_kib);
  }
  return 0;
}
