#!/usr/bin/env bash
# Regenerates tanvo-ui-xl.png, the editor's background at twice the 700 x 573 design size:
# a warm header band, a black working area and a warm footer band, with faint gold rules where
# the working area begins and ends. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
convert=/usr/bin/convert
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

"$convert" -size 1400x131 gradient:'#34312b'-'#171714' "$tmp/h1.png"
"$convert" -size 1400x167 gradient:'#171714'-'#020304' "$tmp/h2.png"
"$convert" -size 1400x550 xc:'#020304' "$tmp/mid.png"
"$convert" -size 1400x125 gradient:'#020304'-'#12120f' "$tmp/f1.png"
"$convert" -size 1400x173 gradient:'#12120f'-'#302d27' "$tmp/f2.png"
"$convert" "$tmp/h1.png" "$tmp/h2.png" "$tmp/mid.png" "$tmp/f1.png" "$tmp/f2.png" -append "$tmp/base.png"

"$convert" "$tmp/base.png" \
    -fill '#d9c18640' -draw 'rectangle 0,137 1399,138' -draw 'rectangle 0,1091 1399,1092' \
    -depth 8 -strip -define png:compression-level=9 tanvo-ui-xl.png
