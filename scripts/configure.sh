#!/usr/bin/env bash
# Configures and builds Tanvo into build/ (Release), compiling through ccache.
# TANVO_WERROR=ON makes warnings in the program's own code errors (CI sets it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/tanvo-ccache}"
# juce_core embeds __DATE__ and __TIME__; without this the cache would never hit.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-time_macros}"
# Paths inside the checkout are hashed relative to it, so that clones share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
mkdir -p "$CCACHE_DIR"

build_dir="${TANVO_BUILD_DIR:-$root/build}"
jobs="${TANVO_JOBS:-$(nproc)}"

cmake -S "$root" -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DTANVO_WERROR="${TANVO_WERROR:-OFF}" \
  "$@"
# TANVO_BUILD_TARGET builds one target (and what it needs) instead of everything.
cmake --build "$build_dir" -j "$jobs" ${TANVO_BUILD_TARGET:+--target "$TANVO_BUILD_TARGET"}
