/*
 * Adapts the free function that runs a viewer to the IsolatedToolViewer interface: the factory
 * stores the inputs, and each run builds its parts from them and passes them on.
 */
#include "app/tool_viewer/isolated_tool_viewer.hpp"

#include <utility>

#include "app/tool_viewer/run_tool_viewer.hpp"

namespace orlix::app {
namespace {

class ProcessToolViewer final : public IsolatedToolViewer {
 public:
  explicit ProcessToolViewer(RealViewerInputs inputs) : inputs_(std::move(inputs)) {}

  base::Result<void> run_isolated_tool_viewer(fw::AppContext context,
                                              std::vector<tool::Compatibility> table) override {
    ViewerParts parts = real_viewer_parts(inputs_);
    // The `app::` is needed: unqualified, the name would find this method instead of the free
    // function.
    return app::run_isolated_tool_viewer(std::move(context), std::move(table), parts);
  }

 private:
  RealViewerInputs inputs_;
};

}  // namespace

std::shared_ptr<IsolatedToolViewer> isolated_tool_viewer(RealViewerInputs inputs) {
  return std::make_shared<ProcessToolViewer>(std::move(inputs));
}

}  // namespace orlix::app
