#!/usr/bin/python3
"""psi4's own HF/3-21G optimised energy of phenol, for the end-to-end screen
test of a chemist's session (CLMacGUI/shell/tests/ChemistSessionXvfbTest.cpp).
The start geometry is RDKit's MMFF94 minimum; the optimiser of psi4 ends in
the same planar minimum from any sensible start. Run by hand:

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/jobs/make_session_reference.py

Writes CLMacGUI/shell/tests/data/phenol_hf321g_energy.txt: one line, the
energy in hartree.
"""
import os
import sys

import psi4
from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
from make_engine_fixtures import run_psi4  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'CLMacGUI', 'shell', 'tests', 'data')


def phenol_atoms():
    molecule = Chem.AddHs(Chem.MolFromSmiles('c1ccccc1O'))
    AllChem.EmbedMolecule(molecule, randomSeed=7)
    AllChem.MMFFOptimizeMolecule(molecule)
    position = molecule.GetConformer().GetPositions()
    return [(a.GetAtomicNum(), *position[a.GetIdx()]) for a in molecule.GetAtoms()]


def main():
    energy, _ = run_psi4('session_phenol', phenol_atoms(), 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'},
                         optimise=True)
    os.makedirs(DATA, exist_ok=True)
    with open(os.path.join(DATA, 'phenol_hf321g_energy.txt'), 'w') as f:
        f.write('%.10f\n' % energy)
    print('psi4 %s HF/3-21G optimised phenol: %.10f' % (psi4.__version__, energy))


if __name__ == '__main__':
    main()
