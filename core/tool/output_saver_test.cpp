/*
 * Drives tool_output_saver on the test's own thread with real files, a fake clock and a fixture
 * whose job succeeds unless a test changes it. Each test arranges one condition, calls run, then
 * inspects the boxes, the folders and the gate. Faults are injected at single file operations,
 * which also lets the delete attempts be counted.
 */
#include "core/tool/output_saver.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/fault_injecting_files.hpp"
#include "testing/temp_folder.hpp"

namespace orlix::tool {
namespace {

namespace fs = std::filesystem;
using orlix::testing::TempFolder;

constexpr std::uint64_t kNow = 50'000;

// job is initialised from downloads and out, so they must be declared above it. The saver gets
// files, clock and gate by reference, so their state can be read after run returns.
struct Saver {
  TempFolder downloads;
  TempFolder out;
  platform::FaultInjectingFiles files{platform::system_files()};
  FakeAwakeClock clock{kNow};
  ToolDownloadGate gate;
  std::vector<std::pair<std::string, std::string>> boxes;
  ToolOutputJob job{.download_path = downloads / "0123.part",
                    .destination = out / "plan.pdf",
                    .announced_size = 5,
                    .kind = ToolOutputKind::Pdf,
                    .completed = true,
                    .size_matches = true};

  Saver() {
    // Five bytes, to match announced_size.
    std::ofstream(job.download_path) << "%PDF-";
    // The saver releases the gate but does not claim it, so the fixture claims it beforehand.
    EXPECT_TRUE(gate.try_claim(kNow - 1'000));
  }
  void run() {
    tool_output_saver(job, {.files = files,
                            .clock = clock,
                            .gate = gate,
                            .show_error = [this](std::string_view title, std::string_view text) {
                              boxes.emplace_back(title, text);
                            }});
  }
};

TEST(ToolOutputSaver, SavesThenCleansUpAndReleasesTheGate) {
  Saver s;
  s.run();
  EXPECT_TRUE(s.boxes.empty());
  EXPECT_TRUE(fs::exists(s.job.destination));
  EXPECT_FALSE(fs::exists(s.job.download_path));
  EXPECT_FALSE(s.gate.busy());
  // The first unlink succeeds, so the clock never sleeps: 50,000 plus the 5,000 hold-off gives
  // 55,000.
  EXPECT_EQ(s.gate.next_allowed_ms(), kNow + 5'000);
}

TEST(ToolOutputSaver, EveryRefusalShowsTheOneBoxAndStillCleansUp) {
  struct Case {
    const char* name;
    std::function<void(Saver&)> arrange;
  };
  const Case cases[] = {
      {"size differs from the announcement", [](Saver& s) { s.job.announced_size = 6; }},
      {"download not complete", [](Saver& s) { s.job.completed = false; }},
      {"received count did not match", [](Saver& s) { s.job.size_matches = false; }},
      {"destination folder deleted after the dialog", [](Saver& s) { s.job.destination = s.out / "gone/plan.pdf"; }},
      {"destination of the other kind", [](Saver& s) { s.job.kind = ToolOutputKind::Dxf; }},
      {"download file is a link",
       [](Saver& s) {
         // The real file keeps the right size and content, so only an lstat that does not follow
         // links can refuse it.
         fs::rename(s.job.download_path, s.downloads / "real.part");
         fs::create_symlink(s.downloads / "real.part", s.job.download_path);
       }},
      {"the copy fails", [](Saver& s) { s.files.fail(platform::FileOp::fsync, platform::any_path(), EIO); }},
  };
  for (const Case& c : cases) {
    Saver s;
    c.arrange(s);
    s.run();
    ASSERT_EQ(s.boxes.size(), 1u) << c.name;
    EXPECT_EQ(s.boxes[0].first, "Orlix tool output");
    EXPECT_EQ(s.boxes[0].second,
              "The tool output could not be saved. Choose Download again and select a local PDF or DXF destination.");
    // Among these cases only the fsync fault gets as far as creating a staged file, so it is the
    // one that proves its removal.
    EXPECT_TRUE(fs::is_empty(s.out.path())) << c.name;  // nothing written, not even a staged file
    // symlink_status does not follow links, so a leftover link would be noticed even if its target
    // were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(s.job.download_path))) << c.name;
    EXPECT_FALSE(s.gate.busy()) << c.name;
  }
}

TEST(ToolOutputSaver, RetriesTheDeleteTwentyTimesAtMost) {
  {
    Saver s;  // fails twice, then goes
    s.files.add_fault({.op = platform::FileOp::unlink, .match = platform::any_path(), .error_number = EBUSY, .times = 2});
    s.run();
    // Two failures and one success make three calls, with a 100 ms pause after each failure.
    EXPECT_EQ(s.files.calls(platform::FileOp::unlink), 3);
    EXPECT_EQ(s.clock.slept_ms(), 200u);
    EXPECT_FALSE(fs::exists(s.job.download_path));
  }
  {
    Saver s;  // never goes: left for the profile's removal
    s.files.fail(platform::FileOp::unlink, platform::any_path(), EBUSY);
    s.run();
    EXPECT_EQ(s.files.calls(platform::FileOp::unlink), 20);
    EXPECT_TRUE(fs::exists(s.job.download_path));
    // Giving up on the delete must not leave the gate claimed, or later saves would be blocked.
    EXPECT_FALSE(s.gate.busy());
  }
  {
    Saver s;  // an unreadable clock holds further saves off for good
    s.clock.set_readable(false);
    s.run();
    // The run has already released the gate, so the refusal comes from the hold-off and not from
    // the busy flag.
    EXPECT_FALSE(s.gate.try_claim(UINT64_MAX - 1));
  }
}

}  // namespace
}  // namespace orlix::tool
