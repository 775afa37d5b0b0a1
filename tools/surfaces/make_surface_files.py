#!/usr/bin/env python3
"""Surface and volume files in the graphics engine's big-endian layout, good
and hostile, for the readers' tests (CLMacGUI/surfaces/tests/data).

Run: python3 tools/surfaces/make_surface_files.py
"""
import os
import struct

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "CLMacGUI", "surfaces", "tests", "data")


def i4(*values):
    return struct.pack(">%di" % len(values), *values)


def f4(*values):
    return struct.pack(">%df" % len(values), *values)


def head(kind, pc):
    header = kind.encode() + (b"PC" if pc else b"  ")
    header = header.ljust(30, b" ")
    title = b"test title".ljust(120 if pc else 30, b" ")
    atoms = i4(2) + i4(8, 1) + f4(0, 0, 0, 0.96, 0, 0)
    return header + title + atoms


# Two strips over one quad: (0,0,0) (1,0,0) (0,1,0) / (1,0,0) (1,1,0) (0,1,0)
POS = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]


def block(offset, values=True):
    pts = [(x + offset, y, z) for x, y, z in POS]
    data = i4(2, 3, 3) + i4(len(pts))
    data += b"".join(f4(*p) for p in pts) + b"".join(f4(0, 0, 1) for _ in pts)
    if values:
        data += f4(*[0.5 * k - 1 for k in range(len(pts))])
    return data


def volume(pc, div=(3, 4, 5), values=None):
    header = b"volume".ljust(8, b" ") + (b"PC" if pc else b"  ")
    header = header.ljust(30, b" ")
    title = b"volume title".ljust(120 if pc else 30, b" ")
    n = div[0] * div[1] * div[2]
    if values is None:
        values = [float(i) for i in range(n)]
    return header + title + i4(1) + i4(8) + f4(0, 0, 0) + i4(*div) + f4(-1.0, -2.0, -3.0) + f4(0.5) + f4(*values)


BOHR = 0.529177210903  # angstrom
CUBE = os.path.join(os.path.dirname(__file__), "..", "..", "graphics", "numerics", "tests", "data", "h2o_631gs",
                    "Dt.cube")


def read_cube(path):
    """psi4's cube file: atoms (Z, bohr), grid counts, origin, step (bohr,
    the same on every axis) and values with z running fastest."""
    with open(path) as f:
        lines = f.read().split("\n")
    natoms, *origin = lines[2].split()
    counts, steps = [], []
    for axis in range(3):
        words = lines[3 + axis].split()
        counts.append(int(words[0]))
        steps.append(float(words[1 + axis]))
    assert len(set(steps)) == 1, "cube steps differ between axes"
    atoms = [lines[6 + a].split() for a in range(int(natoms))]
    values = [float(w) for line in lines[6 + int(natoms):] for w in line.split()]
    return atoms, counts, [float(o) for o in origin], steps[0], values


def cube_volume(path):
    """The cube as a volume file: coordinates in angstrom, x fastest."""
    atoms, (nx, ny, nz), origin, step, values = read_cube(path)
    reordered = [values[(i * ny + j) * nz + k] for k in range(nz) for j in range(ny) for i in range(nx)]
    header = b"volume".ljust(30, b" ") + b"psi4 total density (Dt.cube)".ljust(30, b" ")
    body = i4(len(atoms)) + i4(*[int(a[0]) for a in atoms])
    body += b"".join(f4(*[float(c) * BOHR for c in a[2:5]]) for a in atoms)
    body += i4(nx, ny, nz) + f4(*[o * BOHR for o in origin]) + f4(step * BOHR)
    return header + body + f4(*reordered)


def write(name, data):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    write("su30.surf", head("su_march", False) + block(0))
    write("su120.surf", head("su_march", True) + block(0))
    write("su_blocks.surf", head("su_march", False) + block(0) + block(5) + i4(0))
    mo_neg_only = head("mo_march", False) + i4(0) + block(0, values=False)
    write("mo_negative_only.surf", mo_neg_only)
    write("mo_both.surf", head("mo_march", True) + block(0, values=False) + block(3, values=False))
    good = head("su_march", False) + block(0)
    write("su_truncated.surf", good[:-10])
    lying = bytearray(good)
    start = len(head("su_march", False))
    lying[start:start + 4] = i4(0x7FFFFFFF)  # strip count far beyond the file
    write("su_huge_strips.surf", bytes(lying))
    sums = bytearray(good)
    sums[start + 4:start + 8] = i4(5)  # strips of 5 + 3 over 6 points
    write("su_bad_strip_sum.surf", bytes(sums))
    neg = bytearray(good)
    neg[start + 12:start + 16] = i4(-6)  # negative point count
    write("su_negative_points.surf", bytes(neg))
    atoms = bytearray(good)
    atoms[60:64] = i4(100000000)  # atoms beyond the file
    write("su_huge_atoms.surf", bytes(atoms))
    write("not_a_surface.surf", b"xx_march" + good[8:])
    write("vol30.vol", volume(False))
    write("vol120.vol", volume(True))
    write("vol_truncated.vol", volume(False)[:-7])
    write("vol_huge_grid.vol", volume(False, div=(4096, 4096, 4096), values=[1.0] * 8))
    write("vol_zero_div.vol", volume(False, div=(3, 0, 5), values=[]))
    write("not_a_volume.vol", b"VOLUME" + volume(False)[6:])
    write("h2o_density.vol", cube_volume(CUBE))
    # Detached graphics file: three records (a shown mesh with data, a
    # record that is not a surface, a mesh without data), then the mesh.
    records = [
        ("surface=density property=potential resolution=med",
         "PROP=1~DISPTYPE=2~MAXPOT=0.25~MINPOT=-0.5~", True),
        ("volume=density", "", False),
        ("surface=HOMO resolution=med", "TRANSP=1~", False),
    ]
    mesh = head("su_march", False) + block(0)
    start = 8 + 272 * len(records)
    body = i4(0, len(records))
    for info, display, has in records:
        body += info.encode().ljust(132, b" ") + display.encode().ljust(132, b" ")
        body += i4(start if has else 0, len(mesh) if has else 0)
    write("doc.omol graphics", body + mesh)
    write("lying.omol graphics", i4(0, 0x7FFFFFFF) + records[0][0].encode().ljust(132, b" "))


if __name__ == "__main__":
    main()
