// Holds the STAAD bridge turned on and one "Send to Orlix" dry run that
// never ends, both of the bridge stand-in, prints "ready" and then waits
// until it is killed. Tests kill it with SIGKILL and count what is left.
//   fake_bridge_owner <orlix_job_host> <staad-bridge stand-in>
// Its own environment reaches both, and whatever they start; the serve
// process gets FAKE_BRIDGE_SCENARIO=ignore_eof on top.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "core/bridge_tool/bridge.hpp"
#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/send_run.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

namespace {

using namespace orlix;

class OwnerHost final : public bridge_tool::BridgeHost {
 public:
  explicit OwnerHost(supervisor::LaunchPlan plan) : plan_(std::move(plan)) {}
  void emit_bridge_state(const bridge_tool::Json&) override {}
  void refresh_tray_menu() override {}
  void emit_send_tools(const bridge_tool::Json&) override {}
  bool settings_window_open() override { return false; }
  bool staad_installed() override { return true; }
  supervisor::LaunchPlan serve_plan() override { return plan_; }
  void start_thread(std::string_view, std::function<void()> body) override {
    std::thread(std::move(body)).detach();
  }

 private:
  supervisor::LaunchPlan plan_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::ignore_sigpipe();
  const std::string job_host = argv[1];
  const std::string program = argv[2];
  supervisor::LaunchPlan plan = supervisor::serve_plan(program, {{"FAKE_BRIDGE_SCENARIO", "ignore_eof"}});
  plan.job_host = job_host;
  auto bridge =
      bridge_tool::Bridge::create(std::make_shared<OwnerHost>(plan), {.client = {.program_version = "0"}});
  if (!bridge) return 1;
  (*bridge)->toggle_bridge();

  auto request = bridge_tool::parse_send_request(R"({"tool":"read_nodes","dryRun":true})");
  if (!request) return 1;
  const bridge_tool::SendJob job = bridge_tool::make_send_job(std::move(*request));
  std::thread([job, job_host, program] {
    const bridge_tool::SendContext context{.program = program,
                                           .job_host = job_host,
                                           .env = {.proxy = {},
                                                   .local_data_folder = std::nullopt,
                                                   .files = &platform::system_files()},
                                           .store = nullptr,
                                           .base_url = std::nullopt};
    (void)bridge_tool::run_send_job(job, context);
  }).detach();

  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
