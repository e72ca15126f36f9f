#!/usr/bin/env bash
# Photographs every window piece in light and dark, at the desktop's font and at 9, 11 and
# 15 points: one PNG per piece and look, and contact-sheet.png, in OUTDIR. Runs under Xvfb
# when xvfb-run is installed, on the offscreen platform otherwise (GALLERY_PLATFORM=offscreen
# forces it).
# The program gets a throw-away home, so no real settings are read or written.
set -euo pipefail
if [[ $# -ne 1 ]]; then
  echo "usage: scripts/gallery.sh OUTDIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
"$root/scripts/packages.sh"
"$root/scripts/build.sh" kelvra-gallery
gallery="${BUILD_DIR:-$root/build}/bin/kelvra-gallery"

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
chmod 700 "$home/runtime"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime"
unset WAYLAND_DISPLAY
# The dark look is photographed in the palette a dark desktop theme really gives.
export QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark

if [[ "${GALLERY_PLATFORM:-}" != offscreen ]] && command -v xvfb-run >/dev/null; then
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" "$gallery" "$out"
else
  QT_QPA_PLATFORM=offscreen "$gallery" "$out"
fi
