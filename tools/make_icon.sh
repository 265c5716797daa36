#!/usr/bin/env bash
# Draws the program's icon resources/zudazu.png (256 x 256): a floor with a temperature field
# from red to blue, two rows of machines and the aisle between them. Needs ImageMagick; the PNG
# is committed, so the build does not.
set -euo pipefail
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/resources/zudazu.png"}
args=()
for i in $(seq 0 9); do
    y=$((40 + i * 19))
    args+=(-fill "#f5f5f5" -stroke "#303030" -draw "circle 78,$y 83,$y" -draw "circle 178,$y 183,$y")
done
convert -size 256x256 xc:none \
    \( -size 216x216 gradient:"#ff4040"-"#c0c0ff" -rotate 90 \) -geometry +20+20 -composite \
    -fill none -stroke "#303030" -strokewidth 6 -draw "roundrectangle 20,20 235,235 18,18" \
    -strokewidth 2 "${args[@]}" \
    -stroke "#008000" -strokewidth 4 -draw "line 128,36 128,220" \
    "$out"
identify "$out"
