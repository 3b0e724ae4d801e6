// Build tool: writes the default window icon's 16 x 16 pixels as a PNG file,
// the icon the tray shows (icons/tray-16.png beside the program).
//
//   orlix_write_tray_icon OUTPUT.png
//
// Creates the output's folder. A failure prints one line and exits 1.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/context/default_window_icon.hpp"
#include "framework/context/png_image.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orlix_write_tray_icon OUTPUT.png\n");
    return 1;
  }
  const std::filesystem::path output = argv[1];
  auto png = orlix::fw::encode_png(orlix::app::default_window_icon());
  if (!png) {
    std::fprintf(stderr, "orlix_write_tray_icon: %s\n", png.error().message.c_str());
    return 1;
  }
  std::error_code error;
  std::filesystem::create_directories(output.parent_path(), error);
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "orlix_write_tray_icon: cannot write %s\n", output.c_str());
    return 1;
  }
  return 0;
}
