#!/bin/sh
# Makes resources/ReleaseNotes.pdf from tools/about/ReleaseNotes.ms with
# groff's PDF output (Debian groff), and resources/About.png, the
# About window's picture, with ImageMagick. Run from anywhere.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp "$root/resources/ReleaseNotes.pdf.XXXXXX")
groff -ms -Tpdf "$here/ReleaseNotes.ms" > "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$root/resources/ReleaseNotes.pdf"
tmp=$(mktemp "$root/resources/About.XXXXXX.png")
convert -size 400x200 gradient:'#1d3b6e'-'#5f8fd0' \
  -fill white -font DejaVu-Sans-Bold -pointsize 34 -annotate +24+64 'OrvantaModel' \
  -font DejaVu-Sans -pointsize 14 -annotate +26+92 'Molecular modelling for chemists' \
  -strip "$tmp"
chmod 644 "$tmp"
mv "$tmp" "$root/resources/About.png"
