// Where the installer window goes back to at detach: its own rectangle when
// the user left it alone, its new centre at the old size when the user moved
// it, and its placement (without a focus change) when it is minimised.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "check.hpp"
#include "fixtures.hpp"
#include "host.hpp"
#include "host_state.hpp"

namespace harness {
namespace {

POINT Centre(const RECT& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

bool SameSize(const RECT& a, const RECT& b) {
  return a.right - a.left == b.right - b.left && a.bottom - a.top == b.bottom - b.top;
}

}  // namespace

void CaseMovedWindow(Context& ctx) {
  Host host = BuildHost({.install = false});
  // Far enough from the screen's edges that no clamping moves the centre.
  SetWindowPos(host.outer, nullptr, 500, 400, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT before{};
  GetWindowRect(host.outer, &before);
  HWND frame = ctx.plugin.attachStage(host.outer, host.inner, ctx.pictures.c_str(), 1, nullptr);
  if (!CHECK(frame != nullptr)) return;
  Pump(50);
  RECT placed{};
  GetWindowRect(host.outer, &placed);
  // The attached window is centred where the installer was.
  CHECK(std::abs(Centre(placed).x - Centre(before).x) <= 1 && std::abs(Centre(placed).y - Centre(before).y) <= 1);
  SetWindowPos(host.outer, nullptr, placed.left + 120, placed.top + 60, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT moved{};
  GetWindowRect(host.outer, &moved);
  ctx.plugin.detach(frame);
  Pump(30);
  RECT after{};
  GetWindowRect(host.outer, &after);
  CHECK(SameSize(after, before));
  const POINT want = Centre(moved);
  const POINT got = Centre(after);
  if (std::abs(want.x - got.x) > 1 || std::abs(want.y - got.y) > 1) {
    std::printf("  centre (%ld,%ld), want (%ld,%ld)\n", got.x, got.y, want.x, want.y);
    CHECK(!"a moved window keeps its new centre");
  }
  DestroyHost(host);
}

void CaseMinimisedAtDetach(Context& ctx) {
  Host host = BuildHost({.install = true});
  RECT before{};
  GetWindowRect(host.outer, &before);
  HWND frame = ctx.plugin.attach(host.outer, host.inner, ctx.pictures.c_str());
  if (!CHECK(frame != nullptr)) return;
  Pump(50);
  ShowWindow(host.outer, SW_MINIMIZE);
  Pump(300);  // ticks while minimised do nothing
  CHECK(IsIconic(host.outer));
  SetFocus(nullptr);
  ctx.plugin.detach(frame);
  Pump(30);
  CHECK(IsIconic(host.outer));
  CHECK(GetFocus() == nullptr);
  ShowWindow(host.outer, SW_RESTORE);
  Pump(50);
  RECT after{};
  GetWindowRect(host.outer, &after);
  if (after.left != before.left || after.top != before.top || !SameSize(after, before)) {
    std::printf("  restored (%ld,%ld,%ld,%ld), want (%ld,%ld,%ld,%ld)\n", after.left, after.top, after.right,
                after.bottom, before.left, before.top, before.right, before.bottom);
    CHECK(!"the placement's normal rectangle is the pre-attach one");
  }
  DestroyHost(host);
}

}  // namespace harness
