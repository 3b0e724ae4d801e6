// Every refusal of an attach: null result, host left exactly as it was, no
// presentation class left behind.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <functional>

#include "check.hpp"
#include "fixtures.hpp"
#include "host.hpp"
#include "host_state.hpp"

namespace harness {
namespace {

// Carries the arguments to a second thread and the result back. It sits on the stack of the thread
// that started the call, which waits for the other one to end before it reads `result`.
struct AttachFromThread {
  const Plugin* plugin;
  HWND outer;
  HWND inner;
  const wchar_t* folder;
  HWND result;
};

// Hands the frame back through `call->result`, since a thread's exit code is a DWORD and can't
// hold a handle on 64-bit.
DWORD WINAPI AttachOnOtherThread(void* data) {
  auto* call = static_cast<AttachFromThread*>(data);
  call->result = call->plugin->attach(call->outer, call->inner, call->folder);
  return 0;
}

// Captures the host, runs `attach`, and captures it again. Only `host` is compared, so when a call
// mixes windows of two hosts the other one goes unchecked. `what` labels every line printed for
// this refusal.
void ExpectRefused(Context& ctx, const Host& host, const char* what, const std::function<HWND()>& attach) {
  const HostState before = CaptureState(host.outer);
  const HWND frame = attach();
  // An unexpected frame is detached so that the next attempt on the same host doesn't meet a live
  // presentation. The state comparison is skipped then, as the failure is already recorded.
  if (!Check(frame == nullptr, what, __FILE__, __LINE__)) {
    ctx.plugin.detach(frame);
    return;
  }
  // Lets messages posted during the attempt take effect first; a change that arrives late would
  // otherwise miss the second capture.
  Pump(30);
  ExpectSameState(before, CaptureState(host.outer), what);
  Check(!PresentationClassRegistered(ctx.plugin), what, __FILE__, __LINE__);
  Check(FindFrame(host.outer) == nullptr, what, __FILE__, __LINE__);
}

}  // namespace

// Most refusals share two hosts, and each is compared directly after its own attempt, so damage
// shows under the label of the call that caused it.
void CaseRefusals(Context& ctx) {
  const wchar_t* pics = ctx.pictures.c_str();
  Host install = BuildHost({.install = true});
  Host stage = BuildHost({.install = false});
  SendMessageW(install.progress, PBM_SETPOS, 40, 0);

  // The windows and folder are the ones the plain `attach` accepts at the end of this case, which
  // leaves the stage number as the thing to refuse.
  ExpectRefused(ctx, install, "stage 2 through OrlixAttachStage",
                [&] { return ctx.plugin.attachStage(install.outer, install.inner, pics, 2, nullptr); });
  ExpectRefused(ctx, stage, "stage 0", [&] { return ctx.plugin.attachStage(stage.outer, stage.inner, pics, 0, nullptr); });
  ExpectRefused(ctx, stage, "stage 1 with a check box",
                [&] { return ctx.plugin.attachStage(stage.outer, stage.inner, pics, 1, stage.checkBox); });
  // Back is a child of the outer window, not of the page. Stage 3 with the page's own check box is
  // accepted at the end.
  ExpectRefused(ctx, stage, "stage 3 with a check box outside the page",
                [&] { return ctx.plugin.attachStage(stage.outer, stage.inner, pics, 3, stage.back); });
  ExpectRefused(ctx, install, "inner not inside outer",
                [&] { return ctx.plugin.attach(install.outer, stage.inner, pics); });
  ExpectRefused(ctx, install, "outer and inner swapped",
                [&] { return ctx.plugin.attach(install.inner, install.outer, pics); });
  ExpectRefused(ctx, install, "null outer", [&] { return ctx.plugin.attach(nullptr, install.inner, pics); });
  ExpectRefused(ctx, install, "attach from another thread", [&] {
    AttachFromThread call{&ctx.plugin, install.outer, install.inner, pics, nullptr};
    HANDLE thread = CreateThread(nullptr, 0, AttachOnOtherThread, &call, 0, nullptr);
    // This thread dispatches nothing while it waits, so attach must refuse before it sends the
    // host a message: the sender would wait for this thread and neither would go on.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return call.result;
  });
  ExpectRefused(ctx, stage, "install page without a progress bar",
                [&] { return ctx.plugin.attach(stage.outer, stage.inner, pics); });
  ExpectRefused(ctx, install, "null picture folder", [&] { return ctx.plugin.attach(install.outer, install.inner, nullptr); });
  ExpectRefused(ctx, install, "empty picture folder", [&] { return ctx.plugin.attach(install.outer, install.inner, L""); });

  // Five pictures, each missing and then of zero width, give ten folders and thirty refusals.
  for (int missing = 1; missing <= 5; ++missing) {
    for (bool empty : {false, true}) {
      const std::wstring folder = PictureFolderWithout(ctx, missing, empty);
      char what[96];
      std::snprintf(what, sizeof what, "picture %d %s", missing, empty ? "of zero size" : "missing");
      ExpectRefused(ctx, install, what, [&] { return ctx.plugin.attach(install.outer, install.inner, folder.c_str()); });
      ExpectRefused(ctx, stage, what,
                    [&] { return ctx.plugin.attachStage(stage.outer, stage.inner, folder.c_str(), 1, nullptr); });
      ExpectRefused(ctx, stage, what,
                    [&] { return ctx.plugin.attachStage(stage.outer, stage.inner, folder.c_str(), 3, stage.checkBox); });
    }
  }

  Host no_next = BuildHost({.install = false, .nextButton = false});
  ExpectRefused(ctx, no_next, "stage page without Next",
                [&] { return ctx.plugin.attachStage(no_next.outer, no_next.inner, pics, 1, nullptr); });
  DestroyHost(no_next);

  // The host has 8 descendants of its own; 249 more make 257.
  Host crowded = BuildHost({.install = false, .extraChildren = 249});
  ExpectRefused(ctx, crowded, "257 descendants",
                [&] { return ctx.plugin.attachStage(crowded.outer, crowded.inner, pics, 1, nullptr); });
  DestroyHost(crowded);
  // The 8 are the page, three buttons and two statics in the outer window, plus the page's text
  // and check box. 8 + 248 = 256, the largest accepted count.
  Host full = BuildHost({.install = false, .extraChildren = 248});
  const HostState full_before = CaptureState(full.outer);
  HWND frame = ctx.plugin.attachStage(full.outer, full.inner, pics, 1, nullptr);
  CHECK(frame != nullptr);  // exactly 256 descendants still fit
  ctx.plugin.detach(frame);
  Pump(30);
  ExpectSameState(full_before, CaptureState(full.outer), "256 descendants, detached");
  DestroyHost(full);

  // After all of that, the same hosts still take a presentation.
  frame = ctx.plugin.attach(install.outer, install.inner, pics);
  CHECK(frame != nullptr);
  ctx.plugin.detach(frame);
  frame = ctx.plugin.attachStage(stage.outer, stage.inner, pics, 3, stage.checkBox);
  CHECK(frame != nullptr);
  ctx.plugin.detach(frame);
  DestroyHost(install);
  DestroyHost(stage);
}

}  // namespace harness
