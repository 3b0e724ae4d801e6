/*
 * Drives a real download broker with a fake engine download, scripted dialogs, a hand-moved clock
 * and real temporary folders, and checks what the user and the disk would see. A test scripts or
 * gives the dialog's answer, calls start(), then plays the engine through receive() and end(). The
 * fixture runs the saver and posted functions at once on the calling thread, so results can be
 * read straight after each call. The last test swaps in a broker with a real saver thread and a
 * queue that it empties by hand. Gate, clock, print deadline and files are shared between fixture
 * and broker.
 */
#include "app/tool_viewer/tool_download_broker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "app/tool_viewer/testing/scripted_tool_dialogs.hpp"
#include "core/tool/tool_instance_id.hpp"
#include "core/tool/tool_thread.hpp"
#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::app {
namespace {

namespace fs = std::filesystem;
using orlix::testing::TempFolder;

// Awake time in milliseconds. It is not zero, so a deadline derived from it differs from the 0 the
// print cell starts with.
constexpr std::uint64_t kNow = 900'000;
constexpr std::string_view kOrigin = "orlix-tool-00112233445566778899aabbccddeeff://localhost";
const std::string kBlob = std::string("blob:") + std::string(kOrigin) + "/5b1f";
// 25 bytes that open with the PDF signature. The first four, "%PDF", serve as the first chunk in
// the tests that split the content.
constexpr std::string_view kBytes = "%PDF-1.7 made in the page";

// A download the engine holds until it is started or cancelled.
class FakeDownload final : public fw::PendingDownload {
 public:
  explicit FakeDownload(bool can_start = true) : can_start_(can_start) {}
  bool start_into(const std::string& path, fw::DownloadWatch watch) override {
    // A second start, or a start after a cancel, fails just as a download that cannot start does,
    // so a broker that mixed up the order would not get a running download.
    if (!can_start_ || started || cancelled) return false;
    started = true;
    this->path = path;
    this->watch = std::move(watch);
    return true;
  }
  // Only records the call. The end report that an engine would send after a cancel has to be made
  // by the test through end().
  void cancel() override { cancelled = true; }

  // What the engine does as the page's bytes arrive: write them, report.
  bool receive(std::string_view bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the watch hears of them. Append mode lets several chunks build up one file.
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
    // The watch is given the running total, not the size of the chunk: chunks of 4 and 21 bytes
    // are reported as 4 and then 25.
    received += bytes.size();
    return watch.on_received(received);
  }
  // Nothing here stops a second call, which is how a test can report the same end twice.
  void end(fw::DownloadEnd how) { watch.on_ended(how, received); }

  bool started = false;
  bool cancelled = false;
  std::string path;
  fw::DownloadWatch watch;
  std::uint64_t received = 0;

 private:
  bool can_start_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The broker keeps raw pointers to files and clock, and its thread starter captures this, so a
// Broker must stay where it was built. The broker member comes last and is therefore destroyed
// first, while the things it points to still exist.
struct Broker {
  TempFolder profile;
  TempFolder out;
  platform::FaultInjectingFiles files{platform::system_files()};
  tool::FakeAwakeClock clock{kNow};
  std::shared_ptr<tool::ToolDownloadGate> gate = std::make_shared<tool::ToolDownloadGate>();
  tool::DeadlineCell print = tool::make_deadline_cell(0);
  std::shared_ptr<testing::ScriptedToolDialogs> dialogs = std::make_shared<testing::ScriptedToolDialogs>();
  bool threads_start = true;
  int savers = 0;
  std::shared_ptr<ToolDownloadBroker> broker;

  Broker() {
    // The folder has to exist before a download is accepted, because the .part file is created
    // directly inside it.
    fs::create_directory(profile / "downloads");
    broker = ToolDownloadBroker::create({
        .origin = std::string(kOrigin),
        .downloads_folder = profile / "downloads",
        .files = &files,
        .clock = &clock,
        .gate = gate,
        .print_deadline = print,
        .dialogs = dialogs,
        // The saver runs at once, so each test sees its whole effect.
        .start_thread =
            [this](std::move_only_function<void()> body) {
              // False tells the broker that no saver will run. The counter below therefore counts
              // only savers that did start.
              if (!threads_start) return false;
              ++savers;
              body();
              return true;
            },
        .open_folder = {},
    });
    // There is no owner window, and posting means calling at once, so an error box asked for by
    // the saver is recorded before end() returns.
    broker->attach({.owner = [] { return std::shared_ptr<fw::Window>(); },
                    .post =
                        [](std::move_only_function<void()> fn) {
                          fn();
                          return true;
                        }});
  }

  // The defaults describe a download that the broker accepts, so a test changes only what it is
  // about. The announced size matches kBytes exactly.
  std::shared_ptr<FakeDownload> start(std::string url = kBlob, std::string mime = "application/pdf",
                                      std::int64_t size = static_cast<std::int64_t>(kBytes.size()),
                                      std::string suggested = "report.final.pdf", bool can_start = true) {
    auto download = std::make_shared<FakeDownload>(can_start);
    broker->on_tool_download_starting({.url = std::move(url),
                                       .suggested_name = std::move(suggested),
                                       .mime_type = std::move(mime),
                                       .announced_size = size},
                                      download);
    return download;
  }

  std::vector<std::string> downloads_left() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(profile / "downloads"))
      names.push_back(entry.path().filename());
    return names;
  }
};

TEST(ToolDownloadBroker, AnythingButAnAnnouncedPdfOrDxfBlobOfTheToolIsCancelledWithoutADialog) {
  struct Case {
    const char* name;
    std::string url;
    std::string mime;
    std::int64_t size;
  };
  // Each row departs from an acceptable download in one respect. The last size is 128 * 1024 *
  // 1024 + 1, the smallest that breaks the limit.
  const Case cases[] = {
      {"another origin's blob", "blob:orlix-tool-ff://localhost/5b1f", "application/pdf", 10},
      {"no blob", std::string(kOrigin) + "/out.pdf", "application/pdf", 10},
      {"a pdf by another name", kBlob, "application/x-pdf", 10},
      {"no type", kBlob, "", 10},
      {"empty", kBlob, "application/pdf", 0},
      {"no announced size", kBlob, "application/pdf", -1},
      {"one byte over 128 MiB", kBlob, "application/pdf", 134'217'729},
  };
  for (const Case& c : cases) {
    // A new broker for each row keeps a gate left busy or held off by one row from being the
    // reason the next is cancelled.
    Broker b;
    auto download = b.start(c.url, c.mime, c.size);
    EXPECT_TRUE(download->cancelled) << c.name;
    EXPECT_FALSE(download->started) << c.name;
    EXPECT_TRUE(b.dialogs->asked().empty()) << c.name;
    EXPECT_FALSE(b.gate->busy()) << c.name;
    // The deadline is still 0, so a refused download gives the watchdog no extra patience.
    EXPECT_EQ(b.print->load(), 0u) << c.name;
  }
}

TEST(ToolDownloadBroker, AnAcceptedPdfIsAskedForRunsIntoAPartFileAndIsSavedWithItsExactBytes) {
  Broker b;
  const std::string destination = b.out / "beam.pdf";
  // Scripted before the start, so the dialog is answered inside start() and the download is
  // already running when that returns.
  b.dialogs->script_answer(destination);
  // Upper case and a parameter after the semicolon must not keep the type from being recognised as
  // a PDF.
  auto download = b.start(kBlob, "Application/PDF; charset=binary");

  const auto asked = b.dialogs->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save Orlix tool output");
  EXPECT_EQ(asked[0].default_name, "report.final.pdf");
  ASSERT_EQ(asked[0].filters.size(), 1u);
  EXPECT_EQ(asked[0].filters[0].name, "PDF document (*.pdf)");
  EXPECT_EQ(asked[0].filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_EQ(b.print->load(), kNow + 120'000);

  ASSERT_TRUE(download->started);
  EXPECT_FALSE(download->cancelled);
  const std::string part = fs::path(download->path).filename();
  EXPECT_EQ(fs::path(download->path).parent_path(), fs::path(b.profile / "downloads"));
  EXPECT_TRUE(part.ends_with(".part"));
  // The 5 is the length of ".part"; what stands before it must be a well-formed instance id.
  EXPECT_TRUE(tool::is_tool_instance_id(part.substr(0, part.size() - 5))) << part;
  EXPECT_TRUE(b.gate->busy());
  // The hold-off is already set while the download runs: 900,000 + 5,000 = 905,000. The end of the
  // saver moves it on, as checked further down.
  EXPECT_EQ(b.gate->next_allowed_ms(), kNow + 5'000);

  b.clock.advance(700);
  EXPECT_TRUE(download->receive(kBytes.substr(0, 4)));
  // The total now is 25, equal to the announced size. Only a count above it would stop the
  // download.
  EXPECT_TRUE(download->receive(kBytes.substr(4)));
  download->end(fw::DownloadEnd::completed);

  EXPECT_EQ(read_file(destination), kBytes);
  EXPECT_TRUE(b.downloads_left().empty());
  EXPECT_TRUE(b.dialogs->errors().empty());
  EXPECT_FALSE(b.gate->busy());
  // Counted anew from the end of the attempt: it ended at 900,700, so the next download is allowed
  // from 905,700 and not from 905,000.
  EXPECT_EQ(b.gate->next_allowed_ms(), kNow + 700 + 5'000);
  // A second end report starts no second saver.
  download->end(fw::DownloadEnd::failed);
  EXPECT_EQ(b.savers, 1);
}

TEST(ToolDownloadBroker, WhileADialogIsOpenAndForFiveSecondsAfterwardsDownloadsAreCancelledSilently) {
  Broker b;
  // No answer is scripted, so the dialog stays open until answer_open() is called.
  auto first = b.start();
  ASSERT_EQ(b.dialogs->open_dialogs(), 1u);

  // Ten seconds is longer than the hold-off, so only the busy gate can be what cancels the next
  // download.
  b.clock.advance(10'000);
  auto during = b.start();
  EXPECT_TRUE(during->cancelled);
  EXPECT_EQ(b.dialogs->asked().size(), 1u);

  // The user cancels: nothing is written, nothing is said.
  ASSERT_TRUE(b.dialogs->answer_open(std::nullopt));
  EXPECT_TRUE(first->cancelled);
  EXPECT_FALSE(first->started);
  EXPECT_FALSE(b.gate->busy());
  EXPECT_TRUE(b.dialogs->errors().empty());
  EXPECT_TRUE(b.downloads_left().empty());

  // The dialog closed at 910,000, which allows the next download from 915,000; at 913,000 it is
  // still too early.
  b.clock.advance(3'000);
  auto soon = b.start();
  EXPECT_TRUE(soon->cancelled);
  EXPECT_EQ(b.dialogs->asked().size(), 1u);

  // Now exactly 915,000: the limit itself is allowed, and the attempt refused at 913,000 did not
  // push it further out.
  b.clock.advance(2'000);
  auto later = b.start();
  EXPECT_FALSE(later->cancelled);
  EXPECT_EQ(b.dialogs->asked().size(), 2u);
}

TEST(ToolDownloadBroker, MoreBytesThanAnnouncedCancelTheDownloadDeleteItsFileAndEndInTheBox) {
  Broker b;
  b.dialogs->script_answer(b.out / "beam.pdf");
  // Four bytes are announced. The first chunk reaches that count and may go on; the single byte
  // after it makes 5, so the watch answers false and the .part file is gone at once.
  auto download = b.start(kBlob, "application/pdf", 4);
  ASSERT_TRUE(download->started);
  EXPECT_TRUE(download->receive(kBytes.substr(0, 4)));
  EXPECT_FALSE(download->receive(kBytes.substr(4, 1)));
  EXPECT_FALSE(fs::exists(download->path));

  download->end(fw::DownloadEnd::cancelled);
  ASSERT_EQ(b.dialogs->errors().size(), 1u);
  EXPECT_EQ(b.dialogs->errors()[0].title, "Orlix tool output");
  EXPECT_EQ(
      b.dialogs->errors()[0].text,
      "The tool output could not be saved. Choose Download again and select a local PDF or DXF destination.");
  EXPECT_FALSE(fs::exists(b.out / "beam.pdf"));
  EXPECT_FALSE(b.gate->busy());
}

TEST(ToolDownloadBroker, EveryFailureAfterTheUserChoseShowsTheBoxOnceAndReleasesTheGate) {
  struct Case {
    const char* name;
    std::function<void(Broker&)> arrange;
    std::function<void(Broker&, FakeDownload&)> run;
  };
  // A null run marks the download that cannot start: the loop passes it on as can_start and then
  // plays no engine steps.
  const Case cases[] = {
      {"the download ended before it could start", [](Broker&) {}, nullptr},
      {"it was interrupted", [](Broker&) {},
       [](Broker&, FakeDownload& d) {
         d.receive(kBytes.substr(0, 3));
         d.end(fw::DownloadEnd::failed);
       }},
      {"the destination's folder went away",
       // The dialog's check still finds it; the saver's does not.
       [](Broker& b) {
         b.files.add_fault({.op = platform::FileOp::stat,
                            .match = platform::path_is(b.out.path()),
                            .error_number = ENOENT,
                            .skip = 1});
       },
       [](Broker&, FakeDownload& d) {
         d.receive(kBytes);
         d.end(fw::DownloadEnd::completed);
       }},
      {"the copy cannot be written",
       [](Broker& b) { b.files.fail(platform::FileOp::fsync, platform::path_contains(".orlix-output-"), EIO); },
       [](Broker&, FakeDownload& d) {
         d.receive(kBytes);
         d.end(fw::DownloadEnd::completed);
       }},
      {"no thread for the saver", [](Broker& b) { b.threads_start = false; },
       [](Broker&, FakeDownload& d) {
         d.receive(kBytes);
         d.end(fw::DownloadEnd::completed);
       }},
  };
  for (const Case& c : cases) {
    Broker b;
    c.arrange(b);
    b.dialogs->script_answer(b.out / "beam.pdf");
    auto download = b.start(kBlob, "application/pdf", static_cast<std::int64_t>(kBytes.size()), "beam.pdf",
                            /*can_start=*/c.run != nullptr);
    if (c.run) c.run(b, *download);
    EXPECT_EQ(b.dialogs->errors().size(), 1u) << c.name;
    EXPECT_FALSE(fs::exists(b.out / "beam.pdf")) << c.name;
    EXPECT_TRUE(b.downloads_left().empty()) << c.name;
    EXPECT_FALSE(b.gate->busy()) << c.name;
    // Checked only for the failed start, where the engine still holds a waiting download that
    // somebody has to cancel.
    if (!c.run) {
      EXPECT_TRUE(download->cancelled) << c.name;
    }
  }
}

TEST(ToolDownloadBroker, ANameWithoutExtensionIsCompletedAndAnExistingCompletedFileIsAskedAboutAgain) {
  Broker b;
  std::ofstream(b.out / "beam.pdf") << "older";
  // The answer lacks the extension. Completed it names beam.pdf, which exists and which the
  // dialog's overwrite question never mentioned.
  b.dialogs->script_answer(b.out / "beam");
  auto download = b.start();
  // Shown again in the chosen folder, preset to the name that would be replaced.
  const auto asked = b.dialogs->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].default_name, "beam.pdf");
  EXPECT_EQ(asked[1].start_folder, std::optional<std::string>(b.out.path()));
  EXPECT_FALSE(download->started);

  // The same existing file is accepted this time because it was chosen by its full name, so the
  // dialog's own question covered it.
  ASSERT_TRUE(b.dialogs->answer_open(b.out / "beam.pdf"));
  ASSERT_TRUE(download->started);
  download->receive(kBytes);
  download->end(fw::DownloadEnd::completed);
  EXPECT_EQ(read_file(b.out / "beam.pdf"), kBytes);
}

// The saver on a thread of its own, as in the viewer: the box it asks for
// comes back through the UI thread's queue, and the gate it releases is
// seen by the next download.
TEST(ToolDownloadBrokerThreads, TheSaversBoxIsPostedToTheUiThreadAndItsGateReleaseIsSeenThere) {
  Broker b;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::move_only_function<void()>> ui_queue;
  bool saver_done = false;
  // Replaces the fixture's broker but keeps its gate, clock, files and dialogs, so start() and the
  // checks work on the new one unchanged.
  b.broker = ToolDownloadBroker::create({
      .origin = std::string(kOrigin),
      .downloads_folder = b.profile / "downloads",
      .files = &b.files,
      .clock = &b.clock,
      .gate = b.gate,
      .print_deadline = b.print,
      .dialogs = b.dialogs,
      .start_thread =
          [&](std::move_only_function<void()> body) {
            return tool::start_tool_thread("", [&, body = std::move(body)]() mutable {
              body();
              // Locked only after the body has run, because the body may post a box and the post
              // function takes the same mutex. Notifying under the lock keeps the waiting test
              // from going on, and destroying the condition variable, before the call is through.
              std::lock_guard lock(mutex);
              saver_done = true;
              changed.notify_all();
            });
          },
      .open_folder = {},
  });
  b.broker->attach({.owner = [] { return std::shared_ptr<fw::Window>(); },
                    .post =
                        [&](std::move_only_function<void()> fn) {
                          std::lock_guard lock(mutex);
                          ui_queue.push_back(std::move(fn));
                          changed.notify_all();
                          return true;
                        }});
  b.files.fail(platform::FileOp::fsync, platform::path_contains(".orlix-output-"), EIO);
  b.dialogs->script_answer(b.out / "beam.pdf");
  auto download = b.start();
  ASSERT_TRUE(download->started);
  download->receive(kBytes);
  download->end(fw::DownloadEnd::completed);

  {
    std::unique_lock lock(mutex);
    // The flag makes the wait succeed even when the saver finished before it began. The 20 seconds
    // only bound a run that hangs.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return saver_done; }));
  }
  EXPECT_TRUE(b.dialogs->errors().empty());  // not shown from the saver's thread
  std::deque<std::move_only_function<void()>> posted;
  {
    std::lock_guard lock(mutex);
    // Taken out under the lock but run after it, so a posted function could itself post without
    // blocking on the mutex.
    posted.swap(ui_queue);
  }
  ASSERT_EQ(posted.size(), 1u);
  posted.front()();
  EXPECT_EQ(b.dialogs->errors().size(), 1u);
  EXPECT_FALSE(b.gate->busy());
  EXPECT_TRUE(b.downloads_left().empty());

  // The clock stood still during the save, so the attempt ended at 900,000 and this reaches
  // 905,000, the first moment allowed.
  b.clock.advance(5'000);
  auto next = b.start();
  EXPECT_FALSE(next->cancelled);
  EXPECT_EQ(b.dialogs->asked().size(), 2u);
}

}  // namespace
}  // namespace orlix::app
