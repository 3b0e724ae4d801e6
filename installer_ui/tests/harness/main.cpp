// The Wine harness: loads the plug-in into an installer-shaped host and runs
// one named case (or all of them). Usage:
//   harness.exe <plug-in DLL> <picture folder> <case|all>
// Prints one line per failed check and exits 1 when any failed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "check.hpp"
#include "fixtures.hpp"

using namespace harness;

namespace {

constexpr Case kCases[] = {
    {"refusals", CaseRefusals},
    {"attach_detach", CaseAttachDetach},
    {"one_live", CaseOneLive},
    {"show_details", CaseShowDetails},
    {"check_box", CaseCheckBox},
    {"host_destroys_first", CaseHostDestroysFirst},
    {"carousel_progress", CaseCarouselAndProgress},
    {"moved_window", CaseMovedWindow},
    {"auto_advance_and_hover", CaseAutoAdvanceAndHover},
    {"minimised_at_detach", CaseMinimisedAtDetach},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::printf("usage: harness <dll> <pictures> <case|all>\n");
    return 2;
  }
  Context ctx;
  if (!LoadPlugin(argv[1], &ctx.plugin)) {
    std::printf("FAIL: cannot load %ls (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  ctx.pictures = argv[2];
  bool ran = false;
  for (const Case& c : kCases) {
    wchar_t name[64];
    std::swprintf(name, 64, L"%hs", c.name);
    if (std::wcscmp(argv[3], L"all") != 0 && std::wcscmp(argv[3], name) != 0) continue;
    std::printf("case %s\n", c.name);
    std::fflush(stdout);
    c.run(ctx);
    ran = true;
  }
  if (!ran) {
    std::printf("FAIL: no case %ls\n", argv[3]);
    return 2;
  }
  std::printf("%s (%d failed checks)\n", FailureCount() == 0 ? "PASS" : "FAIL", FailureCount());
  return FailureCount() == 0 ? 0 : 1;
}
