#!/usr/bin/env bash
# Installs the Debian packages the build, the viewer and the tests need, when any is missing.
# Sourced by scripts/run and scripts/test; idempotent.
set -euo pipefail

DIDO_PACKAGES=(g++ cmake ninja-build pkg-config git
  qt6-base-dev libqt6opengl6-dev libfontconfig-dev qt6-webengine-dev qt6-translations-l10n libsdl2-dev
  libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri libegl1 libgl-dev fonts-ipafont-gothic tzdata clang libclang-rt-dev lld
  libjs-leaflet iproute2)

dido_missing_packages() {
  local missing=() p
  for p in "${DIDO_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  echo "${missing[@]}"
}

dido_install_deps() {
  local missing
  missing=$(dido_missing_packages)
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" != 0 ]; then
    echo "These packages are missing: $missing" >&2
    echo "Install them as root, then run this command again:" >&2
    echo "  apt-get update && apt-get install -y --no-install-recommends $missing" >&2
    exit 1
  fi
  echo "Installing: $missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  # shellcheck disable=SC2086
  apt-get install -y -q --no-install-recommends $missing
}
