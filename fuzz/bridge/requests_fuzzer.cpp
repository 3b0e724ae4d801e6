// The pages' requests: the "shell://send-run" payload through its reader and
// the command line made of it, and the desktop_settings and
// desktop_call_bridge_tool call texts through theirs. Nothing may throw; a
// command line must start with the command and the tool, and every option
// it passes must be one the shell means to pass; a request written back
// reads to the same request.
//
// Input layout: the whole input is the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string_view>

#include "core/bridge_tool/send_request.hpp"
#include "core/bridge_tool/tool_call_request.hpp"
#include "core/shell/settings_request.hpp"

namespace {

namespace bt = orlix::bridge_tool;

void require(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "requests fuzzer: %s\n", what);
    std::abort();
  }
}

void check_command_line(const bt::SendJob& job, const std::vector<std::string>& args) {
  require(args.size() >= 4, "a command line without its target");
  require(args[0] == (std::holds_alternative<bt::NewSheet>(job.target) ? "send" : "refresh"),
          "the command does not follow the target");
  require(args[1] == job.tool && !job.tool.starts_with('-'), "the tool is not passed as given");
  std::set<std::string> options = {"--from-selection", "--document", "--name", "--title", "--dry-run"};
  for (const auto& [name, value] : job.selectors) options.insert("--" + name);
  // After the tool, options and values alternate, flags standing alone.
  for (std::size_t i = 2; i < args.size();) {
    require(options.contains(args[i]), "an option the shell does not pass");
    const bool flag = args[i] == "--from-selection" || args[i] == "--dry-run";
    i += flag ? 1 : 2;
    require(i <= args.size(), "an option without its value");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto request = bt::parse_send_request(text)) {
    // The shell hands the request on as its written form.
    auto again = bt::parse_send_request(bt::send_request_json(*request).dump());
    require(again && *again == *request, "a written request reads back otherwise");
    const bt::SendJob job = bt::make_send_job(std::move(*request));
    if (auto args = bt::send_args(job)) {
      check_command_line(job, *args);
    } else {
      (void)bt::send_report_json(-1, bt::refused_name_text(args.error()), job.dry_run).dump();
    }
  }
  (void)orlix::shell::read_settings_call_request(text);
  if (auto call = bt::read_bridge_tool_call(text)) {
    if (call->arguments) (void)call->arguments->dump();
  }
  return 0;
}
