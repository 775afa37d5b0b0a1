#!/bin/sh
# The libgsf side of the compound-file benchmark: "gsf createole" of one
# 10 MB stream, then "gsf cat" of it, best of five runs each, in ms and
# MB/s. Compare with build-bench/CLMacGUI/documents/documents_bench on the
# same machine. Run by hand.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Molecules/M0001"
/usr/bin/python3 -c 'import os, sys; sys.stdout.buffer.write(os.urandom(10 * 1024 * 1024))' > "$work/Molecules/M0001/Surface"
best() {
    b=999999
    for i in 1 2 3 4 5; do
        s=$(date +%s%N); "$@" > /dev/null; e=$(date +%s%N)
        t=$(( (e - s) / 1000000 )); [ $t -lt $b ] && b=$t
    done
    echo "$b ms  ($(( 10 * 1000 / (b > 0 ? b : 1) )) MB/s)"
}
cd "$work"
echo "gsf createole (write): $(best sh -c 'rm -f out.cfb; gsf createole out.cfb Molecules')"
echo "gsf cat (read):        $(best gsf cat out.cfb Molecules/M0001/Surface)"
