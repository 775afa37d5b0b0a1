#!/usr/bin/python3
"""Makes the reference tables and wave functions that the DFT graphics tests read.

Run by hand (psi4 is the Debian package; its module lives outside the
default Python path; python3-scipy and libxc9 are Debian packages too):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 \
        tools/graphics/make_dft_fixtures.py [--no-psi4 | --bench-only]

(--no-psi4: only the scipy, numpy and libxc tables; --bench-only: only
psi4's time for the benzene cube.)

Writes into graphics/dft/tests/data/:
  harmonics.txt   real spherical harmonics l <= 4 at 1000 random unit vectors,
                  built from scipy's complex sph_harm (signs without the
                  Condon-Shortley phase, m > 0 cosine type, m < 0 sine type)
  splines.txt     scipy CubicSpline (natural and clamped) at points between
                  the knots of a logarithmic grid
  quadrature.txt  numpy leggauss(3)
  hl_xc.txt       libxc LDA_X + LDA_C_HL (unpolarised) energy per electron and
                  potential, through ctypes
  dft_basis/ov_dft_basis/frz/BASIS.99au
                  a basis file whose H, C and O records hold psi4's 6-31G*
                  contracted radial functions (pure d), orthonormalised per
                  atom and l in shell order, in the class "DN*" slots of the
                  frozen-core table (C and O keep 6 of 10, H 2 of 5)
  dft_h2o/, dft_benzene/
                  wavefunction.txt: the B3LYP/6-31G* wave function of psi4 in
                  the engine's basis order; points.txt: psi4's density and
                  orbitals at points (double precision, from its own
                  Gaussian functions)
  dft_h2o/archive, potential.txt
                  a POTENTIAL section for water: the Becke part of each atom
                  of the deformation density (psi4's density minus the free
                  atoms of the basis file) projected on the atom's (L, M) up
                  to its loading L; the potential of the free atoms plus that
                  truncated expansion, evaluated here by fine quadrature of
                  the components' splines, and psi4's GRID_ESP at the points
and graphics/dft/bench/data/dft_benzene.grid: psi4's cube grid of benzene and
the time of psi4's cube writer for the density (one thread).
"""
import ctypes
import math
import os
import struct
import sys
import time

import numpy as np
from scipy.interpolate import CubicSpline
from scipy.special import sph_harm

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'graphics', 'dft', 'tests', 'data')
BENCH_DATA = os.path.join(ROOT, 'graphics', 'dft', 'bench', 'data')

# --- Real harmonics -------------------------------------------------------------

def real_harmonic(l, m, v):
    """Y_lm of unit vectors v (n x 3), our conventions, from scipy's complex ones."""
    polar = np.arccos(np.clip(v[:, 2], -1, 1))
    azimuth = np.arctan2(v[:, 1], v[:, 0])
    y = sph_harm(abs(m), l, azimuth, polar)  # scipy: (order, degree, azimuth, polar)
    if m == 0:
        return y.real
    sign = (-1) ** m  # undo the Condon-Shortley phase
    return sign * math.sqrt(2) * (y.real if m > 0 else y.imag)


def write_harmonics(rng):
    v = rng.normal(size=(1000, 3))
    v /= np.linalg.norm(v, axis=1)[:, None]
    pairs = [(l, m) for l in range(5) for m in range(-l, l + 1)]
    # sign check against the engine's table: Y_1,1 = +c x, Y_3,-3 = +c (3x^2 - y^2) y
    e = np.array([[0.6, 0.8, 0.0]])
    assert real_harmonic(1, 1, e)[0] > 0 and real_harmonic(3, -3, e)[0] > 0
    assert real_harmonic(4, -4, np.array([[0.8, 0.6, 0.0]]))[0] > 0
    with open(os.path.join(DATA, 'harmonics.txt'), 'w') as f:
        f.write('# x y z, then Y_lm for l = 0..4, m = -l..l (scipy sph_harm, real form)\n')
        table = np.stack([real_harmonic(l, m, v) for l, m in pairs], axis=1)
        for p in range(len(v)):
            f.write(' '.join('%.17g' % t for t in v[p]) + ' ' + ' '.join('%.17g' % t for t in table[p]) + '\n')

# --- Splines, quadrature, exchange-correlation ------------------------------------

def write_splines():
    x = 1e-3 * np.exp(0.35 * np.arange(25))
    y = np.exp(-0.5 * x) * np.sin(x) + x * x * 1e-3
    t = np.concatenate([0.5 * (x[1:] + x[:-1]), 0.9 * x[1:] + 0.1 * x[:-1]])
    nat = CubicSpline(x, y, bc_type='natural')
    yp1, ypn = 0.7, -0.2
    clamp = CubicSpline(x, y, bc_type=((1, yp1), (1, ypn)))
    with open(os.path.join(DATA, 'splines.txt'), 'w') as f:
        f.write('# n; x[]; y[]; yp1 ypn; m; then t natural clamped per line\n')
        f.write('%d\n' % len(x))
        f.write(' '.join('%.17g' % v for v in x) + '\n')
        f.write(' '.join('%.17g' % v for v in y) + '\n')
        f.write('%.17g %.17g\n%d\n' % (yp1, ypn, len(t)))
        for v in t:
            f.write('%.17g %.17g %.17g\n' % (v, nat(v), clamp(v)))


def write_quadrature():
    x, w = np.polynomial.legendre.leggauss(3)
    with open(os.path.join(DATA, 'quadrature.txt'), 'w') as f:
        f.write('# numpy leggauss(3): nodes, then weights\n')
        f.write(' '.join('%.17g' % v for v in x) + '\n' + ' '.join('%.17g' % v for v in w) + '\n')


def write_hl_xc():
    lib = ctypes.CDLL('libxc.so.9')
    lib.xc_func_alloc.restype = ctypes.c_void_p
    lib.xc_func_init.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
    lib.xc_lda_exc_vxc.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
                                   ctypes.c_void_p]
    rho = np.logspace(-8, 4, 61)
    exc = np.zeros_like(rho)
    vxc = np.zeros_like(rho)
    for ident in (1, 4):  # LDA_X, LDA_C_HL
        func = lib.xc_func_alloc()
        assert lib.xc_func_init(func, ident, 1) == 0
        e = np.zeros_like(rho)
        v = np.zeros_like(rho)
        lib.xc_lda_exc_vxc(func, len(rho), rho.ctypes.data, e.ctypes.data, v.ctypes.data)
        exc += e
        vxc += v
    with open(os.path.join(DATA, 'hl_xc.txt'), 'w') as f:
        f.write('# libxc LDA_X + LDA_C_HL, unpolarised: rho (bohr^-3), exc, vxc (hartree)\n')
        for r, e, v in zip(rho, exc, vxc):
            f.write('%.17g %.17g %.17g\n' % (r, e, v))

# --- psi4 wave functions in the numerical basis -------------------------------------

# Log grid of the basis file
GRID_N, GRID_R0, GRID_RMAX = 300, 1e-6, 30.0
# Slots of each element's record: frozen-core digits for C and O 1111188828,
# H 11848; class "DN*" (mask 3) keeps positions 0-4 and 8 (C, O), 0-1 (H).
# (l, index within l) for every slot; None = a function the class drops.
SLOTS = {
    'heavy': [(0, 0), (0, 1), (1, 0), (0, 2), (1, 1), None, None, None, (2, 0), None],
    'H': [(0, 0), (0, 1), None, None, None],
}
FIRST_BLOCK = {'heavy': 3, 'H': 1}
Y00, Y1, Y21 = 0.282094791773878, 0.4886025119029176, 1.0925484305920692
# psi4 function (l, m) = rad(r) r^l / ANG[l] * Y_lm
ANG = {0: Y00, 1: Y1, 2: Y21 / math.sqrt(3.0)}
# psi4's pure orders: p m = 0, 1, -1; d m = 0, 1, -1, 2, -2
PSI4_M = {0: [0], 1: [0, 1, -1], 2: [0, 1, -1, 2, -2]}
# our shell order (iso): s 0; p 1, -1, 0; d 0, 2, -2, 1, -1
OUR_M = {0: [0], 1: [1, -1, 0], 2: [0, 2, -2, 1, -1]}
FOUR_PI = 12.566370614359172

MOLECULES = {
    'dft_h2o': '''
O   0.000000   0.000000   0.117300
H   0.000000   0.757200  -0.469200
H   0.000000  -0.757200  -0.469200''',
    'dft_benzene': '''
C   0.000000   1.396792   0.000000
C   1.209657   0.698396   0.000000
C   1.209657  -0.698396   0.000000
C   0.000000  -1.396792   0.000000
C  -1.209657  -0.698396   0.000000
C  -1.209657   0.698396   0.000000
H   0.000000   2.484212   0.000000
H   2.151390   1.242106   0.000000
H   2.151390  -1.242106   0.000000
H   0.000000  -2.484212   0.000000
H  -2.151390  -1.242106   0.000000
H  -2.151390   1.242106   0.000000''',
}


def run_b3lyp(geom, scratch):
    import psi4
    os.makedirs(scratch, exist_ok=True)
    os.chdir(scratch)
    psi4.core.clean()
    psi4.set_output_file(os.path.join(scratch, 'psi4.out'), False)
    psi4.set_memory('2 GB')
    psi4.set_num_threads(1)
    mol = psi4.geometry('0 1\n%s\nsymmetry c1\nno_reorient\nno_com\n' % geom)
    psi4.set_options({'basis': '6-31G*', 'puream': True, 'scf_type': 'pk',
                      'd_convergence': 1e-9, 'e_convergence': 1e-10})
    energy, wfn = psi4.energy('b3lyp', return_wfn=True)
    return psi4, mol, energy, wfn


def shells_by_atom(bs, natom):
    out = [[] for _ in range(natom)]
    for i in range(bs.nshell()):
        sh = bs.shell(i)
        out[sh.ncenter].append(dict(l=sh.am, exps=[sh.exp(j) for j in range(sh.nprimitive)],
                                    coefs=[sh.coef(j) for j in range(sh.nprimitive)],
                                    first=bs.shell_to_basis_function(i)))
    return out


def radial_g(sh, r):
    """g(r) with psi4 function = g(r) Y_lm."""
    rad = sum(c * np.exp(-a * r * r) for a, c in zip(sh['exps'], sh['coefs']))
    return rad * r ** sh['l'] / ANG[sh['l']]


def gauss_radial_overlap(s1, s2):
    """Integral of g1 g2 r^2 dr from 0 to infinity, analytic."""
    l = s1['l']
    total = 0.0
    for a1, c1 in zip(s1['exps'], s1['coefs']):
        for a2, c2 in zip(s2['exps'], s2['coefs']):
            p = a1 + a2
            n = 2 * l + 2  # integral of r^n e^{-p r^2}
            total += c1 * c2 * math.gamma((n + 1) / 2) / (2 * p ** ((n + 1) / 2))
    return total / (ANG[l] ** 2)


def orthonormal_transform(shells):
    """Per l: lower-triangular T with new_i = sum_j T_ij old_j orthonormal (Gram-Schmidt in order)."""
    out = {}
    for l in range(3):
        group = [s for s in shells if s['l'] == l]
        if not group:
            continue
        k = len(group)
        S = np.array([[gauss_radial_overlap(a, b) for b in group] for a in group])
        T = np.zeros((k, k))
        for i in range(k):
            v = np.zeros(k)
            v[i] = 1.0
            for j in range(i):
                v -= (T[j] @ S @ v) * T[j]
            v /= math.sqrt(v @ S @ v)
            T[i] = v
        out[l] = (group, T)
    return out


def element_record(label, z, shells, grid, diadl):
    """Bytes of one element record (without trailer) in the class "DN*" slots."""
    kind = 'H' if z == 1 else 'heavy'
    trans = orthonormal_transform(shells)
    u = {}
    for l, (group, T) in trans.items():
        g_old = np.array([radial_g(s, grid) for s in group])
        for i in range(len(group)):
            u[(l, i)] = grid * (T[i] @ g_old)
    slots = SLOTS[kind]
    nfirst = FIRST_BLOCK[kind]
    occ = {0: 2.0, 1: 2.0, 2: z - 4.0} if kind == 'heavy' else {0: 1.0}
    # free-atom density of the first block and r times its potential (electron
    # convention: -Z + r V_Hartree), plus r v_xc as the file keeps it
    rho = sum(occ[k] * u[slots[k]] ** 2 for k in range(nfirst)) / FOUR_PI
    dens = rho / grid ** 2
    q_in = cumulative_log(grid, FOUR_PI * rho)            # charge inside r
    outer = cumulative_log(grid, FOUR_PI * rho / grid)
    rV = -z + q_in + grid * (outer[-1] - outer)           # electron convention
    vxc = np.array([hl_potential(d) for d in dens])
    potential = rV + vxc * grid

    def fn(slot, occupation):
        if slot is None:
            l, vals = 0, u[(0, 0)]
        else:
            l, vals = slot[0], u[slot]
        return struct.pack('<iidd', 1 + l, l, occupation, -0.5) + vals.astype('<f8').tobytes()

    out = label.encode().ljust(16, b'\0')
    out += struct.pack('<dddd', z, -1.0 * z, diadl, 0.0)
    out += struct.pack('<i', len(grid)) + grid.astype('<f8').tobytes()
    out += struct.pack('<i', nfirst) + potential.astype('<f8').tobytes()
    for k in range(nfirst):
        out += fn(slots[k], occ[k])
    out += struct.pack('<i', 1)
    rest = slots[nfirst:]
    out += struct.pack('<i', len(rest)) + np.zeros(len(grid)).astype('<f8').tobytes()
    for slot in rest:
        out += fn(slot, 0.0)
    out += struct.pack('<i', 0)
    return out, trans, dict(grid=grid, rV=rV, rho=rho)


def cumulative_log(r, f):
    """Integral of f dr from r[0] to each r on a logarithmic grid (spline in ln r)."""
    t = np.log(r)
    return CubicSpline(t, f * r).antiderivative()(t)


def hl_potential(rho):
    if rho <= 0:
        return 0.0
    rs = 1.0 / (4.188790204786387 * rho) ** (1.0 / 3.0)
    ex = -0.458165293283143 / rs
    x = rs / 21.0
    return (4.0 / 3.0) * ex - 0.0225 * math.log((1 + x) / x)


def write_basis_file(records):
    path = os.path.join(DATA, 'dft_basis', 'ov_dft_basis', 'frz')
    os.makedirs(path, exist_ok=True)
    out = b''
    for z, body in records:
        begin = len(out)
        out += body
        out += struct.pack('<ddd', z, begin, begin + len(body) + 24)
    with open(os.path.join(path, 'BASIS.99au'), 'wb') as f:
        f.write(out)


def basis_map(atom_shells, Z, transforms):
    """M with psi4 function mu = sum_nu M[mu, nu] our function nu, our order as the engine's iso list."""
    ours = []  # (atom, l, index, m) in iso order
    for a, z in enumerate(Z):
        kind = 'H' if z == 1 else 'heavy'
        for slot in SLOTS[kind]:
            if slot is None:
                continue
            l, i = slot
            for m in OUR_M[l]:
                ours.append((a, l, i, m))
    index = {key: k for k, key in enumerate(ours)}
    nbf = sum(len(PSI4_M[s['l']]) for sh in atom_shells for s in sh)
    M = np.zeros((nbf, len(ours)))
    for a, shells in enumerate(atom_shells):
        group, T = None, None
        position = {0: 0, 1: 0, 2: 0}
        for s in shells:
            l = s['l']
            j = position[l]
            position[l] += 1
            Tinv = np.linalg.inv(transforms[Z[a]][l][1])
            for mi, m in enumerate(PSI4_M[l]):
                mu = s['first'] + mi
                for k in range(Tinv.shape[1]):
                    M[mu, index[(a, l, k, m)]] = Tinv[j, k]
    return M, ours


def eval_psi4(atom_shells, coords, pts):
    """psi4's basis functions at the points (npts x nbf)."""
    nbf = sum(len(PSI4_M[s['l']]) for sh in atom_shells for s in sh)
    phi = np.zeros((len(pts), nbf))
    for a, shells in enumerate(atom_shells):
        d = pts - coords[a]
        r = np.linalg.norm(d, axis=1)
        e = d / np.maximum(r, 1e-300)[:, None]
        for s in shells:
            g = radial_g(s, r)
            for mi, m in enumerate(PSI4_M[s['l']]):
                phi[:, s['first'] + mi] = g * real_harmonic(s['l'], m, e)
    return phi


def write_wavefunction(out, Z, coords, C, D, nocc, energies):
    nbf, nmo = C.shape
    with open(os.path.join(out, 'wavefunction.txt'), 'w') as f:
        f.write('# atoms; Z x y z (bohr); basis size; orbitals; occupied; energies; coefficients by orbital;'
                ' total density packed by rows\n')
        f.write('%d\n' % len(Z))
        for z, c in zip(Z, coords):
            f.write('%d %.12f %.12f %.12f\n' % (z, *c))
        f.write('%d %d %d\n' % (nbf, nmo, nocc))
        f.write(' '.join('%.10f' % e for e in energies) + '\n')
        for m in range(nmo):
            f.write(' '.join('%.12e' % v for v in C[:, m]) + '\n')
        packed = [D[i, j] for i in range(nbf) for j in range(i + 1)]
        for i in range(0, len(packed), 8):
            f.write(' '.join('%.12e' % v for v in packed[i:i + 8]) + '\n')


def make_molecule(name, geom, rng, basis_records):
    psi4, mol, energy, wfn = run_b3lyp(geom, '/tmp/ov_dft_psi4_' + name)
    coords = np.array(mol.geometry().np)
    Z = [int(mol.Z(a)) for a in range(mol.natom())]
    atom_shells = shells_by_atom(wfn.basisset(), mol.natom())
    grid = GRID_R0 * np.exp(np.arange(GRID_N) * math.log(GRID_RMAX / GRID_R0) / (GRID_N - 1))
    diadl = (GRID_N - 1) / math.log(GRID_RMAX / GRID_R0)
    transforms, free_atoms = {}, {}
    for a, z in enumerate(Z):
        if z in transforms:
            continue
        label = {1: 'H_631gs', 6: 'C_631gs', 8: 'O_631gs'}[z]
        body, trans, free = element_record(label, z, atom_shells[a], grid, diadl)
        transforms[z] = trans
        free_atoms[z] = free
        basis_records[z] = body
    M, ours = basis_map(atom_shells, Z, transforms)
    Ca = np.array(wfn.Ca_subset('AO', 'ALL'))
    Da = np.array(wfn.Da_subset('AO'))
    nocc = wfn.nalpha()
    C = M.T @ Ca
    D = M.T @ (2.0 * Da) @ M
    out = os.path.join(DATA, name)
    os.makedirs(out, exist_ok=True)
    eps = np.array(wfn.epsilon_a_subset('AO', 'ALL'))
    write_wavefunction(out, Z, coords, C, D, nocc, eps)
    # reference values from psi4's own functions
    lo, hi = coords.min(axis=0) - 3.0, coords.max(axis=0) + 3.0
    box = rng.uniform(lo, hi, size=(300, 3))
    near = coords[rng.integers(0, len(coords), 200)] + rng.normal(0, 0.5, (200, 3))
    pts = np.vstack([box, near])
    phi = eval_psi4(atom_shells, coords, pts)
    rho = np.einsum('pi,ij,pj->p', phi, 2.0 * Da, phi)
    orbitals = [0, nocc - 1, nocc]  # a core orbital, HOMO, LUMO
    psi = phi @ Ca[:, orbitals]
    with open(os.path.join(out, 'points.txt'), 'w') as f:
        f.write('# x y z (bohr), psi4 total density, then orbitals %s (1-based)\n'
                % ' '.join(str(o + 1) for o in orbitals))
        f.write('%d %s\n' % (len(pts), ' '.join(str(o + 1) for o in orbitals)))
        for p in range(len(pts)):
            f.write('%.12f %.12f %.12f %.12e %s\n' % (*pts[p], rho[p], ' '.join('%.12e' % v for v in psi[p])))
    print(name, 'nbf', Ca.shape[0], 'energy', energy)
    return psi4, wfn, mol, dict(Z=Z, coords=coords, shells=atom_shells, D=2.0 * Da, free=free_atoms)


# --- The potential of water ------------------------------------------------------

NRAD = 72
KCAL = 627.51
LOAD_M = {0: [0], 1: [1, -1, 0], 2: [0, 1, -1, 2, -2], 3: [0, 1, -1, 2, -2, 3, -3]}
LLOAD = {1: 1, 8: 3}  # lmax + 1: H has s functions, O reaches d


def mapped_grid(nrad):
    """The calculation engine's radial mapping: grid and weights."""
    c = 2.7 if nrad < 20 else (2.7 - 0.5 * (nrad - 20) / 40 if nrad <= 60 else 2.2)
    g, w = np.zeros(nrad), np.zeros(nrad)
    for i in range(nrad):
        x = i / nrad
        t = math.sqrt(x / (1 - x))
        d = 1.5 + t ** 3
        g[i] = (c * t ** 4 + 0.0002) / d
    return g


def becke_weights(pts, coords):
    """Becke cell weights of each atom at the points (natom x npts)."""
    n = len(coords)
    dist = np.linalg.norm(pts[None, :, :] - coords[:, None, :], axis=2)
    P = np.ones((n, len(pts)))
    for a in range(n):
        for b in range(n):
            if a == b:
                continue
            mu = (dist[a] - dist[b]) / np.linalg.norm(coords[a] - coords[b])
            for _ in range(3):
                mu = 1.5 * mu - 0.5 * mu ** 3
            P[a] *= 0.5 * (1 - mu)
    return P / P.sum(axis=0)


def free_density(free, r):
    """Free-atom density rho/r^2 at distances r (spline in ln r of the table)."""
    spline = CubicSpline(np.log(free['grid']), free['rho'] / free['grid'] ** 2)
    t = np.log(np.clip(r, free['grid'][0], free['grid'][-1]))
    return np.where(r > free['grid'][-1], 0.0, spline(t))


def total_density(water, pts):
    phi = eval_psi4(water['shells'], water['coords'], pts)
    return np.einsum('pi,ij,pj->p', phi, water['D'], phi)


def deformation(water, pts):
    rho = total_density(water, pts)
    for a, z in enumerate(water['Z']):
        rho -= free_density(water['free'][z], np.linalg.norm(pts - water['coords'][a], axis=1))
    return rho


def project_components(water):
    """Per atom: the components f_LM(s) = s^2 rho_LM(s) sqrt(4 pi/(2L+1))/(4 pi) of its Becke part."""
    g = mapped_grid(NRAD)
    ct, cw = np.polynomial.legendre.leggauss(40)
    nphi = 80
    phi = 2 * math.pi * np.arange(nphi) / nphi
    st = np.sqrt(1 - ct ** 2)
    dirs = np.stack([np.outer(st, np.cos(phi)).ravel(), np.outer(st, np.sin(phi)).ravel(),
                     np.repeat(ct, nphi)], axis=1)
    weights = np.repeat(cw, nphi) * (2 * math.pi / nphi)
    coords = water['coords']
    out = []
    for a, z in enumerate(water['Z']):
        terms = [(L, M) for L in range(LLOAD[z] + 1) for M in LOAD_M[L]]
        Y = np.stack([real_harmonic(L, M, dirs) for L, M in terms])
        comps = np.zeros((len(terms), NRAD))
        for i in range(1, NRAD):
            pts = coords[a] + g[i] * dirs
            part = becke_weights(pts, coords)[a] * deformation(water, pts)
            for k, (L, M) in enumerate(terms):
                rho_lm = np.sum(weights * part * Y[k])
                comps[k, i] = g[i] ** 2 * rho_lm * math.sqrt(FOUR_PI / (2 * L + 1)) / FOUR_PI
        out.append((terms, comps))
    return g, out


def expansion_potential(water, g, comps, pts):
    """-627.51 times the potential of the free atoms and the truncated expansion (electron convention),
    integrating the components' natural splines finely."""
    coords = water['coords']
    total = np.zeros(len(pts))
    xs, ws = np.polynomial.legendre.leggauss(24)
    for a, z in enumerate(water['Z']):
        d = pts - coords[a]
        r = np.maximum(np.linalg.norm(d, axis=1), water['free'][z]['grid'][0])
        e = d / r[:, None]
        free = water['free'][z]
        rv = CubicSpline(free['grid'], free['rV'], bc_type='natural')
        rv_at = np.where(r >= free['grid'][-1], free['rV'][-1], rv(np.clip(r, free['grid'][0], free['grid'][-1])))
        v = rv_at / r
        terms, table = comps[a]
        for k, (L, M) in enumerate(terms):
            f = CubicSpline(g, table[k], bc_type='natural')
            inner = np.zeros(len(pts))
            outer = np.zeros(len(pts))
            for p in range(len(pts)):
                rp = r[p]
                for i in range(1, NRAD):
                    lo, hi = g[i - 1], g[i]
                    for a_, b_, which in ((lo, min(hi, rp), 0), (max(lo, rp), hi, 1)):
                        if b_ <= a_:
                            continue
                        s = 0.5 * (b_ - a_) * xs + 0.5 * (b_ + a_)
                        val = 0.5 * (b_ - a_) * np.sum(ws * f(s) * (s ** L if which == 0 else s ** (-L - 1)))
                        if which == 0:
                            inner[p] += val
                        else:
                            outer[p] += val
            y = real_harmonic(L, M, e)
            v += math.sqrt(FOUR_PI / (2 * L + 1)) * FOUR_PI * y * (inner / r ** (L + 1) + outer * r ** L)
        total += v
    return -KCAL * total


def write_water_potential(psi4, wfn, water, rng):
    g, comps = project_components(water)
    coords = water['coords']
    lo, hi = coords.min(axis=0) - 3.0, coords.max(axis=0) + 3.0
    pts = rng.uniform(lo, hi, size=(400, 3))
    near = np.min(np.linalg.norm(pts[:, None, :] - coords[None], axis=2), axis=1)
    pts = pts[near > 0.5][:150]
    ours = expansion_potential(water, g, comps, pts)
    # psi4's own potential at the same points
    np.savetxt('grid.dat', pts * psi4.constants.bohr2angstroms)  # psi4 reads angstrom
    psi4.oeprop(wfn, 'GRID_ESP')
    esp = KCAL * np.loadtxt('grid_esp.dat')
    diff = ours - esp
    out = os.path.join(DATA, 'dft_h2o')
    with open(os.path.join(out, 'archive'), 'w') as f:
        f.write('water B3LYP/6-31G* DN*: only the POTENTIAL section is read by the graphics tests\n')
        f.write('POTENTIAL\n0 %d\n' % len(water['Z']))
        for terms, table in comps:
            f.write('%d %d %d\n' % (len(terms), NRAD, NRAD))
            for v in g:
                f.write('%.17g\n' % v)
            for row in table:
                for i in range(0, NRAD, 4):
                    f.write(' '.join('%.17g' % v for v in row[i:i + 4]) + '\n')
        f.write('END\n')
    with open(os.path.join(out, 'potential.txt'), 'w') as f:
        f.write('# x y z (bohr), -627.51 V of the free atoms plus the truncated expansion (kcal/mol),'
                ' psi4 GRID_ESP (kcal/mol)\n')
        f.write('# against psi4: max |diff| %.3f kcal/mol, rms %.3f, max |psi4| %.1f\n'
                % (np.max(np.abs(diff)), math.sqrt(np.mean(diff ** 2)), np.max(np.abs(esp))))
        f.write('%d\n' % len(pts))
        for p in range(len(pts)):
            f.write('%.12f %.12f %.12f %.10e %.10e\n' % (*pts[p], ours[p], esp[p]))
    print('water potential: max |ours - psi4| %.3f kcal/mol, rms %.3f'
          % (np.max(np.abs(diff)), math.sqrt(np.mean(diff ** 2))))


def bench_grid(psi4, wfn):
    """psi4's cube of the benzene density: grid and time, one thread."""
    psi4.set_options({'cubeprop_tasks': ['density'], 'cubic_grid_spacing': [0.2, 0.2, 0.2],
                      'cubic_grid_overage': [3.0, 3.0, 3.0]})
    seconds = math.inf
    for _ in range(3):  # the best of three, as a benchmark would report it
        t0 = time.perf_counter()
        psi4.cubeprop(wfn)
        seconds = min(seconds, time.perf_counter() - t0)
    with open('Dt.cube') as f:
        f.readline(); f.readline()
        natom, *origin = f.readline().split()
        axes = [f.readline().split() for _ in range(3)]
    dims = [int(a[0]) for a in axes]
    steps = [float(a[1 + i]) for i, a in enumerate(axes)]
    os.makedirs(BENCH_DATA, exist_ok=True)
    with open(os.path.join(BENCH_DATA, 'dft_benzene.grid'), 'w') as f:
        f.write('# origin (bohr), steps (bohr), counts, psi4 cubeprop seconds (density, one thread)\n')
        f.write('%s %s %s\n%.10f %.10f %.10f\n%d %d %d\n%.3f\n' % (*origin[:3], *steps, *dims, seconds))
    print('benzene grid', dims, 'psi4 cubeprop %.2f s' % seconds)


def main():
    rng = np.random.default_rng(20261212)
    os.makedirs(DATA, exist_ok=True)
    write_harmonics(rng)
    write_splines()
    write_quadrature()
    write_hl_xc()
    if '--no-psi4' in sys.argv:
        return
    if '--bench-only' in sys.argv:  # only psi4's time for the benzene cube
        psi4, mol, energy, wfn = run_b3lyp(MOLECULES['dft_benzene'], '/tmp/ov_dft_psi4_dft_benzene')
        bench_grid(psi4, wfn)
        return
    records = {}
    psi4, wfn, mol, water = make_molecule('dft_h2o', MOLECULES['dft_h2o'], rng, records)
    write_water_potential(psi4, wfn, water, rng)
    psi4, wfn, _, _ = make_molecule('dft_benzene', MOLECULES['dft_benzene'], rng, records)
    bench_grid(psi4, wfn)
    write_basis_file([(z, records[z]) for z in sorted(records)])


if __name__ == '__main__':
    main()
