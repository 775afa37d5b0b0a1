#!/usr/bin/python3
"""Reference meshes of analytic fields from scikit-image's marching cubes.

Writes CLMacGUI/surfaces/tests/data/skimage_reference.txt: one line per
field, "name n step first level vertices area", where vertices is the vertex
count of skimage.measure.marching_cubes(method='lorensen') and area its
mesh_surface_area. The grid is built as the C++ test builds it: coordinates
first + i * step in single precision, values computed in double and stored
as single precision, x fastest. Isovalues lie off the grid values.

Run with Debian's python3 (python3-skimage, python3-numpy):
    /usr/bin/python3 tools/surfaces/make_skimage_reference.py
"""
import os

import numpy as np
from skimage import measure

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "surfaces", "tests", "data", "skimage_reference.txt")

CENTRES = [(0.0, 0.0, 0.0), (0.45, 0.0, 0.0), (-0.2, 0.35, 0.1)]


def sphere(x, y, z):
    return 1.0 - (x * x + y * y + z * z)


def torus(x, y, z):
    q = np.sqrt(x * x + y * y) - 1.4
    return 0.25 - (q * q + z * z)


def density(x, y, z):
    total = np.zeros_like(x)
    for cx, cy, cz in CENTRES:
        total += np.exp(-((x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2) / 0.1)
    return total


def p_orbital(x, y, z):
    return x * np.exp(-(x * x + y * y + z * z))


# name, function, points per axis, step, first, level
FIELDS = [
    ("sphere", sphere, 56, 0.05, -1.375, 0.0137),
    ("torus", torus, 48, 0.1, -2.35, 0.0031),
    ("density", density, 44, 0.05, -1.1, 0.3137),
    ("p_positive", p_orbital, 40, 0.15, -2.925, 0.1037),
    ("p_negative", p_orbital, 40, 0.15, -2.925, -0.1037),
]


def grid(f, n, step, first):
    index = np.arange(n, dtype=np.float32)
    axis = np.float32(first) + index * np.float32(step)
    x, y, z = np.meshgrid(axis.astype(np.float64), axis.astype(np.float64), axis.astype(np.float64), indexing="ij")
    return f(x, y, z).astype(np.float32)


def cube_reference(level=0.05):
    """Our volume file made from psi4's water density cube (make_surface_files.py)
    at one isovalue: "level vertices area", area in square angstrom."""
    import make_surface_files as files
    _, (nx, ny, nz), _, step, values = files.read_cube(files.CUBE)
    grid_values = np.array(values, dtype=np.float32).reshape(nx, ny, nz)
    spacing = (float(np.float32(step * files.BOHR)),) * 3
    verts, faces, _, _ = measure.marching_cubes(grid_values, level=np.float32(level), spacing=spacing,
                                                method="lorensen")
    area = measure.mesh_surface_area(verts, faces)
    with open(os.path.join(os.path.dirname(OUT), "h2o_density_reference.txt"), "w") as out:
        out.write("# level skimage_vertices skimage_area (tools/surfaces/make_skimage_reference.py)\n")
        out.write(f"{level!r} {len(verts)} {area:.9g}\n")


def main():
    cube_reference()
    lines = []
    for name, f, n, step, first, level in FIELDS:
        values = grid(f, n, step, first)
        verts, faces, _, _ = measure.marching_cubes(values, level=np.float32(level), spacing=(step,) * 3,
                                                    method="lorensen")
        area = measure.mesh_surface_area(verts, faces)
        lines.append(f"{name} {n} {step!r} {first!r} {level!r} {len(verts)} {area:.9g}")
    with open(OUT, "w") as out:
        out.write("# name n step first level skimage_vertices skimage_area "
                  "(tools/surfaces/make_skimage_reference.py)\n")
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
