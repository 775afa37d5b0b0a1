#!/usr/bin/python3
"""scikit-image's marching cubes (normals included) on the field and
isovalue of CLMacGUI/surfaces/bench/MarchingCubesBench.cpp: triangles per
second at 128^3 and 256^3, one thread. Prints; nothing is written.

    OMP_NUM_THREADS=1 /usr/bin/python3 tools/surfaces/bench_skimage.py
"""
import time

import numpy as np
from skimage import measure

CENTRES = [(0.0, 0.0, 0.0), (0.45, 0.0, 0.0), (-0.2, 0.35, 0.1)]


def grid(n):
    first, step = -1.6, 3.2 / (n - 1)
    axis = first + np.arange(n) * step
    x, y, z = np.meshgrid(axis, axis, axis, indexing="ij")
    total = np.zeros_like(x)
    for cx, cy, cz in CENTRES:
        total += np.exp(-((x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2) / 0.1)
    return total.astype(np.float32), step


for n in (128, 256):
    values, step = grid(n)
    best = None
    for _ in range(3):
        start = time.perf_counter()
        verts, faces, normals, _ = measure.marching_cubes(values, level=0.3137, spacing=(step,) * 3,
                                                          method="lewiner")
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    print(f"{n}^3: {len(faces)} triangles in {best * 1e3:.1f} ms, {len(faces) / best:.3g} triangles/s")
