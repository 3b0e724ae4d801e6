/*
 * Builds menu items by kind and finds them by id in the nested tree. Each factory starts from a
 * default MenuItem, so fields it does not set, such as accelerator, keep their defaults.
 */
#include "framework/backend/menu.hpp"

#include <utility>

namespace orlix::fw {

MenuItem MenuItem::item(std::string id, std::string label, bool enabled) {
  MenuItem m;
  m.id = std::move(id);
  m.label = std::move(label);
  m.enabled = enabled;
  return m;
}
MenuItem MenuItem::check(std::string id, std::string label, bool checked, bool enabled) {
  MenuItem m = item(std::move(id), std::move(label), enabled);
  m.kind = MenuItemKind::check;
  m.checked = checked;
  return m;
}
MenuItem MenuItem::separator() {
  MenuItem m;
  m.kind = MenuItemKind::separator;
  return m;
}
MenuItem MenuItem::submenu(std::string label, std::vector<MenuItem> children) {
  MenuItem m;
  m.kind = MenuItemKind::submenu;
  m.label = std::move(label);
  m.children = std::move(children);
  return m;
}

namespace {
// Searches depth first and returns the first match, so a later duplicate id is not reached. The
// pointer refers into the menu's own vectors, and changing those may invalidate it.
template <class Items>
auto find_in(Items& items, std::string_view id) -> decltype(&items.front()) {
  for (auto& item : items) {
    if (item.kind != MenuItemKind::separator && item.kind != MenuItemKind::submenu && item.id == id)
      return &item;
    if (auto* found = find_in(item.children, id)) return found;
  }
  return nullptr;
}
}  // namespace

MenuItem* Menu::find(std::string_view id) { return find_in(items, id); }
const MenuItem* Menu::find(std::string_view id) const { return find_in(items, id); }

}  // namespace orlix::fw
