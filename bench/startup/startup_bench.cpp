// What a user waits for when starting the program: from exec of the whole
// `orlix_desktop` (a copy built for the benchmark's loopback origin) to its
// main window's page first painted, against a bare WebKitGTK program (one
// window, one web view) loading the same address. The page is served here
// from 127.0.0.1 and paints its whole viewport one colour; a start is timed
// until the centre pixel of its window has that colour, read through X11
// after each damage event. The two run in pairs, in turn first, so that a
// machine whose speed drifts slows both alike; the figures are the medians
// of the pairs' ratios program / bare. Beside the time: the processor time
// of each process tree at its first paint, and its memory once it has
// settled (the sum over the UI process and every descendant, WebKit's web
// and network processes included, of PSS, with RSS beside it). Both run on
// a private Xvfb, in a home folder of the benchmark's own, with the same
// environment; a session bus only when the benchmark itself has one.
//
//   orlix_startup_bench [--pairs=N] [--settle_ms=N] [--show_stderr] [benchmark flags]

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_table.hpp"
#include "platform/process.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "testing/x11/private_x_server.hpp"
#include "testing/x11/x11_session.hpp"

namespace {

using namespace std::chrono_literals;
using orlix::bench::median;
using orlix::testing::X11Session;

// The program's main window and the bare window carry the same title.
const std::string kWindowTitle = "Workspace";
// The program opens the origin followed by this path.
const std::string kPagePath = "/workspace";
constexpr std::string_view kPageColour = "#2a7b9b";

struct Options {
  int pairs = 21;
  int settle_ms = 2000;
  bool show_stderr = false;
};

Options& options() {
  static Options all;
  return all;
}

// One process tree's figures.
struct Figures {
  double seconds = -1;  // exec to first paint; negative: it never painted
  double cpu_seconds = 0;
  double pss_mib = 0;
  double rss_mib = 0;
};

// --- /proc ------------------------------------------------------------------

struct ProcStat {
  pid_t parent = 0;
  double cpu_seconds = 0;  // user + system
};

std::optional<ProcStat> proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The name may hold blanks and parentheses: the fields start after the last ')'.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 2));
  std::vector<std::string> fields;
  for (std::string field; rest >> field;) fields.push_back(field);
  // From field 3 (state) on: ppid is field 4, utime 14, stime 15.
  if (fields.size() < 13) return std::nullopt;
  static const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  return ProcStat{.parent = static_cast<pid_t>(std::stol(fields[1])),
                  .cpu_seconds = (std::stod(fields[11]) + std::stod(fields[12])) / ticks};
}

// `root` and every process whose parent chain reaches it, at this moment.
std::vector<pid_t> process_tree(pid_t root) {
  std::map<pid_t, pid_t> parents;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (auto stat = proc_stat(pid)) parents[pid] = stat->parent;
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent] : parents)
      if (parent == tree[i]) tree.push_back(pid);
  return tree;
}

double tree_cpu_seconds(pid_t root) {
  double sum = 0;
  for (pid_t pid : process_tree(root))
    if (auto stat = proc_stat(pid)) sum += stat->cpu_seconds;
  return sum;
}

// Sums the "Pss:" and "Rss:" lines of each process's smaps_rollup, in MiB.
void tree_memory(pid_t root, Figures& out) {
  double pss_kib = 0;
  double rss_kib = 0;
  for (pid_t pid : process_tree(root)) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    for (std::string line; std::getline(in, line);) {
      if (line.starts_with("Pss:")) pss_kib += std::stod(line.substr(4));
      if (line.starts_with("Rss:")) rss_kib += std::stod(line.substr(4));
    }
  }
  out.pss_mib = pss_kib / 1024;
  out.rss_mib = rss_kib / 1024;
}

// --- the runs ----------------------------------------------------------------

struct Bench {
  orlix::testing::PrivateXServer server;
  X11Session x{server.display().value_or(":none")};
  orlix::testing::LoopbackServer http{ORLIX_STARTUP_PORT};
  orlix::testing::TempFolder root;
  std::string home = root.path() + "/home";
  std::string runtime = root.path() + "/run";
  std::string temp = root.path() + "/tmp";

  Bench() {
    for (const std::string& folder : {home, runtime, temp}) std::filesystem::create_directory(folder);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    http.add(kPagePath, "text/html; charset=utf-8",
             "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Workspace</title>"
             "<style>html,body{margin:0;height:100%;background:" +
                 std::string(kPageColour) +
                 ";color:#fff;font:16px sans-serif}</style></head>"
                 "<body><p>Workspace</p></body></html>");
  }

  std::string address() const { return http.origin() + kPagePath; }

  // The same for both programs: the benchmark's own home, runtime and
  // temporary folders, its X display, and its session bus or none.
  std::map<std::string, std::string> environment() const {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return {
        {"HOME", home},
        {"TMPDIR", temp},
        {"XDG_RUNTIME_DIR", runtime},
        {"DBUS_SESSION_BUS_ADDRESS", bus != nullptr && *bus != '\0' ? bus : "disabled:"},
        {"LANG", "C.UTF-8"},
        {"PATH", "/usr/bin:/bin"},
        {"DISPLAY", server.display().value_or("")},
    };
  }
};

// Made on first use; ended by main, so that its Xvfb goes with the run.
std::unique_ptr<Bench>& bench_slot() {
  static std::unique_ptr<Bench> slot;
  return slot;
}

Bench& bench() {
  if (!bench_slot()) bench_slot() = std::make_unique<Bench>();
  return *bench_slot();
}

// Starts `program`, times it to the first paint of the page, samples its
// tree, then closes its window as a user would and waits for it to end.
Figures run_once(const std::string& program, const std::vector<std::string>& arguments) {
  Bench& b = bench();
  Figures figures;
  const auto colour = *orlix::testing::parse_rgb(kPageColour);
  const auto stderr_mode = options().show_stderr ? orlix::platform::Stdio::inherit : orlix::platform::Stdio::null;
  const auto begin = std::chrono::steady_clock::now();
  auto child = orlix::platform::ChildProcess::spawn({.program = program,
                                                     .arguments = arguments,
                                                     .environment = b.environment(),
                                                     .working_folder = b.root.path(),
                                                     .stdout_mode = stderr_mode,
                                                     .stderr_mode = stderr_mode,
                                                     .own_process_group = true});
  if (!child) return figures;
  auto window = b.x.wait_for_window(kWindowTitle, 60s);
  auto size = window ? b.x.size(*window) : std::nullopt;
  const bool seen = size && b.x.wait_for_pixel(*window, size->first / 2, size->second / 2, colour, 60s);
  const auto end = std::chrono::steady_clock::now();
  if (seen) {
    figures.seconds = std::chrono::duration<double>(end - begin).count();
    figures.cpu_seconds = tree_cpu_seconds(child->id());
    std::this_thread::sleep_for(std::chrono::milliseconds(options().settle_ms));
    tree_memory(child->id(), figures);
  }
  if (window) (void)b.x.send_delete(*window);
  const pid_t group = child->id();
  auto ended = child->wait_for(60s);
  if (!ended || !*ended) {
    (void)child->kill_group();
    (void)child->wait();
  }
  // WebKit's helpers leave shortly after their UI process; the next start
  // would share the machine with them.
  for (int i = 0; i < 250 && ::kill(-group, 0) == 0; ++i) std::this_thread::sleep_for(20ms);
  (void)::kill(-group, SIGKILL);
  return figures;
}

Figures run_program() { return run_once(ORLIX_STARTUP_PROGRAM, {}); }
Figures run_bare() { return run_once(ORLIX_STARTUP_BARE_WEBVIEW, {bench().address(), kWindowTitle}); }

struct Pairs {
  std::vector<Figures> program;
  std::vector<Figures> bare;
  std::string load_before;
  std::string load_after;
};

Pairs& pairs() {
  static Pairs all;
  return all;
}

void BM_ProgramAgainstBareStartUp(benchmark::State& state) {
  if (!bench().x.connected()) {
    state.SkipWithError("Xvfb did not start, or has no XTest or XDamage");
    return;
  }
  // One pair first, not counted: the home's first start creates its folders
  // and WebKit's caches, which no later start of a user's does.
  if (run_program().seconds < 0 || run_bare().seconds < 0) {
    state.SkipWithError("a window never painted");
    return;
  }
  pairs().load_before = orlix::bench::load_average_text();
  bool program_first = true;
  for (auto _ : state) {
    Figures program;
    Figures bare;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == program_first) {
        program = run_program();
      } else {
        bare = run_bare();
      }
    }
    program_first = !program_first;
    if (program.seconds < 0 || bare.seconds < 0) {
      state.SkipWithError("a window never painted");
      return;
    }
    state.SetIterationTime(program.seconds);
    pairs().program.push_back(program);
    pairs().bare.push_back(bare);
  }
  pairs().load_after = orlix::bench::load_average_text();
}

template <class Field>
std::vector<double> column(const std::vector<Figures>& runs, Field field) {
  std::vector<double> out;
  for (const Figures& f : runs) out.push_back(f.*field);
  return out;
}

template <class Field>
std::vector<double> ratios(const Pairs& all, Field field) {
  std::vector<double> out;
  for (std::size_t i = 0; i < all.program.size(); ++i) out.push_back(all.program[i].*field / all.bare[i].*field);
  return out;
}

void print_table() {
  const Pairs& all = pairs();
  if (all.program.empty()) return;
  const auto time_ratios = ratios(all, &Figures::seconds);
  const auto [low, high] = std::minmax_element(time_ratios.begin(), time_ratios.end());
  std::printf("\nstart-up of the whole program, %zu interleaved pairs, load average %s before, %s after\n",
              all.program.size(), all.load_before.c_str(), all.load_after.c_str());
  std::printf("%-44s %10s %10s %8s\n", "median of", "program", "bare", "ratio");
  std::printf("%-44s %8.0f ms %7.0f ms %8.2f  (pairs %.2f to %.2f)\n", "exec to the page first painted",
              median(column(all.program, &Figures::seconds)) * 1000,
              median(column(all.bare, &Figures::seconds)) * 1000, median(time_ratios), *low, *high);
  std::printf("%-44s %8.0f ms %7.0f ms %8.2f\n", "processor time of the tree at that paint",
              median(column(all.program, &Figures::cpu_seconds)) * 1000,
              median(column(all.bare, &Figures::cpu_seconds)) * 1000, median(ratios(all, &Figures::cpu_seconds)));
  char settled[64];
  std::snprintf(settled, sizeof settled, "tree memory %d ms after it, sum of PSS", options().settle_ms);
  std::printf("%-44s %7.0f MiB %6.0f MiB %8.2f\n", settled, median(column(all.program, &Figures::pss_mib)),
              median(column(all.bare, &Figures::pss_mib)), median(ratios(all, &Figures::pss_mib)));
  std::printf("%-44s %7.0f MiB %6.0f MiB %8.2f\n", "  the same, sum of RSS (shared pages counted twice)",
              median(column(all.program, &Figures::rss_mib)), median(column(all.bare, &Figures::rss_mib)),
              median(ratios(all, &Figures::rss_mib)));
  std::printf(
      "floor: a C program with one GTK window of the main window's size and one WebKitGTK web view "
      "loading the same loopback address, and nothing else (session bus: %s)\n",
      bench().environment().at("DBUS_SESSION_BUS_ADDRESS") == "disabled:" ? "none" : "the benchmark's");
}

bool take_option(const char* argument) {
  if (std::strncmp(argument, "--pairs=", 8) == 0) {
    options().pairs = std::max(1, std::atoi(argument + 8));
  } else if (std::strncmp(argument, "--settle_ms=", 12) == 0) {
    options().settle_ms = std::max(0, std::atoi(argument + 12));
  } else if (std::strcmp(argument, "--show_stderr") == 0) {
    options().show_stderr = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i)
    if (i == 0 || !take_option(argv[i])) rest.push_back(argv[i]);
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RegisterBenchmark("BM_ProgramAgainstBareStartUp", BM_ProgramAgainstBareStartUp)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(options().pairs);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();
  bench_slot().reset();
  return 0;
}
