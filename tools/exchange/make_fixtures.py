#!/usr/bin/env python3
"""Exchange-file fixtures written independently of the application's writer.

Writes into CLMacGUI/documents/tests/data/exchange/:
  golden.oxf      two frames (atoms, bonds, charges, labels, theory and
                  energies, user energy, dipole, frequencies, one displayed
                  density surface with property values) exactly as the
                  application writes them, so the reader's result written
                  again must give the same bytes
  garbage.oxf     the golden file with junk bytes between two records
  gap.oxf         one frame numbered 3 (molecules 1 and 2 stay empty)
  labels_first.oxf  labels before atoms inside a frame
  only_info.oxf   records 0 and 1 only
  orbital.oxf     a two-phase 'homo' surface behind an unrelated record
  freevalence.oxf a record 21 and an out-of-range atom number
  hostile_*.oxf   counts and lengths the file cannot hold

Run from the repository root: python3 tools/exchange/make_fixtures.py
"""
import os
import struct

OUT = os.path.join("CLMacGUI", "documents", "tests", "data", "exchange")
MAGIC = 0xFEEDFACE
NOVAL = struct.pack(">I", 0x7FF00000)
NO_SECOND = struct.pack(">Q", 0x7FF0000000000001)


def i32(v):
    return struct.pack(">i", v)


def f32(v):
    return struct.pack(">f", v)


def f64(v):
    return struct.pack(">d", v)


def text(t):
    return t.encode("latin-1") + b"\0"


def rec(rid, body):
    return struct.pack(">Ii", MAGIC, rid) + i32(len(body)) + body


IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]
ROTATION = [0, 0, -1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1]


def header():
    return b"Oani" + i32(1)


def info(name, model=1, hydrogens=1, labels=0, rotation=ROTATION):
    return rec(0, i32(model) + i32(hydrogens) + i32(labels) + b"".join(f32(v) for v in rotation) + text(name))


def comment():
    return rec(1, b"\0")


def atoms(rows):
    return rec(4, b"".join(i32(z) + i32(g) + f64(x) + f64(y) + f64(zz) for z, g, x, y, zz in rows))


def bonds(rows):
    return rec(5, i32(len(rows)) + b"".join(i32(a) + i32(b) + i32(o) for a, b, o in rows))


def charges(rows):
    def one(v):
        return NOVAL if v is None else f32(v)
    return rec(7, b"".join(one(a) + one(b) + one(c) for a, b, c in rows))


def labels(names):
    return rec(6, b"".join(text(n) for n in names))


def frame(number, name, n, sub, surfaces=0, view=IDENTITY):
    body = i32(number) + i32(n) + i32(surfaces) + b"".join(f32(v) for v in view) + text(name) + sub
    return rec(3, body)


def mesh(rid, strips, vertices):
    body = i32(len(strips)) + b"".join(i32(s) for s in strips) + i32(len(vertices))
    body += b"".join(b"".join(f32(c) for c in v) for v in vertices)
    return rec(rid, body)


WATER = [(8, 4, 0.0, 0.0, 0.0), (1, 1, 0.757, 0.586, 0.0), (1, 1, -0.757, 0.586, 0.0)]
WATER_BONDS = [(0, 1, 1), (0, 2, 1)]
METHANE = [(6, 4, 0.0, 0.0, 0.0), (1, 1, 0.63, 0.63, 0.63), (1, 1, -0.63, -0.63, 0.63),
           (1, 1, -0.63, 0.63, -0.63), (1, 1, 0.63, -0.63, -0.63)]
METHANE_BONDS = [(0, i, 1) for i in range(1, 5)]
TRIANGLE = [(0.0, 0.0, 1.0, 0.0, 0.0, 1.0), (1.0, 0.0, 1.0, 0.0, 0.0, 1.0), (0.0, 1.0, 1.0, 0.0, 0.0, 1.0),
            (1.0, 1.0, 1.0, 0.0, 0.0, 1.0)]


def golden():
    w = atoms(WATER) + bonds(WATER_BONDS)
    w += charges([(-0.8, -0.6, None), (0.4, 0.3, None), (0.4, 0.3, None)])
    w += labels(["O1", "H1", "H2"])
    w += rec(9, f64(-75.5) + f64(-75.25) + text("AbInitio Hartree-Fock 3-21G"))
    w += rec(15, f64(-12.5))
    w += rec(10, f64(0.0) + f64(1.85) + f64(0.0))
    modes = ["1600 A1", "3657 A1", "3756 B2"]
    vec = [float(i % 7) / 10 for i in range(3 * 3 * 3)]
    w += rec(18, i32(3) + b"".join(text(t) for t in modes) + i32(9) + b"".join(f32(v) for v in vec))
    w += rec(11, i32(1) + text("surface=density value=0.002 property=potential resolution=med completed") +
             i32(3) + i32(1) + i32(1) + i32(7) + i32(0) + f32(-40.0) + f32(25.0))
    w += mesh(12, [4], TRIANGLE) + mesh(13, [], []) + rec(14, i32(4) + b"".join(f32(v) for v in [-40, 0, 10, 25]))
    m = atoms(METHANE) + bonds(METHANE_BONDS)
    m += charges([(None, None, None)] * 5)
    m += labels(["C1", "H1", "H2", "H3", "H4"])
    data = header() + info("Test set") + comment()
    data += frame(1, "water", 3, w, surfaces=1)
    data += frame(2, "methane", 5, m)
    return data


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    g = golden()
    write("golden.oxf", g)
    # Junk (with a partial magic) between the comment and the first frame.
    at = g.index(struct.pack(">Ii", MAGIC, 3))
    write("garbage.oxf", g[:at] + b"\x01\x02\xfe\xed\x00junk" + g[at:])
    write("gap.oxf", header() + info("Gaps") + comment() + frame(3, "C6H6", 3, atoms(WATER)))
    write("labels_first.oxf", header() + info("Order") + comment() +
          frame(1, "water", 3, labels(["A", "B", "C"]) + atoms(WATER) + bonds(WATER_BONDS)))
    write("only_info.oxf", header() + info("Empty") + comment())
    homo = rec(11, i32(1) + text("surface=homo value=0.032 resolution=med completed") +
               i32(4) + i32(1) + i32(0) + i32(0) + i32(0) + f32(0.0) + f32(0.0))
    neg = [(x, y, -z, a, b, -c) for x, y, z, a, b, c in TRIANGLE[:3]]
    homo += rec(20, b"unrelated") + mesh(12, [4], TRIANGLE) + mesh(13, [3], neg) + rec(14, i32(0))
    write("orbital.oxf", header() + info("Orbital") + comment() + frame(1, "ethene", 3, atoms(WATER) + homo, 1))
    fv = atoms([(6, 4, 0.0, 0.0, 0.0), (0, 1, 1.0, 0.0, 0.0), (1, 1, 0, 1.0, 0)])
    fv += bonds([(0, 1, 1), (0, 2, 1)]) + rec(21, i32(2) + i32(2) + i32(9))
    write("freevalence.oxf", header() + info("Valences") + comment() + frame(1, "frag", 3, fv))
    # Hostile inputs.
    write("hostile_atoms.oxf", header() + info("H") + comment() + frame(1, "x", 0x7FFFFFFF, b""))
    write("hostile_frame.oxf", header() + info("H") + comment() + frame(0x7FFFFFF0, "x", 1, atoms(WATER[:1])))
    write("hostile_bonds.oxf", header() + info("H") + comment() +
          frame(1, "x", 3, atoms(WATER) + bonds([(0, 7, 1), (-1, 2, 1), (0, 1, 1)])))
    write("hostile_count.oxf", header() + info("H") + comment() +
          frame(1, "x", 3, atoms(WATER) + rec(5, i32(0x10000000)) + rec(18, i32(0x7FFFFFFF))))
    write("hostile_mesh.oxf", header() + info("H") + comment() +
          frame(1, "x", 3, atoms(WATER) + rec(11, i32(1) + text("surface=density value=0.002 completed") +
                i32(3) + i32(1) + i32(0) + i32(0) + i32(0) + f32(0) + f32(0)) +
                rec(12, i32(2) + i32(5) + i32(5) + i32(0x40000000)), 1))
    write("hostile_names.oxf", header() + info("H") + comment() +
          frame(1, "a/b\x01c", 1, atoms(WATER[:1])) + frame(2, "a_b_c", 1, atoms(WATER[:1])) +
          frame(3, "a/b\x01c", 1, atoms(WATER[:1])))
    write("wrong_version.oxf", b"Oani" + i32(2) + info("H"))


if __name__ == "__main__":
    main()
