#!/usr/bin/python3
"""Transition states of the reaction database (resources/data/ts.db).

Each reaction is drawn as a user draws it: atoms with labels, the bonds of
the reactant and the arrows (four atom labels per arrow: the source pair,
"-" for a lone pair, then the destination pair, "-" for an atom). For each
one psi4 (Debian package) searches the transition state from the guess
below (optking, eigenvector following from a computed Hessian) and confirms
it by a frequency run with exactly one imaginary frequency. The three small
reactions are searched at B3LYP/6-31G*; the larger ones at HF/3-21G, whose
Hessian psi4 computes analytically: a B3LYP Hessian is made from finite
differences of gradients, which for 14-16 atoms took hours here. The
database holds a geometry the reaction search starts from, so the lower
level serves.

    /usr/bin/python3 tools/tsdb/reactions.py inputs           # writes runs/<name>/input.dat
    /usr/bin/python3 tools/tsdb/reactions.py run [name ...]   # psi4 runs into runs/<name>/
    /usr/bin/python3 tools/tsdb/reactions.py spec             # writes reactions.txt from the results

reactions.txt is read by make_tsdb (tools/tsdb/MakeTsdb.cpp), which writes
the records with the library's own insertDB:
    REACTION <name> <atoms> <bonds>
    <label> <Z> <x> <y> <z>      transition-state coordinates (Angstrom)
    <label1> <label2> <order>    reactant bonds
    ARROWS <text>
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# name: (charge, multiplicity, atoms [(label, Z, x, y, z) guess], bonds, arrows
#        [, distances (label, label, angstrom) held in a first HF/3-21G
#        optimisation that brings a rough guess near the transition state])
REACTIONS = {
    'HCN to HNC': (0, 1, [
        ('C1', 6, 0.000, 0.000, 0.0), ('N1', 7, 1.180, 0.000, 0.0), ('H1', 1, 0.550, 1.150, 0.0)],
        [('C1', 'N1', 3), ('C1', 'H1', 1)],
        'H1 C1 H1 N1'),
    'SN2 chloride methyl chloride': (-1, 1, [
        ('Cl1', 17, -2.320, 0.000, 0.000), ('C1', 6, 0.000, 0.000, 0.000), ('Cl2', 17, 2.320, 0.000, 0.000),
        ('H1', 1, 0.000, 1.070, 0.000), ('H2', 1, 0.000, -0.535, 0.927), ('H3', 1, 0.000, -0.535, -0.927)],
        [('C1', 'Cl2', 1), ('C1', 'H1', 1), ('C1', 'H2', 1), ('C1', 'H3', 1)],
        'Cl1 - Cl1 C1 C1 Cl2 Cl2 -'),
    # Guess: a planar four-membered C1-C2-O1-H4 ring (C-H 1.45, O-H 1.30).
    'Keto-enol acetaldehyde': (0, 1, [
        ('C1', 6, -1.400, 0.000, 0.000), ('C2', 6, 0.000, 0.000, 0.000), ('O1', 8, 0.231, 1.310, 0.000),
        ('H4', 1, -1.065, 1.411, 0.000), ('H1', 1, -1.950, -0.450, 0.900), ('H2', 1, -1.950, -0.450, -0.900),
        ('H3', 1, 0.550, -0.950, 0.000)],
        [('C1', 'C2', 1), ('C2', 'O1', 2), ('C1', 'H4', 1), ('C1', 'H1', 1), ('C1', 'H2', 1), ('C2', 'H3', 1)],
        'C1 H4 C1 C2 C2 O1 O1 H4'),
    # Guess: s-cis butadiene in a plane with ethylene 2.04 A below it, the
    # new bonds 2.2 A long, each terminal CH2 bent away from its partner (a
    # cyclohexene guess fell back to cyclohexene twice).
    'Diels-Alder butadiene ethylene': (0, 1, [
        ('C1', 6, -1.450, 0.000, 0.000), ('C2', 6, -0.700, 1.180, 0.000), ('C3', 6, 0.700, 1.180, 0.000),
        ('C4', 6, 1.450, 0.000, 0.000), ('C5', 6, 0.690, -0.300, -2.040), ('C6', 6, -0.690, -0.300, -2.040),
        ('H1', 1, -1.119, -0.847, 0.582), ('H2', 1, -2.526, 0.047, -0.074), ('H3', 1, -1.238, 2.116, 0.000),
        ('H4', 1, 1.238, 2.116, 0.000), ('H5', 1, 2.526, 0.047, -0.074), ('H6', 1, 1.119, -0.847, 0.582),
        ('H7', 1, 1.068, -1.255, -2.375), ('H8', 1, 1.068, 0.518, -2.635), ('H9', 1, -1.068, 0.518, -2.635),
        ('H10', 1, -1.068, -1.255, -2.375)],
        [('C1', 'C2', 2), ('C2', 'C3', 1), ('C3', 'C4', 2), ('C5', 'C6', 2), ('C1', 'H1', 1), ('C1', 'H2', 1),
         ('C2', 'H3', 1), ('C3', 'H4', 1), ('C4', 'H5', 1), ('C4', 'H6', 1), ('C5', 'H7', 1), ('C5', 'H8', 1),
         ('C6', 'H9', 1), ('C6', 'H10', 1)],
        'C5 C6 C6 C1 C1 C2 C2 C3 C3 C4 C4 C5',
        [('C1', 'C6', 2.27), ('C4', 'C5', 2.27)]),
    # The four six-centre guesses below are RDKit (ETKDG, UFF) rings of the
    # transition state's atoms, the forming and breaking bonds then held at
    # transition-state-like lengths by the first optimisation.
    # Cope: the chair ring of [CH]1CC[CH]CC1; C3-C4 breaks, C1-C6 forms.
    'Cope chair hexadiene': (0, 1, [
        ('C1', 6, -1.284, -0.704, 0.209), ('C2', 6, 0.005, -1.177, 0.890), ('C3', 6, 1.240, -0.804, 0.063),
        ('C4', 6, 1.284, 0.704, -0.209), ('C5', 6, -0.005, 1.177, -0.890), ('C6', 6, -1.240, 0.804, -0.063),
        ('H1', 1, 0.081, -0.745, 1.912), ('H2', 1, 2.154, -1.108, 0.616), ('H3', 1, 1.220, -1.360, -0.900),
        ('H4', 1, 1.419, 1.255, 0.747), ('H5', 1, 2.149, 0.937, -0.865), ('H6', 1, -0.081, 0.745, -1.912),
        ('H7', 1, -1.220, 1.360, 0.900), ('H8', 1, -2.154, 1.108, -0.616), ('H9', 1, -2.149, -0.937, 0.865),
        ('H10', 1, -1.419, -1.255, -0.747)],
        [('C1', 'C2', 2), ('C2', 'C3', 1), ('C3', 'C4', 1), ('C4', 'C5', 1), ('C5', 'C6', 2), ('C2', 'H1', 1),
         ('C3', 'H2', 1), ('C3', 'H3', 1), ('C4', 'H4', 1), ('C4', 'H5', 1), ('C5', 'H6', 1), ('C6', 'H7', 1),
         ('C6', 'H8', 1), ('C1', 'H9', 1), ('C1', 'H10', 1)],
        'C5 C6 C6 C1 C1 C2 C2 C3 C3 C4 C4 C5',
        [('C3', 'C4', 2.0), ('C1', 'C6', 2.0)]),
    # Claisen: O1-C3 breaks, C1-C5 forms. The guess is the Cope chair
    # transition state (HF/3-21G, above) with its C3 made the oxygen: a
    # product-like ring as guess ended at another saddle twice.
    'Claisen allyl vinyl ether': (0, 1, [
        ('C1', 6, -1.229, -0.934, 0.303), ('C2', 6, 0.006, -1.111, 0.916), ('O1', 8, 1.178, -1.027, 0.175),
        ('C3', 6, 1.229, 0.934, -0.303), ('C4', 6, -0.006, 1.111, -0.916), ('C5', 6, -1.178, 1.027, -0.175),
        ('H1', 1, 0.067, -0.980, 1.982), ('H2', 1, 1.368, 1.299, 0.698), ('H3', 1, 2.120, 0.967, -0.906),
        ('H4', 1, -0.067, 0.980, -1.982), ('H5', 1, -1.182, 1.398, 0.833), ('H6', 1, -2.123, 1.132, -0.680),
        ('H7', 1, -2.120, -0.967, 0.906), ('H8', 1, -1.368, -1.299, -0.698)],
        [('C1', 'C2', 2), ('C2', 'O1', 1), ('O1', 'C3', 1), ('C3', 'C4', 1), ('C4', 'C5', 2), ('C2', 'H1', 1),
         ('C3', 'H2', 1), ('C3', 'H3', 1), ('C4', 'H4', 1), ('C5', 'H5', 1), ('C5', 'H6', 1), ('C1', 'H7', 1),
         ('C1', 'H8', 1)],
        'C4 C5 C5 C1 C1 C2 C2 O1 O1 C3 C3 C4',
        [('O1', 'C3', 2.1), ('C1', 'C5', 2.3)]),
    # [1,5]-H shift: s-cis cis-1,3-pentadiene; H8 moves from C5 to C1. The
    # guess curls the carbons on a circle so that C1 and C5 are 2.47 A apart
    # and H8 can sit 1.43 A from both (from the open s-cis chain no
    # geometry held both distances), C1 and C5 carrying their other two
    # hydrogens as in a trigonal centre.
    '1,5-H shift pentadiene': (0, 1, [
        ('C1', 6, -0.683, -1.235, 0.000), ('C2', 6, 0.717, -1.216, 0.000), ('C3', 6, 1.411, 0.000, 0.000),
        ('C4', 6, 0.717, 1.216, 0.000), ('C5', 6, -0.683, 1.235, 0.000), ('H1', 1, -1.206, -1.053, -0.927),
        ('H2', 1, -1.194, -1.956, 0.620), ('H3', 1, 1.265, -2.146, 0.000), ('H4', 1, 2.491, 0.000, 0.000),
        ('H5', 1, 1.265, 2.146, 0.000), ('H6', 1, -1.194, 1.956, 0.620), ('H7', 1, -1.206, 1.053, -0.927),
        ('H8', 1, -0.683, 0.000, 0.721)],
        [('C1', 'C2', 2), ('C2', 'C3', 1), ('C3', 'C4', 2), ('C4', 'C5', 1), ('C1', 'H1', 1), ('C1', 'H2', 1),
         ('C2', 'H3', 1), ('C3', 'H4', 1), ('C4', 'H5', 1), ('C5', 'H6', 1), ('C5', 'H7', 1), ('C5', 'H8', 1)],
        'C5 H8 H8 C1 C1 C2 C2 C3 C3 C4 C4 C5',
        [('C5', 'H8', 1.43), ('C1', 'H8', 1.43)]),
    # Ene: the ring of [CH]1COCCC1 with the oxygen turned into the moving
    # hydrogen H10; H10 moves from C3 to C5, C1-C4 forms.
    'Ene propene ethylene': (0, 1, [
        ('C1', 6, -0.385, 1.258, 0.071), ('C2', 6, 0.950, 1.011, -0.631), ('C3', 6, 1.570, -0.300, -0.136),
        ('C4', 6, -1.270, 0.013, -0.014), ('C5', 6, -0.481, -1.224, 0.434), ('H1', 1, 0.797, 0.963, -1.731),
        ('H2', 1, 2.503, -0.484, -0.708), ('H3', 1, 1.856, -0.215, 0.937), ('H4', 1, -1.122, -2.120, 0.300),
        ('H5', 1, -0.233, -1.161, 1.519), ('H6', 1, -2.164, 0.144, 0.633), ('H7', 1, -1.613, -0.129, -1.063),
        ('H8', 1, -0.196, 1.509, 1.137), ('H9', 1, -0.901, 2.121, -0.401), ('H10', 1, 0.689, -1.388, -0.347)],
        [('C1', 'C2', 2), ('C2', 'C3', 1), ('C4', 'C5', 2), ('C2', 'H1', 1), ('C3', 'H2', 1), ('C3', 'H3', 1),
         ('C5', 'H4', 1), ('C5', 'H5', 1), ('C4', 'H6', 1), ('C4', 'H7', 1), ('C1', 'H8', 1), ('C1', 'H9', 1),
         ('C3', 'H10', 1)],
        'C2 C1 C1 C4 C4 C5 C5 H10 H10 C3 C3 C2',
        [('C1', 'C4', 2.2), ('C3', 'H10', 1.35), ('C5', 'H10', 1.45)]),

}

PSI4_INPUT = """memory 1 GB
molecule ts {{
{charge} {mult}
{atoms}
units angstrom
symmetry c1
}}
set basis {basis}
set scf_type {scf_type}
set maxiter 200
{prepare}set basis {basis}
set opt_type ts
set full_hess_every {hess_every}
set geom_maxiter 200
e, wfn = optimize('{method}', return_wfn=True)
e, wfn = frequency('{method}', molecule=ts, return_wfn=True)
freqs = wfn.frequencies().to_array()
with open('result.xyz', 'w') as f:
    f.write('imaginary %d\\n' % sum(1 for v in freqs if v < 0))
    f.write('energy %.10f\\n' % e)
    for i in range(ts.natom()):
        f.write('%s %.8f %.8f %.8f\\n' % (ts.symbol(i), ts.x(i) * 0.52917721067, ts.y(i) * 0.52917721067,
                                        ts.z(i) * 0.52917721067))
"""


def slug(name):
    return re.sub(r'[^A-Za-z0-9]+', '_', name).strip('_')


PREPARE = """set basis 3-21G
set geom_maxiter {maxiter}
set optking {{
  fixed_distance = ("
{fixed}
  ")
}}
try:
    optimize('scf')
except psi4.OptimizationConvergenceError:
    pass  # the TS search starts from where the held optimisation got to
set optking {{
  fixed_distance = (" ")
}}
"""


# Reactions searched at B3LYP/6-31G*; the rest at HF/3-21G (see above).
B3LYP_REACTIONS = ('HCN to HNC', 'SN2 chloride methyl chloride', 'Keto-enol acetaldehyde')


# Reactions whose search lost the saddle with an updated Hessian (the
# Diels-Alder run fell to cyclohexene, the Claisen one to a collapsed ring)
# or whose held optimisation used up the step count the search shares with it
# (the [1,5]-H shift): these compute the Hessian at every step, and their held
# optimisation, which only oscillates after a few dozen steps, stops at 60.
HESSIAN_EVERY_STEP = ('Diels-Alder butadiene ethylene', 'Claisen allyl vinyl ether', '1,5-H shift pentadiene')

# A result whose held pairs end farther than this from the drawn guess (in
# Angstrom) is another saddle than the drawn reaction's.
HELD_PAIR_TOLERANCE = 0.35


def level(name):
    return ('b3lyp', '6-31G*') if name in B3LYP_REACTIONS else ('scf', '3-21G')


def prepare_step(atoms, distances, maxiter):
    index = {a[0]: i + 1 for i, a in enumerate(atoms)}
    fixed = '\n'.join('    %d %d %.3f' % (index[a], index[b], r) for a, b, r in distances)
    return PREPARE.format(fixed=fixed, maxiter=maxiter)


def write_input(name):
    charge, mult, atoms = REACTIONS[name][:3]
    distances = REACTIONS[name][5] if len(REACTIONS[name]) > 5 else []
    folder = os.path.join(HERE, 'runs', slug(name))
    os.makedirs(folder, exist_ok=True)
    lines = '\n'.join('%s %.6f %.6f %.6f' % (re.sub(r'\d', '', a[0]), a[2], a[3], a[4]) for a in atoms)
    with open(os.path.join(folder, 'input.dat'), 'w') as f:
        method, basis = level(name)
        every_step = name in HESSIAN_EVERY_STEP
        f.write(PSI4_INPUT.format(charge=charge, mult=mult, atoms=lines, method=method, basis=basis,
                                  scf_type='df' if method == 'b3lyp' else 'pk',
                                  hess_every=1 if every_step else 0,
                                  prepare=prepare_step(atoms, distances, 60 if every_step else 200)
                                  if distances else ''))
    return folder


def run(names):
    for name in names or REACTIONS:
        folder = write_input(name)
        subprocess.run(['psi4', '-n', '2', 'input.dat', 'output.dat'], cwd=folder, check=False)


def held_pair_drift(atoms, distances, xyz):
    """The largest distance of a held pair from its guess, in Angstrom."""
    index = {a[0]: i for i, a in enumerate(atoms)}
    drift = 0.0
    for a, b, r in distances:
        pa, pb = (list(map(float, xyz[index[l]][1:4])) for l in (a, b))
        drift = max(drift, abs(sum((u - v) ** 2 for u, v in zip(pa, pb)) ** 0.5 - r))
    return drift


def spec():
    out = []
    for name, (_, _, atoms, bonds, arrows, *rest) in REACTIONS.items():
        path = os.path.join(HERE, 'runs', slug(name), 'result.xyz')
        if not os.path.exists(path):
            print('no transition state yet for', name)
            continue
        lines = open(path).read().split('\n')
        if lines[0] != 'imaginary 1':
            print('not a transition state (%s):' % lines[0], name)
            continue
        xyz = [l.split() for l in lines[2:] if l.strip()]
        drift = held_pair_drift(atoms, rest[0], xyz) if rest else 0.0
        if drift > HELD_PAIR_TOLERANCE:
            print('another saddle (a held pair moved %.2f A):' % drift, name)
            continue
        out.append('REACTION %s %d %d' % (slug(name), len(atoms), len(bonds)))
        for (label, z, _, _, _), row in zip(atoms, xyz):
            out.append('%s %d %s %s %s' % (label, z, row[1], row[2], row[3]))
        for a, b, order in bonds:
            out.append('%s %s %d' % (a, b, order))
        out.append('ARROWS ' + arrows)
    with open(os.path.join(HERE, 'reactions.txt'), 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    if len(sys.argv) > 1 and sys.argv[1] == 'run':
        run(sys.argv[2:])
    elif len(sys.argv) > 1 and sys.argv[1] == 'inputs':
        for name in REACTIONS:
            write_input(name)
    elif len(sys.argv) > 1 and sys.argv[1] == 'spec':
        spec()
    else:
        print(__doc__)
