/*
 * Allocates and frees the record shared by the painters and window procedures, and holds the
 * process-wide module handle and live record. Allocation and registration are separate: neither
 * creating nor freeing a record touches the live pointer, so callers must set and clear it
 * themselves.
 */
#include "installer_ui/win32/presentation.hpp"

#include <new>
#include <type_traits>


namespace orlix::installer {
namespace {

// Neither is locked: attach refuses every thread but the installer window's.
HINSTANCE g_module = nullptr;
Presentation* g_live = nullptr;

}  // namespace

Presentation* NewPresentation() {
  void* memory = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Presentation));
  if (memory == nullptr) return nullptr;
  return new (memory) Presentation{};
}

void FreePresentation(Presentation* p) {
  // No destructor runs here, so a member that needs one must not compile. GDI handles in the
  // record have to be released beforehand.
  static_assert(std::is_trivially_destructible_v<Presentation>);
  if (p != nullptr) HeapFree(GetProcessHeap(), 0, p);
}

HINSTANCE PluginModule() { return g_module; }
void SetPluginModule(HINSTANCE module) { g_module = module; }
Presentation* LivePresentation() { return g_live; }
void SetLivePresentation(Presentation* p) { g_live = p; }

HFONT FontOf(const Presentation& p, FontRole role) {
  // This role has no font, so it is caught before the role is used as an index.
  if (role == FontRole::none) return nullptr;
  return p.fonts[static_cast<int>(role)];
}

}  // namespace orlix::installer
