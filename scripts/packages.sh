#!/usr/bin/env bash
# The one list of Debian packages Kelvra needs to build, test and run.
# Installs only what is missing; without root it uses sudo when there is something to install.
set -euo pipefail

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config
  # libraries
  qt6-base-dev qt6-qpa-plugins libgl-dev libarchive-dev libplist-dev
  # X11's protocol library: the drag answers requests Qt's drag leaves unanswered
  libxcb1-dev
  # the multi-threaded xz decoder (liblzma 5.4)
  liblzma-dev
  # the fast gzip decoder of the reading passes
  libisal-dev
  # the zstd decoder of the reading passes
  libzstd-dev
  libgtest-dev libgmock-dev googletest
  # run-time tools
  7zip tar xz-utils libarchive-tools
  # gzip on every processor for TAR.GZ creation (tar's own gzip serves without it)
  pigz
  # desktop integration: the entry's validator, the session bus (tests start a private one)
  desktop-file-utils dbus
  # the file-manager extension's notice when it refuses a command (notify-send)
  libnotify-bin
  # reference tools of bench/archive_reading.sh and bench/finder_menu.sh
  unzip file
  # Info-ZIP's zip: the reading tests make the zips it makes every day (UTF-8 names, no flag)
  zip
  # the Nautilus module's test: Debian's Python with the GObject bindings and Nautilus' typelib
  python3-gi gir1.2-nautilus-4.0
  # fonts for headless rendering, certificates for package fetches
  fonts-dejavu-core ca-certificates
  # the usual icon theme: entries' type icons where the desktop's theme has none
  adwaita-icon-theme
  # a real X server for scripts/gallery.sh (it falls back to offscreen without one); the
  # drop tests also run a window manager there and move the pointer as a user would
  xvfb xauth openbox xdotool
  # the dark look of scripts/gallery.sh: the palette a GNOME user's dark theme gives Qt
  qt6-gtk-platformtheme
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "Missing packages (${missing[*]}) and no root rights to install them." >&2; exit 1; }
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
