// Brings the shared Wine session of a test run up or down: the set-up and
// clean-up of the ctest fixture that every Wine test requires.
//   orlix_installer_ui_wine_session up|down
#include <cstdio>
#include <cstring>
#include <string>

#include "installer_ui/tests/wine_session.hpp"

int main(int argc, char** argv) {
  using orlix::installer::testing::WinePaths;
  using orlix::installer::testing::WineSession;
  const WinePaths paths{ORLIX_WINE64, ORLIX_WINESERVER, ORLIX_XVFB, ORLIX_INSTALLER_WINE_WORK};
  std::string failure;
  if (argc == 2 && std::strcmp(argv[1], "up") == 0) {
    failure = WineSession::BringUpShared(paths);
  } else if (argc == 2 && std::strcmp(argv[1], "down") == 0) {
    failure = WineSession::TearDownShared(paths);
  } else {
    std::fprintf(stderr, "usage: %s up|down\n", argv[0]);
    return 2;
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "wine session: %s\n", failure.c_str());
    return 1;
  }
  return 0;
}
