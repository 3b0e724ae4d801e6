// The presentation's own controls: Show details, the shortcut check box, the
// carousel buttons, the progress mirror and the settings the tick follows.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "check.hpp"
#include "fixtures.hpp"
#include "held_tick.hpp"
#include "host.hpp"
#include "host_state.hpp"

namespace harness {
namespace {

// BM_CLICK delivers the button's command before it returns.
void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
  // Handles what the click posted or left to repaint, so the caller checks the settled state.
  PumpPending();
}

// Id, code and sending window must all match. A command passed on with the presentation's own
// button as its sender would therefore not count as the host's.
int CountCommands(int id, HWND sender) {
  int n = 0;
  for (const Command& c : PageCommands()) {
    if (c.id == id && c.code == BN_CLICKED && c.sender == sender) ++n;
  }
  return n;
}

// Show details makes the presentation take itself down, so no detach call follows the click. When
// the host has its own details button, that button's command must reach the page exactly once;
// without one, the page must hear nothing.
void ShowDetailsWith(Context& ctx, bool host_has_details) {
  Host host = BuildHost({.install = true, .showDetails = host_has_details});
  const HostState before = CaptureState(host.outer);
  HWND frame = ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str());
  if (!CHECK(frame != nullptr)) return;
  PumpPending();
  // Drops whatever attaching may have caused, so the counts below belong to the click alone.
  PageCommands().clear();
  Click(GetDlgItem(frame, 203));
  CHECK(!IsWindow(frame));
  CHECK(!PresentationClassRegistered(ctx.plugin));
  ExpectSameState(before, CaptureState(host.outer), "after Show details");
  if (host_has_details) {
    CHECK_EQ(PageCommands().size(), 1u);
    CHECK_EQ(CountCommands(1027, host.details), 1);
  } else {
    CHECK(PageCommands().empty());
  }
  DestroyHost(host);
}

void CheckBoxStartingAt(Context& ctx, bool checked) {
  Host host = BuildHost({.install = false});
  // Set before the state is captured and before attaching: the presentation's box has to copy this
  // start value, and the comparison at the end expects it back.
  SendMessageW(host.checkBox, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
  const HostState before = CaptureState(host.outer);
  HWND frame = ctx.plugin.attachStage(host.outer, host.inner, ctx.pictures.c_str(), 3, host.checkBox);
  if (!CHECK(frame != nullptr)) return;
  HWND own = GetDlgItem(frame, 204);
  CHECK(own != nullptr);
  RECT r = RectInParent(own);
  CHECK(r.left == 24 && r.top == 603 && r.right == 525 && r.bottom == 623);
  CHECK_EQ(SendMessageW(own, BM_GETCHECK, 0, 0), checked ? BST_CHECKED : BST_UNCHECKED);
  PageCommands().clear();
  Click(own);
  // The host's box is the one the installer reads, so a click on the copy has to change it and
  // also send the page its usual command.
  CHECK_EQ(SendMessageW(host.checkBox, BM_GETCHECK, 0, 0), checked ? BST_UNCHECKED : BST_CHECKED);
  CHECK_EQ(CountCommands(1200, host.checkBox), 1);
  // The second click puts the host's box back to its start value; without it the state comparison
  // after detach would fail.
  Click(own);
  CHECK_EQ(SendMessageW(host.checkBox, BM_GETCHECK, 0, 0), checked ? BST_CHECKED : BST_UNCHECKED);
  CHECK_EQ(CountCommands(1200, host.checkBox), 2);
  CHECK_EQ(PageCommands().size(), 2u);
  ctx.plugin.detach(frame);
  PumpPending();
  ExpectSameState(before, CaptureState(host.outer), "after the check box");
  DestroyHost(host);
}

// Finds the title by its place on the install stage, 425 down; the other stages put it at 455, so
// this helper does not suit them.
bool TitleIs(HWND frame, const wchar_t* want) {
  const std::wstring got = TextOf(StaticAt(frame, 24, 425));
  if (got != want) std::printf("  slide title \"%ls\", want \"%ls\"\n", got.c_str(), want);
  return got == want;
}

// This setting travels in the pointer argument itself, not through a pointer to a BOOL.
// SPIF_SENDCHANGE announces the change to running programs without writing it to the user's
// profile. The result is false where the system refuses, and the caller then skips that part.
bool SetClientAreaAnimation(BOOL on) {
  return SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0, reinterpret_cast<void*>(static_cast<INT_PTR>(on)),
                               SPIF_SENDCHANGE) != FALSE;
}

}  // namespace

void CaseShowDetails(Context& ctx) {
  ShowDetailsWith(ctx, true);
  ShowDetailsWith(ctx, false);
}

void CaseCheckBox(Context& ctx) {
  CheckBoxStartingAt(ctx, false);
  CheckBoxStartingAt(ctx, true);
}

// The mirror and the settings follow on the presentation's own timer tick:
// the held tick makes that tick the sync point, and lets a settings check
// come due without waiting for it.
void CaseCarouselAndProgress(Context& ctx) {
  HeldTick tick(ctx.plugin);
  if (!CHECK(tick.held())) return;
  Host host = BuildHost({.install = true});
  // With a range of 0 to 3, position 1 is a third, shown as 33%, and position 3 is 100%.
  SendMessageW(host.progress, PBM_SETRANGE32, 0, 3);
  SendMessageW(host.progress, PBM_SETPOS, 1, 0);
  const HostState before = CaptureState(host.outer);
  HWND frame = ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str());
  if (!CHECK(frame != nullptr)) return;
  // The pointer stays away from the carousel so nothing holds the slides.
  SetCursorPos(2, 2);
  tick.Advance(frame, 0);
  HWND percent = StaticAt(frame, 486, 580);
  HWND status = StaticAt(frame, 24, 581);
  CHECK(TextOf(percent) == L"33%");
  CHECK(TextOf(status) == L"Preparing installation\u2026");
  SetWindowTextW(host.status, L"Extract: orlix-desktop.exe");
  SendMessageW(host.progress, PBM_SETPOS, 3, 0);
  tick.Advance(frame, 0);
  CHECK(TextOf(percent) == L"100%");
  CHECK(TextOf(status) == L"Extract: orlix-desktop.exe");
  // A marquee bar shows activity without a position, so the percentage must go blank even though
  // the bar still stands at 3 of 3.
  SetWindowLongW(host.progress, GWL_STYLE, GetWindowLongW(host.progress, GWL_STYLE) | PBS_MARQUEE);
  tick.Advance(frame, 0);
  CHECK(TextOf(percent).empty());

  HWND pause = GetDlgItem(frame, 202);
  CHECK(TitleIs(frame, L"Build an engineering worksheet"));
  CHECK(TextOf(pause) == L"Pause");
  if (SetClientAreaAnimation(FALSE)) {
    // While animation is off the slides may not be started again, so the button is disabled as
    // well as renamed.
    tick.Advance(frame, 1300);
    CHECK(TextOf(pause) == L"Paused");
    CHECK(!IsWindowEnabled(pause));
    // The setting belongs to the whole session, so it has to be switched back before the case goes
    // on.
    SetClientAreaAnimation(TRUE);
    tick.Advance(frame, 1300);
    CHECK(TextOf(pause) == L"Pause");
    CHECK(IsWindowEnabled(pause));
  } else {
    std::printf("  client-area animation cannot be switched here; skipped\n");
  }

  // Moving by hand also stops the automatic turning, which is why the button now offers Play.
  Click(GetDlgItem(frame, 201));
  CHECK(TitleIs(frame, L"Organize a project workspace"));
  CHECK(TextOf(pause) == L"Play");
  CHECK_EQ(SendMessageW(GetDlgItem(frame, 211), BM_GETCHECK, 0, 0), BST_CHECKED);
  // Previous wraps round: from the second slide, two clicks lead to the first and then the fifth.
  Click(GetDlgItem(frame, 200));
  Click(GetDlgItem(frame, 200));
  CHECK(TitleIs(frame, L"Ask Ollama in Orlix Desktop"));
  // The dots are numbered from 210, so 212 picks the third slide, and the mark must leave the dot
  // that had it.
  Click(GetDlgItem(frame, 212));
  CHECK(TitleIs(frame, L"Connect ChatGPT through MCP"));
  CHECK_EQ(SendMessageW(GetDlgItem(frame, 212), BM_GETCHECK, 0, 0), BST_CHECKED);
  CHECK_EQ(SendMessageW(GetDlgItem(frame, 210), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  Click(pause);
  CHECK(TextOf(pause) == L"Pause");
  Click(pause);
  CHECK(TextOf(pause) == L"Play");

  ctx.plugin.detach(frame);
  PumpPending();
  ExpectSameState(before, CaptureState(host.outer), "after the carousel");
  DestroyHost(host);
}

}  // namespace harness

namespace harness {

// The slides turn every 6000 ms on their own, and not while the pointer rests
// on the carousel. Each step is one held-tick millisecond either side of the
// turn.
void CaseAutoAdvanceAndHover(Context& ctx) {
  HeldTick tick(ctx.plugin);
  if (!CHECK(tick.held())) return;
  Host host = BuildHost({.install = true});
  HWND frame = ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str());
  if (!CHECK(frame != nullptr)) return;
  SetCursorPos(2, 2);
  // The first tick takes in the pointer and the focus, which starts the countdown again.
  tick.Advance(frame, 0);
  tick.Advance(frame, 5999);
  CHECK(TitleIs(frame, L"Build an engineering worksheet"));
  tick.Advance(frame, 1);
  CHECK(TitleIs(frame, L"Organize a project workspace"));

  HWND card = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"Feature preview");
  RECT r{};
  GetWindowRect(card, &r);
  SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Lets the presentation notice the pointer over the card before time passes; the two full
  // periods that follow must then turn nothing.
  tick.Advance(frame, 0);
  tick.Advance(frame, 6000);
  tick.Advance(frame, 6000);
  CHECK(TitleIs(frame, L"Organize a project workspace"));

  // Leaving the carousel starts a full countdown.
  SetCursorPos(2, 2);
  // This tick notices that the pointer has left. The 12000 ms spent over the card must not count,
  // or the slide would turn before the next 6000 ms are up.
  tick.Advance(frame, 0);
  tick.Advance(frame, 5999);
  CHECK(TitleIs(frame, L"Organize a project workspace"));
  tick.Advance(frame, 1);
  CHECK(TitleIs(frame, L"Connect ChatGPT through MCP"));
  ctx.plugin.detach(frame);
  DestroyHost(host);
}

}  // namespace harness
