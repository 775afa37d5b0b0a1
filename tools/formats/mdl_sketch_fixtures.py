#!/usr/bin/python3
"""Byte fixtures of the sketch writers, made with struct from the record
layout of SKC files (and the matching TGF text), for the molecule that
SketchFileTest builds:

    atom 0  C  (-1, 0.5, 0.25)  mass number 13
    atom 1  O  ( 1, 0.5, -0.25) charge -1
    atom 2  N  ( 0, -1, 0)      charge +2
    atom 3  dummy (0, 0, 0)     not written, nor its bond
    bonds   C=O (2), C:N (aromatic, 5), O#N (3), N-dummy (1)

seen through an identity view, so that a point p is drawn at
(2880 + 144 x, 3600 - 144 y, -144 z) after the centroid (0, 0, 0) is taken
off. Writes CLMacGUI/formats/tests/data/sketch/writer.skc and writer.tgf.
Run by hand: python3 tools/formats/mdl_sketch_fixtures.py
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "sketch")

ATOMS = [("C", (-1.0, 0.5, 0.25), None, 1), ("O", (1.0, 0.5, -0.25), -1, 0), ("N", (0.0, -1.0, 0.0), 2, 0)]
BONDS = [(0, 1, 2), (0, 2, 5), (1, 2, 3)]
SKC_TYPE = {2: 2, 3: 3, 4: 1, 5: 4}


def drawn(p):
    return (2880 + 144 * p[0], 3600 - 144 * p[1], 0.0 - 144 * p[2])


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def record(code, data):
    return struct.pack("<BH", code, len(data) + 2) + data


def skc():
    out = b"\x01\x03\x00\x04" + b"\x02\x04\x00" + struct.pack("<H", 1)
    out += b"\x61\x03\x00\x00" + b"\x58\x05\x00\x00\x00\x00" + b"\x59\x05\x00\x00\x00\x00"
    out += b"\x0b\x0b\x00\x05Arial\x78\x00\x00"
    out += record(0x03, b"\x0c") + record(0x30, b"\xff\xff\xff\xff") + record(0x13, b"")
    out += record(0x02, struct.pack("<H", len(ATOMS) + len(BONDS))) + record(0x61, b"\x00")
    for i, (symbol, p, charge, mass) in enumerate(ATOMS):
        x, y, z = drawn(p)
        out += record(0x03, b"\x21") + record(0x16, struct.pack("<ff", x, y)) + record(0x4E, struct.pack("<f", z))
        out += record(0xE8, struct.pack("<B", len(symbol)) + symbol.encode())
        out += record(0x1A, struct.pack("<H", i + 1)) + record(0x25, b"\x04\x00") + record(0xD0, b"\x0f\x00")
        if charge is not None:
            out += record(0x1B, struct.pack("<B", charge + 16))
        if mass:
            out += record(0x1D, struct.pack("<B", mass + 19))
    for a, b, order in BONDS:
        out += record(0x03, b"\x20") + record(0x05, b"\x07") + record(0x27, struct.pack("<HH", a, b))
        if order > 1:
            out += record(0x28, struct.pack("<B", SKC_TYPE[order]))
    out += record(0x14, b"")
    out += b"\xff\x04\x08\x00\x04\x00LTP\x00\x14\x02\x00"
    return out


def tgf():
    out = "$Version: 4\n$Totobjs: 1\n\n$Pen_RGB2Color: 0 0 0\n$Fill_RBG2Color: 0 0 0\n$Font: \"Arial\" 120 0\n\n"
    out += "$Obj: mol\n\n$RxnAtch: -1 -1\n\n$Begsketch:\n\n$Totobjs: %d\n\n" % (len(ATOMS) + len(BONDS))
    for i, (symbol, p, charge, mass) in enumerate(ATOMS):
        x, y, z = (f32(v) for v in drawn(p))
        out += "$Obj: atom\n$Atom_coords: %.5f %.5f\n$Atom_zcoords: %.5f\n" % (x, y, z)
        out += "$Atom_symbol: \"%s\"\n$Atom_number: %d\n$Atom_dispflags: 0004\n$Atom_marginwidth: 15\n" % (symbol, i + 1)
        if charge is not None:
            out += "$Atom_chg: %d\n" % (charge + 16)
        if mass:
            out += "$Atom_msdif: %d\n" % (mass + 19)
        out += "\n"
    names = {2: "double", 3: "triple", 5: "aromatic"}
    for a, b, order in BONDS:
        out += "$Obj: bond\n$Pen_width 7\n$Bond_atoms: %d %d\n" % (a, b)
        if order in names:
            out += "$Bond_type: %s\n" % names[order]
        out += "\n"
    return out + "$Endsketch:\n"


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "writer.skc"), "wb") as f:
        f.write(skc())
    with open(os.path.join(OUT, "writer.tgf"), "w") as f:
        f.write(tgf())


if __name__ == "__main__":
    main()
