#!/usr/bin/python3
"""Reference results of direct psi4 and MOPAC runs for the job-path tests.

Run by hand (Debian psi4 and mopac; psi4's module lives outside the default
Python path):

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/jobs/make_job_references.py

Writes CLMacGUI/jobs/tests/data/job_references.txt, one line per case:
name|keywords as the molecule's set-up gives them|values. The molecules are
the test fixtures' (CLMacGUI/jobs/tests/support/JobRunFixture.h and
JobEnginesTest.cpp) at the geometry the tests build; the engines run with
the settings of the engine program's own input:
  water_opt_hf        psi4 optimize('scf'), HF/3-21G: the final energy (hartree)
  water_opt_freq_hf   the same, then frequency('scf'): the energy and the
                      vibrations (cm-1)
  water_opt_am1       MOPAC AM1 optimisation: the heat of formation (kcal/mol)
  butane_am1          MOPAC AM1 at the given geometry: the heat of formation
                      and the HOMO energy (eV) from all of MOPAC's orbitals
  water_hf_631gs      psi4 energy('scf'), HF/6-31G*: the energy (hartree)
  water_rimp2         psi4 energy('mp2'), density-fitted (mp2_type df),
                      6-31G*: the MP2 energy and the SCF energy (hartree)
  water_ump2          psi4 energy('mp2'), conventional, UHF reference,
                      6-31G*: the MP2 energy and the SCF energy (hartree)
  water_uvvis_hf      psi4 HF/6-31G*, then CIS by its determinant CI
                      (ex_level 1, singlets, 10 excited states): the lowest
                      excitation (hartree) and its oscillator strength
  water_uvvis_am1     MOPAC AM1 CIS over the 4 occupied and 2 empty
                      orbitals (MECI): the lowest excited singlet (eV) and
                      the squares of its transition dipole (angstrom^2)
and CLMacGUI/jobs/tests/data/caffeine.txt, caffeine's atoms ("Z x y z",
angstrom; RDKit ETKDG and MMFF94 with a fixed seed) for the test of its
AM1 surfaces.
"""
import os
import shutil
import subprocess
import sys

import psi4
from rdkit import Chem
from rdkit.Chem import AllChem

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'engine'))
# MOPAC's AUX fields, and psi4 run with the engine program's settings
from make_engine_fixtures import aux_values, run_psi4  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'CLMacGUI', 'jobs', 'tests', 'data')
OUT = os.path.join(DATA, 'job_references.txt')
SCRATCH = '/tmp/ov_job_references'

WATER = [(8, 0.0, 0.0, 0.0), (1, 0.96, 0.0, 0.0), (1, -0.24, 0.93, 0.0)]
BUTANE = [(6, 0.0, 0.0, 0.0), (6, 1.53, 0.0, 0.0), (6, 2.04, 1.44, 0.0), (6, 3.57, 1.44, 0.0),
          (1, -0.36, -1.03, 0.0), (1, -0.36, 0.51, 0.89), (1, -0.36, 0.51, -0.89), (1, 1.89, -0.51, 0.89),
          (1, 1.89, -0.51, -0.89), (1, 1.68, 1.95, 0.89), (1, 1.68, 1.95, -0.89), (1, 3.93, 0.41, 0.0),
          (1, 3.93, 1.95, 0.89), (1, 3.93, 1.95, -0.89)]


def psi4_optimisation(name, atoms, frequencies=False):
    energy, _ = run_psi4(name, atoms, 1, 'scf', {'basis': '3-21g', 'reference': 'rhf'}, optimise=True)
    if not frequencies:
        return energy, []
    energy, wfn = psi4.frequency('scf', return_wfn=True)
    vib = wfn.frequency_analysis
    return energy, [vib['omega'].data[i].real for i, k in enumerate(vib['TRV'].data) if k == 'V']


def mopac(name, keywords, atoms, flag):
    folder = os.path.join(SCRATCH, name)
    os.makedirs(folder, exist_ok=True)
    job = os.path.join(folder, 'job.mop')
    with open(job, 'w') as f:
        f.write('%s CHARGE=0 AUX(0,PRECISION=9,MOS=99999,99999) VECTORS THREADS=1\n%s\n\n' % (keywords, name))
        for z, x, y, w in atoms:
            f.write('%d %.10f %d %.10f %d %.10f %d\n' % (z, x, flag, y, flag, w, flag))
    subprocess.run(['mopac', job], check=True, capture_output=True)
    return open(job[:-4] + '.aux').read()


def caffeine():
    mol = Chem.AddHs(Chem.MolFromSmiles('Cn1cnc2c1c(=O)n(C)c(=O)n2C'))
    AllChem.EmbedMolecule(mol, randomSeed=20261214)
    AllChem.MMFFOptimizeMolecule(mol)
    conf = mol.GetConformer()
    with open(os.path.join(DATA, 'caffeine.txt'), 'w') as f:
        f.write('# caffeine, RDKit ETKDG and MMFF94 (make_job_references.py): Z x y z (angstrom)\n')
        for atom in mol.GetAtoms():
            p = conf.GetAtomPosition(atom.GetIdx())
            f.write('%d %.6f %.6f %.6f\n' % (atom.GetAtomicNum(), p.x, p.y, p.z))


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    caffeine()
    lines = []
    energy, _ = psi4_optimisation('water_opt_hf', WATER)
    lines.append('water_opt_hf|OPT HF 3-21G|%.10f' % energy)
    energy, omega = psi4_optimisation('water_opt_freq_hf', WATER, frequencies=True)
    lines.append('water_opt_freq_hf|OPT FREQ HF 3-21G|%.10f %s' % (energy, ' '.join('%.4f' % w for w in omega)))
    aux = mopac('water_opt_am1', 'AM1', WATER, 1)
    lines.append('water_opt_am1|OPT AM1|%.8f' % float(aux_values(aux, 'HEAT_OF_FORMATION:KCAL/MOL')[0]))
    aux = mopac('butane_am1', 'AM1 1SCF', BUTANE, 0)
    energies = [float(v) for v in aux_values(aux, 'EIGENVALUES')]
    occupancies = [float(v) for v in aux_values(aux, 'MOLECULAR_ORBITAL_OCCUPANCIES')]
    assert len(energies) == len(occupancies) == len(aux_values(aux, 'AO_ATOMINDEX'))
    homo = max(e for e, n in zip(energies, occupancies) if n > 1.5)
    lines.append('butane_am1|SOPT AM1|%.8f %.6f' % (float(aux_values(aux, 'HEAT_OF_FORMATION:KCAL/MOL')[0]), homo))
    energy, _ = run_psi4('water_hf_631gs', WATER, 1, 'scf', {'basis': '6-31g*', 'reference': 'rhf'})
    lines.append('water_hf_631gs|SOPT HF 6-31G*|%.10f' % energy)
    for name, keywords, options in (
            ('water_rimp2', 'SOPT RI-MP2 6-31G*', {'mp2_type': 'df', 'reference': 'rhf'}),
            ('water_ump2', 'SOPT UMP2 6-31G*', {'mp2_type': 'conv', 'reference': 'uhf'})):
        energy, _ = run_psi4(name, WATER, 1, 'mp2', dict(options, basis='6-31g*'))
        lines.append('%s|%s|%.10f %.10f' % (name, keywords, energy, psi4.variable('SCF TOTAL ENERGY')))
    energy, wfn = run_psi4('water_uvvis_hf', WATER, 1, 'scf', {'basis': '6-31g*', 'reference': 'rhf'})
    psi4.set_options({'ex_level': 1, 'num_roots': 11})
    psi4.properties('detci', properties=['dipole', 'transition_dipole'], ref_wfn=wfn)
    excitation = psi4.variable('CI ROOT 1 TOTAL ENERGY') - psi4.variable('CI ROOT 0 TOTAL ENERGY')
    dipole = [psi4.variable('CI ROOT 0 -> ROOT 1 DIPOLE ' + a) / psi4.constants.dipmom_au2debye for a in 'XYZ']
    lines.append('water_uvvis_hf|SOPT HF 6-31G* UVVIS|%.10f %.8f'
                 % (excitation, 2.0 / 3.0 * excitation * sum(x * x for x in dipole)))
    folder = os.path.join(SCRATCH, 'water_uvvis_am1')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'job.mop'), 'w') as f:
        f.write('AM1 1SCF CHARGE=0 CIS C.I.=(6,4) MECI THREADS=1\nwater_uvvis_am1\n\n')
        for z, x, y, w in WATER:
            f.write('%d %.10f 0 %.10f 0 %.10f 0\n' % (z, x, y, w))
    subprocess.run(['mopac', 'job.mop'], cwd=folder, check=True, capture_output=True)
    table = open(os.path.join(folder, 'job.out')).read().split('STATE       ENERGY (EV)')[-1].splitlines()[3:]
    singlet = next(row for row in table if row[39:46] == 'SINGLET' and float(row[18:30]) > 1e-6)
    lines.append('water_uvvis_am1|SOPT AM1 UVVIS|%s %s' % (singlet[18:30].strip(), ' '.join(
        (singlet[55 + 12 * k:67 + 12 * k].strip() or '0') for k in range(3))))
    with open(OUT, 'w') as f:
        f.write('# name|keywords|values: direct psi4 %s and MOPAC %s runs (make_job_references.py)\n'
                % (psi4.__version__, aux_values(aux, 'MOPAC_VERSION')[0]))
        f.write('\n'.join(lines) + '\n')
    print('\n'.join(lines))


if __name__ == '__main__':
    main()
