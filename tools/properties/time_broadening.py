#!/usr/bin/python3
"""The peer of the spectrum benchmarks: numpy's vectorised sum of 10,000
Lorentzian lines at the 4000 points of a plot's line (the same centres,
heights and width as CLMacGUI/properties/bench/SpectrumDrawBench.cpp).

Run: /usr/bin/python3 tools/properties/time_broadening.py
"""
import timeit

import numpy as np

LINES = 10000
centres = 400 + 0.36 * np.arange(LINES)
heights = 1.0 + (np.arange(LINES) * 37) % 100
x = 400 + np.arange(4000) * 3600 / 3999
g = 1.0 / 20**2


def broaden():
    return (heights / (1 + 4 * g * (x[:, None] - centres[None, :]) ** 2)).sum(axis=1)


if __name__ == "__main__":
    runs = 5
    best = min(timeit.repeat(broaden, number=1, repeat=runs))
    print("numpy 10,000 Lorentzian lines at 4000 points: %.1f ms (best of %d)" % (best * 1000, runs))
