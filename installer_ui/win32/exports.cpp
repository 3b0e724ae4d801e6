#include "installer_ui/win32/exports.hpp"

#include "installer_ui/core/presentation_types.hpp"
#include "installer_ui/win32/attach.hpp"
#include "installer_ui/win32/presentation.hpp"

using namespace orlix::installer;

// Nothing but the module handle at load: the loader lock is held here.
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) SetPluginModule(module);
  return TRUE;
}

extern "C" HWND __stdcall OrlixAttach(HWND outer, HWND inner, const wchar_t* folder) {
  return AttachPresentation(outer, inner, folder, Stage::install, nullptr);
}

extern "C" HWND __stdcall OrlixAttachStage(HWND outer, HWND inner, const wchar_t* folder, INT32 stage,
                                           HWND hostCheckBox) {
  const bool has_box = hostCheckBox != nullptr;
  const bool inside = has_box && inner != nullptr && IsChild(inner, hostCheckBox) != FALSE;
  if (!AcceptsAttachStage(stage, has_box, inside)) return nullptr;
  return AttachPresentation(outer, inner, folder, static_cast<Stage>(stage), hostCheckBox);
}

extern "C" void __stdcall OrlixDetach(HWND frame) {
  Presentation* live = LivePresentation();
  if (live == nullptr || frame == nullptr || live->frame != frame) return;
  if (GetCurrentThreadId() != live->ownerThread) return;
  // Cleared first, so nothing reached from the teardown can find it again.
  SetLivePresentation(nullptr);
  DestroyPresentation(live, /*restore=*/true);
}
