#!/bin/sh
# Opens compound files written by CLMacGUI/documents in python3-olefile and
# libgsf ("gsf list", "gsf cat") and prints what each sees. Run by hand from
# the repository root; default file: the committed golden document. Give
# more paths (e.g. the file that the benchmark leaves with --keep) as
# arguments. Fails when a reader cannot open a file or the two disagree.
set -eu
files=${*:-CLMacGUI/documents/tests/data/ours_small.cfb}
for f in $files; do
    echo "== $f"
    /usr/bin/python3 - "$f" <<'PY'
import sys, olefile
path = sys.argv[1]
assert olefile.isOleFile(path), "not a compound file for olefile"
with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
    for entry in sorted(ole.listdir()):
        data = ole.openstream(entry).read()
        assert len(data) == ole.get_size(entry)
        print("olefile: /%s %d" % ("/".join(entry), len(data)))
PY
    gsf list "$f" | sed 's/^/gsf: /'
    for s in $(/usr/bin/python3 -c 'import sys, olefile; o = olefile.OleFileIO(sys.argv[1]); print(" ".join("/".join(e) for e in o.listdir()))' "$f"); do
        a=$(gsf cat "$f" "$s" | cksum)
        b=$(/usr/bin/python3 -c 'import sys, olefile; sys.stdout.buffer.write(olefile.OleFileIO(sys.argv[1]).openstream(sys.argv[2]).read())' "$f" "$s" | cksum)
        [ "$a" = "$b" ] || { echo "gsf and olefile disagree on $s"; exit 1; }
    done
    echo "ok: olefile and gsf agree on every stream"
done
