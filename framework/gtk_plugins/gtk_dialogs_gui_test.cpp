/*
 * Drives real GTK dialogs on a display and checks what their callers get back. Most tests first
 * install a poller with poll_ui, which looks for the dialog by its widget type and answers it
 * through gtk_dialog_response, and then make the call that shows it. Calls on GtkDialogs run on a
 * second thread while the test thread runs the backend's loop, because the file dialogs block
 * their caller until the UI thread has an answer. The refusal test adds a backend that counts its
 * posts, so that a refusal can be placed at a chosen moment. The extension pattern test at the end
 * needs no display.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "framework/gtk_plugins/file_dialogs.hpp"
#include "framework/gtk_plugins/gtk_dialogs.hpp"
#include "framework/gtk_plugins/gui_test_support.hpp"
#include "framework/gtk_plugins/message_box.hpp"
#include "framework/gtk_plugins/standalone_dialogs.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::fw::gtk_plugins {
namespace {

using testing::find_toplevel;
using testing::LoopBackend;
using testing::poll_ui;

// Gives each test its own loop backend, temporary folder and watchdog. A test that goes through
// run_asking must install its poller first, since that call returns only once the dialog has been
// answered.
class DialogsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here returns from SetUp and skips the test body, but TearDown still runs.
    // watchdog_ is then still 0, which is why TearDown checks it before removing the source.
    if (!gtk_display_available()) GTEST_FAIL() << testing::kNoDisplay;
    // A dialog that never shows up must fail the test, not hang it.
    watchdog_ = g_timeout_add_seconds(30, [](gpointer) -> gboolean {
      // The 30 seconds cover the whole test, table cases included. Recording a failure would not
      // be enough at this point: the thread blocked in the dialog call could still not be joined,
      // so the process is ended.
      std::fprintf(stderr, "the dialog never appeared or was never answered\n");
      std::abort();
    }, nullptr);
  }
  void TearDown() override {
    // A source left installed would carry over into later tests of the same process and abort one
    // of them in the middle of its run.
    if (watchdog_ != 0) g_source_remove(watchdog_);
  }
  // Runs `ask` on a thread of its own (dialogs block their caller) while the
  // UI loop runs here; the loop ends when `ask` returns.
  void run_asking(std::function<void()> ask) {
    // The loop is told to quit only after `ask` has returned, so it is there to show the dialog
    // and deliver the answer. The join below also makes what `ask` wrote through its references
    // visible here, so tests read their answers without a lock.
    std::thread asker([&] {
      ask();
      backend_->quit(0);
    });
    backend_->run({}, {});
    asker.join();
  }

  // Declared before dialogs_, which is built from it. GtkDialogs keeps only a weak pointer, so
  // this member is what keeps the backend alive through the test.
  std::shared_ptr<LoopBackend> backend_ = std::make_shared<LoopBackend>();
  GtkDialogs dialogs_{backend_};
  orlix::testing::TempFolder dir_;
  guint watchdog_ = 0;
};

TEST_F(DialogsOnScreen, SaveDialogOffersTheNameAndFiltersAndReturnsTheChosenPath) {
  base::Result<std::optional<std::string>> answer = std::nullopt;
  // Installed before the dialog exists. Returning false means look again later; returning true
  // ends the polling once the response has been sent.
  poll_ui([&] {
    auto* chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (chooser == nullptr) return false;
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    // The start folder loads in the background; answering before it has
    // would be swallowed by the chooser.
    gchar* current = gtk_file_chooser_get_current_folder(files);
    const bool ready = current != nullptr && dir_.path() == current;
    g_free(current);
    if (!ready) return false;
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(chooser)), "Save worksheet");
    gchar* name = gtk_file_chooser_get_current_name(files);
    EXPECT_STREQ(name, "report.orlix");
    g_free(name);
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(files));
    EXPECT_TRUE(gtk_file_chooser_get_local_only(files));
    // The list itself belongs to the caller and is freed below, while the filters in it stay with
    // the chooser and must not be released.
    GSList* filters = gtk_file_chooser_list_filters(files);
    EXPECT_EQ(g_slist_length(filters), 1u);
    if (filters != nullptr) {
      EXPECT_STREQ(gtk_file_filter_get_name(GTK_FILE_FILTER(filters->data)), "Worksheets");
    }
    g_slist_free(filters);

    // The name differs from the default on purpose: "chosen.orlix" in the result shows that the
    // path is read when the dialog is answered, not built from the options.
    gtk_file_chooser_set_current_name(files, "chosen.orlix");
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return true;
  });
  run_asking([&] {
    answer = dialogs_.save_file({.title = "Save worksheet",
                                 .default_name = "report.orlix",
                                 .start_folder = dir_.path(),
                                 .filters = {{.name = "Worksheets", .extensions = {"orlix"}}}});
  });
  ASSERT_TRUE(answer.has_value()) << answer.error().message;
  EXPECT_EQ(*answer, std::optional<std::string>(dir_ / "chosen.orlix"));
}

TEST_F(DialogsOnScreen, FolderPickerReturnsTheFolderOrNothingWhenCancelled) {
  // The target lies inside the folder the picker starts in, so getting it back proves that the
  // selection is returned and not merely the start folder.
  const std::string target = dir_ / "projects";
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);

  base::Result<std::optional<PickedFolder>> picked = std::nullopt;
  poll_ui([&] {
    auto* chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (chooser == nullptr) return false;
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    // Remote places are offered: their choice comes back as an address.
    EXPECT_FALSE(gtk_file_chooser_get_local_only(GTK_FILE_CHOOSER(chooser)));
    gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
    // An early turn sees no folder yet or dir_ itself, so it asks for "projects" and waits; a
    // later turn finds "projects" reported as current and accepts.
    const bool ready = current != nullptr && target == current;
    g_free(current);
    if (!ready) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), target.c_str());
      return false;  // loads in the background: look again
    }
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
    return true;
  });
  run_asking([&] { picked = dialogs_.pick_folder({.title = "Open folder", .start_folder = dir_.path()}); });
  ASSERT_TRUE(picked.has_value()) << picked.error().message;
  EXPECT_EQ(*picked, PickedFolder::local(target));

  // Starts with a value that no cancelled dialog gives, so the nullopt checked below must come
  // from the call.
  base::Result<std::optional<PickedFolder>> cancelled = PickedFolder::local("unset");
  poll_ui([&] {
    auto* chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (chooser == nullptr) return false;
    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
    return true;
  });
  run_asking([&] { cancelled = dialogs_.pick_folder({.title = "Open folder"}); });
  ASSERT_TRUE(cancelled.has_value());
  EXPECT_EQ(*cancelled, std::nullopt);
}

TEST_F(DialogsOnScreen, MessageBoxFromAnotherThreadShowsTheTextAndReturnsTheAnswer) {
  base::Result<MessageAnswer> answer = MessageAnswer::ok;
  poll_ui([&] {
    auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
    if (box == nullptr) return false;
    gchar* text = nullptr;
    // Starts as TRUE so that the FALSE expected below has to be read from the box. The text is
    // handed out as a copy, which is freed after the check.
    gboolean markup = TRUE;
    g_object_get(box, "text", &text, "use-markup", &markup, nullptr);
    EXPECT_STREQ(text, "Replace <b>notes</b>?");
    EXPECT_FALSE(markup);  // shown as written, never interpreted
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Notes");
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
    return true;
  });
  run_asking([&] {
    answer = dialogs_.message({.title = "Notes", .text = "Replace <b>notes</b>?",
                               .kind = MessageKind::warning, .buttons = MessageButtons::yes_no});
  });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, MessageAnswer::yes);
}

TEST_F(DialogsOnScreen, MessageBoxWorksBeforeAnyLoopRuns) {
  // show_message_box blocks this very thread in a loop of its own, so the poller has to be in
  // place before the call; nothing after the call could answer the box.
  poll_ui([] {
    auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
    if (box == nullptr) return false;
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);  // closed, not answered
    return true;
  });
  // Takes the place of stderr as the stream for the fallback line. Its position stays at 0 as long
  // as nothing is written to it.
  std::FILE* unused = std::tmpfile();
  EXPECT_EQ(show_message_box({.title = "Notes", .text = "It failed.", .kind = MessageKind::error}, unused),
            MessageAnswer::ok);
  EXPECT_EQ(std::ftell(unused), 0);  // shown, so nothing written
  std::fclose(unused);
}

// A process with no application: the box shows on the calling thread, not
// on stderr, and there is no window to pick a file from.
TEST_F(DialogsOnScreen, AMessageBoxShownWithoutWaitingBelongsToItsParentAndReportsItsAnswer) {
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  std::optional<MessageAnswer> answer;
  show_message_box_async({.title = "Notes", .text = "Saved elsewhere.", .kind = MessageKind::warning},
                         GTK_WINDOW(parent), [&answer](MessageAnswer a) { answer = a; });
  // Shown, and this caller goes on at once.
  auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
  ASSERT_NE(box, nullptr);
  // No loop has run since the call, so a value here would mean that the answer was reported before
  // anyone gave one.
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(box)), GTK_WINDOW(parent));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(box)));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Notes");
  // The response signal is emitted synchronously, so the callback has run and the box is gone when
  // this returns. The checks that follow need no loop.
  gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  EXPECT_EQ(answer, MessageAnswer::ok);
  EXPECT_EQ(find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG), nullptr);
  gtk_widget_destroy(parent);
}

TEST_F(DialogsOnScreen, StandaloneDialogsShowTheBoxWithNoApplication) {
  poll_ui([] {
    auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG);
    if (box == nullptr) return false;
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    EXPECT_STREQ(text, "Four tools are open.");
    g_free(text);
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Orlix Desktop");
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    return true;
  });
  StandaloneDialogs standalone;
  auto answer =
      standalone.message({.title = "Orlix Desktop", .text = "Four tools are open.", .kind = MessageKind::error});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, MessageAnswer::ok);
  // Both report an error here rather than an empty answer, which would read as a dialog the user
  // cancelled.
  EXPECT_FALSE(standalone.pick_folder({}).has_value());
  EXPECT_FALSE(standalone.save_file({}).has_value());
}

// The loop backend, counting what is posted to it: a test sees a dialog's
// request reach the UI thread's queue.
class PostCounting final : public LoopBackend {
 public:
  bool post(std::move_only_function<void()> task) override {
    {
      // post is called from the test thread and from the thread asking for a dialog, so the count
      // is guarded. It is raised before the task is handed on and never goes down, so a waiter
      // that arrives late still sees the request.
      std::lock_guard lock(mutex_);
      ++posts_;
    }
    posted_.notify_all();
    return LoopBackend::post(std::move(task));
  }
  int posts() {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // Gives false after ten seconds without enough posts, so a request that never arrives becomes a
  // failed expectation and not a hang.
  bool wait_for_posts(int count) {
    std::unique_lock lock(mutex_);
    return posted_.wait_for(lock, std::chrono::seconds(10), [&] { return posts_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  int posts_ = 0;
};

// Once refused, the folder picker and the Save dialog show nothing and
// answer as a cancelled dialog does, also when the refusal comes while the
// call waits for a busy UI thread: it is read there, as the dialog would
// show. One already open at the refusal closes and answers the same, from
// whichever thread it is refused. The message box is never refused.
TEST_F(DialogsOnScreen, RefusedFileDialogsShowNothingOrCloseAndAnswerAsCancelled) {
  enum class Kind { folder, save, message };
  enum class When { before_the_call, while_on_its_way, while_open_on_the_ui_thread, while_open_elsewhere };
  struct Case {
    std::string_view name;
    Kind kind;
    When when;
    // Whether a dialog is expected on screen at some moment. One that opens and is then closed by
    // the refusal counts as shown.
    bool shows;
  };
  const Case cases[] = {
      {"folder picker, refused before the call", Kind::folder, When::before_the_call, false},
      {"folder picker, refused while the call waits for the UI thread", Kind::folder, When::while_on_its_way,
       false},
      {"folder picker, refused on the UI thread while open", Kind::folder, When::while_open_on_the_ui_thread,
       true},
      {"folder picker, refused on another thread while open", Kind::folder, When::while_open_elsewhere, true},
      {"Save dialog, refused before the call", Kind::save, When::before_the_call, false},
      {"Save dialog, refused while the call waits for the UI thread", Kind::save, When::while_on_its_way, false},
      {"Save dialog, refused on another thread while open", Kind::save, When::while_open_elsewhere, true},
      {"message box", Kind::message, When::before_the_call, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal lasts for the object it was made on, so each case starts with new dialogs and a
    // post count of its own.
    auto backend = std::make_shared<PostCounting>();
    GtkDialogs dialogs(backend);
    bool shown = false;
    bool lingered = false;  // open a second after its refusal
    // -1 until the poller refuses an open dialog, then the number of timer turns since. At 20 ms a
    // turn, going past 50 takes about a second, after which the dialog counts as lingering.
    int ticks_since_refused = -1;
    std::thread refuser;
    // Whatever shows is noted; it is refused when the case says so, and
    // answered otherwise (or when it lingers), so that the call returns.
    auto watch_step = [&] {
      if (ticks_since_refused >= 0) ++ticks_since_refused;
      if (auto* chooser = find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG)) {
        shown = true;
        if (ticks_since_refused < 0 && c.when == When::while_open_on_the_ui_thread) {
          ticks_since_refused = 0;
          dialogs.refuse_file_dialogs();
        } else if (ticks_since_refused < 0 && c.when == When::while_open_elsewhere) {
          ticks_since_refused = 0;
          // This runs inside a timer callback on the UI thread, so the refusal is made on another
          // thread and the callback returns at once, leaving the loop free to close the dialog.
          refuser = std::thread([&dialogs] { dialogs.refuse_file_dialogs(); });
        } else if (ticks_since_refused < 0 || ticks_since_refused > 50) {
          // Two situations end here: a chooser in a case that expected none, and one still open
          // after its refusal. Accepting it lets the blocked call return, so the case fails by its
          // checks instead of stopping the whole test.
          lingered = ticks_since_refused > 50;
          gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
        }
      }
      if (auto* box = find_toplevel<GtkMessageDialog>(GTK_TYPE_MESSAGE_DIALOG)) {
        shown = true;
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
      }
      return G_SOURCE_CONTINUE;
    };
    const guint watch = g_timeout_add(
        20, [](gpointer data) -> gboolean { return (*static_cast<decltype(watch_step)*>(data))(); }, &watch_step);
    if (c.when == When::while_on_its_way) {
      // The UI thread is busy until the call's request is queued behind it,
      // and the refusal comes in between.
      const int before = backend->posts();
      // Queued before the asking thread starts, so it runs first and holds the UI thread. With
      // `before` at 0, this post is number 1 and the dialog's request is number 2, hence the wait
      // for before + 2.
      backend->post([&, before] {
        EXPECT_TRUE(backend->wait_for_posts(before + 2)) << "the dialog's request never came";
        dialogs.refuse_file_dialogs();
      });
    } else if (c.when == When::before_the_call) {
      dialogs.refuse_file_dialogs();
    }
    bool cancelled = false;
    std::thread asker([&] {
      switch (c.kind) {
        case Kind::folder: {
          auto answer = dialogs.pick_folder({.title = "Open folder", .start_folder = dir_.path()});
          cancelled = answer.has_value() && *answer == std::nullopt;
          break;
        }
        case Kind::save: {
          auto answer = dialogs.save_file({.title = "Save worksheet",
                                           .default_name = "report.orlix",
                                           .start_folder = dir_.path()});
          cancelled = answer.has_value() && *answer == std::nullopt;
          break;
        }
        case Kind::message: {
          auto answer = dialogs.message({.title = "Orlix Desktop", .text = "The update was not installed."});
          // The box must give an answer despite the refusal, so this stays false, whereas the file
          // dialogs must end with a present but empty answer.
          cancelled = !answer.has_value();
          break;
        }
      }
      backend->quit(0);
    });
    backend->run({}, {});
    asker.join();
    // The thread exists only if an open dialog was refused from elsewhere. It must be joined
    // before it goes out of scope, as destroying a joinable std::thread terminates the process.
    if (refuser.joinable()) refuser.join();
    // The timer holds a pointer to watch_step, a local of this turn of the loop, so it has to go
    // before that does.
    g_source_remove(watch);
    EXPECT_EQ(shown, c.shows);
    EXPECT_FALSE(lingered) << "the dialog stayed open after the refusal";
    EXPECT_EQ(cancelled, c.kind != Kind::message);
    EXPECT_EQ(find_toplevel<GtkFileChooserDialog>(GTK_TYPE_FILE_CHOOSER_DIALOG), nullptr);
  }
}

// Letters become a class of both cases, digits and dots stay as they are, and the wildcards * and
// ? are put in brackets to match literally: "a*b?" gives "*.[aA][*][bB][?]".
TEST(FileFilterPattern, MatchesExtensionsWithoutRegardToCase) {
  struct Case {
    std::string_view extension;
    std::string_view pattern;
  };
  constexpr Case kCases[] = {
      {"orlix", "*.[oO][rR][lL][iI][xX]"},
      {"7z", "*.7[zZ]"},
      {"tar.gz", "*.[tT][aA][rR].[gG][zZ]"},
      {"a*b?", "*.[aA][*][bB][?]"},
  };
  for (const auto& c : kCases) EXPECT_EQ(extension_pattern(c.extension), c.pattern);
}

}  // namespace
}  // namespace orlix::fw::gtk_plugins
