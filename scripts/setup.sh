#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tanvo needs.
# Idempotent: the package lists are refreshed only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache git
  juce-modules-source
  libflac-dev libvorbis-dev libogg-dev zlib1g-dev libsodium-dev libdeflate-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev libfribidi-dev
  libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
  libgtest-dev googletest libbenchmark-dev
  libsamplerate0-dev libsoxr-dev
  libacl1-dev libattr1-dev
  fonts-inter
  # System faces for names in other scripts, which Inter lacks: CJK, Arabic and more, emoji.
  fonts-noto-cjk fonts-dejavu-core fonts-symbola
  jackd2 xvfb xauth matchbox-window-manager openbox x11-apps x11-utils imagemagick xdotool
  unzip python3 clang-format locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo -E); fi

if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  echo "Installing: ${missing[*]}"
  "${SUDO[@]}" apt-get update -q
  "${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale for the tests that save while the process runs in one; without it they
# are skipped.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if ! { grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null \
         || echo 'de_DE.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null; } \
     || ! "${SUDO[@]}" locale-gen; then
    echo "Could not generate the locale de_DE.UTF-8; the tests that need it will be skipped." >&2
  fi
fi
