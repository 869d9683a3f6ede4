#!/usr/bin/env bash
# Installs the built program into a staging folder (DESTDIR) and starts it from there as
# a user would (bin/lumaro_bci on PATH) under a private X server: --version answers, the
# window shows the start screen with the program's icon and the desktop entry's window
# class, and SIGTERM ends it with code 0. Then makes the Debian package and checks its
# contents, that its dependencies cover every library its files link, and that lintian
# finds no error in it.
# Usage: installed_program_test.sh <build folder> <cmake> <cpack>
set -euo pipefail
build_dir="$1"
cmake="${2:-cmake}"
cpack="${3:-cpack}"
work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
finish() {
  [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

stage="$work/stage"
DESTDIR="$stage" "$cmake" --install "$build_dir" --prefix /usr > "$work/install.log"
root="$stage/usr"
for file in bin/lumaro_bci lib/lumaro/lumaro_bci lib/lumaro/libKestrelClient.so lib/lumaro/data/libapp.so \
  share/applications/lumaro_bci.desktop share/icons/hicolor/scalable/apps/lumaro_bci.svg \
  share/icons/hicolor/16x16/apps/lumaro_bci.png share/icons/hicolor/256x256/apps/lumaro_bci.png \
  share/doc/lumaro-bci/BUNDLED share/doc/lumaro-bci/copyright share/doc/lumaro-bci/changelog.gz \
  share/doc/lumaro-bci/licenses/nlohmann-json3-dev share/man/man1/lumaro_bci.1.gz; do
  [[ -e "$root/$file" ]] || fail "the install has no $file"
done
[[ "$(readlink "$root/bin/lumaro_bci")" == "../lib/lumaro/lumaro_bci" ]] || fail "bin/lumaro_bci is not a relative link"
grep -qx "StartupWMClass=lumaro_bci" "$root/share/applications/lumaro_bci.desktop" || fail "no StartupWMClass"
grep -qx "Icon=lumaro_bci" "$root/share/applications/lumaro_bci.desktop" || fail "no Icon"
if command -v desktop-file-validate > /dev/null; then
  desktop-file-validate "$root/share/applications/lumaro_bci.desktop" || fail "the desktop entry is not valid"
fi

export PATH="$root/bin:$PATH"
version="$(lumaro_bci --version)"
[[ "$version" == "Lumaro BCI 2.0.0+172" ]] || fail "--version said: $version"

# A private X server of this run's own.
source "$(dirname "${BASH_SOURCE[0]}")/private_display.sh"  # start_private_display
start_private_display "$work" || fail "Xvfb did not start"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" QT_QPA_PLATFORM=xcb
# No session bus and none started for it.
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
mkdir -p "$HOME"
unset XAUTHORITY
# The start screen says on the console that no backend is set once it shows.
mkfifo "$work/output"
(cd "$work" && exec lumaro_bci > "$work/output" 2>&1) &
program_pid=$!
exec {output}< "$work/output"
shown=0
while read -r -t 60 line <&"$output"; do
  echo "$line" >> "$work/program.log"
  if [[ "$line" == *"No backend address is set"* ]]; then
    shown=1
    break
  fi
done
[[ $shown == 1 ]] || {
  cat "$work/program.log" >&2
  fail "the start screen did not show"
}
window="$(xwininfo -root -tree | awk '/\("lumaro_bci" "Lumaro BCI"\)/ {print $1; exit}')"
[[ -n "$window" ]] || fail "no window of class lumaro_bci: $(xwininfo -root -tree)"
icon="$(xprop -id "$window" _NET_WM_ICON)"
[[ "$icon" == *"Icon (16 x 16)"* && "$icon" == *"Icon (128 x 128)"* ]] || fail "the window has no icon (16 and 128): $(echo "$icon" | grep "Icon (")"
# The installed module found the theme's font in the system's font folder (its console
# log keeps the line).
console_log="$(find "$XDG_DATA_HOME" -name console.log | head -n 1)"
[[ -n "$console_log" ]] || fail "the program wrote no console log under $XDG_DATA_HOME"
grep -q 'served by "Inter"' "$console_log" || fail "the theme's font was not found: $(cat "$console_log")"
[[ "$(stat -c %a "$console_log")" == 600 ]] || fail "the console log is readable by others: $(stat -c %a "$console_log")"
# The console itself shows the notice, not the information lines.
! grep -q 'served by' "$work/program.log" || fail "the console shows information lines: $(cat "$work/program.log")"
kill -TERM "$program_pid"
# What the program still writes while it ends.
cat <&"$output" >> "$work/program.log" || true
status=0
wait "$program_pid" || status=$?
program_pid=""
[[ $status == 0 ]] || {
  cat "$work/program.log" >&2
  fail "SIGTERM ended the program with code $status"
}

# The Debian package: its files and what it depends on.
"$cpack" -G DEB -B "$work/package" --config "$build_dir/CPackConfig.cmake" > "$work/cpack.log"
deb="$(ls "$work"/package/*.deb)"
dpkg-deb -c "$deb" > "$work/contents.txt"
for file in ./usr/bin/lumaro_bci ./usr/lib/lumaro/lumaro_bci ./usr/lib/lumaro/data/libapp.so \
  ./usr/share/applications/lumaro_bci.desktop ./usr/share/icons/hicolor/48x48/apps/lumaro_bci.png \
  ./usr/share/doc/lumaro-bci/BUNDLED ./usr/share/doc/lumaro-bci/copyright; do
  grep -q " $file\( \|$\)" "$work/contents.txt" || fail "the package has no $file"
done
# One version: the package's is the one the program reports.
package_version="$(dpkg-deb -f "$deb" Version)"
[[ "$package_version" == "${version#Lumaro BCI }" ]] || fail "the package says $package_version, the program $version"
depends="$(dpkg-deb -f "$deb" Depends)"
mkdir "$work/unpacked"
dpkg-deb -x "$deb" "$work/unpacked"
# Every library a file of the package links comes from a package it depends on.
multiarch="$(gcc -print-multiarch)"
libraries=($(find "$work/unpacked" -type f \( -name '*.so' -o -perm -u+x \) -exec objdump -p {} \; 2> /dev/null |
  awk '/NEEDED/ && $2 != "libKestrelClient.so" {print $2}' | sort -u))
((${#libraries[@]} > 0)) || fail "no linked library found in the package"
# One look-up for all: "package:arch: /usr/lib/<multiarch>/<library>" per line.
dpkg -S "${libraries[@]/#/*/$multiarch/}" > "$work/owners.txt" 2> /dev/null || true
missing=""
for library in "${libraries[@]}"; do
  owner="$(awk -v lib="/$library" 'index($0, lib) == length($0) - length(lib) + 1 {print $1; exit}' "$work/owners.txt")"
  owner="${owner%%:*}"
  [[ -n "$owner" ]] || fail "no installed package holds $library"
  [[ ", $depends," == *", $owner,"* ]] || missing+=" $owner($library)"
done
[[ -z "$missing" ]] || fail "the package does not depend on:$missing (Depends: $depends)"
# The theme's font comes from Debian's package, not from a copy of its files.
! grep -qE '\.(otf|ttf)$' "$work/contents.txt" || fail "the package carries font files: $(grep -E '\.(otf|ttf)$' "$work/contents.txt")"
[[ ", $depends," == *", fonts-inter,"* ]] || fail "the package does not depend on fonts-inter (Depends: $depends)"
# Debian's checks of a package: no error, and none of the warnings about a missing manual
# page or a bundled font.
command -v lintian > /dev/null || fail "lintian is not installed (tools/install-deps.sh installs it)"
lintian_status=0
lintian --no-cfg "$deb" > "$work/lintian.txt" 2>&1 || lintian_status=$?
# 1 says that it found an error; anything higher, that it could not check.
((lintian_status <= 1)) || fail "lintian did not run (code $lintian_status): $(cat "$work/lintian.txt")"
if ((lintian_status == 1)) || grep -E '^E: |no-manual-page|duplicate-font-file' "$work/lintian.txt"; then
  fail "lintian finds faults in the package"
fi
echo "installed program and package: ok"
