#pragma once
// The plug-in as the installer sees it: loaded by path, its three exports
// looked up by their undecorated names, and the tick hold of the harness's
// copy of the plug-in when it has one.
//
// Guarantees: `LoadPlugin` fails unless all three exports are present;
// `holdTick` stays null for the deliverable.
// Thread: any.
// Errors: false from `LoadPlugin`.
//
// Usage:
//   Plugin api;
//   if (!LoadPlugin(L"orlix-install-ui.dll", &api)) return 2;
//   HWND frame = api.attach(outer, inner, folder);

#include <windows.h>

namespace harness {

using AttachFn = HWND(__stdcall*)(HWND, HWND, const wchar_t*);
using AttachStageFn = HWND(__stdcall*)(HWND, HWND, const wchar_t*, INT32, HWND);
using DetachFn = void(__stdcall*)(HWND);
// Holds the tick the presentation sees at a value; 0 lets it follow the system.
using HoldTickFn = void(__stdcall*)(ULONGLONG);

struct Plugin {
  HMODULE module = nullptr;
  AttachFn attach = nullptr;
  AttachStageFn attachStage = nullptr;
  DetachFn detach = nullptr;
  HoldTickFn holdTick = nullptr;
};

bool LoadPlugin(const wchar_t* path, Plugin* plugin);

// True while a presentation window class is registered in this process.
bool PresentationClassRegistered(const Plugin& plugin);

}  // namespace harness
