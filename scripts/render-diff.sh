#!/usr/bin/env bash
# Renders every offscreen picture the tests make and compares them byte for byte with a folder of
# earlier renders: `render-diff.sh save DIR` keeps this build's renders in DIR, `render-diff.sh DIR`
# renders again and lists each picture that differs or is missing. For restructurings that must not
# change a pixel. Uses the build in build/ (or TANVO_BUILD_DIR) as it is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${TANVO_BUILD_DIR:-$root/build}"

render() {
  rm -rf "$build_dir/renders"
  mkdir -p "$build_dir/renders"
  (cd "$build_dir" && ctest -j "${TANVO_TEST_JOBS:-$(nproc)}" -LE 'device|window' >/dev/null 2>&1) || true
}

if [ "${1:-}" = save ]; then
  render
  rm -rf "$2"
  cp -r "$build_dir/renders" "$2"
  echo "$(ls "$2" | wc -l) renders kept in $2"
  exit 0
fi

# Taken while a sampling run plays in real time: its cells' animation differs from run to run.
varies=" batch-review-editor-100.png "

base="$1"
render
status=0
for file in "$base"/*.png; do
  name="$(basename "$file")"
  case "$varies" in *" $name "*) continue ;; esac
  if [ ! -f "$build_dir/renders/$name" ]; then
    echo "missing: $name"; status=1
  elif ! cmp -s "$file" "$build_dir/renders/$name"; then
    echo "differs: $name"; status=1
  fi
done
[ "$status" -eq 0 ] && echo "all $(ls "$base" | wc -l) renders identical"
exit "$status"
