#!/usr/bin/python3
"""Seed corpora of the foreign-file fuzz targets (MDL, sketches, XYZ), replayed
as tests by ForeignFuzzCorpusTest: a few well-formed files from the test
fixtures, hand-made hostile ones, and deterministic mutants of each
(truncations, byte flips, repeated and dropped lines, huge numbers).

Writes CLMacGUI/formats/tests/data/{mdl,sketch,xyz}_fuzz/; inputs that a
fuzzer found to fail are kept there as "found_*".
Run by hand after mdl_rdkit_fixtures.py and mdl_sketch_fixtures.py:
    python3 tools/formats/mdl_fuzz_corpus.py
"""
import os
import random
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data")


def first_record(path):
    text = open(path, "rb").read()
    end = text.find(b"$$$$")
    return text[: end + 5]


def record(code, data):
    return struct.pack("<BH", code, len(data) + 2) + data


def mutants(seed, rng, count=12):
    out = []
    for i in range(count):
        b = bytearray(seed)
        kind = i % 6
        if kind == 0 and b:
            b = b[: rng.randrange(len(b))]
        elif kind == 1 and b:
            for _ in range(1 + len(b) // 200):
                b[rng.randrange(len(b))] = rng.randrange(256)
        elif kind == 2:
            lines = bytes(b).split(b"\n")
            if len(lines) > 2:
                k = rng.randrange(len(lines))
                lines.insert(k, lines[k])
            b = bytearray(b"\n".join(lines))
        elif kind == 3:
            lines = bytes(b).split(b"\n")
            if len(lines) > 2:
                del lines[rng.randrange(len(lines))]
            b = bytearray(b"\n".join(lines))
        elif kind == 4 and b:
            k = rng.randrange(len(b))
            b[k:k] = b"999999999"
        elif kind == 5 and b:
            k = rng.randrange(len(b))
            b[k:k] = bytes([0xFF, 0xFF, 0xFF, 0x00, 0x0D])
        out.append(bytes(b))
    return out


def write(folder, seeds):
    """Replaces the generated files; inputs the fuzzers found ("found_*")
    and the hostile files of hostile_corpus_entries.py ("hostile_*") stay."""
    path = os.path.join(DATA, folder)
    os.makedirs(path, exist_ok=True)
    for name in os.listdir(path):
        if not name.startswith(("found_", "hostile_")):
            os.remove(os.path.join(path, name))
    rng = random.Random(43)
    for name, data in seeds:
        with open(os.path.join(path, name), "wb") as f:
            f.write(data)
        for i, m in enumerate(mutants(data, rng)):
            with open(os.path.join(path, "%s_m%02d" % (name, i)), "wb") as f:
                f.write(m)


def main():
    mdl = os.path.join(DATA, "mdl")
    v3000 = first_record(os.path.join(mdl, "cdk2_v3000.sdf"))
    write("mdl_fuzz", [
        ("v2000", first_record(os.path.join(mdl, "cdk2.sdf"))),
        ("v3000", v3000),
        ("nci_items", first_record(os.path.join(mdl, "nci_10.sdf"))),
        ("continuation", b"x\n\n\n  0  0  0     0  0            999 V3000\nM  V30 BEGIN ATOM\n"
                         b"M  V30 1 C 1.2-\nM  V30 5 0 0 0\nM  V30 2 \"\"N\"\" 0 0 0 0 CHG=-\n"
                         b"M  V30 = MASS =\nM  V30 END ATOM\nM  V30 BEGIN BOND\nM  V30 1 1 1 2\nM  END\n"),
        ("huge_counts", b"x\n\n\n999999999  0\n"),
        ("empty", b""),
        ("self_bond", b"x\n\n\n  1  1  0  0  0  0            999 V2000\n"
                      b"    0.0000    0.0000    0.0000 C   0  0  0  0\n  1  1  1  0\nM  END\n"),
        ("items_only", b"x\n\n\n  0  0\nM  END\n> <\n>\n> <a<b>\nv\n$$$$\n\n"),
    ])
    sketch = os.path.join(DATA, "sketch")
    skc = open(os.path.join(sketch, "writer.skc"), "rb").read()
    tgf = open(os.path.join(sketch, "writer.tgf"), "rb").read()
    write("sketch_fuzz", [
        ("writer_skc", skc),
        ("writer_tgf", tgf),
        ("lengths", record(19, b"") + b"\x16\x00\x00\x16\x01\x00" + b"\x16\xff\xff" + b"\x00" * 40),
        ("bond_before_atoms", record(19, b"") + record(3, b" ") + record(39, struct.pack("<HH", 7, 0))
         + record(40, b"\x02") + record(22, struct.pack("<ff", 1, 2)) + record(20, b"")),
        ("tgf_no_sketch", b"$Bond_atoms: 0 1\n$Bond_type: double\n$Atom_chg: 17\n$Endsketch:\n"),
    ])
    write("xyz_fuzz", [
        ("counted", b"3\nwater\nO 0 0 0\nH 0.96 0 0\nH -0.24 0.93 0\n2\nnext\nC 0 0 0\nO 0 0 1.2\n"),
        ("plain", b"C 0 0 0\nO 0 0 1.2\ncl 1 1 1\n17 2 2 2\n"),
        ("huge_count", b"99999999\n\nC 0 0 0\n"),
        ("negative_count", b"-5\n\nC 0 0 0\n"),
        ("nan", b"C nan inf -inf\nO 1e308 1e308 1e308\n"),
    ])


if __name__ == "__main__":
    main()
