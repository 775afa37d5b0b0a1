#!/bin/sh
# Makes the compound files that CLMacGUI/documents tests read as files of
# other writers: one written by libgsf ("gsf createole", Debian libgsf-bin),
# one of its copies with a stream rewritten in place by python3-olefile, and
# the listing python3-olefile gives for each (the tests' oracle): path,
# size and FNV-1a 64 hash of every stream.
# Run by hand from the repository root; the output is committed.
set -eu
out=CLMacGUI/documents/tests/data
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/Molecules/M0001" "$work/tree/Molecules/M0002" "$work/tree/Info"
printf 'small text\r\n' > "$work/tree/Info/Title"
head -c 4096 /dev/zero | tr '\0' 'm' > "$work/tree/Molecules/M0001/Exact4096"
head -c 4097 /dev/zero | tr '\0' 'r' > "$work/tree/Molecules/M0001/Over4096"
/usr/bin/python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(70000)))' \
    > "$work/tree/Molecules/M0002/Geometry"
printf 'B' > "$work/tree/Molecules/M0002/alfa"
printf 'b' > "$work/tree/Molecules/M0002/Beta"
(cd "$work/tree" && gsf createole "$OLDPWD/$out/gsf_made.cfb" Info Molecules)

cp "$out/gsf_made.cfb" "$out/olefile_rewritten.cfb"
/usr/bin/python3 - "$out" <<'PY'
import sys, olefile

def fnv1a64(data):
    h = 0xcbf29ce484222325
    for b in data:
        h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return "%016x" % h

out = sys.argv[1]
with olefile.OleFileIO(out + "/olefile_rewritten.cfb", write_mode=True) as ole:
    size = ole.get_size("Molecules/M0002/Geometry")
    ole.write_stream("Molecules/M0002/Geometry", bytes((i * 7) % 256 for i in range(size)))
for name in ("gsf_made", "olefile_rewritten"):
    with olefile.OleFileIO(out + "/" + name + ".cfb") as ole, open(out + "/" + name + ".listing", "w") as f:
        for path in sorted(ole.listdir(streams=True, storages=False)):
            data = ole.openstream(path).read()
            f.write("/%s %d %s\n" % ("/".join(path), len(data), fnv1a64(data)))
PY
echo "fixtures written to $out"
