#include "core/tool/profile_environment.hpp"

namespace orlix::tool {

ProfileEnvironment profile_environment(std::string_view profile_folder) {
  const std::string profile(profile_folder);
  ProfileEnvironment out;
  out.folders = {"cache", "config", "data", "state", "tmp"};
  out.variables = {
      {"XDG_CACHE_HOME", profile + "/cache"},
      {"XDG_CONFIG_HOME", profile + "/config"},
      {"XDG_DATA_HOME", profile + "/data"},
      {"XDG_STATE_HOME", profile + "/state"},
      // The engine compiles its content filter through temporary files.
      {"TMPDIR", profile + "/tmp"},
      // Mesa finds the home folder through the password database, not HOME,
      // when it is not told where its cache lives.
      {"MESA_SHADER_CACHE_DIR", profile + "/cache/mesa_shader_cache"},
      {"GST_REGISTRY", profile + "/cache/gstreamer-registry.bin"},
      // GTK's file chooser stores its state through GSettings, which would
      // reach the desktop's settings store in the user's home.
      {"GSETTINGS_BACKEND", "memory"},
  };
  return out;
}

}  // namespace orlix::tool
