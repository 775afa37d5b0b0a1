#!/usr/bin/python3
"""Makes the orbital archives and reference values that the graphics tests read.

Run by hand (psi4 is the Debian package; its module lives outside the
default Python path):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 \
        tools/graphics/make_psi4_fixtures.py [--bench]

For each molecule it runs an SCF in psi4 and writes into
graphics/numerics/tests/data/<name>/:
  archive   the orbital archive, with psi4's basis functions mapped onto our
            slot order and normalisation (see map_orbitals below)
  input     a job input with the keyword line, title and charge line
  points.txt  reference values at a few thousand points, computed here in
            double precision: x y z (bohr), total density, spin density
            (unrestricted only), then the orbitals listed in its header;
            orbital signs follow the phase rule of the engine
  Dt.cube   psi4's own cube of the total density (coarse grid); the evaluator
            below is checked against it and against psi4's HOMO cube

With --kernels it writes, beside the files above (which it leaves alone),
the references of the gradient, ionization, potential and grid-comparison
kernels:
  gradients.txt  density gradient (total) and orbital gradients
  alie.txt       average local ionization potential, variants 0-4, full form,
                 and (water) the diagonal form of a semi-empirical copy
  esp.txt        psi4's GRID_ESP at points at least 0.5 bohr from the nuclei
  polpot.txt     (water) the polarization potential by a sum over states on
                 psi4's unit point-charge potential matrices
  compare.txt    (water) two small grids with their local correlation and
                 Petke similarity
and the archives of the potential-only molecules (POTENTIAL_ONLY).

With --bench it also writes the archives of the benchmark molecules (only
the occupied orbitals) into graphics/numerics/bench/data/ and times psi4's
cube writer for the total density on the benchmark grids.
"""
import math
import os
import sys
import time

import numpy as np
import psi4

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
TEST_DATA = os.path.join(ROOT, 'graphics', 'numerics', 'tests', 'data')
BENCH_DATA = os.path.join(ROOT, 'graphics', 'numerics', 'bench', 'data')

MOLECULES = {
    'h2o_631gs': dict(basis='6-31G*', puream=False, reference='rhf', mult=1, geom='''
O   0.000000   0.000000   0.117300
H   0.000000   0.757200  -0.469200
H   0.000000  -0.757200  -0.469200'''),
    'ch2o_ccpvdz': dict(basis='cc-pVDZ', puream=True, reference='rhf', mult=1, geom='''
C   0.000000   0.000000  -0.529000
O   0.000000   0.000000   0.677000
H   0.000000   0.935000  -1.118000
H   0.000000  -0.935000  -1.118000'''),
    'ch2_uhf': dict(basis='6-31G*', puream=False, reference='uhf', mult=3, geom='''
C   0.000000   0.000000   0.102700
H   0.000000   0.995600  -0.308100
H   0.000000  -0.995600  -0.308100'''),
}

BENCH = {
    'benzene_631gs': dict(basis='6-31G*', puream=False, reference='rhf', mult=1,
                          spacing=[0.2, 0.2, 0.2], overage=[3.0, 3.0, 3.0], geom='''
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
H  -2.151390   1.242106   0.000000'''),
    # caffeine, 24 atoms; the grid steps give about 80 points per axis
    'caffeine_631gs': dict(basis='6-31G*', puream=False, reference='rhf', mult=1,
                           spacing=None, overage=[3.0, 3.0, 3.0], geom='''
C   1.4238  -1.1633   0.0000
N   0.2543  -1.8947   0.0000
C  -0.9384  -1.3120   0.0000
C  -1.0076   0.0762   0.0000
C   0.2018   0.8310   0.0000
N   1.3733   0.1713   0.0000
O   2.4966  -1.7460   0.0000
N  -2.0656   0.6959   0.0000
C  -2.2500  -0.6458   0.0000
N  -1.9923  -2.1823   0.0000
O   0.2300   2.0450   0.0000
C   0.3000  -3.3472   0.0000
C   2.6412   0.8943   0.0000
C  -2.9990   1.8180   0.0000
H  -3.2050  -1.1550   0.0000
H   1.3220  -3.7310   0.0000
H  -0.2110  -3.7170   0.8900
H  -0.2110  -3.7170  -0.8900
H   3.4570   0.1710   0.0000
H   2.7030   1.5240   0.8900
H   2.7030   1.5240  -0.8900
H  -2.4550   2.7620   0.0000
H  -3.6380   1.7700   0.8900
H  -3.6380   1.7700  -0.8900'''),
}

SQRT3 = math.sqrt(3.0)
# psi4's Cartesian d order is xx xy xz yy yz zz; ours is xx yy zz xy xz yz.
CART_D_FROM_PSI4 = [0, 3, 5, 1, 2, 4]
# psi4's spherical p order is m = 0, +1, -1 (z, x, y); ours is x, y, z.
PURE_P_FROM_PSI4 = [1, 2, 0]
# psi4's spherical d order is m = 0, +1, -1, +2, -2 (z2, xz, yz, x2-y2, xy);
# ours is z2, x2-y2, xy, xz, yz.
PURE_D_FROM_PSI4 = [0, 3, 4, 1, 2]


def run_scf(spec, scratch):
    os.makedirs(scratch, exist_ok=True)
    os.chdir(scratch)
    psi4.core.clean()
    psi4.set_output_file(os.path.join(scratch, 'psi4.out'), False)
    psi4.set_memory('2 GB')
    psi4.set_num_threads(1)
    mol = psi4.geometry('0 %d\n%s\nsymmetry c1\nno_reorient\nno_com\n' % (spec['mult'], spec['geom']))
    psi4.set_options({'basis': spec['basis'], 'puream': spec['puream'], 'reference': spec['reference'],
                      'scf_type': 'pk', 'd_convergence': 1e-9, 'e_convergence': 1e-10})
    energy, wfn = psi4.energy('scf', return_wfn=True)
    return mol, energy, wfn


def shell_list(bs):
    """Our shells in psi4 order: (type, pure, atom, exps, coefs, psi4 first bf)."""
    shells = []
    for i in range(bs.nshell()):
        sh = bs.shell(i)
        if sh.am > 2:
            raise SystemExit('f functions are not evaluated by the engine')
        shells.append(dict(am=sh.am, pure=1 if (sh.am == 1 or (sh.am == 2 and sh.is_pure())) else 0,
                           psi4_pure=sh.is_pure(), atom=sh.ncenter, exps=[sh.exp(j) for j in range(sh.nprimitive)],
                           coefs=[sh.coef(j) for j in range(sh.nprimitive)],
                           first=bs.shell_to_basis_function(i), nfunc=sh.nfunction))
    return shells


def slot_map(shells):
    """perm[k] = psi4 index of our slot k; scale[k] = psi4 function / our function."""
    perm, scale = [], []
    for sh in shells:
        f = sh['first']
        if sh['am'] == 0:
            perm.append(f); scale.append(1.0)
        elif sh['am'] == 1:
            perm += [f + i for i in (PURE_P_FROM_PSI4 if sh['psi4_pure'] else (0, 1, 2))]
            scale += [1.0] * 3
        elif sh['pure']:
            perm += [f + i for i in PURE_D_FROM_PSI4]; scale += [1.0] * 5
        else:
            perm += [f + i for i in CART_D_FROM_PSI4]
            scale += [1.0, 1.0, 1.0, 1.0 / SQRT3, 1.0 / SQRT3, 1.0 / SQRT3]
    return np.array(perm), np.array(scale)


def map_orbitals(C, perm, scale):
    """Coefficients in our slots: sum_k Cours_k ours_k = sum_i Cpsi_i psi_i, psi_i = scale_i ours_i."""
    return C[perm, :] * scale[:, None]


def eval_slots(shells, coords, pts):
    """Our basis functions at the points, double precision, slot order (npts x nbf)."""
    cols = []
    for sh in shells:
        d = pts - coords[sh['atom']]
        x, y, z = d[:, 0], d[:, 1], d[:, 2]
        r2 = x * x + y * y + z * z
        rad = sum(c * np.exp(-a * r2) for a, c in zip(sh['exps'], sh['coefs']))
        if sh['am'] == 0:
            cols.append(rad)
        elif sh['am'] == 1:
            cols += [rad * x, rad * y, rad * z]
        elif sh['pure']:
            cols += [rad * 0.5 * (3 * z * z - r2), rad * (SQRT3 / 2) * (x * x - y * y),
                     rad * SQRT3 * x * y, rad * SQRT3 * x * z, rad * SQRT3 * y * z]
        else:
            cols += [rad * x * x, rad * y * y, rad * z * z,
                     rad * SQRT3 * x * y, rad * SQRT3 * x * z, rad * SQRT3 * y * z]
    return np.stack(cols, axis=1)


def phase_signs(shells, Z, C):
    """The engine's orbital phase rule, for the signs of the reference orbitals."""
    nbf, norb = C.shape
    signs = np.ones(norb)
    for m in range(norb):
        c = C[:, m]
        decided, k, tested = False, 0, -1
        for sh in shells:
            if sh['am'] == 0 and Z[sh['atom']] != 1 and sh['atom'] != tested:
                v = np.float32(c[k])
                if v <= -1e-5:
                    signs[m] = -1; decided = True; break
                if v >= 1e-5:
                    decided = True; break
                tested = sh['atom']
            k += {0: 1, 1: 3, 2: 5 if sh['pure'] else 6}[sh['am']]
        if not decided and nbf > 0:
            mx = np.max(np.abs(c.astype(np.float32)))
            for kk in range(nbf):
                if abs(mx - abs(np.float32(c[kk]))) <= 0.01:
                    if c[kk] < 0:
                        signs[m] = -1
                    break
    return signs


def fmt4(values):
    out = []
    for i in range(0, len(values), 4):
        out.append(' '.join('%17.10E' % v for v in values[i:i + 4]))
    return out


def write_archive(path, name, spec, mol, energy, shells, C_a, eps_a, C_b, eps_b, nbf, norb):
    Z = [int(round(mol.Z(i))) for i in range(mol.natom())]
    coords = np.array(mol.geometry().np)
    nprim = sum(len(s['exps']) for s in shells)
    lines = ['%s %s %s (psi4 %s)' % (name, spec['reference'].upper(), spec['basis'], psi4.__version__),
             'Orbital archive written by tools/graphics/make_psi4_fixtures.py']
    header = ''.join('%4d' % v for v in (len(Z), nbf, len(shells), nprim, 0, spec['mult'], norb, 0))
    lines.append(header + ' ' + spec['reference'].upper() + ' ' + spec['basis'].upper())
    lines.append('GEOMETRY')
    for z, (x, y, w) in zip(Z, coords):
        lines.append('%3d %18.10f %18.10f %18.10f' % (z, x, y, w))
    lines.append('BASIS')
    first = 1
    for s in shells:
        lines.append('%4d%4d%4d%4d%4d' % (s['am'], len(s['exps']), first, s['atom'] + 1, s['pure']))
        first += len(s['exps'])
    for s in shells:
        col = s['am']
        for a, c in zip(s['exps'], s['coefs']):
            row = [0.0] * 4
            row[col] = c
            lines.append('%18.10E' % a)
            lines.append(' '.join('%17.10E' % v for v in row))
    lines.append('ENERGY')
    lines.append('%18.10f %18.10f' % (energy, 0.0))
    lines.append('ORBITALS')
    lines += fmt4(eps_a[:norb])
    for m in range(norb):
        lines += fmt4(C_a[:, m])
    if C_b is not None:
        lines.append('BETA')
        lines += fmt4(eps_b[:norb])
        for m in range(norb):
            lines += fmt4(C_b[:, m])
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def write_input(path, spec, mol):
    lines = ['%s %s PRINTLEV=1' % (spec['reference'].upper(), spec['basis'].upper()),
             'reference molecule', '0 %d' % spec['mult']]
    for i in range(mol.natom()):
        x, y, z = (mol.x(i) * psi4.constants.bohr2angstroms, mol.y(i) * psi4.constants.bohr2angstroms,
                   mol.z(i) * psi4.constants.bohr2angstroms)
        lines.append('%d %.6f %.6f %.6f' % (int(round(mol.Z(i))), x, y, z))
    lines.append('ENDCART')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')


def sample_points(coords, n, rng):
    lo, hi = coords.min(axis=0) - 4.0, coords.max(axis=0) + 4.0
    box = rng.uniform(lo, hi, size=(n * 3 // 4, 3))
    near = coords[rng.integers(0, len(coords), n - len(box))] + rng.normal(0, 0.6, (n - len(box), 3))
    return np.vstack([box, near])


def read_cube(path):
    with open(path) as f:
        f.readline(); f.readline()
        natom, *origin = f.readline().split()
        natom, origin = abs(int(natom)), np.array([float(v) for v in origin[:3]])
        axes = []
        for _ in range(3):
            n, *v = f.readline().split()
            axes.append((int(n), np.array([float(t) for t in v[:3]])))
        for _ in range(natom):
            f.readline()
        vals = np.array([float(t) for t in f.read().split()])
    return origin, axes, vals


def cube_points(origin, axes):
    (nx, vx), (ny, vy), (nz, vz) = axes
    i, j, k = np.meshgrid(np.arange(nx), np.arange(ny), np.arange(nz), indexing='ij')
    pts = origin + i[..., None] * vx + j[..., None] * vy + k[..., None] * vz
    return pts.reshape(-1, 3)  # cube order: z fastest


def scf_in_slots(name, spec):
    """The SCF of a fixture and psi4's basis mapped onto our slots."""
    out = os.path.join(TEST_DATA, name)
    os.makedirs(out, exist_ok=True)
    scratch = '/tmp/ov_psi4_' + name
    mol, energy, wfn = run_scf(spec, scratch)
    bs = wfn.basisset()
    shells = shell_list(bs)
    perm, scale = slot_map(shells)
    return out, scratch, mol, energy, wfn, bs, shells, perm, scale, bs.nbf()


def make_fixture(name, spec, rng):
    out, scratch, mol, energy, wfn, bs, shells, perm, scale, nbf = scf_in_slots(name, spec)
    S = np.array(psi4.core.MintsHelper(bs).ao_overlap())
    S_ours = S[np.ix_(perm, perm)] / np.outer(scale, scale)
    assert np.allclose(np.diag(S_ours), 1.0, atol=1e-10), 'slot normalisation'
    uhf = spec['reference'] == 'uhf'
    C_a = map_orbitals(np.array(wfn.Ca_subset('AO', 'ALL')), perm, scale)
    C_b = map_orbitals(np.array(wfn.Cb_subset('AO', 'ALL')), perm, scale) if uhf else None
    norb = C_a.shape[1]
    for C in [C_a] + ([C_b] if uhf else []):
        assert np.allclose(np.einsum('km,kl,lm->m', C, S_ours, C), 1.0, atol=1e-8), 'orbital norm'
    eps_a = np.array(wfn.epsilon_a_subset('AO', 'ALL'))
    eps_b = np.array(wfn.epsilon_b_subset('AO', 'ALL')) if uhf else None
    write_archive(os.path.join(out, 'archive'), name, spec, mol, energy, shells, C_a, eps_a, C_b, eps_b, nbf, norb)
    write_input(os.path.join(out, 'input'), spec, mol)

    coords = np.array(mol.geometry().np)
    Z = [int(round(mol.Z(i))) for i in range(mol.natom())]
    na, nb = wfn.nalpha(), wfn.nbeta()
    Da = C_a[:, :na] @ C_a[:, :na].T
    Db = C_b[:, :nb] @ C_b[:, :nb].T if uhf else Da

    # psi4's cube of the total density and of the HOMO on a coarse grid
    homo = na  # 1-based number of the highest occupied alpha orbital
    psi4.set_options({'cubeprop_tasks': ['density', 'orbitals'], 'cubeprop_orbitals': [homo],
                      'cubic_grid_spacing': [0.4, 0.4, 0.4], 'cubic_grid_overage': [3.0, 3.0, 3.0]})
    psi4.cubeprop(wfn)
    origin, axes, dt = read_cube(os.path.join(scratch, 'Dt.cube'))
    cpts = cube_points(origin, axes)
    phi = eval_slots(shells, coords, cpts)
    rho = np.einsum('pk,kl,pl->p', phi, Da + Db, phi)
    err = np.max(np.abs(rho - dt) / np.maximum(np.abs(dt), 1e-4))
    assert err < 1e-3, 'density differs from psi4 cube: %g' % err
    orb_files = [f for f in os.listdir(scratch) if f.startswith('Psi_a_%d_' % homo) and f.endswith('.cube')]
    _, _, psi = read_cube(os.path.join(scratch, orb_files[0]))
    mine = phi @ C_a[:, homo - 1]
    scale_o = np.max(np.abs(psi))
    assert np.max(np.abs(np.abs(mine) - np.abs(psi))) < 1e-4 * scale_o, 'orbital differs from psi4 cube'
    with open(os.path.join(scratch, 'Dt.cube')) as src, open(os.path.join(out, 'Dt.cube'), 'w') as dst:
        dst.write(src.read())

    # reference values
    pts = sample_points(coords, 2000, rng)
    phi = eval_slots(shells, coords, pts)
    signs_a = phase_signs(shells, Z, C_a)
    cols = ['x', 'y', 'z', 'total']
    data = [pts, np.einsum('pk,kl,pl->p', phi, Da + Db, phi)[:, None]]
    if uhf:
        cols.append('spin')
        data.append(np.einsum('pk,kl,pl->p', phi, Da - Db, phi)[:, None])
    orbitals = sorted(set([1, max(1, na - 1), na, min(norb, na + 1), norb]))
    for m in orbitals:
        cols.append('alpha%d' % m)
        data.append((phi @ C_a[:, m - 1] * signs_a[m - 1])[:, None])
    if uhf:
        signs_b = phase_signs(shells, Z, C_b)
        cols.append('beta%d' % nb)
        data.append((phi @ C_b[:, nb - 1] * signs_b[nb - 1])[:, None])
    table = np.hstack(data)
    with open(os.path.join(out, 'points.txt'), 'w') as f:
        f.write('# %s; electrons %d; columns: %s\n' % (name, na + nb, ' '.join(cols)))
        for row in table:
            f.write(' '.join('%.9e' % v for v in row) + '\n')
    print(name, 'nbf', nbf, 'orbitals', norb, 'alpha', na, 'beta', nb, 'cube check', err)


def make_bench(name, spec):
    os.makedirs(BENCH_DATA, exist_ok=True)
    scratch = '/tmp/ov_psi4_' + name
    mol, energy, wfn = run_scf(spec, scratch)
    bs = wfn.basisset()
    shells = shell_list(bs)
    perm, scale = slot_map(shells)
    na = wfn.nalpha()
    C_a = map_orbitals(np.array(wfn.Ca_subset('AO', 'ALL')), perm, scale)[:, :na]
    eps = np.array(wfn.epsilon_a_subset('AO', 'ALL'))
    write_archive(os.path.join(BENCH_DATA, name + '.archive'), name, spec, mol, energy, shells,
                  C_a, eps, None, None, bs.nbf(), na)
    coords = np.array(mol.geometry().np)
    spacing = spec['spacing']
    if spacing is None:
        extent = coords.max(axis=0) - coords.min(axis=0) + 2 * np.array(spec['overage'])
        spacing = list(extent / 79.0)
    psi4.set_options({'cubeprop_tasks': ['density'], 'cubic_grid_spacing': spacing,
                      'cubic_grid_overage': spec['overage']})
    t0 = time.perf_counter()
    psi4.cubeprop(wfn)
    seconds = time.perf_counter() - t0
    origin, axes, dt = read_cube(os.path.join(scratch, 'Dt.cube'))
    dims = [a[0] for a in axes]
    steps = [a[1][i] for i, a in enumerate(axes)]
    # grid and timing, read by the benchmark; a few psi4 values to compare with
    with open(os.path.join(BENCH_DATA, name + '.grid'), 'w') as f:
        f.write('# origin (bohr), steps (bohr), counts, psi4 cubeprop seconds (density, one thread)\n')
        f.write('%.10f %.10f %.10f\n%.10f %.10f %.10f\n%d %d %d\n%.3f\n' % (*origin, *steps, *dims, seconds))
        vals = dt.reshape(dims)  # [ix, iy, iz]
        for ix, iy, iz in [(dims[0] // 2, dims[1] // 2, dims[2] // 2), (dims[0] // 3, dims[1] // 2, dims[2] // 2),
                           (dims[0] // 2, dims[1] // 4, dims[2] // 2), (5, 5, 5)]:
            f.write('%d %d %d %.5E\n' % (ix, iy, iz, vals[ix, iy, iz]))
    print(name, 'nbf', bs.nbf(), 'grid', dims, 'psi4 cubeprop %.2f s' % seconds)


# ---------------------------------------------------------------------------
# References of the gradient, ionization, potential and comparison kernels

POTENTIAL_ONLY = {
    'h2o_ccpvdz': dict(basis='cc-pVDZ', puream=True, reference='rhf', mult=1,
                       geom=MOLECULES['h2o_631gs']['geom']),
    'ch2o_631gs': dict(basis='6-31G*', puream=False, reference='rhf', mult=1,
                       geom=MOLECULES['ch2o_ccpvdz']['geom']),
    'benzene_631gs': dict(basis='6-31G*', puream=False, reference='rhf', mult=1,
                          geom=BENCH['benzene_631gs']['geom']),
    'benzene_ccpvdz': dict(basis='cc-pVDZ', puream=True, reference='rhf', mult=1,
                           geom=BENCH['benzene_631gs']['geom']),
}
HARTREE_TO_KCAL = 627.51
HARTREE_TO_EV = 27.212


def eval_slot_gradients(shells, coords, pts):
    """Values and x, y, z derivatives of our basis functions (npts x nbf each)."""
    cols = [[], [], [], []]
    for sh in shells:
        d = pts - coords[sh['atom']]
        x, y, z = d[:, 0], d[:, 1], d[:, 2]
        r2 = x * x + y * y + z * z
        rad = sum(c * np.exp(-a * r2) for a, c in zip(sh['exps'], sh['coefs']))
        drad = sum(-2.0 * a * c * np.exp(-a * r2) for a, c in zip(sh['exps'], sh['coefs']))
        zero, one = np.zeros_like(x), np.ones_like(x)
        if sh['am'] == 0:
            ang = [(one, zero, zero, zero)]
        elif sh['am'] == 1:
            ang = [(x, one, zero, zero), (y, zero, one, zero), (z, zero, zero, one)]
        elif sh['pure']:
            h = SQRT3 / 2
            ang = [(0.5 * (3 * z * z - r2), -x, -y, 2 * z), (h * (x * x - y * y), SQRT3 * x, -SQRT3 * y, zero),
                   (SQRT3 * x * y, SQRT3 * y, SQRT3 * x, zero), (SQRT3 * x * z, SQRT3 * z, zero, SQRT3 * x),
                   (SQRT3 * y * z, zero, SQRT3 * z, SQRT3 * y)]
        else:
            ang = [(x * x, 2 * x, zero, zero), (y * y, zero, 2 * y, zero), (z * z, zero, zero, 2 * z),
                   (SQRT3 * x * y, SQRT3 * y, SQRT3 * x, zero), (SQRT3 * x * z, SQRT3 * z, zero, SQRT3 * x),
                   (SQRT3 * y * z, zero, SQRT3 * z, SQRT3 * y)]
        for a, ax, ay, az in ang:
            cols[0].append(a * rad)
            cols[1].append(ax * rad + a * drad * x)
            cols[2].append(ay * rad + a * drad * y)
            cols[3].append(az * rad + a * drad * z)
    return [np.stack(c, axis=1) for c in cols]


def alie_weights(eps, occ, norb, variant, hartree):
    """(first, last, weights) of the ionization sum, orbitals 1-based inclusive."""
    w = 2.0 * np.abs(eps[:norb]) * (HARTREE_TO_EV if hartree else 1.0)
    if variant in (1, 2):
        lo, hi = occ + 1, norb
    elif variant == 4:
        lo, hi = 1, norb
    else:
        lo, hi = 1, occ
    if variant == 1:
        w = 1.0 / w
    elif variant in (2, 3):
        w = 1.0 / (w + 0.5)
    elif variant == 4:
        w = np.where(np.arange(norb) < occ, 1.0, -1.0) / (w + 0.5)
    return lo, hi, w


def write_table(path, header, cols, data):
    with open(path, 'w') as f:
        f.write('# %s; columns: %s\n' % (header, ' '.join(cols)))
        for row in np.hstack(data):
            f.write(' '.join('%.9e' % v for v in row) + '\n')


def grid_esp(wfn, mol, pts, scratch):
    """psi4's total electrostatic potential (hartree) at points given in bohr."""
    with open(os.path.join(scratch, 'grid.dat'), 'w') as f:
        for p in pts * psi4.constants.bohr2angstroms:
            f.write('%.12f %.12f %.12f\n' % tuple(p))
    psi4.oeprop(wfn, 'GRID_ESP')
    return np.loadtxt(os.path.join(scratch, 'grid_esp.dat'))


def charge_matrix(bs, point):
    """Potential-energy matrix of an electron by a unit positive charge at point (bohr)."""
    ext = psi4.core.ExternalPotential()
    ext.addCharge(1.0, *(np.asarray(point) * psi4.constants.bohr2angstroms))  # takes angstrom
    return np.array(ext.computePotentialMatrix(bs))


def far_points(coords, n, rng, floor=0.5):
    pts = sample_points(coords, 2 * n, rng)
    dist = np.min(np.linalg.norm(pts[:, None, :] - coords[None, :, :], axis=2), axis=1)
    return pts[dist >= floor][:n]


def local_correlation(a, b, dims):
    nx, ny, nz = dims
    A, B = a.reshape(nz, ny, nx), b.reshape(nz, ny, nx)
    r = np.zeros_like(A)
    for k in range(nz):
        for j in range(ny):
            for i in range(nx):
                sa = A[max(k - 1, 0):k + 2, max(j - 1, 0):j + 2, max(i - 1, 0):i + 2].ravel()
                sb = B[max(k - 1, 0):k + 2, max(j - 1, 0):j + 2, max(i - 1, 0):i + 2].ravel()
                da, db = sa - sa.mean(), sb - sb.mean()
                d2 = np.dot(da, da) * np.dot(db, db)
                r[k, j, i] = np.dot(da, db) / math.sqrt(d2) if d2 > 0 else -1.0
    return r.ravel()


def make_kernel_references(name, spec, rng, full):
    out, scratch, mol, energy, wfn, bs, shells, perm, scale, nbf = scf_in_slots(name, spec)
    C_psi4 = np.array(wfn.Ca_subset('AO', 'ALL'))
    C_a = map_orbitals(C_psi4, perm, scale)
    eps_a = np.array(wfn.epsilon_a_subset('AO', 'ALL'))
    norb = C_a.shape[1]
    coords = np.array(mol.geometry().np)
    Z = [int(round(mol.Z(i))) for i in range(mol.natom())]
    na = wfn.nalpha()
    Dt = 2.0 * C_a[:, :na] @ C_a[:, :na].T
    if not full:
        write_archive(os.path.join(out, 'archive'), name, spec, mol, energy, shells, C_a, eps_a, None, None,
                      nbf, norb)
        write_input(os.path.join(out, 'input'), spec, mol)

    # electrostatic potential; the unit charge's matrices checked against it
    pts = far_points(coords, 150, rng)
    esp = grid_esp(wfn, mol, pts, scratch)
    Dpsi4 = np.array(wfn.Da()) + np.array(wfn.Db())
    nuclear = lambda p: sum(z / np.linalg.norm(p - c) for z, c in zip(Z, coords))
    for p, v in list(zip(pts, esp))[:5]:
        mine = nuclear(p) + np.sum(Dpsi4 * charge_matrix(bs, p))
        assert abs(mine - v) < 1e-8, 'unit charge matrix against GRID_ESP'
    write_table(os.path.join(out, 'esp.txt'), '%s; psi4 GRID_ESP, kcal/mol' % name, ['x', 'y', 'z', 'esp'],
                [pts, (esp * HARTREE_TO_KCAL)[:, None]])
    if name.startswith('h2o'):
        ppts = far_points(coords, 40, rng)
        pol = []
        for p in ppts:
            Vmo = C_psi4.T @ charge_matrix(bs, p) @ C_psi4
            e = sum(Vmo[t, o] ** 2 / (eps_a[o] - eps_a[t]) for o in range(na) for t in range(na, norb))
            pol.append(2.0 * e * HARTREE_TO_KCAL)
        write_table(os.path.join(out, 'polpot.txt'), '%s; sum over states, kcal/mol' % name,
                    ['x', 'y', 'z', 'polpot'], [ppts, np.array(pol)[:, None]])
    if not full:
        print(name, 'potentials')
        return

    # gradients of the density and of three orbitals
    pts = sample_points(coords, 400, rng)
    phi, gx, gy, gz = eval_slot_gradients(shells, coords, pts)
    signs = phase_signs(shells, Z, C_a)
    cols, data = ['x', 'y', 'z', 'dtx', 'dty', 'dtz'], [pts]
    Dx = Dt if spec['reference'] == 'rhf' else None
    if Dx is None:  # unrestricted: the total of both sets
        C_b = map_orbitals(np.array(wfn.Cb_subset('AO', 'ALL')), perm, scale)
        Dx = C_a[:, :na] @ C_a[:, :na].T + C_b[:, :wfn.nbeta()] @ C_b[:, :wfn.nbeta()].T
    for g in (gx, gy, gz):
        data.append((2.0 * np.einsum('pk,kl,pl->p', phi, Dx, g))[:, None])
    for m in sorted(set([1, na, min(norb, na + 1)])):
        for axis, g in zip('xyz', (gx, gy, gz)):
            cols.append('mo%d%s' % (m, axis))
            data.append((g @ C_a[:, m - 1] * signs[m - 1])[:, None])
    write_table(os.path.join(out, 'gradients.txt'), name, cols, data)

    # average local ionization potential (closed shells)
    if spec['reference'] == 'rhf':
        rho = np.einsum('pk,kl,pl->p', phi, Dt, phi)
        keep = (rho < 1e-5) | (rho > 4e-5)  # clear of the density floor
        pts, phi, rho = pts[keep], phi[keep], rho[keep]
        psi = phi @ C_a
        cols, data = ['x', 'y', 'z'], [pts]
        for v in range(5):
            lo, hi, w = alie_weights(eps_a, na, norb, v, True)
            s = (psi[:, lo - 1:hi] ** 2) @ w[lo - 1:hi]
            cols.append('v%d' % v)
            data.append(np.where(rho >= 2e-5, s / np.maximum(rho, 1e-300), np.nan)[:, None])
        if name == 'h2o_631gs':  # diagonal form, semi-empirical copy (energies as they stand)
            rho_d = (phi ** 2) @ np.diag(Dt)
            for v in (0, 4):
                lo, hi, w = alie_weights(eps_a, na, norb, v, False)
                s = (phi ** 2) @ ((C_a[:, lo - 1:hi] ** 2) @ w[lo - 1:hi])
                cols.append('diag%d' % v)
                data.append(np.where(rho_d >= 2e-5, s / np.maximum(rho_d, 1e-300), np.nan)[:, None])
        write_table(os.path.join(out, 'alie.txt'), name, cols, data)

    if name == 'h2o_631gs':  # two grids over the molecule: density and HOMO
        dims = (7, 6, 5)
        ax = [np.linspace(coords[:, i].min() - 2.0, coords[:, i].max() + 2.0, n) for i, n in enumerate(dims)]
        zz, yy, xx = np.meshgrid(ax[2], ax[1], ax[0], indexing='ij')
        gpts = np.stack([xx.ravel(), yy.ravel(), zz.ravel()], axis=1)
        gphi = eval_slots(shells, coords, gpts)
        a = np.einsum('pk,kl,pl->p', gphi, Dt, gphi).astype(np.float32).astype(np.float64)
        b = (gphi @ C_a[:, na - 1]).astype(np.float32).astype(np.float64)
        corr = local_correlation(a, b, dims)
        petke = a * b / np.maximum(a * a, b * b)
        with open(os.path.join(out, 'compare.txt'), 'w') as f:
            f.write('# %s; grid %d %d %d, x fastest; columns: a b correlation petke\n' % ((name,) + dims))
            for row in zip(a, b, corr, petke):
                f.write(' '.join('%.9e' % v for v in row) + '\n')
    print(name, 'kernel references')


def main():
    rng = np.random.default_rng(20261212)
    if '--bench' in sys.argv:
        for name, spec in BENCH.items():
            make_bench(name, spec)
        return
    if '--kernels' in sys.argv:
        rng = np.random.default_rng(20261213)
        for name, spec in MOLECULES.items():
            make_kernel_references(name, spec, rng, True)
        for name, spec in POTENTIAL_ONLY.items():
            make_kernel_references(name, spec, rng, False)
        return
    for name, spec in MOLECULES.items():
        make_fixture(name, spec, rng)


if __name__ == '__main__':
    main()
