#pragma once
// WorkerBundle: a test services bundle whose worker (services_worker.cjs on
// the Node.js found at configure time) follows a scenario, in a folder of
// its own: <folder>/resources/desktop-services, with the worker's record
// (frames, environment, detached pids) at <folder>/record.jsonl, outside
// the bundle.
// Thread: the test's.
//
// Usage:
//   WorkerBundle bundle(R"({"ops": {"status": [{"hang": true}]}})");
//   auto runtime = RuntimeProcess::spawn(bundle.root(), {}, bundle.runtime_options());
//   auto frames = bundle.record("frame");

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/services/runtime_process.hpp"
#include "core/services/runtime_target.hpp"
#include "testing/services_bundle.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::services::testing {

class WorkerBundle {
 public:
  // `scenario`: the scenario without its "record" member (added here).
  explicit WorkerBundle(const std::string& scenario = "{}") {
    nlohmann::ordered_json s = nlohmann::ordered_json::parse(scenario);
    s["record"] = record_path();
    layout_ = orlix::testing::default_bundle_layout({.scenario = s.dump()});
  }

  // Writes the bundle (after any change to layout()).
  WorkerBundle& write() {
    manifest_ = orlix::testing::write_bundle(root(), layout_);
    return *this;
  }

  orlix::testing::BundleLayout& layout() { return layout_; }
  const BundleManifest& manifest() const { return manifest_; }
  std::string resources() const { return folder_ / "resources"; }
  std::string root() const { return resources() + "/desktop-services"; }
  std::string record_path() const { return folder_ / "record.jsonl"; }
  const std::string& folder() const { return folder_.path(); }

  static RuntimeOptions runtime_options() {
    return {.job_host_program = ORLIX_JOB_HOST, .target = std::string(desktop_runtime_target().value())};
  }

  // Every record entry of the given event ("start", "frame", "detached",
  // "flood"), oldest first.
  std::vector<nlohmann::json> record(std::string_view event) const {
    std::vector<nlohmann::json> out;
    std::ifstream in(record_path());
    std::string line;
    while (std::getline(in, line)) {
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (!entry.is_discarded() && entry["event"] == event) out.push_back(std::move(entry));
    }
    return out;
  }

  std::vector<std::string> frames_received() const {
    std::vector<std::string> out;
    for (const auto& entry : record("frame")) out.push_back(entry["line"].get<std::string>());
    return out;
  }

 private:
  orlix::testing::TempFolder folder_;
  orlix::testing::BundleLayout layout_;
  BundleManifest manifest_;
};

}  // namespace orlix::services::testing
