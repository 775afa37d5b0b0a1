#!/bin/sh
# Base64 fixtures for CLMacGUI/documents tests: binary data and its text as
# coreutils "base64 -w 80" writes it. Run by hand from the repository root;
# the output is committed.
set -eu
out=CLMacGUI/documents/tests/data
for n in 1 2 62 1000; do
    /usr/bin/python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) % 256 for i in range($n)))" > "$out/b64_$n.bin"
    base64 -w 80 "$out/b64_$n.bin" > "$out/b64_$n.txt"
done
