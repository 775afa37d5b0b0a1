#!/usr/bin/python3
"""Reference areas and volumes of isosurfaces of analytic grids, from
scikit-image's marching_cubes (Debian python3-skimage), for the tests of the
marching-cubes builders. Writes graphics/tests/data/mc_reference.txt.

Each grid holds float32 values of a function of the node coordinates
x = xmin + i * step (computed in double, then rounded to float32), exactly
as the tests compute them, nodes x fastest. Areas in bohr^2, volumes in
bohr^3 (the volume enclosed by the surface, from the divergence theorem).
Run: /usr/bin/python3 tools/graphics/make_mc_reference.py (Debian's python)
"""
import os
import sys

import numpy as np
from skimage import measure
import skimage

GRIDS = [
    # name, n, min, step, level
    ("sphere", 41, -2.05, 0.1, 0.0),
    ("touching_spheres", 61, -3.05, 0.1, 0.0),
    ("orbital_2pz_positive", 57, -7.05, 0.25, 0.05),
    ("orbital_2pz_negative", 57, -7.05, 0.25, 0.05),
]


def values(name, n, lo, step):
    c = lo + np.arange(n, dtype=np.float64) * step
    z, y, x = np.meshgrid(c, c, c, indexing="ij")  # array [k, j, i]: x fastest in memory
    if name == "sphere":
        f = 1.5 - np.sqrt(x * x + y * y + z * z)
    elif name == "touching_spheres":
        f = np.maximum(1.0 - np.sqrt((x + 1.0) ** 2 + y * y + z * z),
                       1.0 - np.sqrt((x - 1.0) ** 2 + y * y + z * z))
    else:
        f = z * np.exp(-np.sqrt(x * x + y * y + z * z))
        if name.endswith("negative"):
            f = -f
    return f.astype(np.float32)


def area_and_volume(f, step, level):
    verts, faces, _, _ = measure.marching_cubes(f, level=level, spacing=(step, step, step))
    area = measure.mesh_surface_area(verts, faces)
    a, b, c = verts[faces[:, 0]], verts[faces[:, 1]], verts[faces[:, 2]]
    volume = abs(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)
    return area, volume


def bench():
    """Times scikit-image on the 200^3 sphere grid of graphics/bench."""
    import time
    n = 200
    c = (n - 1) / 2.0
    i = np.arange(n, dtype=np.float64)
    z, y, x = np.meshgrid(i, i, i, indexing="ij")
    f = (1.0 - np.sqrt((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2) / (0.3 * n)).astype(np.float32)
    best = min(_timed(lambda: measure.marching_cubes(f, level=0.0)) for _ in range(5))
    print(f"scikit-image {skimage.__version__} marching_cubes, 200^3 sphere: {best * 1000:.1f} ms")


def _timed(fn):
    import time
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    if "--bench" in sys.argv:
        return bench()
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = os.path.join(root, "graphics", "tests", "data", "mc_reference.txt")
    with open(path, "w") as out:
        out.write(f"# scikit-image {skimage.__version__} marching_cubes; see tools/graphics/make_mc_reference.py\n")
        out.write("# name n min step level area volume\n")
        for name, n, lo, step, level in GRIDS:
            area, volume = area_and_volume(values(name, n, lo, step), step, level)
            out.write(f"{name} {n} {lo} {step} {level} {area:.6f} {volume:.6f}\n")
    print(open(path).read())


if __name__ == "__main__":
    main()
