#!/usr/bin/env bash
# Makes every picture, icon and sound of the application under assets/ (see
# tools/make_assets.py). Needs python3, g++ with Qt 6 (Gui, Svg) and lame.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$root/assets/image" "$root/assets/svg" "$root/assets/audio"
python3 "$root/tools/make_assets.py" "$root" "$work"

g++ -std=c++17 -O1 -fPIC "$root/tools/make_assets_png.cpp" -o "$work/make_assets_png" \
  $(pkg-config --cflags --libs Qt6Svg Qt6Gui Qt6Core)
QT_QPA_PLATFORM=offscreen "$work/make_assets_png" "$work/render.txt"
python3 "$root/tools/make_assets.py" --ico "$work/tray.png" "$root/assets/svg/tray_icon_ico.ico"

for wav in "$work"/audio/*.wav; do
  name="$(basename "$wav" .wav)"
  lame --quiet -m m -b 48 "$wav" "$root/assets/audio/$name.mp3"
done
echo "assets written to $root/assets"
