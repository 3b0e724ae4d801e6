// Attach and detach at each stage: what the presentation covers and lifts,
// what it draws, and that detach gives the host back exactly.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "check.hpp"
#include "fixtures.hpp"
#include "host.hpp"
#include "host_state.hpp"

namespace harness {
namespace {

// Literal copies, not the core's constants, so a wrong value in the core's tables shows up as a
// wrong pixel here.
constexpr COLORREF kAccent = RGB(0x46, 0x68, 0x9F);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);
constexpr COLORREF kDivider = RGB(0xD8, 0xDC, 0xE2);
constexpr COLORREF kTrack = RGB(0xDF, 0xE7, 0xF3);

bool RectIs(const RECT& r, int left, int top, int right, int bottom) {
  const bool same = r.left == left && r.top == top && r.right == right && r.bottom == bottom;
  if (!same) {
    std::printf("  rect (%ld,%ld,%ld,%ld), want (%d,%d,%d,%d)\n", r.left, r.top, r.right, r.bottom, left, top, right,
                bottom);
  }
  return same;
}

// True when `upper` comes before `lower` among their siblings (nearer the top).
bool Above(HWND upper, HWND lower) {
  // GW_HWNDNEXT walks down the z-order from the window just below `upper`. Reaching the end means
  // that `lower` is higher up or is no sibling, and both give false.
  for (HWND w = GetWindow(upper, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
    if (w == lower) return true;
  }
  return false;
}

void CheckCommonLayout(HWND outer, HWND frame, const Host& host, int stage) {
  RECT client{};
  GetClientRect(outer, &client);
  CHECK(RectIs(client, 0, 0, 776, 630));
  CHECK(RectIs(RectInParent(frame), 0, 0, 776, 630));
  CHECK(IsWindowVisible(frame));
  const RECT inner = RectInParent(host.inner);
  // The host's page is moved out past the top left corner, not hidden, and disabled so that it
  // takes no input while covered.
  CHECK(inner.right <= 0 && inner.bottom <= 0);
  CHECK(!IsWindowEnabled(host.inner));
  CHECK(!IsWindowVisible(host.back));
  HWND card = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"Feature preview");
  CHECK(card != nullptr);
  CHECK(RectIs(RectInParent(card), 24, 53, 752, stage == 2 ? 415 : 445));
  HWND caption = StaticAt(frame, 24, 522);
  const wchar_t* want_caption = stage == 1 ? L"STEP 1 OF 3" : stage == 2 ? L"STEP 2 OF 3" : L"STEP 3 OF 3";
  CHECK(caption != nullptr && TextOf(caption) == want_caption);
  // Welcome shows the first slide and Ready the second, both at rest.
  const wchar_t* want_slide = stage == 3 ? L"Organize a project workspace" : L"Build an engineering worksheet";
  CHECK(TextOf(StaticAt(frame, 24, stage == 2 ? 425 : 455)) == want_slide);
  const wchar_t* want_title = stage == 1 ? L"Welcome to Orlix Desktop" : stage == 2 ? L"Installing Orlix" : L"Orlix is ready";
  CHECK(TextOf(StaticAt(frame, 24, 540)) == want_title);
  CHECK(IsWindowVisible(host.cancel));
  // Cancel stays the installer's own button. It is a sibling of the frame, so it has to lie above
  // it in the z-order to be seen and clicked.
  CHECK(Above(host.cancel, frame));
  if (stage == 2) {
    CHECK(RectIs(RectInParent(host.cancel), 670, 578, 752, 612));
    CHECK(!IsWindowVisible(host.next));
    // The installer's Next is hidden during the install, so the focus goes to the frame; on the
    // other stages it goes to Next.
    CHECK(GetFocus() == frame);
    CHECK(RectIs(RectInParent(GetDlgItem(frame, 203)), 551, 578, 661, 612));
    CHECK(RectIs(RectInParent(GetDlgItem(frame, 200)), 211, 476, 277, 506));
    HWND progress = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"Installation progress");
    CHECK(progress != nullptr && RectIs(RectInParent(progress), 24, 604, 534, 611));
  } else {
    CHECK(RectIs(RectInParent(host.cancel), 540, 578, 622, 612));
    CHECK(RectIs(RectInParent(host.next), 630, 578, 752, 612));
    CHECK(IsWindowVisible(host.next));
    CHECK(Above(host.next, frame));
    CHECK(GetFocus() == host.next);
    // The carousel buttons exist on the install stage alone; Welcome and Ready show a slide at
    // rest.
    CHECK(GetDlgItem(frame, 200) == nullptr);
  }
}

// Coarse colour probes: backgrounds, the divider, the current step, the
// card's gradient, the mark, the progress fill and track, the lifted Next.
void CheckColours(HWND frame, const Host& host, int stage) {
  const COLORREF background = Probe(frame, 5, 300);
  PrintColor("frame background", background);
  CHECK(Near(background, kWhite, 4));
  const COLORREF divider = Probe(frame, 100, 512);
  PrintColor("divider", divider);
  CHECK(Near(divider, kDivider, 6));
  // The step circles are 98 pixels apart, so stages 1, 2 and 3 are probed at x = 61, 159 and 257.
  const COLORREF step = Probe(frame, 61 + 98 * (stage - 1), 28);
  PrintColor("current step circle", step);
  CHECK(Near(step, kAccent, 30));
  // The remainder picks a circle that is not current: the second for stage 1, the third for stage
  // 2 and the first for stage 3. A step already passed is thus expected to be as pale as one to
  // come.
  const COLORREF other_step = Probe(frame, 61 + 98 * (stage % 3), 28);
  PrintColor("other step circle", other_step);
  CHECK(Near(other_step, RGB(0xF1, 0xF4, 0xFA), 8));
  HWND card = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"Feature preview");
  RECT card_rect{};
  GetClientRect(card, &card_rect);
  const COLORREF gradient = Probe(card, 6, card_rect.bottom / 2);
  PrintColor("card gradient", gradient);
  // The shade changes across the card, so the test asks for clearly more blue than red instead of
  // one exact colour.
  CHECK(gradient != CLR_INVALID && int(GetBValue(gradient)) - int(GetRValue(gradient)) > 40);
  const COLORREF corner = Probe(card, 0, 0);
  PrintColor("card corner", corner);
  // The outermost pixel has to be close to the frame's white, not the card's blue; the wide
  // tolerance leaves room for a blended edge.
  CHECK(Near(corner, kWhite, 40));
  HWND mark = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"");
  const COLORREF mark_fill = Probe(mark, 6, 21);
  PrintColor("mark", mark_fill);
  CHECK(Near(mark_fill, kAccent, 40));
  if (stage == 2) {
    HWND progress = FindWindowExW(frame, nullptr, L"Orlix.InstallerPresentation.1", L"Installation progress");
    // The bar is 510 pixels wide and half full, so the colour changes near 255: 20 lies well
    // inside the fill and 400 well inside the track. Row 3 is the middle of its 7 pixels.
    const COLORREF fill = Probe(progress, 20, 3);
    const COLORREF track = Probe(progress, 400, 3);
    PrintColor("progress fill", fill);
    PrintColor("progress track", track);
    CHECK(Near(fill, kAccent, 30));
    CHECK(Near(track, kTrack, 12));
  } else {
    // Eight pixels in at half height keeps the probe near the left edge, away from a centred
    // caption.
    const COLORREF next = Probe(host.next, 8, 17);
    PrintColor("installer Next", next);
    CHECK(Near(next, kAccent, 30));
  }
}

// Runs one stage from start to end: capture the host, attach, check layout and colours, detach,
// then compare with the capture. The host gets an install page for stage 2 only.
void AttachDetachStage(Context& ctx, int stage) {
  std::printf("stage %d\n", stage);
  Host host = BuildHost({.install = stage == 2});
  // Has to come before the capture, or the moved bar would look like something detach failed to
  // restore.
  if (stage == 2) SendMessageW(host.progress, PBM_SETPOS, 50, 0);
  const HostState before = CaptureState(host.outer);
  // Install has an entry point of its own; attachStage serves the other two and takes the host's
  // check box on the ready stage only.
  HWND frame = stage == 2 ? ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str())
                          : ctx.plugin.attachStage(host.outer, host.inner, ctx.pictures.c_str(), stage,
                                                   stage == 3 ? host.checkBox : nullptr);
  if (!CHECK(frame != nullptr)) {
    DestroyHost(host);
    return;
  }
  CHECK(GetParent(frame) == host.outer);
  CHECK(FindFrame(host.outer) == frame);
  // Gives the windows time to paint, since the colour probes read what has been drawn.
  Pump(400);
  CheckCommonLayout(host.outer, frame, host, stage);
  CheckColours(frame, host, stage);
  ctx.plugin.detach(frame);
  Pump(50);
  CHECK(!IsWindow(frame));
  CHECK(!PresentationClassRegistered(ctx.plugin));
  ExpectSameState(before, CaptureState(host.outer), "after detach");
  DestroyHost(host);
}

// Carries the call to the other thread. It borrows the plugin and lives on the caller's stack, so
// the caller has to wait for the thread before returning.
struct DetachFromThread {
  const Plugin* plugin;
  HWND frame;
};

DWORD WINAPI DetachOnOtherThread(void* data) {
  auto* call = static_cast<DetachFromThread*>(data);
  call->plugin->detach(call->frame);
  return 0;
}

}  // namespace

void CaseAttachDetach(Context& ctx) {
  for (int stage : {1, 2, 3}) AttachDetachStage(ctx, stage);
}

// One presentation may be live at a time. While A has it, an attach to B and a second attach to A
// must both be refused and leave both windows as they were. Once A is detached, B can attach.
void CaseOneLive(Context& ctx) {
  const wchar_t* pics = ctx.pictures.c_str();
  Host a = BuildHost({.install = false});
  Host b = BuildHost({.install = true});
  HWND frame = ctx.plugin.attachStage(a.outer, a.inner, pics, 1, nullptr);
  CHECK(frame != nullptr);
  // Focus belongs to the thread, so both pictures are taken with A live.
  const HostState b_before = CaptureState(b.outer);
  const HostState a_live = CaptureState(a.outer);
  CHECK(ctx.plugin.attach(b.outer, b.inner, pics) == nullptr);
  CHECK(ctx.plugin.attachStage(a.outer, a.inner, pics, 3, a.checkBox) == nullptr);
  ExpectSameState(b_before, CaptureState(b.outer), "second host after a refused attach");
  ExpectSameState(a_live, CaptureState(a.outer), "live presentation after a refused attach");

  // Null and the host's own windows are not the live frame, so these calls must do nothing. The
  // call from the second thread passes the right frame and must be ignored as well.
  ctx.plugin.detach(nullptr);
  ctx.plugin.detach(a.outer);
  ctx.plugin.detach(a.inner);
  DetachFromThread call{&ctx.plugin, frame};
  HANDLE thread = CreateThread(nullptr, 0, DetachOnOtherThread, &call, 0, nullptr);
  // This wait handles no messages. A detach that sent one to a window of this thread would block
  // both threads here for good.
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  Pump(30);
  CHECK(IsWindow(frame) && IsWindowVisible(frame));
  ExpectSameState(a_live, CaptureState(a.outer), "live presentation after foreign detaches");

  ctx.plugin.detach(frame);
  Pump(30);
  CHECK(!IsWindow(frame));
  // Taken again because detaching A may have moved the focus since the first capture of B.
  const HostState b_ready = CaptureState(b.outer);
  HWND second = ctx.plugin.attach(b.outer, b.inner, pics);
  CHECK(second != nullptr);
  ctx.plugin.detach(second);
  Pump(30);
  ExpectSameState(b_ready, CaptureState(b.outer), "second host after its own detach");
  DestroyHost(a);
  DestroyHost(b);
}

void CaseHostDestroysFirst(Context& ctx) {
  Host host = BuildHost({.install = true});
  HWND frame = ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str());
  CHECK(frame != nullptr);
  Pump(100);
  // Destroying the installer window takes its child windows along, so the frame goes without a
  // detach call.
  DestroyWindow(host.outer);
  Pump(100);  // a timer tick must not find a dead frame
  CHECK(!IsWindow(frame));
  // Still live until the host says goodbye with the old handle.
  Host other = BuildHost({.install = false});
  // The slot stays taken although the frame is gone, so an attach to another host is still
  // refused.
  CHECK(ctx.plugin.attachStage(other.outer, other.inner, ctx.pictures.c_str(), 1, nullptr) == nullptr);
  // The handle no longer names a window, yet it must still be accepted: this call releases the
  // slot and the window class, and the next attach depends on it.
  ctx.plugin.detach(frame);
  CHECK(!PresentationClassRegistered(ctx.plugin));
  HWND next = ctx.plugin.attachStage(other.outer, other.inner, ctx.pictures.c_str(), 1, nullptr);
  CHECK(next != nullptr);
  ctx.plugin.detach(next);
  DestroyHost(other);
}

}  // namespace harness
