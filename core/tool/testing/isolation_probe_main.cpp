// A stand-in viewer for tests of the real isolation rules: it leads a
// process group of its own, pins its main thread, starts the two programs
// named on its command line (a "WebKitNetworkProcess" and a
// "WebKitWebProcess", which inherit the control CPU as real helpers do),
// then seals, binds, checks membership and establishes the census.
//
// It prints "control <mask>", "pids <network> <web>" and then "hardened"
// (or "failed <why>"; "refused <why>" when this machine's topology is not
// supported), then answers one line per command read from its input:
//   verify      seal and binding re-check        -> "ok" or "failed <why>"
//   membership  census membership update          -> "ok" or "failed <why>"
//   snapshot    the pids in the census            -> "census <pid> ..."
// At the end of its input it closes its job: every process of the group
// ends and it exits with 126.
#include <iostream>
#include <string>

#include "core/tool/browser_binding.hpp"
#include "core/tool/browser_scheduling.hpp"
#include "core/tool/renderer_census.hpp"
#include "core/tool/tool_guards.hpp"
#include "core/tool/topology.hpp"
#include "platform/process.hpp"
#include "platform/process_group_job.hpp"
#include "testing/child_lines.hpp"

using namespace orlix;

namespace {

std::string verdict(const base::Result<void>& result) {
  return result ? "ok" : "failed " + result.error().message;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto made = platform::ProcessGroupJob::for_own_group(126);
  if (!made) return 3;
  tool::ToolJobGuard job(std::move(*made));
  auto system = tool::make_job_process_system(job.job());
  tool::ToolTopology topology(*system);
  if (topology.policy().failed) {
    std::cout << "refused " << topology.policy().failure << std::endl;
    return 0;
  }
  if (auto pin = topology.pin_tool_thread("ui"); !pin) {
    std::cout << "failed pin: " << pin.error().message << std::endl;
    return 0;
  }
  std::cout << "control " << topology.policy().control_mask << std::endl;

  std::vector<platform::ChildProcess> helpers;
  for (int i = 1; i <= 2; ++i) {
    auto helper = platform::ChildProcess::spawn({.program = argv[i], .stdout_mode = platform::Stdio::pipe});
    if (!helper) return 4;
    platform::UniqueFd out = helper->take_stdout();
    if (orlix::testing::read_line(out.get()) != "ready") return 5;
    helpers.push_back(std::move(*helper));
  }
  const int network = helpers[0].id();
  std::cout << "pids " << network << " " << helpers[1].id() << std::endl;

  tool::BrowserScheduling scheduling(topology);
  tool::BrowserBinding binding(topology);
  tool::RendererCensus census(scheduling, binding, tool::system_awake_clock(),
                              {{"WebKitNetworkProcess", tool::kBrowserKind}, {"WebKitWebProcess", tool::kRendererKind}});
  base::Result<void> hardened = scheduling.seal_browser_scheduling(network);
  if (hardened) hardened = binding.bind_browser_process(network);
  if (hardened) hardened = census.check_browser_membership();
  if (hardened) hardened = census.establish_renderer_census();
  std::cout << (hardened ? std::string("hardened") : verdict(hardened)) << std::endl;

  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "verify") {
      base::Result<void> result = scheduling.verify_browser_isolation();
      if (result) result = binding.verify_browser_binding();
      std::cout << verdict(result) << std::endl;
    } else if (command == "membership") {
      std::cout << verdict(census.check_browser_membership()) << std::endl;
    } else if (command == "snapshot") {
      std::cout << "census";
      for (const tool::CensusItem& item : census.snapshot().value_or(tool::CensusSnapshot{})) {
        std::cout << " " << item.pid;
      }
      std::cout << std::endl;
    }
  }
  return 0;  // the job guard ends the group and this process with 126
}
