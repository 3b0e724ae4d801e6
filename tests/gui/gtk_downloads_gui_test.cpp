// Downloads that wait for the application (GtkBackendOptions::
// on_download_pending) on a real WebKitGTK web view: what the response
// announced, a start decided later, a file that is never replaced, the
// byte count that can stop a download, and how each one ended.

#include <gtest/gtest.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/app.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "testing/file_wait.hpp"
#include "testing/net/loopback_server.hpp"
#include "testing/temp_folder.hpp"
#include "tests/gui/gui_app.hpp"

namespace orlix::testing_gui {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string_view end_name(fw::DownloadEnd end) {
  switch (end) {
    case fw::DownloadEnd::completed: return "completed";
    case fw::DownloadEnd::failed: return "failed";
    case fw::DownloadEnd::cancelled: return "cancelled";
  }
  return "";
}

// A response that sends more bytes than it announced. Over HTTP only a
// compressed one can: Content-Length counts what travels, the engine
// counts what it decodes.
constexpr std::size_t kInflated = 256 * 1024;

std::string gzip(const std::string& text) {
  GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 9);
  std::string out(text.size() + 1024, '\0');
  gsize read = 0;
  gsize written = 0;
  const GConverterResult result =
      g_converter_convert(G_CONVERTER(compressor), text.data(), text.size(), out.data(), out.size(),
                          G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
  g_object_unref(compressor);
  EXPECT_EQ(result, G_CONVERTER_FINISHED);
  out.resize(written);
  return out;
}

// Each test's page offers one download when the test asks for it.
class GtkDownloadsGui : public ::testing::Test {
 protected:
  void open(std::function<fw::DownloadWatch()> watch, bool start_at_once = false) {
    server_.add("/start.html", "text/html", "<!doctype html><p>downloads</p>");
    server_.add("/out.pdf", "application/pdf", body_,
                "Content-Disposition: attachment; filename=\"out.pdf\"\r\n");
    server_.add("/inflating.pdf", "application/pdf", inflating_,
                "Content-Disposition: attachment; filename=\"inflating.pdf\"\r\nContent-Encoding: gzip\r\n");
    fw::gtk::GtkBackendOptions options;
    options.on_download_pending = [this, watch, start_at_once](const fw::gtk::DownloadRequest& request,
                                                               std::shared_ptr<fw::PendingDownload> pending) {
      inbox_.push("pending",
                  Json{{"url", request.url},
                       {"suggested", request.suggested_filename},
                       {"mime", request.mime_type},
                       {"length", request.announced_length ? Json(*request.announced_length) : Json()}});
      if (!watch) return;  // dropped undecided
      fw::DownloadWatch w = watch();
      auto on_ended = std::move(w.on_ended);
      w.on_ended = [this, on_ended](fw::DownloadEnd end, std::uint64_t received) {
        if (on_ended) on_ended(end, received);
        // What the folder holds at the moment the end is reported.
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder_.path())) files.push_back(entry.path().filename());
        inbox_.push("ended", Json{{"end", end_name(end)}, {"received", received}, {"files", files}});
      };
      if (start_at_once) {
        inbox_.push("started", pending->start_into(target_, std::move(w)));
        return;
      }
      // Decided later, from a task of its own.
      held_ = pending;
      held_watch_ = std::move(w);
    };
    options.on_download_done = [this](const fw::gtk::DownloadRequest&, std::optional<std::string> error) {
      inbox_.push("done", Json{{"error", error.value_or("")}});
    };
    app_ = std::make_unique<GuiApp>(
        std::move(options), fw::AppContext{}, [this](fw::AppHandle& app) -> base::Result<void> {
          ORLIX_TRY(auto window, app.create_window({.label = "main", .url = server_.origin() + "/start.html"}));
          (void)window;
          return base::Result<void>{};
        });
    ASSERT_TRUE(app_->started()) << app_->error();
  }

  void download(const std::string& url) {
    ASSERT_TRUE(app_->with_gtk("main", [url](fw::gtk::GtkWebWindow& window) {
      webkit_web_view_download_uri(window.web_view(), url.c_str());
    }));
  }

  // Starts the held download now, on the UI thread.
  bool start_held() {
    auto started = app_->handle().run_on_ui_and_wait([this] { return held_->start_into(target_, held_watch_); });
    return started && *started;
  }

  ~GtkDownloadsGui() override {
    if (app_) {
      (void)app_->handle().run_on_ui_and_wait([this] { held_.reset(); });
      app_->stop();
    }
  }

  const std::string body_ = std::string(3 * 1024 * 1024 + 17, 'p');
  const std::string inflating_ = gzip(std::string(kInflated, 'x'));
  LoopbackServer server_;
  orlix::testing::TempFolder folder_;
  const std::string target_ = folder_ / "out.part";
  Inbox inbox_;
  std::shared_ptr<fw::PendingDownload> held_;
  fw::DownloadWatch held_watch_;
  std::unique_ptr<GuiApp> app_;
};

TEST_F(GtkDownloadsGui, ADownloadWaitsWithWhatItsResponseAnnouncedUntilItIsStartedIntoANewFile) {
  auto counts = std::make_shared<std::vector<std::uint64_t>>();
  open([counts] {
    return fw::DownloadWatch{.on_received =
                                 [counts](std::uint64_t received) {
                                   counts->push_back(received);
                                   return true;
                                 },
                             .on_ended = {}};
  });
  download(server_.origin() + "/out.pdf");
  auto pending = inbox_.wait_for("pending");
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["url"], server_.origin() + "/out.pdf");
  EXPECT_EQ((*pending)["suggested"], "out.pdf");
  EXPECT_EQ((*pending)["mime"], "application/pdf");
  EXPECT_EQ((*pending)["length"], body_.size());
  EXPECT_FALSE(fs::exists(target_));

  ASSERT_TRUE(start_held());
  auto ended = inbox_.wait_for("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["end"], "completed");
  EXPECT_EQ((*ended)["received"], body_.size());
  EXPECT_EQ(read_file(target_), body_);
  auto seen = app_->handle().run_on_ui_and_wait([counts] { return *counts; });
  ASSERT_TRUE(seen);
  ASSERT_FALSE(seen->empty());
  EXPECT_TRUE(std::is_sorted(seen->begin(), seen->end()));
  EXPECT_EQ(seen->back(), body_.size());
  // Once started, it cannot be started again.
  EXPECT_FALSE(start_held());
}

TEST_F(GtkDownloadsGui, AnExistingFileIsNeverReplacedAndTheDownloadStaysPending) {
  open([] { return fw::DownloadWatch{}; });
  std::ofstream(target_) << "keep me";
  download(server_.origin() + "/out.pdf");
  ASSERT_TRUE(inbox_.wait_for("pending"));
  EXPECT_FALSE(start_held());
  EXPECT_EQ(read_file(target_), "keep me");
  // Still the application's to decide: another place works.
  fs::remove(target_);
  ASSERT_TRUE(start_held());
  auto ended = inbox_.wait_for("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["end"], "completed");
  EXPECT_EQ(read_file(target_), body_);
}

TEST_F(GtkDownloadsGui, TheByteCountCanStopADownloadThatSendsMoreThanItAnnounced) {
  const std::uint64_t announced = inflating_.size();
  open(
      [announced] {
        return fw::DownloadWatch{.on_received =
                                     [announced](std::uint64_t received) { return received <= announced; },
                                 .on_ended = {}};
      },
      /*start_at_once=*/true);
  download(server_.origin() + "/inflating.pdf");
  auto pending = inbox_.wait_for("pending");
  ASSERT_TRUE(pending);
  EXPECT_EQ((*pending)["length"], announced);
  EXPECT_EQ(inbox_.wait_for("started"), Json(true));
  auto ended = inbox_.wait_for("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["end"], "cancelled");
  EXPECT_GT((*ended)["received"].get<std::uint64_t>(), announced);
  EXPECT_LT((*ended)["received"].get<std::uint64_t>(), kInflated);
  // The claimed file goes before the end is reported: a stop that WebKit
  // would clean up after later must leave nothing for anyone who reads the
  // folder on the end.
  EXPECT_EQ((*ended)["files"], Json::array());
}

// A body written whole before the stop reaches WebKit is left by it; the
// backend removes it before it reports the end, not some time after.
TEST_F(GtkDownloadsGui, ACancelAfterTheWholeBodyArrivedLeavesNoFileWhenTheEndIsReported) {
  const std::uint64_t whole = body_.size();
  open(
      [whole] {
        return fw::DownloadWatch{.on_received = [whole](std::uint64_t received) { return received < whole; },
                                 .on_ended = {}};
      },
      /*start_at_once=*/true);
  download(server_.origin() + "/out.pdf");
  ASSERT_TRUE(inbox_.wait_for("pending"));
  EXPECT_EQ(inbox_.wait_for("started"), Json(true));
  auto ended = inbox_.wait_for("ended");
  ASSERT_TRUE(ended);
  EXPECT_EQ((*ended)["end"], "cancelled");
  EXPECT_EQ((*ended)["received"], whole);
  EXPECT_EQ((*ended)["files"], Json::array());
  // Nothing comes back afterwards either: the folder is watched for a short
  // while after the end (any write WebKit still had queued lands within
  // milliseconds).
  EXPECT_FALSE(orlix::testing::wait_in_folder(
      folder_.path(), [this] { return !fs::is_empty(folder_.path()); }, std::chrono::milliseconds(500)));
}

TEST_F(GtkDownloadsGui, ADownloadLeftUndecidedOrCancelledEndsWithoutAFile) {
  open(nullptr);
  download(server_.origin() + "/out.pdf");
  ASSERT_TRUE(inbox_.wait_for("pending"));
  auto done = inbox_.wait_for("done");
  ASSERT_TRUE(done);
  EXPECT_NE((*done)["error"], "");
  EXPECT_TRUE(fs::is_empty(folder_.path()));
}

// The download hook that names its file at once keeps an existing file too.
TEST(GtkDownloadsAtOnceGui, AFileNamedForADownloadThatAlreadyExistsIsKeptAndTheDownloadCancelled) {
  LoopbackServer server;
  server.add("/out.bin", "application/octet-stream", "new bytes",
             "Content-Disposition: attachment; filename=\"out.bin\"\r\n");
  orlix::testing::TempFolder folder;
  const std::string target = folder / "kept.bin";
  std::ofstream(target) << "keep me";
  Inbox inbox;
  fw::gtk::GtkBackendOptions options;
  options.on_download = [target](const fw::gtk::DownloadRequest&) -> std::optional<std::string> {
    return target;
  };
  options.on_download_done = [&inbox](const fw::gtk::DownloadRequest&, std::optional<std::string> error) {
    inbox.push("done", error.value_or(""));
  };
  GuiApp app(std::move(options), fw::AppContext{}, [](fw::AppHandle& a) -> base::Result<void> {
    ORLIX_TRY(auto window, a.create_window({.label = "main", .url = "about:blank"}));
    (void)window;
    return {};
  });
  ASSERT_TRUE(app.started()) << app.error();
  ASSERT_TRUE(app.with_gtk("main", [&server](fw::gtk::GtkWebWindow& window) {
    webkit_web_view_download_uri(window.web_view(), (server.origin() + "/out.bin").c_str());
  }));
  auto done = inbox.wait_for("done");
  ASSERT_TRUE(done);
  EXPECT_NE(*done, "");
  EXPECT_EQ(read_file(target), "keep me");
}

}  // namespace
}  // namespace orlix::testing_gui
