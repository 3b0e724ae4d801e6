/*
 * Builds picture folders, reads pixels, texts and child windows for the cases, and holds the
 * failure count behind every check. A broken folder starts as a fresh temporary one, receives
 * copies of the good pictures, and has one left out or replaced by a bitmap without pixels.
 * Lookups of statics walk the frame's descendants and compare positions in parent coordinates.
 */
#include "fixtures.hpp"

#include <cstdio>
#include <cstdlib>

#include "check.hpp"
#include "host_state.hpp"

namespace harness {
namespace {

// The process id keeps parallel runs apart and the counter keeps folders within one run apart. The
// temporary path already ends in a backslash.
std::wstring NewTempFolder() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  static int counter = 0;
  wchar_t path[MAX_PATH];
  swprintf(path, MAX_PATH, L"%lsorlix-harness-%lu-%d", base, GetCurrentProcessId(), ++counter);
  CreateDirectoryW(path, nullptr);
  return path;
}

// A syntactically complete BMP whose width is 0.
void WriteEmptyBitmap(const std::wstring& path) {
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  file.bfType = 0x4D42;
  // 14 + 40 = 54 bytes: the pixel offset equals the file size, so no pixel data follows.
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = file.bfOffBits;
  info.biSize = sizeof info;
  info.biWidth = 0;
  info.biHeight = 10;
  info.biPlanes = 1;
  info.biBitCount = 24;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, &file, sizeof file, &written, nullptr);
  WriteFile(h, &info, sizeof info, &written, nullptr);
  CloseHandle(h);
}

struct FindAt {
  int x;
  int y;
  HWND found;
};

// Returning FALSE ends the enumeration at the first match; without one, `found` stays null.
BOOL CALLBACK FindStatic(HWND window, LPARAM data) {
  auto* find = reinterpret_cast<FindAt*>(data);
  wchar_t cls[32];
  GetClassNameW(window, cls, 32);
  const RECT r = RectInParent(window);
  if (_wcsicmp(cls, L"Static") == 0 && r.left == find->x && r.top == find->y) {
    find->found = window;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int& FailureCountRef() {
  static int failures = 0;
  return failures;
}

std::wstring PictureFolderWithout(const Context& ctx, int missing, bool empty) {
  const std::wstring folder = NewTempFolder();
  for (int i = 1; i <= 5; ++i) {
    const std::wstring name = L"\\feature-" + std::to_wstring(i) + L".bmp";
    if (i == missing) {
      if (empty) WriteEmptyBitmap(folder + name);
      continue;
    }
    CopyFileW((ctx.pictures + name).c_str(), (folder + name).c_str(), FALSE);
  }
  return folder;
}

COLORREF Probe(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return c;
}

bool Near(COLORREF c, COLORREF want, int tolerance) {
  // CLR_INVALID has all bits set, so its channels would read as 255 and pass for white.
  if (c == CLR_INVALID) return false;
  return std::abs(int(GetRValue(c)) - int(GetRValue(want))) <= tolerance &&
         std::abs(int(GetGValue(c)) - int(GetGValue(want))) <= tolerance &&
         std::abs(int(GetBValue(c)) - int(GetBValue(want))) <= tolerance;
}

void PrintColor(const char* what, COLORREF c) {
  std::printf("  probe %s: #%02X%02X%02X\n", what, GetRValue(c), GetGValue(c), GetBValue(c));
}

HWND StaticAt(HWND frame, int x, int y) {
  FindAt find{x, y, nullptr};
  EnumChildWindows(frame, FindStatic, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

std::wstring TextOf(HWND window) {
  wchar_t text[600] = {};
  GetWindowTextW(window, text, 600);
  return text;
}

// Looks at direct children of `outer` only.
HWND FindFrame(HWND outer) { return FindWindowExW(outer, nullptr, L"Orlix.InstallerPresentation.1", nullptr); }

}  // namespace harness
