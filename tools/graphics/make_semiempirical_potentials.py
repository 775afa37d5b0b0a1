#!/usr/bin/python3
"""The electrostatic potential of MNDO, AM1 and PM3 results, evaluated apart
from the graphics engine, for the tests of the potential maps of
semi-empirical archives.

Run by hand after a build (Debian mopac; numpy):

    /usr/bin/python3 tools/graphics/make_semiempirical_potentials.py

For each case the built engine program (build/bundle/SharedSupport/ov_engine)
runs one MOPAC SCF at a fixed geometry. From MOPAC's own AUX file of that run
(not from the archive the engine program writes) this script builds:

  - the valence basis: MOPAC's Slater functions (AO_ZETA, ATOM_PQN) as the
    six-Gaussian expansions of outside/engine/SlaterFits.inc, normalised;
  - the density: MOPAC's orbitals belong to an orthogonal (Loewdin) basis,
    so the density on the real, overlapping functions is
    P' = S^-1/2 P S^-1/2 with P = 2 C_occ C_occ^T; tr(P' S) is then the
    valence electron count;
  - the cores: each atom's nuclear charge less its core electrons (the
    valence electron count of the element);
  - the potential V(r) = sum_A Z_A / |r - R_A| - sum P'_uv (u| 1/|r - C| |v),
    the nuclear-attraction integrals by the Obara-Saika recursion (the
    engine uses McMurchie-Davidson), checked here against finite
    differences of the s-s integral with respect to the centres.

The points: for each atom, points on its 1.6 x van der Waals sphere along
ten directions that lie outside every other atom's 1.2 x sphere (outside the
0.002 au density surface, where a map is drawn); six of them are kept.

Writes graphics/tests/data/semiempirical/potentials.txt, and the archive and
input of each run beside it (<name>_<method>.archive, .input):

  case <name> <method> <charge>
  atom <Z> <x> <y> <z>                 (angstrom, the job's geometry)
  point <x> <y> <z> <kcal/mol>         (bohr)
  range <min> <max>                    (kcal/mol over all probe points)

and prints for each case the electron count of P' and the range on the
probe points.
"""
import math
import os
import re
import shutil
import subprocess

import numpy as np

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'graphics', 'tests', 'data', 'semiempirical')
OUT = os.path.join(DATA, 'potentials.txt')
ENGINE = os.path.join(ROOT, 'build', 'bundle', 'SharedSupport', 'ov_engine')
FITS = os.path.join(ROOT, 'outside', 'engine', 'SlaterFits.inc')
SCRATCH = '/tmp/ov_semiempirical_potentials'
BOHR = 1.889726878  # bohr per angstrom, as the engines use it
KCAL = 627.51       # kcal/mol per hartree, as the graphics engine uses it

FORMIC = [(6, 0.0000, 0.4230, 0.0000), (8, 1.1390, 0.8390, 0.0000), (8, -1.0940, 1.1940, 0.0000),
          (1, -0.1810, -0.6650, 0.0000), (1, -0.7870, 2.1120, 0.0000)]
WATER = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, -0.7572, -0.4692)]
AMMONIUM = [(7, 0.0, 0.0, 0.0), (1, 0.5919, 0.5919, 0.5919), (1, -0.5919, -0.5919, 0.5919),
            (1, -0.5919, 0.5919, -0.5919), (1, 0.5919, -0.5919, -0.5919)]
FORMALDEHYDE = [(6, 0.0, 0.0, -0.529), (8, 0.0, 0.0, 0.677), (1, 0.0, 0.935, -1.118), (1, 0.0, -0.935, -1.118)]

# name, method, charge, atoms
CASES = [('formic', 'AM1', 0, FORMIC), ('formic', 'PM3', 0, FORMIC), ('formic', 'MNDO', 0, FORMIC),
         ('water', 'MNDO', 0, WATER), ('formaldehyde', 'PM3', 0, FORMALDEHYDE),
         ('ammonium', 'AM1', 1, AMMONIUM)]

VDW = {1: 1.2, 6: 1.7, 7: 1.55, 8: 1.52}  # angstrom, the graphics engine's box radii
SYMBOL = {1: 'H', 6: 'C', 7: 'N', 8: 'O'}
CORE_ELECTRONS = {1: 0, 6: 2, 7: 2, 8: 2}


def slater_fits():
    text = open(FITS).read()
    fits = {}
    for m in re.finditer(r'\{(\d+), (\d+), [^,]+, \{([^}]*)\},\s*\{([^}]*)\}\}', text):
        n, l = int(m.group(1)), int(m.group(2))
        fits[(n, l)] = ([float(v) for v in m.group(3).split(',')], [float(v) for v in m.group(4).split(',')])
    return fits


def aux_values(text, key):
    m = re.search(r'^ *' + re.escape(key) + r'(?:\[\d+\])?=(.*?)(?=^ *[A-Z_.]+[:\[=]|\Z)', text, re.M | re.S)
    return m.group(1).replace('D', 'E').split() if m else []


def run_engine(name, method, charge, atoms):
    """The engine program's single point in a folder of its own; returns the folder."""
    folder = os.path.join(SCRATCH, '%s_%s' % (name, method))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, 'input'), 'w') as f:
        f.write(job_input(name, method, charge, atoms))
    subprocess.run([ENGINE, '-d', folder + '/'], check=True, capture_output=True)
    return folder


def job_input(name, method, charge, atoms):
    lines = ['SOPT %s' % method, name, '%d 1' % charge]
    lines += ['%d %.4f %.4f %.4f' % a for a in atoms]
    return '\n'.join(lines + ['ENDCART']) + '\n'


class Function:
    """One Cartesian s or p function: centre (bohr), component (-1 for s), primitives."""

    def __init__(self, centre, component, exponents, coefficients):
        self.centre = np.array(centre)
        self.component = component
        self.exponents = np.array(exponents)
        self.coefficients = np.array(coefficients)


def primitive_norm(a, l):
    # x^l exp(-a r^2) of unit norm
    return (2 * a / math.pi) ** 0.75 * (4 * a) ** (0.5 * l)


def basis_from_aux(aux, atoms, fits):
    owner = [int(v) for v in aux_values(aux, 'AO_ATOMINDEX')]
    zeta = [float(v) for v in aux_values(aux, 'AO_ZETA')]
    pqn = [int(v) for v in aux_values(aux, 'ATOM_PQN')]
    kinds = aux_values(aux, 'ATOM_SYMTYPE')
    functions = []
    for k, kind in enumerate(kinds):
        l = 0 if kind == 'S' else 1
        exps, coefs = fits[(pqn[k], l)]
        a = np.array(exps) * zeta[k] ** 2
        c = np.array(coefs) * np.array([primitive_norm(x, l) for x in a])
        centre = np.array(atoms[owner[k] - 1][1:]) * BOHR
        component = {'S': -1, 'PX': 0, 'PY': 1, 'PZ': 2}[kind]
        f = Function(centre, component, a, c)
        f.coefficients = c / math.sqrt(overlap(f, f))
        functions.append(f)
    return functions


def primitive_overlap(a, A, i, b, B, j):
    p = a + b
    P = (a * A + b * B) / p
    ss = (math.pi / p) ** 1.5 * math.exp(-a * b / p * np.dot(A - B, A - B))
    if i < 0 and j < 0:
        return ss
    if j < 0:
        return (P[i] - A[i]) * ss
    if i < 0:
        return (P[j] - B[j]) * ss
    return ((P[i] - A[i]) * (P[j] - B[j]) + (0.5 / p if i == j else 0.0)) * ss


def overlap(f, g):
    return sum(cf * cg * primitive_overlap(a, f.centre, f.component, b, g.centre, g.component)
               for a, cf in zip(f.exponents, f.coefficients) for b, cg in zip(g.exponents, g.coefficients))


def boys(m_max, T):
    """F_0 .. F_m_max at the array T: the series below 25, erf and upward recursion above."""
    T = np.asarray(T, dtype=float)
    out = np.zeros((m_max + 1,) + T.shape)
    small = T < 25.0
    # series: F_m(T) = exp(-T) sum_k (2T)^k / ((2m+1)(2m+3)...(2m+2k+1))
    Ts = T[small]
    for m in range(m_max + 1):
        term = np.full(Ts.shape, 1.0 / (2 * m + 1))
        total = term.copy()
        for k in range(1, 200):
            term = term * 2 * Ts / (2 * m + 2 * k + 1)
            total += term
        out[m][small] = np.exp(-Ts) * total
    Tl = T[~small]
    f = 0.5 * np.sqrt(math.pi / Tl) * np.array([math.erf(math.sqrt(t)) for t in Tl])
    out[0][~small] = f
    for m in range(m_max):
        f = ((2 * m + 1) * f - np.exp(-Tl)) / (2 * Tl)
        out[m + 1][~small] = f
    return out


def primitive_attraction(a, A, i, b, B, j, C):
    """(a i | 1/|r - C| | b j) at the points C (n x 3), Obara-Saika."""
    p = a + b
    P = (a * A + b * B) / p
    K = math.exp(-a * b / p * np.dot(A - B, A - B))
    PC = P[None, :] - C
    F = boys(2, p * np.sum(PC * PC, axis=1))
    th = 2 * math.pi / p * K * F  # (s|s)^(m), m = 0, 1, 2
    if i < 0 and j < 0:
        return th[0]
    PA, PB = P - A, P - B
    if j < 0:
        return PA[i] * th[0] - PC[:, i] * th[1]
    if i < 0:
        return PB[j] * th[0] - PC[:, j] * th[1]
    ps0 = PA[i] * th[0] - PC[:, i] * th[1]
    ps1 = PA[i] * th[1] - PC[:, i] * th[2]
    return PB[j] * ps0 - PC[:, j] * ps1 + (0.5 / p if i == j else 0.0) * (th[0] - th[1])


def attraction(f, g, C):
    total = np.zeros(len(C))
    for a, cf in zip(f.exponents, f.coefficients):
        for b, cg in zip(g.exponents, g.coefficients):
            total += cf * cg * primitive_attraction(a, f.centre, f.component, b, g.centre, g.component, C)
    return total


def check_integrals():
    """The p integrals are derivatives of the s-s one with respect to the centres."""
    rng = np.random.default_rng(7)
    C = rng.normal(size=(5, 3))
    h = 1e-4
    for _ in range(20):
        a, b = rng.uniform(0.1, 5.0, size=2)
        A, B = rng.normal(size=3), rng.normal(size=3)
        for i in range(3):
            dA = np.eye(3)[i] * h
            num = (primitive_attraction(a, A + dA, -1, b, B, -1, C) -
                   primitive_attraction(a, A - dA, -1, b, B, -1, C)) / (2 * h) / (2 * a)
            assert np.allclose(num, primitive_attraction(a, A, i, b, B, -1, C), rtol=1e-6, atol=1e-9)
            for j in range(3):
                dB = np.eye(3)[j] * h
                num = (primitive_attraction(a, A + dA, -1, b, B + dB, -1, C) -
                       primitive_attraction(a, A + dA, -1, b, B - dB, -1, C) -
                       primitive_attraction(a, A - dA, -1, b, B + dB, -1, C) +
                       primitive_attraction(a, A - dA, -1, b, B - dB, -1, C)) / (4 * h * h) / (4 * a * b)
                assert np.allclose(num, primitive_attraction(a, A, i, b, B, j, C), rtol=1e-5, atol=1e-8)


def density(aux, functions, charge, atoms):
    n = len(functions)
    C = np.array([float(v) for v in aux_values(aux, 'EIGENVECTORS')]).reshape(n, n)  # orbital after orbital
    valence = sum(z - CORE_ELECTRONS[z] for z, *_ in atoms) - charge
    occupied = valence // 2
    P = 2 * C[:occupied].T @ C[:occupied]
    S = np.array([[overlap(f, g) for g in functions] for f in functions])
    w, v = np.linalg.eigh(S)
    X = v @ np.diag(w ** -0.5) @ v.T
    Pd = X @ P @ X
    return Pd, S, valence


def potential(points, functions, Pd, atoms):
    V = np.zeros(len(points))
    for z, x, y, w in atoms:
        r = np.linalg.norm(points - np.array([x, y, w]) * BOHR, axis=1)
        V += (z - CORE_ELECTRONS[z]) / r
    for u, f in enumerate(functions):
        for v, g in enumerate(functions):
            if abs(Pd[u, v]) > 0:
                V -= Pd[u, v] * attraction(f, g, points)
    return V * KCAL


def probe_points(atoms):
    xyz = np.array([a[1:] for a in atoms])
    directions = np.array([[1, 0, 0], [-1, 0, 0], [0, 1, 0], [0, -1, 0], [0, 0, 1], [0, 0, -1],
                           [1, 1, 1], [-1, -1, 1], [1, -1, -1], [-1, 1, -1]], dtype=float)
    directions /= np.linalg.norm(directions, axis=1)[:, None]
    points = []
    for k, (z, *centre) in enumerate(atoms):
        for d in directions:
            p = np.array(centre) + 1.6 * VDW[z] * d
            if all(np.linalg.norm(p - xyz[m]) >= 1.2 * VDW[atoms[m][0]] for m in range(len(atoms)) if m != k):
                points.append(p)
    return np.array(points) * BOHR


def main():
    check_integrals()
    fits = slater_fits()
    os.makedirs(DATA, exist_ok=True)
    lines = ['# Made by tools/graphics/make_semiempirical_potentials.py from MOPAC 22 single points (the',
             '# engine program\'s runs): the potential (kcal/mol) of the valence density on MOPAC\'s Slater',
             '# functions (six Gaussians each), de-orthogonalised, and of the valence cores.',
             '# case <name> <method> <charge>; atom <Z> <x> <y> <z> (angstrom); point <x> <y> <z> (bohr)',
             '# <kcal/mol>; range <min> <max> over all probe points (1.6 x van der Waals radius).']
    for name, method, charge, atoms in CASES:
        folder = run_engine(name, method, charge, atoms)
        aux = open(os.path.join(folder, 'mopac.aux')).read().split('START OF MOPAC FILE')[1]
        functions = basis_from_aux(aux, atoms, fits)
        Pd, S, valence = density(aux, functions, charge, atoms)
        points = probe_points(atoms)
        V = potential(points, functions, Pd, atoms)
        print('%-13s %-5s electrons %.6f of %d; probe range %.2f .. %.2f kcal/mol (%d points)' %
              (name, method, np.trace(Pd @ S), valence, V.min(), V.max(), len(V)))
        for part in ('archive', 'input'):
            shutil.copy(os.path.join(folder, part), os.path.join(DATA, '%s_%s.%s' % (name, method.lower(), part)))
        lines.append('case %s %s %d' % (name, method, charge))
        for z, x, y, w in atoms:
            lines.append('atom %d %.4f %.4f %.4f' % (z, x, y, w))
        keep = np.linspace(0, len(points) - 1, min(6, len(points))).astype(int)
        for k in keep:
            lines.append('point %.6f %.6f %.6f %.4f' % (points[k][0], points[k][1], points[k][2], V[k]))
        lines.append('range %.4f %.4f' % (V.min(), V.max()))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
