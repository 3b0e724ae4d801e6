// The viewer process, until it lands: it cannot run.
#include <string>

#include "app/standins/standins.hpp"

namespace orlix::app {
namespace {

class InertIsolatedToolViewer final : public IsolatedToolViewer {
 public:
  base::Result<void> run_isolated_tool_viewer(fw::AppContext, std::vector<tool::Compatibility>) override {
    return base::fail(std::string(kPartMissing));
  }
};

}  // namespace

std::shared_ptr<IsolatedToolViewer> inert_isolated_tool_viewer() {
  return std::make_shared<InertIsolatedToolViewer>();
}

}  // namespace orlix::app
