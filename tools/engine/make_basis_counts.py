#!/usr/bin/env python3
"""Basis-function counts of psi4's own basis library, for the engine's
memory estimate (outside/engine/tests/data/basis_counts.txt).

Copies the entries of H, C, N and O of a cartesian and a spherical basis
file into small fixtures of the same format, and asks psi4 how many basis
functions it builds for a few molecules in each basis. Run by hand where
psi4 is installed:  tools/engine/make_basis_counts.py
"""
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, '..', '..', 'outside', 'engine', 'tests', 'data')
LIBRARY = '/usr/share/psi4/basis'
BASES = {'6-31G*': '6-31gs.gbs', 'cc-pVDZ': 'cc-pvdz.gbs', 'aug-cc-pVTZ': 'aug-cc-pvtz.gbs'}
ELEMENTS = {'H', 'C', 'N', 'O'}
MOLECULES = {
    'water': 'O 0 0 0.1173\nH 0 0.7572 -0.4692\nH 0 -0.7572 -0.4692',
    'formaldehyde': 'C 0 0 -0.529\nO 0 0 0.677\nH 0 0.935 -1.118\nH 0 -0.935 -1.118',
    'methylamine': 'C 0 0 0\nN 1.47 0 0\nH -0.36 1.03 0\nH -0.36 -0.51 0.89\nH -0.36 -0.51 -0.89\n'
                   'H 1.81 -0.47 0.82\nH 1.81 -0.47 -0.82',
}


def excerpt(text):
    """The header and the entries of ELEMENTS of a .gbs file, as they are."""
    parts = text.split('****')
    kept = [parts[0].rstrip('\n') + '\n']
    for entry in parts[1:]:
        words = entry.split()
        if words and words[0].upper() in {e.upper() for e in ELEMENTS}:
            kept.append(entry.strip('\n') + '\n')
    return '****\n'.join(kept) + '****\n'


def psi4_counts(basis):
    script = 'ov_out = open("counts.txt", "w")\n'
    for name, atoms in MOLECULES.items():
        script += 'ov_m = geometry("""\n0 1\n%s\nsymmetry c1\n""")\n' % atoms
        script += ('ov_b = core.BasisSet.build(ov_m, "ORBITAL", "%s")\n' % basis +
                   'ov_out.write("%s %%d\\n" %% ov_b.nbf())\n' % name)
    script += 'ov_out.close()\n'
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, 'in.dat'), 'w') as f:
            f.write(script)
        subprocess.run(['psi4', '-i', 'in.dat', '-o', 'out.dat'], cwd=folder, check=True)
        with open(os.path.join(folder, 'counts.txt')) as f:
            return [line.split() for line in f]


def main():
    lines = ['# basis|fixture file|molecule|basis functions psi4 builds (tools/engine/make_basis_counts.py)']
    for basis, file_name in BASES.items():
        with open(os.path.join(LIBRARY, file_name)) as f:
            fixture = 'basis_' + file_name
            with open(os.path.join(DATA, fixture), 'w') as out:
                out.write(excerpt(f.read()))
        for name, count in psi4_counts(basis):
            lines.append('|'.join([basis, fixture, name, count]))
    with open(os.path.join(DATA, 'basis_counts.txt'), 'w') as f:
        f.write('\n'.join(lines) + '\n')


if __name__ == '__main__':
    main()
