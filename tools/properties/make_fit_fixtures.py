#!/usr/bin/python3
"""Reference values for the curve fits of plots, from numpy and scipy.

Writes CLMacGUI/properties/tests/data/fits.txt: one record a line, a name
followed by its numbers. The samples are in plot coordinates (the tests use
an identity axis map), the Fourier angle is X in degrees.

Run: /usr/bin/python3 tools/properties/make_fit_fixtures.py
(Debian python3-numpy, python3-scipy)
"""
import math
import os

import numpy as np
from scipy.interpolate import CubicSpline

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "properties", "tests", "data", "fits.txt")


def line(name, values):
    return name + " " + " ".join("%.17g" % v for v in values) + "\n"


def main():
    rng = np.random.default_rng(40)
    x = np.array([0.3, 0.7, 1.1, 1.8, 2.2, 2.9, 3.4, 4.0])
    y = 1.5 - 0.8 * x + 0.35 * x**2 - 0.04 * x**3 + rng.normal(0, 0.05, x.size)
    sigma = rng.uniform(0.5, 2.0, x.size)
    xs = x.min() + np.arange(101) * (x.max() - x.min()) * 0.01
    text = line("x", x) + line("y", y) + line("sigma", sigma)
    for name, degree in (("linear", 1), ("quadratic", 2), ("cubic", 3)):
        # polyfit weights multiply the residuals: 1/sigma gives weights 1/sigma^2 on the squares.
        coefficients = np.polyfit(x, y, degree, w=1.0 / sigma)
        points = [x.min(), x.max()] if degree == 1 else xs
        text += line(name, np.polyval(coefficients, points))

    # Fourier series of a torsion-like curve, X in degrees.
    angles = np.arange(0.0, 360.0, 30.0)
    energy = 2.0 + 1.1 * np.cos(np.radians(angles)) - 0.6 * np.cos(np.radians(3 * angles)) \
        + 0.3 * np.sin(np.radians(2 * angles)) + rng.normal(0, 0.02, angles.size)
    weights = rng.uniform(0.5, 1.5, angles.size)  # sigma of each sample
    theta = 0.017453293 * angles
    basis = np.stack([np.ones_like(theta), np.cos(theta), np.cos(2 * theta), np.cos(3 * theta),
                      np.sin(theta), np.sin(2 * theta), np.sin(3 * theta)], axis=1)
    scale = 1.0 / weights
    c, *_ = np.linalg.lstsq(basis * scale[:, None], energy * scale, rcond=None)
    fx = angles.min() + np.arange(101) * (angles.max() - angles.min()) * 0.01
    ft = 0.017453293 * fx
    fb = np.stack([np.ones_like(ft), np.cos(ft), np.cos(2 * ft), np.cos(3 * ft),
                   np.sin(ft), np.sin(2 * ft), np.sin(3 * ft)], axis=1)
    text += line("fourier_x", angles) + line("fourier_y", energy) + line("fourier_sigma", weights)
    text += line("fourier", fb @ c)

    # Natural cubic spline through the samples, parameter = sample number.
    knots = np.arange(x.size)
    t = np.arange(20 * (x.size - 1) + 1) * 0.049999
    text += line("spline_x", CubicSpline(knots, x, bc_type="natural")(t))
    text += line("spline_y", CubicSpline(knots, y, bc_type="natural")(t))

    # Line shapes: every 40th of the 4000 points from 400 to 4000, width 20.
    centres = np.array([1648.3, 1649.0, 3832.2, 3950.0, 2100.5])
    heights = np.array([70.0, 5.0, 20.0, 60.0, 1.0])
    grid = 400 + np.arange(4000) * (4000 - 400) / 3999
    d = grid[:, None] - centres[None, :]
    g = 1.0 / 20.0**2
    lorentz = (heights / (1 + 4 * g * d**2)).sum(axis=1)
    gauss = (heights * np.exp(-4 * math.log(2) * g * d**2)).sum(axis=1)
    text += line("shape_x", centres) + line("shape_y", heights)
    text += line("lorentzian", lorentz[::40]) + line("gaussian", gauss[::40])
    with open(OUT, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
