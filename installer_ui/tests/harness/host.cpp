/*
 * Builds the wizard-shaped windows the plug-in attaches to and runs their messages. Building
 * registers the window classes once, creates the outer window, its page and their controls, then
 * shows, focuses and pumps so that a case starts from a settled host. Commands from the page's
 * controls gather in one list shared by all hosts. The three pump functions differ in what ends
 * them: a time, a marker message or a timer tick.
 */
#include "host.hpp"

#include <windows.h>

#include <commctrl.h>

namespace harness {
namespace {

constexpr wchar_t kOuterClass[] = L"HarnessWizard";
constexpr wchar_t kPageClass[] = L"HarnessPage";

// Controls notify their direct parent, so only the page's own children are recorded here. Next,
// Cancel and Back report to the outer window.
LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    PageCommands().push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&init);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Win32 takes a system colour as a class background only as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kOuterClass;
  RegisterClassExW(&wc);
  wc.lpfnWndProc = PageProc;
  wc.lpszClassName = kPageClass;
  RegisterClassExW(&wc);
}

// Callers pass WS_VISIBLE themselves; without it the control is created hidden. For a child window
// the menu argument carries the control id.
HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h, int id) {
  return CreateWindowExW(0, cls, text, WS_CHILD | style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

std::vector<Command>& PageCommands() {
  static std::vector<Command> commands;
  return commands;
}

Host BuildHost(const HostOptions& options) {
  RegisterClasses();
  Host host;
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT r{0, 0, 497, 359};
  // Grows the 497 by 359 client area by the frame and caption. Left and top become negative, so
  // the window size is right minus left and bottom minus top.
  AdjustWindowRectEx(&r, style, FALSE, 0);
  host.outer = CreateWindowExW(0, kOuterClass, L"Orlix Desktop Setup", style, 140, 90, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  host.inner = CreateWindowExW(WS_EX_CONTROLPARENT, kPageClass, L"", WS_CHILD | WS_VISIBLE, 22, 40, 454, 253,
                               host.outer, reinterpret_cast<HMENU>(1018), GetModuleHandleW(nullptr), nullptr);
  host.back = Child(host.outer, L"BUTTON", L"< Back", WS_VISIBLE | WS_TABSTOP, 252, 324, 75, 23, 3);
  if (options.nextButton) {
    host.next = Child(host.outer, L"BUTTON", L"Next >", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 327, 324, 75, 23, 1);
  }
  host.cancel = Child(host.outer, L"BUTTON", L"Cancel", WS_VISIBLE | WS_TABSTOP, 412, 324, 75, 23, 2);
  Child(host.outer, L"STATIC", L"Nullsoft Install System", WS_VISIBLE, 8, 318, 200, 12, 1028);
  host.hiddenStatic = Child(host.outer, L"STATIC", L"hidden", 0, 8, 300, 100, 12, 1256);
  for (int i = 0; i < options.extraChildren; ++i) {
    // Hidden statics with ids from 3000 up; 249 of them end at 3248. The x position wraps after
    // 99.
    Child(host.outer, L"STATIC", L"", 0, i % 100, 0, 4, 4, 3000 + i);
  }
  // Handles of the other kind of page stay null, so a stage host has no progress bar and an
  // install host has no check box.
  if (options.install) {
    host.status = Child(host.inner, L"STATIC", L"", WS_VISIBLE, 0, 0, 454, 14, 1006);
    host.progress = Child(host.inner, PROGRESS_CLASSW, L"", WS_VISIBLE, 0, 20, 454, 14, 1004);
    if (options.showDetails) {
      host.details = Child(host.inner, L"BUTTON", L"Show details", WS_VISIBLE | WS_TABSTOP, 0, 44, 100, 23, 1027);
    }
  } else {
    Child(host.inner, L"STATIC", L"Welcome to the setup", WS_VISIBLE, 0, 0, 454, 40, 1006);
    host.checkBox = Child(host.inner, L"BUTTON", L"Create a desktop shortcut",
                          WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, 200, 300, 20, 1200);
  }
  ShowWindow(host.outer, SW_SHOW);
  // Gives every host a known focus, which the state captures compare. Cancel stands in when the
  // host was built without Next.
  SetFocus(host.next != nullptr ? host.next : host.cancel);
  Pump(50);
  return host;
}

// Destroying the outer window takes its children along. The window may already be gone, and the
// cleared handles make a second call do no more than pump.
void DestroyHost(Host& host) {
  if (host.outer != nullptr && IsWindow(host.outer)) DestroyWindow(host.outer);
  host = Host{};
  Pump(20);
}

void PumpPending() {
  // Posted messages come out in order and before any paint or timer, so the
  // marker ends the loop even while an animation keeps repainting.
  constexpr UINT kMarker = WM_APP + 0x3A0;
  // A thread message has no window, which tells the marker from a window's message of the same
  // number. If it can't be posted, nothing is dispatched, as the loop would have no end mark.
  if (PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0) == FALSE) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.hwnd == nullptr && msg.message == kMarker) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool PumpUntilTimerTick(HWND window) {
  const ULONGLONG give_up = GetTickCount64() + 5000;
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
      // Tested after the dispatch, so the window has already handled the tick on return.
      if (msg.message == WM_TIMER && msg.hwnd == window) return true;
    }
    const ULONGLONG now = GetTickCount64();
    // Leaving here also keeps the unsigned subtraction below from wrapping.
    if (now >= give_up) return false;
    // Wakes as soon as a message or a due timer is there.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(give_up - now), QS_ALLINPUT);
  }
}

void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  MSG msg;
  for (;;) {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // Checked after the queue is drained, so `Pump(0)` still dispatches what is waiting.
    if (GetTickCount64() >= end) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

}  // namespace harness
