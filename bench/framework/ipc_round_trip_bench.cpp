// One IPC round trip on the headless backend: the page's call crosses to the
// UI thread, passes the command authority, reaches the handler, and the
// answer travels back to the waiting page.
#include <benchmark/benchmark.h>

#include "framework/acl/resolved.hpp"
#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"

namespace orlix::fw {
namespace {

AppContext bench_context() {
  acl::AuthorityTables tables;
  tables.has_app_manifest = true;
  acl::ResolvedGrant grant;
  grant.context = acl::ExecutionContext::local_pages();
  grant.windows.push_back(*acl::LabelPattern::parse("main"));
  tables.allowed_commands["echo"].push_back(grant);
  AppContext context;
  context.config.product_name = "Bench";
  context.authority = acl::CommandAuthority(std::move(tables));
  return context;
}

// `on_pool`: answer from a command task, as real commands do.
void run_round_trips(benchmark::State& state, bool on_pool) {
  auto backend = std::make_shared<HeadlessBackend>();
  AppBuilder builder;
  builder
      .invoke_handler([on_pool](Invoke& call) {
        if (!on_pool) {
          auto n = call.args.get<std::int64_t>("n");
          call.responder.resolve(n ? Json(*n) : Json(nullptr));
          return true;
        }
        auto shared = std::make_shared<Invoke>(std::move(call));
        shared->app.runtime().spawn([shared] {
          auto n = shared->args.get<std::int64_t>("n");
          shared->responder.resolve(n ? Json(*n) : Json(nullptr));
        });
        return true;
      })
      .setup([](AppHandle& app) -> base::Result<void> {
        WindowOptions options;
        options.label = "main";
        options.url = "app://pages.invalid/index.html";
        ORLIX_TRY_VOID(app.create_window(options));
        return {};
      });
  HeadlessRun run(std::move(builder), bench_context(), backend);
  HeadlessDriver page(backend);
  for (auto _ : state) {
    auto reply = page.invoke("main", "echo", R"({"n":42})");
    if (!reply || !reply->ok) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(reply);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_IpcRoundTripOnUiThread(benchmark::State& state) { run_round_trips(state, false); }
void BM_IpcRoundTripViaTaskPool(benchmark::State& state) { run_round_trips(state, true); }

BENCHMARK(BM_IpcRoundTripOnUiThread)->UseRealTime();
BENCHMARK(BM_IpcRoundTripViaTaskPool)->UseRealTime();

}  // namespace
}  // namespace orlix::fw

BENCHMARK_MAIN();
