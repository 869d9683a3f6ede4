#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the product need.
# Idempotent: does nothing when all are present; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git clang libclang-rt-14-dev lld clang-format
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth python3
  # the installed program's test: its window's properties, its desktop entry, its package
  x11-utils desktop-file-utils lintian
  # the installed program under a real window manager
  openbox
  # the BlueZ back end's tests: a private bus with a fake BlueZ
  dbus-daemon python3-dbusmock
  # library dependencies
  libzmq3-dev cppzmq-dev flatbuffers-compiler libflatbuffers-dev libhdf5-dev
  libsqlite3-dev libsqlitecpp-dev libcurl4-openssl-dev libssl-dev zlib1g-dev
  nlohmann-json3-dev libspdlog-dev libfmt-dev libasio-dev libfftw3-dev libmuparser-dev
  libcpp-httplib-dev libmsgsl-dev
  # Bluetooth LE through BlueZ on the system bus
  libsdbus-c++-dev
  # application and host
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qtkeychain-qt6-dev libicu-dev
  libgl-dev libxkbcommon-dev fonts-inter
  # Qt's own texts (file dialog, standard buttons) in Spanish and Russian
  qt6-translations-l10n
  # Qt Multimedia's FFmpeg back end decodes the app's sounds (mp3) with it
  libavcodec59
  # asset scripts (tools/make_assets.sh): sound encoding
  lame
  # run.sh --demo: the trust folder of the demonstration backend's authority is hashed
  # with openssl and mounted in a private namespace (unshare, from util-linux)
  openssl ca-certificates util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
