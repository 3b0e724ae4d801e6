/*
 * Loads the plug-in's DLL from a path and fills a table of entry points for the harness to call
 * through. The loaded module then also serves to ask Windows whether the presentation's window
 * class is registered.
 */
#include "plugin.hpp"

namespace harness {

bool LoadPlugin(const wchar_t* path, Plugin* plugin) {
  plugin->module = LoadLibraryW(path);
  if (plugin->module == nullptr) return false;
  plugin->attach = reinterpret_cast<AttachFn>(reinterpret_cast<void*>(GetProcAddress(plugin->module, "OrlixAttach")));
  plugin->attachStage =
      reinterpret_cast<AttachStageFn>(reinterpret_cast<void*>(GetProcAddress(plugin->module, "OrlixAttachStage")));
  plugin->detach = reinterpret_cast<DetachFn>(reinterpret_cast<void*>(GetProcAddress(plugin->module, "OrlixDetach")));
  plugin->holdTick =
      reinterpret_cast<HoldTickFn>(reinterpret_cast<void*>(GetProcAddress(plugin->module, "OrlixHarnessHoldTick")));
  // The tick hold is not tested here, so a DLL without it still loads.
  return plugin->attach != nullptr && plugin->attachStage != nullptr && plugin->detach != nullptr;
}

bool PresentationClassRegistered(const Plugin& plugin) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  return GetClassInfoExW(plugin.module, L"Orlix.InstallerPresentation.1", &wc) != FALSE;
}

}  // namespace harness
