#pragma once
// Menus as plain values: a window's menu bar, a submenu, or a tray menu. A menu
// is replaced as a whole; only the checked and enabled flags of an item may be
// changed in place (by id).
//
// Usage:
//   Menu bar{.items = {MenuItem::submenu("View", {MenuItem::check("full", "Full screen", false)})}};
//   window->set_menu(bar);
//   window->set_menu_item_checked("full", true);
//
// Plain values; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace orlix::fw {

enum class MenuItemKind { item, check, separator, submenu };

struct MenuItem {
  MenuItemKind kind = MenuItemKind::item;
  std::string id{};
  std::string label{};
  bool enabled = true;
  bool checked = false;
  std::vector<MenuItem> children{};  // submenu only
  // Keys that choose the item from anywhere in its window, written as
  // modifiers and a key joined by "+": "Ctrl+P", "Ctrl+Shift+S", "Esc",
  // "F5". Empty: none. Items and check items only.
  std::string accelerator{};

  static MenuItem item(std::string id, std::string label, bool enabled = true);
  static MenuItem check(std::string id, std::string label, bool checked, bool enabled = true);
  static MenuItem separator();
  static MenuItem submenu(std::string label, std::vector<MenuItem> children);
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
  std::vector<MenuItem> items{};
  friend bool operator==(const Menu&, const Menu&) = default;

  // The item with this id anywhere in the tree, or nullptr.
  MenuItem* find(std::string_view id);
  const MenuItem* find(std::string_view id) const;
};

}  // namespace orlix::fw
