// The plug-in under Wine: the harness cases in an installer-shaped host (the
// harness's copy of the plug-in, whose tick the cases hold), and the
// deliverable in a real NSIS installer walked through its three stages with
// screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "installer_ui/tests/process_runner.hpp"
#include "installer_ui/tests/wine_session.hpp"

namespace orlix::installer::testing {
namespace {

const std::string kWork = ORLIX_INSTALLER_WINE_WORK;
const std::string kPictures = ORLIX_INSTALLER_PICTURES;

// Holds a Wine session, and with it the session lock, from SetUp to TearDown, so tests in separate
// processes that share the prefix take turns.
class InstallerUiWine : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failure = wine_.Start();
    ASSERT_EQ(failure, "");
  }
  void TearDown() override { wine_.Stop(); }

  // Each case runs in a harness process of its own with its own log. Exit code 0 is a pass; a
  // timeout after 300 seconds gives -1, and the log is shown with any failure.
  void RunHarnessCase(const std::string& name) {
    const std::string log = kWork + "/harness-" + name + ".log";
    const int rc = wine_.Run(
        {ORLIX_INSTALLER_HARNESS, WinePath(ORLIX_INSTALLER_HARNESS_DLL), WinePath(kPictures), name}, log, 300);
    EXPECT_EQ(rc, 0) << ReadFile(log);
  }

  WineSession wine_{WinePaths{ORLIX_WINE64, ORLIX_WINESERVER, ORLIX_XVFB, kWork}};
};

TEST_F(InstallerUiWine, RefusalsLeaveTheInstallerWindowExactlyAsItWas) { RunHarnessCase("refusals"); }
TEST_F(InstallerUiWine, AttachCoversEachStageAndDetachRestoresIt) { RunHarnessCase("attach_detach"); }
TEST_F(InstallerUiWine, OnlyOnePresentationIsLiveAndOnlyItsOwnerDetaches) { RunHarnessCase("one_live"); }
TEST_F(InstallerUiWine, ShowDetailsDetachesThenPressesTheHostButton) { RunHarnessCase("show_details"); }
TEST_F(InstallerUiWine, OwnCheckBoxForwardsEveryClickToTheHostBox) { RunHarnessCase("check_box"); }
TEST_F(InstallerUiWine, HostDestroyingItsWindowFirstIsSurvived) { RunHarnessCase("host_destroys_first"); }
TEST_F(InstallerUiWine, CarouselButtonsAndProgressMirror) { RunHarnessCase("carousel_progress"); }
TEST_F(InstallerUiWine, SlidesTurnOnTheirOwnButNotUnderThePointer) { RunHarnessCase("auto_advance_and_hover"); }
TEST_F(InstallerUiWine, MovedWindowKeepsItsNewCentreAtTheOldSize) { RunHarnessCase("moved_window"); }
TEST_F(InstallerUiWine, MinimisedWindowGetsItsPlacementBack) { RunHarnessCase("minimised_at_detach"); }

// "#RRGGBB" of one pixel of a screenshot.
std::string PixelOf(const std::string& png, int x, int y, const std::string& log) {
  // Crops the picture to one pixel and prints it as text, which RunProcess captures in the log. A
  // depth of 8 gives two hex digits per channel, which the pattern below relies on. Each call
  // overwrites the log.
  RunProcess({ORLIX_CONVERT, png, "-crop", "1x1+" + std::to_string(x) + "+" + std::to_string(y), "-depth", "8",
              "txt:-"},
             {}, log, 60);
  std::smatch m;
  const std::string text = ReadFile(log);
  // An empty result stands for a probe that could not be read; the callers' length checks turn it
  // into a failed expectation.
  if (!std::regex_search(text, m, std::regex("#[0-9A-Fa-f]{6}"))) return "";
  return m.str();
}

// For "#46689F" and channel 1 this takes the two digits at position 3, "68", which is 104. The
// text must be a full "#RRGGBB", since std::stoi throws on anything it cannot parse.
int Channel(const std::string& hex, int i) { return std::stoi(hex.substr(1 + 2 * i, 2), nullptr, 16); }

bool Near(const std::string& hex, int r, int g, int b, int tolerance) {
  // Must come before the calls to Channel, which need all seven characters.
  if (hex.size() != 7) return false;
  return std::abs(Channel(hex, 0) - r) <= tolerance && std::abs(Channel(hex, 1) - g) <= tolerance &&
         std::abs(Channel(hex, 2) - b) <= tolerance;
}

TEST_F(InstallerUiWine, NsisInstallerShowsWelcomeInstallAndReadyStages) {
  namespace fs = std::filesystem;
  const std::string run = kWork + "/nsis";
  const std::string handshake = run + "/handshake";
  const std::string shots = kWork + "/screenshots";
  // Signal files left by an earlier run would satisfy both sides' waits at once, so the folder
  // starts empty.
  fs::remove_all(handshake);
  fs::create_directories(handshake);
  fs::create_directories(shots);
  const std::string installer = run + "/orlix-test-installer.exe";
  const std::string build_log = run + "/makensis.log";
  // The output path stays a Linux path because makensis runs natively, while the handshake folder
  // is passed as a Windows path.
  ASSERT_EQ(RunProcess({ORLIX_MAKENSIS, "-V2", std::string("-DPLUGIN_DLL=") + ORLIX_INSTALLER_DLL_X86_64,
                        "-DPICTURES=" + kPictures, "-DHANDSHAKE=" + WinePath(handshake), "-DOUTFILE=" + installer,
                        ORLIX_INSTALLER_NSIS_SCRIPT},
                       {}, build_log, 300),
            0)
      << ReadFile(build_log);

  const std::string driver_log = run + "/driver.log";
  // Runs in the background because the driver stops at each stage until this test answers it.
  Child driver = wine_.StartInBackground({ORLIX_INSTALLER_DRIVER, WinePath(installer), WinePath(handshake)}, driver_log);
  for (int stage = 1; stage <= 3; ++stage) {
    const std::string ready = handshake + "/stage" + std::to_string(stage) + ".ready";
    // Longer than the driver's own waits for a stage, about 90 seconds for the window and 30 for
    // the percentage, so the driver normally gives up first and its log says why.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!FileExists(ready) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(FileExists(ready)) << "stage " << stage << " never came\n" << ReadFile(driver_log);
    const std::string shot = shots + "/stage" + std::to_string(stage) + ".png";
    // Captures the whole root window, so pixels in the picture have the same coordinates as the
    // screen positions the driver prints.
    EXPECT_EQ(RunProcess({ORLIX_IMPORT, "-display", wine_.display(), "-window", "root", shot}, {},
                         run + "/import.log", 60),
              0);
    // Written only after the capture has ended, since it lets the driver go on and leave the page.
    std::FILE* done = std::fopen((handshake + "/stage" + std::to_string(stage) + ".done").c_str(), "w");
    if (done != nullptr) std::fclose(done);
  }
  // Zero also means that the driver's geometry checks held.
  ASSERT_EQ(WaitProcess(driver, 180), 0) << ReadFile(driver_log);

  const std::string log = ReadFile(handshake + "/installer.log");
  for (const char* stage : {"welcome", "install", "ready"}) {
    // The number may not begin with 0, so "welcome attach 0" does not match.
    EXPECT_TRUE(std::regex_search(log, std::regex(std::string(stage) + " attach [1-9][0-9]*"))) << stage << "\n" << log;
  }
  // The shortcut box starts checked; the driver clicked the presentation's box once.
  EXPECT_NE(log.find("shortcut 0"), std::string::npos) << log;
  EXPECT_NE(log.find("finish shortcut 0"), std::string::npos) << log;

  // Coarse colour probes on each screenshot, relative to the client area.
  const std::string driver_text = ReadFile(driver_log);
  for (int stage = 1; stage <= 3; ++stage) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(driver_text, m,
                                  std::regex("stage " + std::to_string(stage) + " client (-?[0-9]+) (-?[0-9]+)")));
    const int x0 = std::stoi(m[1]);
    const int y0 = std::stoi(m[2]);
    const std::string shot = shots + "/stage" + std::to_string(stage) + ".png";
    const std::string probe_log = run + "/probe.log";
    const std::string divider = PixelOf(shot, x0 + 100, y0 + 512, probe_log);
    EXPECT_TRUE(Near(divider, 0xD8, 0xDC, 0xE2, 6)) << "stage " << stage << " divider " << divider;
    const std::string background = PixelOf(shot, x0 + 5, y0 + 300, probe_log);
    EXPECT_TRUE(Near(background, 0xFF, 0xFF, 0xFF, 4)) << "stage " << stage << " background " << background;
    // The step labels are probed 98 pixels apart: stage 1 at 61, stage 2 at 159 and stage 3 at
    // 257.
    const std::string step = PixelOf(shot, x0 + 61 + 98 * (stage - 1), y0 + 28, probe_log);
    EXPECT_TRUE(Near(step, 0x46, 0x68, 0x9F, 30)) << "stage " << stage << " current step " << step;
    const std::string card = PixelOf(shot, x0 + 30, y0 + 234, probe_log);
    // Asks only for a clearly blue pixel, not an exact colour: "#46689F" passes with 159 - 70 =
    // 89.
    EXPECT_TRUE(card.size() == 7 && Channel(card, 2) - Channel(card, 0) > 40) << "stage " << stage << " card " << card;
    if (stage != 2) {
      // The point lies near the left edge of the Next button, which the driver expects at 630 to
      // 752 across and 578 to 612 down. The install stage is left out because Next is hidden
      // there.
      const std::string next = PixelOf(shot, x0 + 638, y0 + 595, probe_log);
      EXPECT_TRUE(Near(next, 0x46, 0x68, 0x9F, 30)) << "stage " << stage << " installer Next " << next;
    }
  }
}

}  // namespace
}  // namespace orlix::installer::testing
