// Folders, until the workspace module lands: no state, and every request
// answered `unavailable`.
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

class InertWorkspace final : public Workspace {
 public:
  void load_workspace_state(fw::AppHandle&, const std::string&) override {}
  base::RecordResult<Json> pick_workspace_folder(fw::AppHandle&, const WorkspaceRequest&) override {
    return base::fail_record("unavailable", std::string(kPartMissing));
  }
  base::RecordResult<Json> handle_workspace_request(fw::AppHandle&, const WorkspaceRequest&) override {
    return base::fail_record("unavailable", std::string(kPartMissing));
  }
};

}  // namespace

std::shared_ptr<Workspace> inert_workspace() { return std::make_shared<InertWorkspace>(); }

}  // namespace orlix::app
