#!/usr/bin/python3
"""Reference values for regressions, from numpy.

Writes CLMacGUI/properties/tests/data/regression.txt: the columns of a small
data set (rows with a missing value written as nan) and, for the weighted
and the unweighted fit, the coefficients, standard errors, RMSD and R
squared. Weighted coefficients come from numpy.linalg.lstsq on rows scaled
by 1/sigma; standard errors from s^2 (X^T W X)^-1 X^T W^2 X (X^T W X)^-1,
with s^2 the unweighted residual sum over (rows - terms - 1); unweighted
they reduce to s^2 (X^T X)^-1.

Run: /usr/bin/python3 tools/properties/make_regression_fixtures.py
"""
import os

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "properties", "tests", "data", "regression.txt")


def line(name, values):
    return name + " " + " ".join("%.17g" % v for v in values) + "\n"


def fit(X, y, sigma):
    w = 1.0 / sigma**2
    c, *_ = np.linalg.lstsq(X * np.sqrt(w)[:, None], y * np.sqrt(w), rcond=None)
    residual = y - X @ c
    ssr = float(residual @ residual)
    dof = len(y) - X.shape[1]
    s2 = ssr / dof
    A = X.T @ (w[:, None] * X)
    Ainv = np.linalg.inv(A)
    U = (X * w[:, None]) @ Ainv          # rows: A^-1 x_i / v_i
    se = np.sqrt(s2 * (U**2).sum(axis=0))
    rmsd = np.sqrt(ssr / dof)
    r2 = 1 - ssr / float(((y - y.mean())**2).sum())
    return c, se, rmsd, r2


def main():
    rng = np.random.default_rng(115)
    n = 12
    volume = rng.uniform(50, 150, n)
    area = rng.uniform(80, 200, n)
    energy = 3.0 + 0.12 * volume - 0.05 * area + rng.normal(0, 0.4, n)
    sigma = rng.uniform(0.2, 1.0, n)
    energy[4] = np.nan  # an empty cell: the row is left out
    keep = ~np.isnan(energy)
    X = np.stack([np.ones(n), volume, area], axis=1)[keep]
    text = line("volume", volume) + line("area", area) + line("energy", energy) + line("sigma", sigma)
    for name, s in (("weighted", sigma[keep]), ("unweighted", np.ones(keep.sum()))):
        c, se, rmsd, r2 = fit(X, energy[keep], s)
        text += line(name + "_coefficients", c) + line(name + "_errors", se)
        text += line(name + "_rmsd", [rmsd]) + line(name + "_r2", [r2])
    with open(OUT, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
