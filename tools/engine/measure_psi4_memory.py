#!/usr/bin/python3
"""What psi4 holds at most, by job kind and size, through the engine step.

    /usr/bin/python3 tools/engine/measure_psi4_memory.py [--only NAME ...] [--workers N]

Each row of CASES is a job (molecule, keywords, memory setting) run by the
engine step as the run-list program starts it (build/bundle/SharedSupport/
ov_engine -d on the job's folder), with the setting as the job limit (the
MEMORY of an rc file in ORVA_QCHEMRC, preferences and HOME left empty).
The engine writes psi4's input, runs it (in several psi4 processes where
the job's SCFs outgrow one) and measures what its psi4 processes held (the
largest sum of the resident sizes of each process's tree, sampled while it
runs, and of its largest high-water mark); its output's " Memory:" line gives the choices
(integrals in core or direct, the fitted guess, the threads, the Hessian,
the SCFs a process), the estimate and the peak. The rows go to
outside/engine/tests/data/psi4_memory.txt:

    name|keywords|multiplicity|functions|atoms|occupied|setting|threads|choices|estimate|peak|load

and a unit test checks the estimate of each row against its peak (never
below, not absurdly above, and within the setting). A job the engine
refuses for its memory is kept with "refused" and no peak, and the test
checks that its estimate passes the setting. The load is the machine's
load average when each job started and ended: psi4 gets the threads that
are idle (and fit its memory), so a busy machine measures one thread.
Geometries come from RDKit (ETKDG and MMFF94) with a fixed seed; several
waters stand 3 angstrom apart on a grid, as in the engines' tests. Needs
the build, psi4 and RDKit. One job runs at a time (--workers runs more at
once: their threads would compete); the rows take about an hour on an
idle machine, far more on a busy one.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
ENGINE = os.path.join(ROOT, 'build', 'bundle', 'SharedSupport', 'ov_engine')
OUT = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data', 'psi4_memory.txt')

SMILES = {'water': 'O', 'ammonia': 'N', 'ethane': 'CC', 'benzene': 'c1ccccc1', 'cyclooctadiene': 'C1=CCCC=CCC1',
          'acetaldehyde': 'CC=O', 'acetone': 'CC(C)=O', 'toluene': 'Cc1ccccc1',
          'caffeine': 'Cn1cnc2c1c(=O)n(C)c(=O)n2C', 'fluorobenzene': 'Fc1ccccc1', 'propanal': 'CCC=O',
          'methylamine': 'CN', 'glycine': 'NCC(=O)O', 'methyl formate': 'COC=O'}

# name, molecule, charge, multiplicity, keywords, setting (MB): every kind
# of job the Calculations dialog offers at psi4 levels (energy, geometry,
# frequencies, UV-vis; Hartree-Fock, the functionals, MP2 and beyond;
# closed and open shells; integrals in core and direct).
CASES = [
    ('water_rhf_energy', 'water', 0, 1, 'SOPT HF 6-31G*', 256),
    ('water_rhf_opt', 'water', 0, 1, 'OPT HF 6-31G*', 256),
    ('ammonia_rhf_tsopt_256', 'planar ammonia', 0, 1, 'TSOPT HF 6-31G*', 256),
    ('water_rhf_freq', 'water', 0, 1, 'SOPT FREQ HF 6-31G*', 512),
    ('ammonia_rhf_freq_256', 'ammonia', 0, 1, 'SOPT FREQ HF 6-31G*', 256),
    ('ethane_rhf_freq', 'ethane', 0, 1, 'SOPT FREQ HF 6-31G*', 512),
    ('acetone_rhf_freq_256', 'acetone', 0, 1, 'SOPT FREQ HF 6-31G*', 256),
    ('benzene_rhf_energy_256', 'benzene', 0, 1, 'SOPT HF 6-31G*', 256),
    ('benzene_rhf_energy_512', 'benzene', 0, 1, 'SOPT HF 6-31G*', 512),
    ('cyclooctadiene_rhf_energy', 'cyclooctadiene', 0, 1, 'SOPT HF 6-31G*', 256),
    ('8_waters_rhf_energy', 'waters8', 0, 1, 'SOPT HF 6-31G*', 256),
    ('water_cation_uhf_energy', 'water', 1, 2, 'SOPT HF 6-31G*', 256),
    ('water_cation_uhf_opt', 'water', 1, 2, 'OPT HF 6-31G*', 256),
    ('water_cation_uhf_freq', 'water', 1, 2, 'SOPT FREQ HF 6-31G*', 256),
    ('water_cation_rohf_energy', 'water', 1, 2, 'SOPT ROHF 6-31G*', 256),
    ('benzene_cation_uhf_energy', 'benzene', 1, 2, 'SOPT HF 6-31G*', 512),
    ('water_b3lyp_energy', 'water', 0, 1, 'SOPT B3LYP 6-31G*', 256),
    ('water_b3lyp_opt', 'water', 0, 1, 'OPT B3LYP 6-31G*', 256),
    ('water_b3lyp_freq', 'water', 0, 1, 'SOPT FREQ B3LYP 6-31G*', 256),
    ('water_b3lyp_freq_512', 'water', 0, 1, 'SOPT FREQ B3LYP 6-31G*', 512),
    ('water_svwn_energy', 'water', 0, 1, 'SOPT LOCAL 6-31G*', 256),
    ('ethane_blyp_opt', 'ethane', 0, 1, 'OPT BLYP 6-31G*', 256),
    ('ethane_blyp_opt_512', 'ethane', 0, 1, 'OPT BLYP 6-31G*', 512),
    ('water_cation_ub3lyp_energy', 'water', 1, 2, 'SOPT B3LYP 6-31G*', 256),
    ('benzene_b3lyp_energy', 'benzene', 0, 1, 'SOPT B3LYP 6-31G*', 512),
    ('fluorobenzene_b3lyp_energy', 'fluorobenzene', 0, 1, 'SOPT B3LYP 6-31G*', 512),
    ('fluorobenzene_b3lyp_energy_256', 'fluorobenzene', 0, 1, 'SOPT B3LYP 6-31G*', 256),
    ('toluene_b3lyp_energy', 'toluene', 0, 1, 'SOPT B3LYP 6-31G*', 512),
    ('acetaldehyde_b3lyp_freq', 'acetaldehyde', 0, 1, 'SOPT FREQ B3LYP 6-31G*', 512),
    ('methylamine_b3lyp_tsopt_256', 'methylamine', 0, 1, 'TSOPT B3LYP 6-31G*', 256),
    ('methylamine_b3lyp_tsopt_512', 'methylamine', 0, 1, 'TSOPT B3LYP 6-31G*', 512),
    ('methylamine_b3lyp_tsopt_1024', 'methylamine', 0, 1, 'TSOPT B3LYP 6-31G*', 1024),
    ('acetaldehyde_b3lyp_freq_1024', 'acetaldehyde', 0, 1, 'SOPT FREQ B3LYP 6-31G*', 1024),
    ('water_mp2_energy', 'water', 0, 1, 'SOPT MP2 6-31G*', 256),
    ('water_mp2_opt', 'water', 0, 1, 'OPT MP2 6-31G*', 256),
    ('water_mp2_freq', 'water', 0, 1, 'SOPT FREQ MP2 6-31G*', 256),
    ('water_rimp2_energy', 'water', 0, 1, 'SOPT RIMP2 6-31G*', 256),
    ('water_cation_ump2_energy', 'water', 1, 2, 'SOPT MP2 6-31G*', 256),
    ('benzene_mp2_energy', 'benzene', 0, 1, 'SOPT MP2 6-31G*', 512),
    ('propanal_mp2_energy', 'propanal', 0, 1, 'SOPT MP2 6-31G*', 256),
    ('fluorobenzene_mp2_energy', 'fluorobenzene', 0, 1, 'SOPT MP2 6-31G*', 512),
    # Several heteroatoms: their lone pairs are occupied orbitals the
    # MP2 amplitudes and transformation grow with.
    ('glycine_mp2_energy', 'glycine', 0, 1, 'SOPT MP2 6-31G*', 512),
    ('glycine_mp2_energy_256', 'glycine', 0, 1, 'SOPT MP2 6-31G*', 256),
    ('glycine_mp2_energy_1024', 'glycine', 0, 1, 'SOPT MP2 6-31G*', 1024),
    ('propanal_mp2_energy_512', 'propanal', 0, 1, 'SOPT MP2 6-31G*', 512),
    ('methyl_formate_mp2_energy', 'methyl formate', 0, 1, 'SOPT MP2 6-31G*', 256),
    ('ethane_ccsdt_energy', 'ethane', 0, 1, 'SOPT CCSD(T) 6-31G*', 256),
    ('ethane_mp4_energy', 'ethane', 0, 1, 'SOPT MP4 6-31G*', 256),
    ('water_rhf_uvvis', 'water', 0, 1, 'SOPT HF 6-31G* UVVIS', 256),
    ('ethane_rhf_uvvis', 'ethane', 0, 1, 'SOPT HF 6-31G* UVVIS', 256),
    ('benzene_rhf_uvvis', 'benzene', 0, 1, 'SOPT HF 6-31G* UVVIS', 1024),
    ('benzene_rhf_uvvis_1536', 'benzene', 0, 1, 'SOPT HF 6-31G* UVVIS', 1536),
    ('benzene_rhf_freq', 'benzene', 0, 1, 'SOPT FREQ HF 6-31G*', 1024),
    ('caffeine_rhf_energy', 'caffeine', 0, 1, 'SOPT HF 6-31G*', 512),
]

MEMORY_LINE = re.compile(r' Memory: (.*), about (\d+) MB estimated in a setting of (\d+) MB; psi4 held at most (\d+) MB')
REFUSAL = re.compile(r'The job needs about (\d+) MB \((\d+) basis functions\) and a job may use (\d+) MB')


def atoms_of(molecule):
    if molecule == 'waters8':
        atoms = []
        for k in range(8):
            x, y, z = 3.0 * (k % 10), 3.0 * (k // 10 % 10), 3.0 * (k // 100)
            atoms += [(8, x, y, z), (1, x + 0.96, y, z), (1, x - 0.24, y + 0.93, z)]
        return atoms
    if molecule == 'planar ammonia':  # the transition state of its inversion
        return [(7, 0.0, 0.0, 0.0), (1, 1.0, 0.0, 0.0), (1, -0.5, 0.866, 0.0), (1, -0.5, -0.866, 0.0)]
    mol = Chem.AddHs(Chem.MolFromSmiles(SMILES[molecule]))
    AllChem.EmbedMolecule(mol, randomSeed=20261215)
    AllChem.MMFFOptimizeMolecule(mol)
    position = mol.GetConformer()
    return [(a.GetAtomicNum(),) + tuple(position.GetAtomPosition(a.GetIdx())) for a in mol.GetAtoms()]


def run(case, work):
    name, molecule, charge, multiplicity, keywords, setting = case
    atoms = atoms_of(molecule)
    folder = os.path.join(work, name)
    os.makedirs(folder)
    rc = os.path.join(folder, 'rc')
    os.makedirs(rc)
    with open(os.path.join(rc, 'qchemrc'), 'w') as f:
        f.write('$rem\nMEMORY %d\n$end\n' % (setting * 131072))
    with open(os.path.join(folder, 'input'), 'w') as f:
        f.write('%s\n%s\n%d %d\n' % (keywords, name, charge, multiplicity))
        f.write(''.join('%d %.6f %.6f %.6f\n' % a for a in atoms) + 'ENDCART\n')
    home = os.path.join(folder, 'home')
    os.makedirs(home)
    environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, ORVA_QCHEMRC=rc)
    environment.pop('QC', None)
    load = os.getloadavg()[0]
    started = time.time()
    done = subprocess.run([ENGINE, '-d', folder + '/'], cwd=folder, env=environment, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    load = '%.1f-%.1f' % (load, os.getloadavg()[0])
    seconds = time.time() - started
    with open(os.path.join(folder, 'output'), errors='replace') as f:
        output = f.read()
    electrons = sum(a[0] for a in atoms) - charge
    refused = REFUSAL.search(output)
    if refused:
        # Refused before psi4 ran: the estimate above the setting, no peak.
        row = '|'.join([name, keywords, str(multiplicity), refused.group(2), str(len(atoms)), str(electrons // 2),
                        refused.group(3), '1', 'refused', refused.group(1), '-', load])
        return row, row
    found = MEMORY_LINE.search(output)
    if done.returncode != 0 or not found:
        return None, '%s: not measured (status %d): %s' % (name, done.returncode, output.strip().splitlines()[:3])
    choices, estimate, setting_used, peak = found.group(1), found.group(2), found.group(3), found.group(4)
    threads = re.search(r'(\d+) threads?', choices).group(1)
    functions = re.search(r'(\d+) basis functions', output)
    with open(os.path.join(folder, 'psi4.out'), errors='replace') as f:
        psi4 = f.read()
    nbf = re.search(r'Number of basis function: (\d+)', psi4)
    row = '|'.join([name, keywords, str(multiplicity), nbf.group(1) if nbf else (functions.group(1) if functions else '0'),
                    str(len(atoms)), str(electrons // 2), setting_used, threads, choices, estimate, peak, load])
    return row, '%s (%.0f s)' % (row, seconds)


def main():
    if not os.access(ENGINE, os.X_OK):
        sys.exit('build ov_engine first: ' + ENGINE)
    only = sys.argv[sys.argv.index('--only') + 1:] if '--only' in sys.argv else None
    workers = int(sys.argv[sys.argv.index('--workers') + 1]) if '--workers' in sys.argv else 1
    cases = [c for c in CASES if not only or c[0] in only]
    work = tempfile.mkdtemp(prefix='ov-psi4-memory-')
    rows = {}
    if os.path.exists(OUT) and only:
        with open(OUT) as f:
            for line in f:
                if line.strip() and not line.startswith('#'):
                    rows[line.split('|')[0]] = line.rstrip('\n')
    lock = threading.Lock()
    queue = list(cases)

    def worker():
        while True:
            with lock:
                if not queue:
                    return
                case = queue.pop(0)
            row, text = run(case, work)
            with lock:
                print(text, flush=True)
                if row:
                    rows[case[0]] = row

    threads = [threading.Thread(target=worker) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    with open(OUT, 'w') as f:
        f.write('# What psi4 held at most through the engine step, by job: the largest of its processes,\n'
                '# each its process tree\'s summed resident size (made by\n'
                '# tools/engine/measure_psi4_memory.py):\n'
                '# name|keywords|multiplicity|functions|atoms|occupied|setting|threads|choices|estimate|peak|load\n'
                '# (peak "-": refused before psi4 ran, the estimate above the setting; load: the machine\'s load\n'
                '# average when the job started and ended; threads: what the engine step gave it)\n')
        for name, *_ in CASES:
            if name in rows:
                f.write(rows[name] + '\n')
    shutil.rmtree(work)


if __name__ == '__main__':
    main()
