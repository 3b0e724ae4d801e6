#!/usr/bin/env bash
# Installs Orlix Desktop for the current user only: a .desktop entry that
# launches the program and registers it as the handler of orlix: links (the
# sign-in callback comes back through one). Nothing outside $HOME is touched.
#
#   packaging/linux/install-user.sh [--program PATH] [--icon PATH]
#   packaging/linux/install-user.sh --uninstall
#
# --program defaults to build/release/app/orlix_desktop beside this script's
# checkout. Uses update-desktop-database and xdg-mime where they are present;
# without xdg-mime, writes the handler into $XDG_CONFIG_HOME/mimeapps.list.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
desktop_id=orlix-desktop.desktop
scheme_type=x-scheme-handler/orlix

program="$root/build/release/app/orlix_desktop"
icon=""
uninstall=0
while [ $# -gt 0 ]; do
  case "$1" in
    --program) program=$2; shift 2 ;;
    --icon) icon=$2; shift 2 ;;
    --uninstall) uninstall=1; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "install-user.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

data_home=${XDG_DATA_HOME:-}
case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
config_home=${XDG_CONFIG_HOME:-}
case "$config_home" in /*) ;; *) config_home="$HOME/.config" ;; esac
applications="$data_home/applications"
entry="$applications/$desktop_id"
mimeapps="$config_home/mimeapps.list"

refresh() {
  if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$applications" >/dev/null 2>&1 || true
  fi
}

# Sets our line under [Default Applications] (with an empty id: removes it
# when it still names us) and leaves every other line as it was.
set_default_handler() {
  local id=$1 tmp
  mkdir -p "$config_home"
  touch "$mimeapps"
  tmp=$(mktemp "$mimeapps.XXXXXX")
  awk -v type="$scheme_type" -v id="$id" -v ours="$desktop_id" '
    BEGIN { in_defaults = 0; done = 0 }
    /^\[/ {
      if (in_defaults && !done && id != "") { print type "=" id; done = 1 }
      in_defaults = ($0 == "[Default Applications]")
      print; next
    }
    in_defaults && index($0, type "=") == 1 {
      if (id == "") { if ($0 != type "=" ours) print; next }
      if (!done) { print type "=" id; done = 1 }
      next
    }
    { print }
    END {
      if (!done && id != "") {
        if (!in_defaults) print "[Default Applications]"
        print type "=" id
      }
    }' "$mimeapps" > "$tmp"
  mv "$tmp" "$mimeapps"
}

if [ "$uninstall" -eq 1 ]; then
  rm -f "$entry"
  if [ -f "$mimeapps" ]; then set_default_handler ""; fi
  refresh
  echo "install-user.sh: removed $entry"
  exit 0
fi

if [ ! -x "$program" ]; then
  echo "install-user.sh: the program $program is missing or not executable; build it first (cmake --preset release && cmake --build --preset release) or pass --program" >&2
  exit 1
fi
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
[ -n "$icon" ] || icon=orlix-desktop

# The paths go into the Exec line as they are (and through sed): refuse what
# the desktop entry format or sed would read as something else.
plain_path() {
  case "$1" in
    *[[:space:]\"\'\\\`\$%\&\|\;]*)
      echo "install-user.sh: $2 must not contain spaces, quotes, backslashes or any of \$ \` % & | ;: $1" >&2
      exit 1 ;;
  esac
}
plain_path "$program" "the program path"
plain_path "$icon" "the icon"

mkdir -p "$applications"
tmp=$(mktemp "$entry.XXXXXX")
sed -e "s|@EXEC@|$program|" -e "s|@TRYEXEC@|$program|" -e "s|@ICON@|$icon|" \
  "$here/orlix-desktop.desktop.in" > "$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$entry"
refresh

if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$desktop_id" "$scheme_type"
else
  set_default_handler "$desktop_id"
fi
echo "install-user.sh: installed $entry (handler of orlix: links)"
