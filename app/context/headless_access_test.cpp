// Who may call what, end to end: pages on the headless backend call through
// the framework's IPC path, over the authority that build_app_context builds,
// before and after the set-up hook adds the deployed origin's capability.
// A call counts as admitted when it gets past the framework's checks (an
// application command then reaches the invoke handler).
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/context/app_context.hpp"
#include "app/context/permission_data.hpp"
#include "core/shell/remote_capability.hpp"
#include "framework/app/app.hpp"
#include "framework/headless/headless_driver.hpp"
#include "framework/headless/headless_run.hpp"

namespace orlix::app {
namespace {

constexpr std::string_view kOrigin = "https://app.orlix.example";
// Built at run time from the framework's base address, so the rows below hold std::string and not
// views.
const std::string kLocalPage = std::string(fw::kDefaultLocalPageBase) + "settings.html";
const std::string kWorkspace = std::string(kOrigin) + "/workspace";

enum class Frame { top, sub };

// There is no local or remote column here: the framework has to work that out from the frame's
// URL, which is the part the direct authority test sets by hand.
struct Row {
  std::string url;
  std::string window;
  Frame frame;
  std::string command;
  bool admitted;
};

// Only the two refusal texts count. A call that passes the checks and then fails, say because its
// arguments are empty, has reply.ok false as well but is still an admitted one.
bool refused_by_framework(const fw::IpcReply& reply) {
  if (reply.ok) return false;
  const std::string text = nlohmann::json::parse(reply.json).dump();
  return text.find("not allowed by ACL") != std::string::npos ||
         text.find(fw::kSubFrameRefused) != std::string::npos;
}

class HeadlessAccess : public ::testing::Test {
 protected:
  void SetUp() override {
    auto context = build_app_context(fw::EmbeddedPages{});
    ASSERT_TRUE(context) << context.error().message;
    backend_ = std::make_shared<fw::HeadlessBackend>();
    fw::AppBuilder builder;
    builder
        .invoke_handler([this](fw::Invoke& call) {
          {
            // Guards reached_, which the handler and the test body share. The inner block ends the
            // lock before the call is answered.
            std::lock_guard lock(mutex_);
            reached_.push_back(call.command);
          }
          call.responder.resolve(nullptr);
          return true;
        })
        .setup([](fw::AppHandle& app) -> base::Result<void> {
          // The windows must exist before a row can call from them. isolated-tool is created as
          // well, so its refusals come from the access rules and not from a missing window.
          for (const char* label : {"main", "settings", "update", "isolated-tool"}) {
            ORLIX_TRY(auto window, app.create_window({.label = label, .url = kLocalPage}));
            (void)window;
          }
          return {};
        });
    // The run and the driver in expect_rows must share this backend, or the driver would find no
    // windows.
    run_.emplace(std::move(builder), std::move(*context), backend_);
    ASSERT_TRUE(run_->started()) << run_->error()->message;
  }

  void expect_rows(const std::vector<Row>& rows, std::string_view phase) {
    fw::HeadlessDriver page(backend_);
    for (const Row& row : rows) {
      {
        std::lock_guard lock(mutex_);
        // Cleared for each row, so an entry found later belongs to this call.
        reached_.clear();
      }
      // The row's URL is given as the frame's address, so a window created with the local page can
      // stand for one that shows the remote origin.
      auto reply = page.invoke(row.window, row.command, "{}",
                               {.frame_url = row.url, .top_frame = row.frame == Frame::top});
      ASSERT_TRUE(reply) << reply.error().message;
      const bool admitted = !refused_by_framework(*reply);
      EXPECT_EQ(admitted, row.admitted)
          << phase << ": " << row.command << " from " << row.url << " in " << row.window
          << (row.frame == Frame::sub ? " (sub-frame)" : "") << " -> " << reply->json;
      // Checked for refusals only: an admitted framework command is not an application command and
      // need not reach the handler.
      if (!row.admitted) {
        std::lock_guard lock(mutex_);
        EXPECT_TRUE(reached_.empty()) << "a refused call reached the handler: " << row.command;
      }
    }
  }

  std::shared_ptr<fw::HeadlessBackend> backend_;
  std::optional<fw::HeadlessRun> run_;
  std::mutex mutex_;
  std::vector<std::string> reached_;
};

std::vector<Row> native_rows(bool origin_admitted) {
  // Nine rows per command, and only the first depends on origin_admitted.
  std::vector<Row> rows;
  for (std::string_view name : kNativeCommands) {
    const std::string command(name);
    rows.push_back({kWorkspace, "main", Frame::top, command, origin_admitted});
    rows.push_back({kWorkspace, "main", Frame::sub, command, false});
    rows.push_back({kWorkspace, "settings", Frame::top, command, false});
    rows.push_back({kWorkspace, "isolated-tool", Frame::top, command, false});
    rows.push_back({kLocalPage, "main", Frame::top, command, false});
    rows.push_back({kLocalPage, "settings", Frame::top, command, false});
    // look-alike origins: other port, other host, other scheme
    rows.push_back({"https://app.orlix.example:8443/workspace", "main", Frame::top, command, false});
    rows.push_back({"https://app.orlix.example.evil.test/", "main", Frame::top, command, false});
    rows.push_back({"http://app.orlix.example/workspace", "main", Frame::top, command, false});
  }
  return rows;
}

// Uses kLocalPage and kWorkspace, which are initialised at run time; they have to stay above it in
// this same source file.
const std::vector<Row> kFrameworkRows = {
    {kLocalPage, "main", Frame::top, "plugin:event|listen", true},
    {kLocalPage, "settings", Frame::top, "plugin:event|emit_to", true},
    {kLocalPage, "update", Frame::top, "plugin:window|close", true},
    {kLocalPage, "main", Frame::top, "plugin:window|create", false},
    {kLocalPage, "settings", Frame::top, "plugin:dialog|open", false},
    {kLocalPage, "main", Frame::sub, "plugin:event|listen", false},
    {kLocalPage, "isolated-tool", Frame::top, "plugin:event|listen", false},
    {kLocalPage, "isolated-tool", Frame::top, "plugin:window|close", false},
    {kWorkspace, "main", Frame::top, "plugin:event|listen", false},
};

TEST_F(HeadlessAccess, LocalPagesCallOnlyTheGrantedFrameworkCommands) {
  expect_rows(kFrameworkRows, "static grants");
}

TEST_F(HeadlessAccess, NativeCommandsOpenOnlyToTheOriginInMainOnceTheCapabilityIsAdded) {
  expect_rows(native_rows(false), "before the capability");
  // Added to the app while it runs, after calls were already refused, so the earlier verdicts must
  // not stick.
  ASSERT_TRUE(run_->handle().add_capability_json(shell::remote_capability_text(kOrigin)));
  expect_rows(native_rows(true), "after the capability");
  expect_rows(kFrameworkRows, "framework grants unchanged");
}

TEST_F(HeadlessAccess, ACapabilityWithAnUnknownPermissionChangesNothing) {
  std::string text = shell::remote_capability_text(kOrigin);
  const std::string known = "allow-desktop-files";
  // If the text ever lacks this permission, find returns npos and replace throws, so the test
  // cannot pass on an unchanged text.
  text.replace(text.find(known), known.size(), "allow-desktop-teleport");
  EXPECT_FALSE(run_->handle().add_capability_json(text));
  // The other permissions in the text are still valid, so a partial addition would open some of
  // these commands.
  expect_rows(native_rows(false), "after a failed addition");
}

}  // namespace
}  // namespace orlix::app
