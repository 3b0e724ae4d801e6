// Parsing throughput on the conformance suite's valid addresses, beside
// libcurl's URL API and GLib's GUri on the same inputs. Absolute inputs are
// parsed alone; relative ones against their base, parsed once beforehand.
//
//   orlix_url_bench [--benchmark_min_time=1]
//
// After the usual table it prints each library's rate and our rate divided
// by it (above 1.0: we are faster).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <glib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/url/url.hpp"

namespace {

using orlix::url::Url;

struct Case {
  std::string input;
  std::optional<std::string> base;
};

// A file that can't be read gives empty text, which parses to a discarded value rather than
// throwing; that is no array, so the list comes back empty and main stops. An entry without input
// or base still throws, from at().
std::vector<Case> load_cases() {
  std::ifstream file(ORLIX_CONFORMANCE_DIR "/url/urltestdata.json", std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto suite = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  std::vector<Case> cases;
  if (!suite.is_array()) return cases;
  for (const auto& c : suite) {
    // Elements that aren't objects carry no test case, and entries marked as failures are not
    // valid addresses.
    if (!c.is_object() || c.value("failure", false)) continue;
    Case one{c.at("input").get<std::string>(), std::nullopt};
    if (!c.at("base").is_null()) one.base = c.at("base").get<std::string>();
    cases.push_back(std::move(one));
  }
  return cases;
}

// main calls this before the benchmarks start, so reading and parsing the JSON stays out of their
// times.
const std::vector<Case>& cases() {
  static const std::vector<Case> kCases = load_cases();
  return kCases;
}

// Bases are left out of the count, as they are normally parsed before the timed loop.
std::int64_t input_bytes() {
  std::int64_t n = 0;
  for (const Case& c : cases()) n += static_cast<std::int64_t>(c.input.size());
  return n;
}

// parsed is the count of a single pass, not a sum over iterations. The item rate counts accepted
// and refused inputs alike, so compare the accepted counters before comparing rates.
void finish(benchmark::State& state, std::int64_t parsed) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cases().size()));
  state.SetBytesProcessed(state.iterations() * input_bytes());
  state.counters["accepted"] = static_cast<double>(parsed);
}

void BM_OrlixUrl(benchmark::State& state) {
  std::vector<std::optional<Url>> bases;
  for (const Case& c : cases()) {
    if (!c.base) {
      // The empty slot keeps bases[i] in step with cases()[i].
      bases.emplace_back();
      continue;
    }
    auto b = Url::parse(*c.base);
    bases.push_back(b ? std::optional<Url>(*b) : std::nullopt);
  }
  std::int64_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      const Case& c = cases()[i];
      // Three routes: no base parses the input alone, a parsed base is reused, and a base that
      // didn't parse is handed over as text, for the two-string overload to deal with.
      auto u = c.base ? (bases[i] ? Url::parse(c.input, *bases[i]) : Url::parse(c.input, *c.base))
                      : Url::parse(c.input);
      parsed += u.has_value();
      benchmark::DoNotOptimize(u);
    }
  }
  finish(state, parsed);
}

struct CurlUrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

void BM_Curl(benchmark::State& state) {
  // Lets libcurl accept schemes it has no protocol handler for; without it those inputs would be
  // refused.
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME;
  std::vector<CurlUrl> bases;
  for (const Case& c : cases()) {
    if (!c.base) {
      bases.emplace_back();
      continue;
    }
    CurlUrl b(curl_url());
    // A refused base becomes null, and its case then starts from a fresh handle like one without a
    // base.
    if (curl_url_set(b.get(), CURLUPART_URL, c.base->c_str(), kFlags) != CURLUE_OK) b.reset();
    bases.push_back(std::move(b));
  }
  std::int64_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    // Setting a URL changes the handle, so each case works on a duplicate and the prepared base
    // stays intact for the next pass. Making and freeing that handle is part of the measured time.
    for (std::size_t i = 0; i < cases().size(); ++i) {
      // A relative reference resolves against the URL already in the handle.
      CurlUrl h(bases[i] ? curl_url_dup(bases[i].get()) : curl_url());
      parsed += curl_url_set(h.get(), CURLUPART_URL, cases()[i].input.c_str(), kFlags) == CURLUE_OK;
      benchmark::DoNotOptimize(h.get());
    }
  }
  finish(state, parsed);
}

void BM_GUri(benchmark::State& state) {
  // Keeps percent-encoded characters as they are instead of decoding them.
  constexpr auto kFlags = G_URI_FLAGS_ENCODED;
  // Owning raw pointers, released after the timed loop; null stands for no base or one GLib
  // refused.
  std::vector<GUri*> bases;
  for (const Case& c : cases())
    bases.push_back(c.base ? g_uri_parse(c.base->c_str(), kFlags, nullptr) : nullptr);
  std::int64_t parsed = 0;
  for (auto _ : state) {
    parsed = 0;
    for (std::size_t i = 0; i < cases().size(); ++i) {
      const Case& c = cases()[i];
      GUri* u = nullptr;
      // With a base that GLib refused neither branch runs: u stays null and the case adds nothing
      // to accepted.
      if (!c.base)
        u = g_uri_parse(c.input.c_str(), kFlags, nullptr);
      else if (bases[i])
        u = g_uri_parse_relative(bases[i], c.input.c_str(), kFlags, nullptr);
      parsed += u != nullptr;
      benchmark::DoNotOptimize(u);
      // Released inside the loop, so freeing the result is timed here as it is for the other two
      // parsers.
      if (u) g_uri_unref(u);
    }
  }
  for (GUri* b : bases)
    if (b) g_uri_unref(b);
  finish(state, parsed);
}

// print_ratios() looks this name up as a string; rename both together.
BENCHMARK(BM_OrlixUrl);
BENCHMARK(BM_Curl);
BENCHMARK(BM_GUri);

// Keeps each run's rate so the comparison can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Only plain iteration runs are kept, not aggregates such as a mean or median. With repetitions,
  // the last one overwrites the earlier rates. The base class call at the end still prints the
  // usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const auto it = run.counters.find("items_per_second");
      if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
        rates_[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints nothing when our own benchmark was filtered out, as there is no rate to divide. At
  // 3,000,000 inputs/s against 1,500,000 the ratio is 2.00; our own row shows 1.00.
  void print_ratios() const {
    const auto ours = rates_.find("BM_OrlixUrl");
    if (ours == rates_.end()) return;
    std::printf("\n%zu inputs (%lld bytes) per iteration\n", cases().size(),
                static_cast<long long>(input_bytes()));
    std::printf("%-14s %16s %14s\n", "parser", "inputs/s", "ours/theirs");
    for (const auto& [name, rate] : rates_)
      std::printf("%-14s %16.0f %14.2f\n", name.c_str(), rate, ours->second / rate);
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (cases().empty()) {
    std::fprintf(stderr, "orlix_url_bench: cannot read the URL suite under %s\n", ORLIX_CONFORMANCE_DIR);
    return 1;
  }
  // Cleanup comes after the runs, when the handles, all local to BM_Curl, are already freed.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Must follow the run, since the rates are collected while it reports.
  reporter.print_ratios();
  curl_global_cleanup();
  benchmark::Shutdown();
  return 0;
}
