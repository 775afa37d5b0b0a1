#!/usr/bin/python3
"""psi4's own HF/3-21G optimised energy of phenol as the end-to-end screen
test of a chemist's session builds it (CLMacGUI/shell/tests/ChemistSessionXvfbTest.cpp).

The model kit joins an sp3 oxygen to the ring without turning the new bond,
so its hydroxyl hydrogen stands perpendicular to the ring, and the mechanics
minimisation keeps it there: the molecule has an exact mirror plane through
C1, C4, O and H, on which every gradient stays. The optimisation therefore
ends at the perpendicular stationary point, not at the planar minimum. This
script starts psi4 from the same symmetric form: RDKit's MMFF94 ring made
exactly planar and mirror-symmetric, the O-H bond perpendicular to it.
Run by hand:

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/jobs/make_session_reference.py

Writes CLMacGUI/shell/tests/data/phenol_hf321g_energy.txt: one line, the
energy in hartree.
"""
import math
import os
import sys

import numpy
import psi4
from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
from make_engine_fixtures import run_psi4  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'CLMacGUI', 'shell', 'tests', 'data')


def perpendicular_phenol():
    """Atoms (z, x, y, z) of phenol with a mirror plane y = 0 and the
    hydroxyl hydrogen perpendicular to the ring plane z = 0."""
    molecule = Chem.AddHs(Chem.MolFromSmiles('c1ccccc1O'))
    AllChem.EmbedMolecule(molecule, randomSeed=7)
    AllChem.MMFFOptimizeMolecule(molecule)
    xyz = molecule.GetConformer().GetPositions()
    z = [a.GetAtomicNum() for a in molecule.GetAtoms()]
    oxygen = z.index(8)
    ipso = [n.GetIdx() for n in molecule.GetAtomWithIdx(oxygen).GetNeighbors() if n.GetAtomicNum() == 6][0]
    ring = [a.GetIdx() for a in molecule.GetAtoms() if a.GetIsAromatic()]
    para = max(ring, key=lambda i: numpy.linalg.norm(xyz[i] - xyz[ipso]))
    hydroxyl = [n.GetIdx() for n in molecule.GetAtomWithIdx(oxygen).GetNeighbors() if n.GetAtomicNum() == 1][0]
    # Axes: x from C4 through C1, z normal to the ring.
    centre = xyz[ring].mean(axis=0)
    normal = numpy.linalg.svd(xyz[ring] - centre)[2][2]
    x = xyz[ipso] - xyz[para]
    x -= normal * numpy.dot(x, normal)
    x /= numpy.linalg.norm(x)
    y = numpy.cross(normal, x)
    local = [numpy.array([numpy.dot(p - centre, x), numpy.dot(p - centre, y), 0.0]) for p in xyz]
    # Mirror-symmetric in y: atoms on the axis get y = 0, the others are
    # paired with their mirror images and averaged.
    heavy_and_ring_h = [i for i in range(len(z)) if i != hydroxyl]
    done = set()
    for i in heavy_and_ring_h:
        if i in done:
            continue
        if abs(local[i][1]) < 0.3:
            local[i][1] = 0.0
            done.add(i)
            continue
        mirror = numpy.array([local[i][0], -local[i][1], 0.0])
        j = min((k for k in heavy_and_ring_h if k != i and z[k] == z[i]),
                key=lambda k: numpy.linalg.norm(local[k] - mirror))
        ax, ay = (local[i][0] + local[j][0]) / 2, (abs(local[i][1]) + abs(local[j][1])) / 2
        local[i] = numpy.array([ax, math.copysign(ay, local[i][1]), 0.0])
        local[j] = numpy.array([ax, -local[i][1], 0.0])
        done.update((i, j))
    # The hydroxyl hydrogen: 0.96 A from the oxygen, C-O-H 108.5 degrees, in
    # the mirror plane and perpendicular to the ring.
    angle = math.radians(180.0 - 108.5)
    local[hydroxyl] = local[oxygen] + 0.96 * numpy.array([math.cos(angle), 0.0, math.sin(angle)])
    return [(z[i], *local[i]) for i in range(len(z))]


def main():
    energy, _ = run_psi4('session_phenol', perpendicular_phenol(), 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'},
                         optimise=True)
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, 'phenol_hf321g_energy.txt'), 'w') as f:
        f.write('%.10f\n' % energy)
    print('psi4 %s HF/3-21G optimised phenol, hydroxyl perpendicular: %.10f' % (psi4.__version__, energy))


if __name__ == '__main__':
    main()
