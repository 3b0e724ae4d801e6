// Tool output saves on the real engine: the tool page makes its PDF as a
// blob and offers it with <a download>; the viewer's broker asks the
// (scripted) Save dialog, lets WebKit write into the profile's downloads
// folder and copies the file to the destination on a thread of its own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/tool_viewer/testing/scripted_tool_dialogs.hpp"
#include "app/tool_viewer/tool_download_broker.hpp"
#include "app/tool_viewer/tool_save_dialog.hpp"
#include "app/tool_viewer/tool_viewer_gtk.hpp"
#include "app/tool_viewer/tool_window.hpp"
#include "core/tool/tool_protocol.hpp"
#include "core/tool/tool_thread.hpp"
#include "framework/gtk_plugins/gui_test_support.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/gui_app.hpp"
#include "tests/gui/page_script.hpp"
#include "tests/gui/tool_viewer_gui_fixture.hpp"
#include "tests/gui/tool_window_setup.hpp"

namespace orlix::testing_gui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSavesToolId = "8899aabbccddeeff0011223344556677";
constexpr std::uint64_t kNow = 2'000'000;

// The tool page: offer(bytes, type, name) makes a blob of its own and
// clicks a download link to it, as a calculation's "Download PDF" does.
const std::string kSavesToolPage = R"(<!DOCTYPE html><html><body><p>tool</p><script>
window.offer = (text, type, name) => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([text], {type}));
  a.download = name;
  document.body.appendChild(a);
  a.click();
  return a.href;
};
</script></body></html>)";

const std::string kPdf = "%PDF-1.7\n1 0 obj << /Type /Catalog >> endobj\n%%EOF\n";

GtkWindow* shown_toplevel(GType type) { return fw::gtk_plugins::testing::find_toplevel<GtkWindow>(type); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Counts the savers that have finished, so a test waits for one by condition.
class SaverCount {
 public:
  app::ToolThreadStarter starter() {
    return [this](std::move_only_function<void()> body) {
      return tool::start_tool_thread("", [this, body = std::move(body)]() mutable {
        body();
        std::lock_guard lock(mutex_);
        ++finished_;
        changed_.notify_all();
      });
    };
  }
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return finished_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int finished_ = 0;
};

class ToolViewerSavesGui : public ToolViewerGuiFixture {
 protected:
  ToolViewerSavesGui() : ToolViewerGuiFixture(kSavesToolId) { clock_.set(kNow); }

  ~ToolViewerSavesGui() override {
    if (app_) app_->stop();
  }

  void open() {
    ASSERT_TRUE(responder_) << responder_.error().message;
    broker_ = app::ToolDownloadBroker::create({
        .origin = at_.origin,
        .downloads_folder = downloads(),
        .files = &files_,
        .clock = &clock_,
        .gate = gate_,
        .print_deadline = record_->print,
        .dialogs = dialogs_,
        .start_thread = savers_.starter(),
        .open_folder = {},
    });
    const tool::ToolProtocolState state{.scheme_form = at_.scheme_form,
                                        .page = std::make_shared<const std::string>(kSavesToolPage)};
    app::ToolBackendSetup backend =
        backend_setup([state](std::string_view label, std::string_view method, std::string_view uri) {
          return tool::serve_tool_protocol(state, label, method, uri);
        });
    backend.downloads = broker_;
    fw::gtk::GtkBackendOptions options = app::gtk_viewer_backend_options(backend);
    // Every download's end, the refused ones included, so a test knows when
    // the engine is done with one.
    options.on_download_done = [this](const fw::gtk::DownloadRequest& request, std::optional<std::string> error) {
      inbox_.push("done", Json{{"url", request.url}, {"error", error.value_or("")}});
    };
    app::ToolWindowSetup setup =
        test_tool_window_setup("Saves \xE2\x80\x94 Orlix tool", profile_.path(), at_, record_, starts_);
    app_ = std::make_unique<GuiApp>(
        std::move(options), fw::AppContext{},
        [setup, broker = broker_](fw::AppHandle& app) {
          broker->attach(app::tool_download_ui(app));
          return app::build_tool_window(app, setup);
        },
        app::refuse_tool_commands);
    ASSERT_TRUE(app_->started()) << app_->error();
    ASSERT_TRUE(on_page("return true;"));
  }

  // The page's answer once the tool page is the document. A script sent
  // while about:blank is being replaced may never answer: such a run is
  // given up after a few seconds and sent again.
  base::Result<Json> on_page(std::string_view body) {
    const std::string script =
        "if (location.href !== '" + at_.page + "') return {blank: true};\n" + std::string(body);
    for (int attempt = 0; attempt < 200; ++attempt) {
      auto value = run_page_script(*app_, std::string(tool::kToolViewerLabel), script, std::chrono::seconds(3));
      if (value && !(value->is_object() && value->contains("blank"))) return value;
      if (!value && attempt > 150) return value;
    }
    return base::fail("the tool page never became the document");
  }

  GuiApp& app() { return *app_; }
  std::string downloads() const { return profile_.path() + "/downloads"; }

  // The page offers a file; answers the blob's address.
  std::string offer(const std::string& text, std::string_view type = "application/pdf",
                    std::string_view name = "Beam check.pdf") {
    auto href =
        on_page("return offer(" + Json(text).dump() + ", " + Json(type).dump() + ", " + Json(name).dump() + ");");
    EXPECT_TRUE(href) << href.error().message;
    return href && href->is_string() ? href->get<std::string>() : std::string();
  }

  // Waits until the engine reported the end of the download of `url`.
  std::optional<Json> ended(const std::string& url) {
    return inbox_.wait_for("done", [url](const Json& done) { return done["url"] == url; });
  }

  // Lets the UI thread finish what it is doing (a dialog's answer, say).
  void settle() {
    ASSERT_TRUE(app().handle().run_on_ui_and_wait([] {}));
  }

  bool downloads_empty() const { return fs::is_empty(downloads()); }

  orlix::testing::TempFolder out_;
  platform::FaultInjectingFiles files_{platform::system_files()};
  std::shared_ptr<tool::ToolDownloadGate> gate_ = std::make_shared<tool::ToolDownloadGate>();
  std::shared_ptr<app::testing::ScriptedToolDialogs> dialogs_ =
      std::make_shared<app::testing::ScriptedToolDialogs>();
  SaverCount savers_;
  Inbox inbox_;
  std::shared_ptr<app::ToolDownloadBroker> broker_;
  std::vector<tool::ToolReceiver<tool::StartSignal>> starts_;
  std::unique_ptr<GuiApp> app_;
};

TEST_F(ToolViewerSavesGui, APdfOfferedByThePageIsSavedToTheChosenDestinationWithItsExactBytes) {
  open();
  const std::string destination = out_ / "beam.pdf";
  dialogs_->script_answer(destination);
  offer(kPdf);
  ASSERT_TRUE(savers_.wait_for(1));

  EXPECT_EQ(read_file(destination), kPdf);
  EXPECT_TRUE(downloads_empty());
  EXPECT_TRUE(dialogs_->errors().empty());
  EXPECT_FALSE(gate_->busy());
  const auto asked = dialogs_->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save Orlix tool output");
  EXPECT_EQ(asked[0].default_name, "Beam check.pdf");
  EXPECT_EQ(dialogs_->owned_asks(), 1);
  EXPECT_EQ(record_->print->load(), kNow + 120'000);
  EXPECT_TRUE(end_.codes().empty());
}

TEST_F(ToolViewerSavesGui, ACancelledDialogWritesNothingAndSaysNothing) {
  open();
  dialogs_->script_answer(std::nullopt);
  const std::string url = offer(kPdf);
  ASSERT_TRUE(ended(url));
  settle();
  EXPECT_EQ(dialogs_->asked().size(), 1u);
  EXPECT_TRUE(downloads_empty());
  EXPECT_TRUE(fs::is_empty(out_.path()));
  EXPECT_TRUE(dialogs_->errors().empty());
  EXPECT_FALSE(gate_->busy());
}

TEST_F(ToolViewerSavesGui, WhileTheDialogIsOpenOrWithinFiveSecondsOfTheLastSaveDownloadsAreCancelledSilently) {
  open();
  offer(kPdf);
  ASSERT_TRUE(dialogs_->wait_for_asks(1));

  // A second offer while the Save dialog is still open.
  const std::string during = offer(kPdf);
  ASSERT_TRUE(ended(during));
  EXPECT_EQ(dialogs_->asked().size(), 1u);

  auto answered = app().handle().run_on_ui_and_wait([&] { return dialogs_->answer_open(out_ / "first.pdf"); });
  ASSERT_TRUE(answered && *answered);
  ASSERT_TRUE(savers_.wait_for(1));
  EXPECT_EQ(read_file(out_ / "first.pdf"), kPdf);

  // Three seconds after the save ended: cancelled, no dialog.
  clock_.advance(3'000);
  const std::string soon = offer(kPdf);
  ASSERT_TRUE(ended(soon));
  EXPECT_EQ(dialogs_->asked().size(), 1u);

  // Five seconds after: asked again.
  clock_.advance(2'000);
  dialogs_->script_answer(std::nullopt);
  offer(kPdf);
  EXPECT_TRUE(dialogs_->wait_for_asks(2));
  EXPECT_TRUE(dialogs_->errors().empty());
  EXPECT_TRUE(downloads_empty());
}

TEST_F(ToolViewerSavesGui, OtherDownloadsOfThePageAreCancelledWithoutADialog) {
  open();
  const std::string html = offer("<p>not an output</p>", "text/html", "page.html");
  ASSERT_TRUE(ended(html));
  const std::string x_pdf = offer(kPdf, "application/x-pdf", "beam.pdf");
  ASSERT_TRUE(ended(x_pdf));
  const std::string empty = offer("", "application/pdf", "empty.pdf");
  ASSERT_TRUE(ended(empty));
  EXPECT_TRUE(dialogs_->asked().empty());
  EXPECT_TRUE(downloads_empty());
  EXPECT_FALSE(gate_->busy());
}

TEST_F(ToolViewerSavesGui, ASaveThatCannotBeWrittenShowsTheToolOutputBoxOnceOwnedByTheViewerWindow) {
  open();
  files_.fail(platform::FileOp::fsync, platform::path_contains(".orlix-output-"), EIO);
  const std::string destination = out_ / "beam.pdf";
  dialogs_->script_answer(destination);
  offer(kPdf);
  ASSERT_TRUE(savers_.wait_for(1));
  ASSERT_TRUE(dialogs_->wait_for_errors(1));
  settle();

  const auto errors = dialogs_->errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Orlix tool output");
  EXPECT_EQ(
      errors[0].text,
      "The tool output could not be saved. Choose Download again and select a local PDF or DXF destination.");
  EXPECT_TRUE(errors[0].owned);
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_TRUE(fs::is_empty(out_.path()));
  EXPECT_TRUE(downloads_empty());
  EXPECT_FALSE(gate_->busy());
}

// The program's own dialogs, not the scripted ones: GTK's, owned by and
// modal to the viewer window, and neither waits for its answer.
TEST_F(ToolViewerSavesGui, TheGtkSaveDialogAndErrorBoxBelongToTheViewerWindowAndHoldUpNothing) {
  open();
  auto gtk_dialogs = app::make_gtk_tool_dialogs();
  auto owner = app().handle().get_window(tool::kToolViewerLabel);
  ASSERT_TRUE(owner);
  ASSERT_TRUE(app().with_gtk(tool::kToolViewerLabel, [&](fw::gtk::GtkWebWindow& viewer) {
    GtkWindow* viewer_window = GTK_WINDOW(viewer.gtk_window());

    std::optional<std::optional<std::string>> answer;
    gtk_dialogs->ask_save_path(owner,
                               app::tool_save_dialog_options(tool::ToolOutputKind::Dxf, "Plan.dxf", out_.path()),
                               [&answer](std::optional<std::string> path) { answer = std::move(path); });
    GtkWindow* chooser = shown_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr);
    EXPECT_FALSE(answer.has_value());
    EXPECT_STREQ(gtk_window_get_title(chooser), "Save Orlix tool output");
    EXPECT_EQ(gtk_window_get_transient_for(chooser), viewer_window);
    EXPECT_TRUE(gtk_window_get_modal(chooser));
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "Plan.dxf");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser)));
    GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
    ASSERT_NE(filter, nullptr);
    EXPECT_STREQ(gtk_file_filter_get_name(filter), "DXF drawing (*.dxf)");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(answer.has_value());    // answered once the dialog was
    EXPECT_FALSE(answer->has_value());  // with nothing: cancelled

    gtk_dialogs->show_error(owner, tool::kToolOutputTitle, tool::kToolOutputFailed);
    GtkWindow* box = shown_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(gtk_window_get_title(box), "Orlix tool output");
    EXPECT_EQ(gtk_window_get_transient_for(box), viewer_window);
    EXPECT_TRUE(gtk_window_get_modal(box));
    GtkMessageType type = GTK_MESSAGE_OTHER;
    gchar* text = nullptr;
    g_object_get(box, "message-type", &type, "text", &text, nullptr);
    EXPECT_EQ(type, GTK_MESSAGE_ERROR);
    EXPECT_EQ(std::string(text != nullptr ? text : ""), tool::kToolOutputFailed);
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    EXPECT_EQ(shown_toplevel(GTK_TYPE_MESSAGE_DIALOG), nullptr);
  }));
}

}  // namespace
}  // namespace orlix::testing_gui
