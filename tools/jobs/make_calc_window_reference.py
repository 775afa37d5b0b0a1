#!/usr/bin/python3
"""psi4's own HF/3-21G energy of the water document that the screen test of
the Calculations dialog submits (CLMacGUI/MonitorWindow/tests/data/water.omol),
with the settings of the engine program's input. Run by hand:

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/jobs/make_calc_window_reference.py

Writes CLMacGUI/MonitorWindow/tests/data/water_energy.txt: one line, the
energy in hartree.
"""
import os
import sys

import psi4

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
from make_engine_fixtures import run_psi4  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'CLMacGUI', 'MonitorWindow', 'tests', 'data')


def document_atoms(path):
    """The atoms of the document's input section: (Z, x, y, z) up to ENDCART."""
    lines = open(path).read().split('BEGININPUT\n', 1)[1].split('\n')
    atoms = []
    for line in lines[3:]:  # keywords, title, charge and multiplicity
        if line.strip() == 'ENDCART':
            break
        z, x, y, w = line.split()
        atoms.append((int(z), float(x), float(y), float(w)))
    return atoms


def main():
    atoms = document_atoms(os.path.join(DATA, 'water.omol'))
    energy, _ = run_psi4('calc_window_water', atoms, 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'})
    with open(os.path.join(DATA, 'water_energy.txt'), 'w') as f:
        f.write('%.10f\n' % energy)
    print('psi4 %s HF/3-21G: %.10f' % (psi4.__version__, energy))


if __name__ == '__main__':
    main()
