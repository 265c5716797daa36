#!/usr/bin/env bash
# Draws the busy animation resources/busy.gif: 133 x 63 pixels, 8 frames of 50 ms, looping.
# A row of eight dots on a light panel; the bright dot walks along the row and leaves a fading
# trail. Needs ImageMagick (apt-get install imagemagick); the GIF is committed, so the build
# does not.
set -euo pipefail
out=${1:-"$(cd "$(dirname "$0")/.." && pwd)/resources/busy.gif"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
colors=("#1f6fd1" "#5b95dc" "#8fb6e6" "#bdd3ef" "#d9e5f4" "#d9e5f4" "#d9e5f4" "#d9e5f4")
for f in $(seq 0 7); do
    args=()
    for d in $(seq 0 7); do
        age=$(( (f - d + 8) % 8 ))
        x=$(( 17 + d * 14 ))
        args+=(-fill "${colors[$age]}" -draw "circle $x,31 $((x + 5)),31")
    done
    convert -size 133x63 xc:"#ffffe1" -fill none -stroke "#8a8a8a" -draw "rectangle 0,0 132,62" -stroke none \
        "${args[@]}" "$work/frame$f.png"
done
convert -delay 5 -loop 0 -dispose none "$work"/frame{0..7}.png "$out"
identify "$out"
