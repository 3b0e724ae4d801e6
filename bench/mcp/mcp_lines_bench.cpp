// A tool call's reply line from 1 KiB to 64 MiB read by the client alone:
// BridgeClient::call_tool against a bridge that is nothing but `cat` of a
// file holding the handshake's reply and the call's (so no other program's
// parsing is timed), the line read through LineReader, checked, parsed
// strictly and read into its outcome. The handshake and the start are not
// timed; the request's write is.
//
//   floor: the same file through the same kind of pipe from `cat`, read
//     with read() in 64 KiB steps up to the line feed, then the one strict
//     parse (parse_strict_json) every reply needs.
//
// The reply's text is a JSON table written as a string, as a tool's is:
// mostly digits and escaped quotes.
//
//   orlix_mcp_lines_bench                  Google Benchmark rows, then the table
//   orlix_mcp_lines_bench --table_only     only the table
//   --runs=N                               runs of each row (default 7), the
//                                          client and its floor in turn; medians

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_table.hpp"
#include "bench/scaling_table.hpp"
#include "core/base/strict_json.hpp"
#include "core/mcp/bridge_client.hpp"
#include "core/mcp/messages.hpp"
#include "testing/temp_folder.hpp"

extern char** environ;

namespace {

using namespace orlix;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = kKiB * kKiB;
constexpr const char* kCat = "/bin/cat";

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "orlix_mcp_lines_bench: %s\n", what);
  std::exit(1);
}

// The call's reply as one line of exactly `line_bytes` bytes, line feed
// included.
std::string reply_line(std::size_t line_bytes) {
  const std::string head = R"({"jsonrpc":"2.0","id":2,"result":{"content":[{"type":"text","text":")";
  const std::string tail = R"("}],"isError":false}})";
  const std::size_t room = line_bytes - head.size() - tail.size() - 1;
  std::string text;
  text.reserve(room);
  for (int node = 1; text.size() < room; ++node) {
    text += R"({\"node\":)" + std::to_string(node) + R"(,\"x\":12.5,\"y\":-3.25,\"z\":0},)";
  }
  // Cut on a whole row and pad with spaces, so no escape is split.
  while (text.size() > room) text.erase(text.rfind(R"({\")"));
  text.append(room - text.size(), ' ');
  return head + text + tail + "\n";
}

// The handshake's reply, then the call's.
std::string reply_file(const orlix::testing::TempFolder& dir, std::size_t line_bytes) {
  const std::string path = dir / ("replies-" + std::to_string(line_bytes));
  std::ofstream out(path, std::ios::binary);
  out << R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2026-07-28","capabilities":{}}})" << '\n';
  out << reply_line(line_bytes);
  if (!out) die("cannot write the replies");
  return path;
}

// The client's whole read of the call's reply; the text's size.
class ClientRun {
 public:
  explicit ClientRun(const std::string& replies) {
    // "-" keeps cat running once the file is out (it then copies the
    // requests), so the client never sees its bridge gone before the call.
    if (!client_.start({.program = kCat, .arguments = {replies, "-"}, .job_host = ORLIX_JOB_HOST})) {
      die("cat did not start");
    }
    if (!client_.ensure_initialized()) die("no handshake reply");
  }
  std::size_t call() {
    auto outcome = client_.call_tool("read_nodes", nullptr);
    if (!outcome || !outcome->ok) die("the call's reply was not read");
    return outcome->text.size();
  }

 private:
  mcp::BridgeClient client_{{.program_version = "0.0.0"}, base::system_clock(), nullptr};
};

// `cat replies` on a pipe, the handshake's line already read.
class FloorRun {
 public:
  explicit FloorRun(const std::string& replies) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) die("pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::vector<char*> argv = {const_cast<char*>(kCat), const_cast<char*>(replies.c_str()), nullptr};
    if (posix_spawn(&pid_, kCat, &actions, nullptr, argv.data(), environ) != 0) die("posix_spawn");
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    fd_ = fds[0];
    if (read_line().empty()) die("no handshake line");
  }
  ~FloorRun() {
    ::close(fd_);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::size_t call() {
    const std::string line = read_line();
    auto parsed = base::parse_strict_json(line);
    if (!parsed) die("the floor's parse failed");
    return line.size();
  }

 private:
  // Bytes up to the next line feed, which is left out; what follows it is kept.
  std::string read_line() {
    std::string line = std::move(rest_);
    rest_.clear();
    std::size_t searched = 0;
    for (;;) {
      if (const auto feed = line.find('\n', searched); feed != std::string::npos) {
        rest_ = line.substr(feed + 1);
        line.resize(feed);
        return line;
      }
      searched = line.size();
      const std::size_t at = line.size();
      line.resize(at + kStep);
      const ssize_t n = ::read(fd_, line.data() + at, kStep);
      if (n <= 0) die("the floor's read ended early");
      line.resize(at + static_cast<std::size_t>(n));
    }
  }

  static constexpr std::size_t kStep = 64 * kKiB;
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string rest_;
};

const orlix::testing::TempFolder& folder() {
  static const orlix::testing::TempFolder dir;
  return dir;
}

void BM_CallReplyThroughClient(benchmark::State& state) {
  const std::string replies = reply_file(folder(), static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto run = std::make_unique<ClientRun>(replies);
    state.ResumeTiming();
    benchmark::DoNotOptimize(run->call());
    state.PauseTiming();
    run.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CallReplyThroughClient)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

void print_table(int runs) {
  std::printf("\nA tool call's reply line read by BridgeClient from `cat`, median of %d runs\n", runs);
  std::printf(
      "floor: the same bytes from `cat` read() in 64 KiB steps to the line feed, one parse_strict_json\n");
  orlix::bench::print_load();
  orlix::bench::print_scaling_header("MiB");
  for (const std::size_t bytes : {kKiB, 64 * kKiB, kMiB, 16 * kMiB, 64 * kMiB}) {
    const std::string replies = reply_file(folder(), bytes);
    std::vector<double> times;
    std::vector<double> floors;
    for (int i = 0; i < runs; ++i) {
      {
        FloorRun floor(replies);
        floors.push_back(orlix::bench::best_ms(1, [&] { benchmark::DoNotOptimize(floor.call()); }));
      }
      ClientRun client(replies);
      times.push_back(orlix::bench::best_ms(1, [&] { benchmark::DoNotOptimize(client.call()); }));
    }
    const std::string label =
        bytes < kMiB ? std::to_string(bytes / kKiB) + " KiB" : std::to_string(bytes / kMiB) + " MiB";
    orlix::bench::print_scaling_row(label, static_cast<double>(bytes) / static_cast<double>(kMiB),
                                    {orlix::bench::median(times), orlix::bench::median(floors)});
    std::remove(replies.c_str());
  }
  orlix::bench::print_load();
}

}  // namespace

int main(int argc, char** argv) { return orlix::bench::run_bench_main(argc, argv, 7, print_table); }
