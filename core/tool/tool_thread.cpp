#include "core/tool/tool_thread.hpp"

#include <system_error>
#include <thread>

#include "platform/thread_scheduling.hpp"

namespace orlix::tool {

bool start_tool_thread(std::string name, std::move_only_function<void()> body) {
  try {
    std::thread([name = std::move(name), body = std::move(body)]() mutable {
      if (!name.empty()) platform::set_current_thread_name(name);
      body();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // The only way std::thread reports that no thread could be made.
    return false;
  }
}

}  // namespace orlix::tool
