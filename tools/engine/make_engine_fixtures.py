#!/usr/bin/python3
"""Reference results of direct psi4 and MOPAC runs for the engine program's tests.

Run by hand (Debian psi4 and mopac; psi4's module lives outside the default
Python path):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/engine/make_engine_fixtures.py

Writes into outside/engine/tests/data/:
  h2o_631gs.fchk, ch2o_ccpvdz.fchk
            psi4's formatted checkpoints of the SCFs behind the orbital
            archives of graphics/numerics/tests/data (same geometry, basis
            and convergence), read by the archive conversion tests
  psi4_reference.txt
            one line per case: name, keywords, multiplicity, then psi4's
            energy (hartree); for the frequency case the vibrations (cm-1)
            follow; the same settings as the engine program's input
            (scf_type pk, d_convergence 1e-8, e_convergence 1e-10, c1,
            geometry as given)
  mopac_reference.txt
            name, method, heat of formation (kcal/mol) from MOPAC's own
            AUX file (1SCF at the given geometry), then the dipole (debye)
            and the atomic charges
  nma_opt.txt
            N-methylacetamide optimised from the geometry above by psi4
            (HF/3-21G, optimize() with the engine program's settings) and by
            MOPAC (AM1, its default optimiser): "<engine> Z x y z" (angstrom)
  water_am1.aux, formaldehyde_pm3.aux
            MOPAC's AUX files with the orbitals (VECTORS), read by the
            archive conversion tests
"""
import os
import re
import shutil
import subprocess
import sys

import psi4

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data')

WATER = [(8, 0.0, 0.0, 0.1173), (1, 0.0, 0.7572, -0.4692), (1, 0.0, -0.7572, -0.4692)]
FORMALDEHYDE = [(6, 0.0, 0.0, -0.529), (8, 0.0, 0.0, 0.677), (1, 0.0, 0.935, -1.118), (1, 0.0, -0.935, -1.118)]
METHYLENE = [(6, 0.0, 0.0, 0.1027), (1, 0.0, 0.9956, -0.3081), (1, 0.0, -0.9956, -0.3081)]
METHANE = [(6, 0.0, 0.0, 0.0), (1, 0.629, 0.629, 0.629), (1, -0.629, -0.629, 0.629), (1, -0.629, 0.629, -0.629),
           (1, 0.629, -0.629, -0.629)]
BENZENE = [(6, 0.0, 1.3968, 0.0), (6, 1.2097, 0.6984, 0.0), (6, 1.2097, -0.6984, 0.0), (6, 0.0, -1.3968, 0.0),
           (6, -1.2097, -0.6984, 0.0), (6, -1.2097, 0.6984, 0.0), (1, 0.0, 2.4842, 0.0), (1, 2.1514, 1.2421, 0.0),
           (1, 2.1514, -1.2421, 0.0), (1, 0.0, -2.4842, 0.0), (1, -2.1514, -1.2421, 0.0), (1, -2.1514, 1.2421, 0.0)]
ACETIC_ACID = [(6, -1.4044, -0.1520, 0.0), (6, 0.0868, 0.0410, 0.0), (8, 0.6260, 1.1270, 0.0),
               (8, 0.7660, -1.1180, 0.0), (1, 1.7050, -0.8860, 0.0), (1, -1.8750, 0.8310, 0.0),
               (1, -1.7020, -0.7130, 0.8890), (1, -1.7020, -0.7130, -0.8890)]

# name, keywords as the job gives them, molecule, multiplicity, psi4 method, options
PSI4_CASES = [
    ('water_rhf', 'SOPT HF 6-31G*', WATER, 1, 'scf', {'basis': '6-31g*', 'reference': 'rhf'}),
    ('formaldehyde_rhf', 'SOPT HF 6-31G*', FORMALDEHYDE, 1, 'scf', {'basis': '6-31g*', 'reference': 'rhf'}),
    ('methylene_uhf', 'SOPT UHF 6-31G*', METHYLENE, 3, 'scf', {'basis': '6-31g*', 'reference': 'uhf'}),
    ('water_b3lyp', 'SOPT B3LYP 6-31G*', WATER, 1, 'b3lyp', {'basis': '6-31g*', 'reference': 'rks'}),
    ('water_mp2', 'SOPT MP2 CC-PVDZ', WATER, 1, 'mp2', {'basis': 'cc-pvdz', 'reference': 'rhf', 'mp2_type': 'conv'}),
]
FREQUENCY_CASE = ('water_freq', 'SOPT FREQ HF 3-21G', WATER, 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'})

# N-methylacetamide, a small drug-like fragment (peptide bond), for the optimisations
NMA = [(6, -1.8940, -0.3630, 0.0), (6, -0.4190, -0.0580, 0.0), (8, 0.0200, 1.0870, 0.0), (7, 0.3950, -1.1450, 0.0),
       (6, 1.8310, -0.9780, 0.0), (1, -0.0120, -2.0720, 0.0), (1, -2.4390, 0.5820, 0.0), (1, -2.1680, -0.9390, 0.8860),
       (1, -2.1680, -0.9390, -0.8860), (1, 2.1280, 0.0720, 0.0), (1, 2.2550, -1.4590, 0.8850),
       (1, 2.2550, -1.4590, -0.8850)]

MOPAC_MOLECULES = [('water', WATER), ('methane', METHANE), ('benzene', BENZENE),
                   ('formaldehyde', FORMALDEHYDE), ('acetic_acid', ACETIC_ACID)]
SYMBOLS = {1: 'H', 6: 'C', 7: 'N', 8: 'O'}


def psi4_molecule(atoms, multiplicity):
    lines = ['0 %d' % multiplicity] + ['%d %.10f %.10f %.10f' % a for a in atoms]
    return psi4.geometry('\n'.join(lines) + '\nsymmetry c1\nno_reorient\nno_com\nunits angstrom\n')


def run_psi4(name, atoms, multiplicity, method, options, frequencies=False, optimise=False):
    scratch = '/tmp/ov_engine_fixture_' + name
    os.makedirs(scratch, exist_ok=True)
    os.chdir(scratch)
    psi4.core.clean()
    psi4.core.clean_options()
    psi4.set_output_file(os.path.join(scratch, 'psi4.out'), False)
    psi4.set_memory('500 MB')
    psi4.set_num_threads(1)
    psi4_molecule(atoms, multiplicity)
    psi4.set_options(dict(options, scf_type='pk', d_convergence=1e-8, e_convergence=1e-10))
    if optimise:
        energy, wfn = psi4.optimize(method, return_wfn=True)
    elif frequencies:
        energy, wfn = psi4.frequency(method, return_wfn=True)
    else:
        energy, wfn = psi4.energy(method, return_wfn=True)
    return energy, wfn


def checkpoint(name, atoms, basis):
    _, wfn = run_psi4(name, atoms, 1, 'scf', {'basis': basis, 'reference': 'rhf'})
    path = os.path.join(DATA, name + '.fchk')
    psi4.fchk(wfn, path)
    print(name, 'checkpoint')


def psi4_references():
    lines = []
    for name, keywords, atoms, mult, method, options in PSI4_CASES:
        energy, _ = run_psi4(name, atoms, mult, method, options)
        lines.append('%s|%s|%d|%.10f' % (name, keywords, mult, energy))
        print(name, energy)
    name, keywords, atoms, mult, method, options = FREQUENCY_CASE
    energy, wfn = run_psi4(name, atoms, mult, method, options, frequencies=True)
    vib = wfn.frequency_analysis
    omega = [vib['omega'].data[i].real for i, k in enumerate(vib['TRV'].data) if k == 'V']
    lines.append('%s|%s|%d|%.10f|%s' % (name, keywords, mult, energy, ' '.join('%.4f' % w for w in omega)))
    print(name, energy, omega)
    with open(os.path.join(DATA, 'psi4_reference.txt'), 'w') as f:
        f.write('# name|keywords|multiplicity|energy (hartree)[|vibrations (cm-1)], direct psi4 %s runs\n'
                % psi4.__version__)
        f.write('\n'.join(lines) + '\n')


def aux_values(text, key):
    m = re.search(r'^ *' + re.escape(key) + r'(?:\[\d+\])?=(.*?)(?=^ *[A-Z_]+[:\[=]|\Z)', text, re.M | re.S)
    return m.group(1).replace('D', 'E').split() if m else []


def mopac_references():
    scratch = '/tmp/ov_engine_fixture_mopac'
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    lines = []
    for method in ('AM1', 'PM3'):
        for name, atoms in MOPAC_MOLECULES:
            job = os.path.join(scratch, '%s_%s.mop' % (name, method))
            with open(job, 'w') as f:
                f.write('%s 1SCF CHARGE=0 AUX(0,PRECISION=9,MOS=99999,99999) VECTORS\n%s\n\n' % (method, name))
                for z, x, y, w in atoms:
                    f.write('%s %.10f 0 %.10f 0 %.10f 0\n' % (SYMBOLS[z], x, y, w))
            subprocess.run(['mopac', job], check=True, capture_output=True)
            aux = open(job[:-4] + '.aux').read()
            if (name, method) in (('water', 'AM1'), ('formaldehyde', 'PM3')):
                with open(os.path.join(DATA, '%s_%s.aux' % (name, method.lower())), 'w') as f:
                    f.write(aux)
            heat = float(aux_values(aux, 'HEAT_OF_FORMATION:KCAL/MOL')[0])
            dipole = [float(v) for v in aux_values(aux, 'DIP_VEC:DEBYE')]
            charges = [float(v) for v in aux_values(aux, 'ATOM_CHARGES')]
            lines.append('%s|%s|%.10f|%s|%s' % (name, method, heat, ' '.join('%.8f' % v for v in dipole),
                                                 ' '.join('%.8f' % v for v in charges)))
            print(name, method, heat)
    version = aux_values(aux, 'MOPAC_VERSION')[0]
    with open(os.path.join(DATA, 'mopac_reference.txt'), 'w') as f:
        f.write('# name|method|heat of formation (kcal/mol)|dipole (debye)|charges, direct MOPAC runs %s\n' % version)
        f.write('\n'.join(lines) + '\n')


def optimisations():
    lines = []
    run_psi4('nma', NMA, 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'}, optimise=True)
    mol = psi4.core.get_active_molecule()
    for i in range(mol.natom()):
        lines.append('psi4 %d %.8f %.8f %.8f' % (int(round(mol.Z(i))), mol.x(i) * psi4.constants.bohr2angstroms,
                                                 mol.y(i) * psi4.constants.bohr2angstroms,
                                                 mol.z(i) * psi4.constants.bohr2angstroms))
    scratch = '/tmp/ov_engine_fixture_nma_mopac'
    os.makedirs(scratch, exist_ok=True)
    job = os.path.join(scratch, 'nma.mop')
    with open(job, 'w') as f:
        f.write('AM1 CHARGE=0 AUX(0,PRECISION=9)\nnma\n\n')
        for z, x, y, w in NMA:
            f.write('%d %.10f 1 %.10f 1 %.10f 1\n' % (z, x, y, w))
    subprocess.run(['mopac', job], check=True, capture_output=True)
    xyz = [float(v) for v in aux_values(open(job[:-4] + '.aux').read(), 'ATOM_X_OPT:ANGSTROMS')]
    for i, (z, *_) in enumerate(NMA):
        lines.append('mopac %d %.8f %.8f %.8f' % (z, *xyz[3 * i:3 * i + 3]))
    with open(os.path.join(DATA, 'nma_opt.txt'), 'w') as f:
        f.write('# N-methylacetamide optimised by psi4 HF/3-21G and MOPAC AM1 (angstrom)\n' + '\n'.join(lines) + '\n')
    print('nma optimisations')


def main():
    os.makedirs(DATA, exist_ok=True)
    if '--optimisations' in sys.argv:
        optimisations()
        return
    if '--mopac' not in sys.argv:
        checkpoint('h2o_631gs', WATER, '6-31g*')
        checkpoint('ch2o_ccpvdz', FORMALDEHYDE, 'cc-pvdz')
        psi4_references()
    mopac_references()


if __name__ == '__main__':
    main()
