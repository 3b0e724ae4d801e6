// Drives a real NSIS installer through the welcome, install and ready pages
// with the presentation attached, the way a user would: waits for each
// stage's presentation, checks where the installer window and its lifted
// buttons sit, hands over to the test for a screenshot through a pair of
// files in the handshake folder (stageN.ready, then stageN.done), and moves
// on. Usage:
//   orlix-nsis-driver.exe <installer.exe> <handshake folder>
// Exits 0 when every check held and the installer ended with code 0.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Checks don't stop the run: each failure only adds to this count, so one run reports several
// faults. A non-zero count makes the exit code 1.
int g_failures = 0;

void Fail(const char* what) {
  ++g_failures;
  std::printf("FAIL %s\n", what);
  std::fflush(stdout);
}

// Travels through the LPARAM of both enumeration callbacks. The process and stage are the
// question; the two handles start null and are set only on a match.
struct Find {
  DWORD process;
  int stage;
  HWND outer;
  HWND frame;
};

// Enumerates descendants at any depth and takes the matching caption's parent as the frame.
// Returning FALSE ends the enumeration.
BOOL CALLBACK FindCaption(HWND child, LPARAM data) {
  auto* find = reinterpret_cast<Find*>(data);
  wchar_t text[32] = {};
  GetWindowTextW(child, text, 32);
  wchar_t want[32];
  // For stage 2 the text looked for is "STEP 2 OF 3"; the comparison is exact, so a change of the
  // caption's wording makes the wait run out.
  swprintf(want, 32, L"STEP %d OF 3", find->stage);
  if (wcscmp(text, want) == 0) {
    find->frame = GetParent(child);
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindTopLevel(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<Find*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != find->process) return TRUE;
  HWND frame = FindWindowExW(window, nullptr, L"Orlix.InstallerPresentation.1", nullptr);
  // A frame that is still hidden counts as absent, so the caller keeps polling until the
  // presentation is really on screen.
  if (frame == nullptr || !IsWindowVisible(frame)) return TRUE;
  EnumChildWindows(frame, FindCaption, data);
  if (find->frame != nullptr) {
    find->outer = window;
    return FALSE;
  }
  return TRUE;
}

// Polls every 100 ms up to 900 times, about 90 seconds. Each pass starts from a fresh record, so
// no handle from an earlier pass is reused, and the outputs stay untouched on failure.
bool WaitForStage(DWORD process, int stage, HWND* outer, HWND* frame) {
  for (int i = 0; i < 900; ++i) {
    Find find{process, stage, nullptr, nullptr};
    EnumWindows(FindTopLevel, reinterpret_cast<LPARAM>(&find));
    if (find.outer != nullptr) {
      *outer = find.outer;
      *frame = find.frame;
      return true;
    }
    Sleep(100);
  }
  return false;
}

// GetWindowRect answers in screen coordinates; mapping both corners into the parent's client area
// makes the result independent of where the installer stands.
RECT RectInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectRect(const char* what, const RECT& r, int left, int top, int right, int bottom) {
  if (r.left == left && r.top == top && r.right == right && r.bottom == bottom) return;
  std::printf("  %s at (%ld,%ld,%ld,%ld), want (%d,%d,%d,%d)\n", what, r.left, r.top, r.right, r.bottom, left, top,
              right, bottom);
  Fail(what);
}

// The expected numbers are pixels in a 776 by 630 client area. Beside Next, Cancel spans 540 to
// 622 and Next 630 to 752, a gap of 8. On the install page Next is hidden and Cancel moves right
// to end at the same 752.
void CheckGeometry(HWND outer, HWND frame, int stage) {
  RECT client{};
  GetClientRect(outer, &client);
  ExpectRect("installer client area", client, 0, 0, 776, 630);
  ExpectRect("presentation frame", RectInParent(frame), 0, 0, 776, 630);
  HWND cancel = GetDlgItem(outer, 2);
  HWND next = GetDlgItem(outer, 1);
  if (cancel == nullptr || !IsWindowVisible(cancel)) Fail("installer Cancel shown");
  if (stage == 2) {
    ExpectRect("installer Cancel", RectInParent(cancel), 670, 578, 752, 612);
    if (next != nullptr && IsWindowVisible(next)) Fail("installer Next hidden on the install page");
    if (GetDlgItem(frame, 203) == nullptr) Fail("Show details present");
  } else {
    ExpectRect("installer Cancel", RectInParent(cancel), 540, 578, 622, 612);
    ExpectRect("installer Next", RectInParent(next), 630, 578, 752, 612);
    if (next == nullptr || !IsWindowVisible(next)) Fail("installer Next shown");
  }
  // Where the client area sits on the screen, for the test's colour probes.
  POINT origin{0, 0};
  ClientToScreen(outer, &origin);
  // The Wine test finds this line in the log with a regular expression, so its wording and order
  // must stay in step with that pattern.
  std::printf("stage %d client %ld %ld\n", stage, origin.x, origin.y);
  std::fflush(stdout);
}

void Touch(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  CloseHandle(h);
}

// Gives up after 1200 tries of 100 ms, about two minutes.
bool WaitForFile(const std::wstring& path) {
  for (int i = 0; i < 1200; ++i) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(100);
  }
  return false;
}

// The test takes its screenshot between these two files.
void HandOver(const std::wstring& folder, int stage) {
  const std::wstring base = folder + L"\\stage" + std::to_wstring(stage);
  Touch(base + L".ready");
  // A missing answer is counted as a failure, but the walk through the stages goes on.
  if (!WaitForFile(base + L".done")) Fail("screenshot hand-over");
}

// Looks among the frame's direct children by position, so moving that label in the layout means
// changing these numbers too. Empty means no such child or no text yet.
std::wstring PercentText(HWND frame) {
  // The percentage is the right-aligned static at (486, 580).
  for (HWND child = GetWindow(frame, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const RECT r = RectInParent(child);
    if (r.left == 486 && r.top == 580) {
      wchar_t text[16] = {};
      GetWindowTextW(child, text, 16);
      return text;
    }
  }
  return L"";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: orlix-nsis-driver <installer.exe> <handshake folder>\n");
    return 2;
  }
  const std::wstring folder = argv[2];
  // The quotes keep a path with spaces together as the program name. The string is not const
  // because CreateProcessW may write to its buffer.
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::printf("FAIL cannot start the installer (%lu)\n", GetLastError());
    return 2;
  }
  for (int stage = 1; stage <= 3; ++stage) {
    HWND outer = nullptr;
    HWND frame = nullptr;
    if (!WaitForStage(process.dwProcessId, stage, &outer, &frame)) {
      std::printf("FAIL stage %d never showed its presentation\n", stage);
      TerminateProcess(process.hProcess, 3);
      return 1;
    }
    if (stage == 2) {
      // Wait for the mirrored percentage, then for the opening transition.
      for (int i = 0; i < 300 && PercentText(frame).empty(); ++i) Sleep(100);
      if (PercentText(frame).empty()) Fail("install percentage mirrored");
    }
    Sleep(1800);
    CheckGeometry(outer, frame, stage);
    HandOver(folder, stage);
    if (stage == 3) {
      HWND own = GetDlgItem(frame, 204);
      // Sent, not posted, so the click has been handled before Next is pressed below.
      if (own == nullptr) Fail("own shortcut check box");
      else SendMessageW(own, BM_CLICK, 0, 0);
    }
    // The install page gets no click, as the driver expects it to move on by itself. Posting keeps
    // the driver from blocking while the installer handles the click.
    if (stage != 2) PostMessageW(GetDlgItem(outer, 1), BM_CLICK, 0, 0);
  }
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    Fail("installer finished");
    TerminateProcess(process.hProcess, 3);
  }
  // Starts at 1 so that a failed query also counts as a bad exit.
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  if (code != 0) Fail("installer exit code 0");
  std::printf("%s (%d failed checks)\n", g_failures == 0 ? "PASS" : "FAIL", g_failures);
  return g_failures == 0 ? 0 : 1;
}
