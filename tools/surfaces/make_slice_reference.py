#!/usr/bin/python3
"""Reference samples of a property slice from scipy's linear interpolation.

Writes CLMacGUI/surfaces/tests/data/slice_reference.txt: a random volume
(dimensions, first point, step, values x fastest), a slice matrix (16
values, column order) and the value at each of the 60 x 60 sheet samples of
one layer, from scipy.ndimage.map_coordinates(order=1); "nan" where the
sample falls outside the volume's box. The sample points are formed as the
application forms them: -1 plus repeated single-precision steps of
0.033898305, mapped by the matrix in single precision.

Run with Debian's python3 (python3-scipy, python3-numpy):
    /usr/bin/python3 tools/surfaces/make_slice_reference.py
"""
import os

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "surfaces", "tests", "data", "slice_reference.txt")

DIV = (7, 6, 5)
FIRST = np.array([-1.2, -0.9, -0.7], dtype=np.float32)
STEP = np.float32(0.35)


def main():
    rng = np.random.default_rng(11)
    values = rng.uniform(-2.0, 3.0, size=DIV[0] * DIV[1] * DIV[2]).astype(np.float32)
    volume = values.reshape((DIV[2], DIV[1], DIV[0]))  # [k][j][i], x fastest
    last = FIRST + (np.array(DIV, dtype=np.float32) - np.float32(1)) * STEP
    # A turned, scaled and moved sheet that reaches past the box on one side.
    angle = 0.6
    c, s = np.cos(angle), np.sin(angle)
    turn = np.array([[c, 0, s], [0, 1, 0], [-s, 0, c]]) @ np.array([[1, 0, 0], [0, c, -s], [0, s, c]])
    matrix = np.zeros(16, dtype=np.float32)
    for col in range(3):
        for row in range(3):
            matrix[4 * col + row] = 1.3 * turn[row, col]
    matrix[12:15] = (0.2, 0.1, 0.15)
    matrix[15] = 1
    m = matrix
    step = np.float32(0.033898305)
    samples = []
    y = np.float32(-1)
    for _row in range(60):
        x = np.float32(-1)
        for _column in range(60):
            z = np.float32(0)
            point = [m[0] * x + m[4] * y + m[8] * z + m[12],
                     m[1] * x + m[5] * y + m[9] * z + m[13],
                     m[2] * x + m[6] * y + m[10] * z + m[14]]
            point = np.array(point, dtype=np.float32)
            if np.all(point >= FIRST) and np.all(point <= last):
                index = (point.astype(np.float64) - FIRST.astype(np.float64)) / float(STEP)
                value = ndimage.map_coordinates(volume.astype(np.float64), [[index[2]], [index[1]], [index[0]]],
                                                order=1, mode="nearest")[0]
                samples.append(f"{value:.9g}")
            else:
                samples.append("nan")
            x = np.float32(x + step)
        y = np.float32(y + step)
    with open(OUT, "w") as out:
        out.write("# volume div, first, step, values; slice matrix; 3600 samples "
                  "(tools/surfaces/make_slice_reference.py)\n")
        out.write("div " + " ".join(str(d) for d in DIV) + "\n")
        out.write("first " + " ".join(repr(float(f)) for f in FIRST) + "\n")
        out.write(f"step {float(STEP)!r}\n")
        out.write("values " + " ".join(f"{float(v):.9g}" for v in values) + "\n")
        out.write("matrix " + " ".join(f"{float(v):.9g}" for v in matrix) + "\n")
        out.write("samples " + " ".join(samples) + "\n")


if __name__ == "__main__":
    main()
