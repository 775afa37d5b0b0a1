#!/bin/sh
# Draws the poof shown where the builder deleted something: five 48x48
# frames of a puff of smoke (a cluster of grey discs growing and fading) in
# one horizontal strip, transparent around the puff.
# Needs ImageMagick (Debian imagemagick). Run from the repository root:
#   sh tools/builder/make_poof.sh
# Writes resources/images/ToolbarPoof.png.
set -e
CONVERT=/usr/bin/convert
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
i=0
for r in 6 10 14 17 19; do
  alpha=$(echo "1 - $i * 0.18" | bc -l)
  d=$((r / 2))
  $CONVERT -size 48x48 xc:none -fill "rgba(235,235,235,$alpha)" -stroke "rgba(120,120,120,$alpha)" \
    -draw "circle 24,24 $((24 + r)),24" \
    -draw "circle $((24 - d)),$((24 - d)) $((24 - d + r * 2 / 3)),$((24 - d))" \
    -draw "circle $((24 + d)),$((24 - d / 2)) $((24 + d + r * 2 / 3)),$((24 - d / 2))" \
    -draw "circle 24,$((24 + d)) $((24 + r * 2 / 3)),$((24 + d))" \
    "$tmp/frame$i.png"
  i=$((i + 1))
done
$CONVERT "$tmp/frame0.png" "$tmp/frame1.png" "$tmp/frame2.png" "$tmp/frame3.png" "$tmp/frame4.png" +append \
  -depth 8 -define png:color-type=6 resources/images/ToolbarPoof.png
