#!/usr/bin/env bash
# Installs what is missing, builds Tanvo and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

bash "$root/scripts/setup.sh"
bash "$root/scripts/configure.sh"
exec "${TANVO_BUILD_DIR:-$root/build}/Tanvo_artefacts/Release/Standalone/Tanvo" "$@"
