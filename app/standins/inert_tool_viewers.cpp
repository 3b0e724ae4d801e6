// The launcher half of the tool viewer, until it lands: a tool file is not
// opened, and says so on stderr.
#include <cstdio>
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

class InertToolViewers final : public ToolViewers {
 public:
  void run_tools_only(const std::vector<std::string>& tool_files, const std::string&) override {
    for (const auto& file : tool_files)
      std::fprintf(stderr, "Orlix Desktop: the tool file was not opened \xE2\x80\x94 %s: %s\n", file.c_str(),
                   std::string(kPartMissing).c_str());
  }
  void manage_states(fw::AppBuilder&) override {}
  void open_tool_files(fw::AppHandle&, const std::vector<std::string>& tool_files, const std::string& cwd) override {
    run_tools_only(tool_files, cwd);
  }
  void start_tool_reaper(fw::AppHandle&) override {}
};

}  // namespace

std::shared_ptr<ToolViewers> inert_tool_viewers() { return std::make_shared<InertToolViewers>(); }

}  // namespace orlix::app
