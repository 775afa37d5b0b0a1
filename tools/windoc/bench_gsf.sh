#!/bin/sh
# Times libgsf packing and listing the streams of exchange_bench's
# WindowsExportImport: 500 storages, each with the same stream sizes as our
# export (Molecule, Geometry, Calculations, Input and a 20 KB Output text,
# 10 MB in all). Compare with
# build-bench/CLMacGUI/documents/exchange_bench --benchmark_filter=Windows.
# Needs libgsf-bin.
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
mkdir -p "$tree/Molecules" "$tree/Sheet"
head -c 16 /dev/zero > "$tree/Document"
head -c 25 /dev/zero > "$tree/Sheet/Labels"
head -c 38 /dev/zero > "$tree/Sheet/Titles"
block=$(( 10 * 1024 * 1024 / 500 ))
i=0
while [ $i -lt 500 ]; do
  d=$(printf "%s/Molecules/M%04d" "$tree" $i)
  mkdir -p "$d"
  head -c 170 /dev/urandom > "$d/Molecule"
  head -c 1300 /dev/urandom > "$d/Geometry"
  head -c 48 /dev/urandom > "$d/Calculations"
  head -c 900 /dev/urandom > "$d/Input"
  head -c $block /dev/urandom > "$d/Output"
  i=$((i + 1))
done
start=$(date +%s%N)
(cd "$tree" && gsf createole "$work/list.orvanta" Document Molecules Sheet > /dev/null 2>&1)
mid=$(date +%s%N)
gsf list "$work/list.orvanta" > /dev/null
end=$(date +%s%N)
echo "gsf createole: $(( (mid - start) / 1000000 )) ms; gsf list: $(( (end - mid) / 1000000 )) ms"
