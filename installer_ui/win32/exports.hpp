#pragma once
// The plug-in's three exports, called by the installer on its UI thread.
//
// Guarantees: every refusal is a null result with the installer window left
// exactly as it was; `OrlixDetach` acts only for the live frame and its owner
// thread and then gives the installer window back. Exported undecorated,
// __stdcall, plain arguments.
// Thread: the thread owning the installer window.
// Errors: none reported; null means "not attached".
//
// Usage (host side):
//   HWND frame = OrlixAttachStage(outer, page, L"C:\\pics", 3, check_box);
//   ... the host's message loop runs ...
//   OrlixDetach(frame);

#include <windows.h>

extern "C" {
__declspec(dllexport) HWND __stdcall OrlixAttach(HWND outer, HWND inner, const wchar_t* folder);
__declspec(dllexport) HWND __stdcall OrlixAttachStage(HWND outer, HWND inner, const wchar_t* folder,
                                                      INT32 stage, HWND hostCheckBox);
__declspec(dllexport) void __stdcall OrlixDetach(HWND frame);
}
