#!/usr/bin/python3
"""Charged molecules for the job-path tests: SD files and direct engine runs.

Run by hand (Debian psi4 and mopac; psi4's module lives outside the default
Python path):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/jobs/make_charge_references.py

Writes into CLMacGUI/jobs/tests/data/:
  oxalate.sdf         the oxalate dianion, planar (C-C 1.56, C-O 1.26
                      angstrom, C-C-O 117 degrees), its charges as "M  CHG"
  ammonium.sdf        the ammonium cation, tetrahedral (N-H 1.03 angstrom)
  methyl.sdf          the methyl radical, planar (C-H 1.08 angstrom), its
                      carbon a doublet in "M  RAD"
  charge_references.txt  name|keywords|value of single points at the files'
                      coordinates as written (four decimals):
    oxalate_hf_631gs    psi4 energy('scf'), HF/6-31G*, charge -2 (hartree)
    oxalate_neutral_hf  the same at charge 0, the result of a job that
                        lost the charge
    oxalate_am1         MOPAC AM1 1SCF CHARGE=-2 (heat of formation, kcal/mol)
    ammonium_am1        MOPAC AM1 1SCF CHARGE=1
    methyl_uhf_631gs    psi4 energy('scf'), UHF/6-31G*, a doublet
    water_b3lyp_sto3g   psi4 energy('b3lyp'), RKS/STO-3G, at the water of
                        CLMacGUI/MonitorWindow/tests/data/water.omol
"""
import os
import shutil
import subprocess
import sys

import psi4
import math

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
from make_engine_fixtures import aux_values  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'CLMacGUI', 'jobs', 'tests', 'data')
SCRATCH = '/tmp/ov_charge_references'


SYMBOLS = {1: 'H', 6: 'C', 7: 'N', 8: 'O'}


def oxalate_atoms():
    half, co, tilt = 0.78, 1.26, math.radians(180 - 117)
    atoms = [(6, half, 0.0, 0.0), (6, -half, 0.0, 0.0)]
    for sign in (1, -1):
        for side in (1, -1):
            atoms.append((8, sign * (half + co * math.cos(tilt)), side * co * math.sin(tilt), 0.0))
    return [(z,) + tuple(round(v, 4) for v in xyz) for z, *xyz in atoms]


def ammonium_atoms():
    d = round(1.03 / math.sqrt(3), 4)
    return [(7, 0.0, 0.0, 0.0), (1, d, d, d), (1, -d, -d, d), (1, -d, d, -d), (1, d, -d, -d)]


def methyl_atoms():
    return [(6, 0.0, 0.0, 0.0)] + [(1, round(1.08 * math.cos(math.radians(a)), 4),
                                    round(1.08 * math.sin(math.radians(a)), 4), 0.0) for a in (0, 120, 240)]


def water_atoms():
    """The water of the screen tests' document (MonitorWindow/tests/data/water.omol)."""
    return [(8, 0.0, 0.0, 0.0), (1, 0.9572, 0.0, 0.0), (1, -0.24, 0.927, 0.0)]


def write_sd(name, atoms, bonds, charges, radicals=()):
    """A V2000 SD file of the atoms; bonds (1-based a, b, order); charges (atom, charge);
    radicals (atom, MDL code: 2 doublet)."""
    lines = [name, '  OrvantaModel test fixture', '',
             '%3d%3d  0  0  0  0  0  0  0  0999 V2000' % (len(atoms), len(bonds))]
    for z, x, y, w in atoms:
        lines.append('%10.4f%10.4f%10.4f %-3s 0  0  0  0  0  0  0  0  0  0  0  0' % (x, y, w, SYMBOLS[z]))
    for a, b, order in bonds:
        lines.append('%3d%3d%3d  0' % (a, b, order))
    if charges:
        lines.append('M  CHG%3d' % len(charges) + ''.join('%4d%4d' % c for c in charges))
    if radicals:
        lines.append('M  RAD%3d' % len(radicals) + ''.join('%4d%4d' % r for r in radicals))
    lines += ['M  END', '$$$$']
    with open(os.path.join(DATA, name + '.sdf'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return atoms


def psi4_energy(name, atoms, charge, multiplicity=1, method='scf', basis='6-31g*'):
    folder = os.path.join(SCRATCH, name)
    os.makedirs(folder, exist_ok=True)
    os.chdir(folder)
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.set_output_file(os.path.join(folder, 'psi4.out'), False)
    psi4.set_memory('500 MB')
    psi4.set_num_threads(1)
    lines = ['%d %d' % (charge, multiplicity)] + ['%d %.10f %.10f %.10f' % a for a in atoms]
    psi4.geometry('\n'.join(lines) + '\nsymmetry c1\nno_reorient\nno_com\nunits angstrom\n')
    reference = ('u' if multiplicity > 1 else 'r') + ('hf' if method == 'scf' else 'ks')
    psi4.set_options({'basis': basis, 'reference': reference, 'scf_type': 'pk', 'd_convergence': 1e-8,
                      'e_convergence': 1e-10})
    return psi4.energy(method)


def mopac_heat(name, atoms, charge):
    folder = os.path.join(SCRATCH, name)
    os.makedirs(folder, exist_ok=True)
    job = os.path.join(folder, 'job.mop')
    with open(job, 'w') as f:
        f.write('AM1 1SCF CHARGE=%d AUX(0,PRECISION=9) THREADS=1\n%s\n\n' % (charge, name))
        for z, x, y, w in atoms:
            f.write('%d %.10f 0 %.10f 0 %.10f 0\n' % (z, x, y, w))
    subprocess.run(['mopac', job], check=True, capture_output=True)
    aux = open(job[:-4] + '.aux').read()
    return float(aux_values(aux, 'HEAT_OF_FORMATION:KCAL/MOL')[0]), aux_values(aux, 'MOPAC_VERSION')[0]


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    oxalate = write_sd('oxalate', oxalate_atoms(), [(1, 2, 1), (1, 3, 2), (1, 4, 1), (2, 5, 2), (2, 6, 1)],
                       [(4, -1), (6, -1)])
    ammonium = write_sd('ammonium', ammonium_atoms(), [(1, 2, 1), (1, 3, 1), (1, 4, 1), (1, 5, 1)], [(1, 1)])
    lines = ['oxalate_hf_631gs|SOPT HF 6-31G*|%.10f' % psi4_energy('oxalate_hf', oxalate, -2),
             'oxalate_neutral_hf|SOPT HF 6-31G*|%.10f' % psi4_energy('oxalate_neutral', oxalate, 0)]
    heat, version = mopac_heat('oxalate_am1', oxalate, -2)
    lines.append('oxalate_am1|SOPT AM1|%.8f' % heat)
    heat, _ = mopac_heat('ammonium_am1', ammonium, 1)
    lines.append('ammonium_am1|SOPT AM1|%.8f' % heat)
    methyl = write_sd('methyl', methyl_atoms(), [(1, 2, 1), (1, 3, 1), (1, 4, 1)], [], [(1, 2)])
    lines.append('methyl_uhf_631gs|SOPT HF 6-31G*|%.10f' % psi4_energy('methyl_uhf', methyl, 0, 2))
    lines.append('water_b3lyp_sto3g|SOPT B3LYP STO-3G|%.10f' % psi4_energy('water_b3lyp', water_atoms(), 0, 1,
                                                                              'b3lyp', 'sto-3g'))
    with open(os.path.join(DATA, 'charge_references.txt'), 'w') as f:
        f.write('# name|keywords|value: direct psi4 %s and MOPAC %s runs on the SD files\' atoms '
                '(make_charge_references.py)\n' % (psi4.__version__, version))
        f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
