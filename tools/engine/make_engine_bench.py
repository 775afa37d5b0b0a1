#!/usr/bin/python3
"""Inputs of the engine program's benchmark and the engines' own run times.

    PYTHONPATH=/usr/lib/x86_64-linux-gnu /usr/bin/python3 tools/engine/make_engine_bench.py [engine [name ...]]

With names, only those molecules are made again (their times.txt lines replaced).

Writes into outside/engine/bench/data/:
  b3lyp20/   a 20-atom molecule (1-phenylpropan-2-one) at B3LYP/6-31G*:
             the job input, psi4's formatted checkpoint and results file
             as the engine program's psi4 input leaves them
  am1opt50/  a 50-atom molecule (a Leu-enkephalin-like peptide fragment
             cut to 50 atoms) optimised at AM1: the job input and MOPAC's AUX
  times.txt  wall-clock seconds of the two engine runs (psi4 single point,
             one thread; MOPAC optimisation), which the benchmark's
             conversion times are compared with
Geometries come from RDKit (ETKDG and MMFF94) with a fixed seed.
"""
import os
import shutil
import subprocess
import sys
import time

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'outside', 'engine', 'bench', 'data')
ENGINE = os.path.join(ROOT, 'build', 'bundle', 'SharedSupport', 'ov_engine')

MOLECULES = {
    'b3lyp20': ('CC(=O)Cc1ccccc1', 'SOPT B3LYP 6-31G*', 'psi4'),
    'am1opt50': ('CC(C)CC(NC(=O)C(N)Cc1ccc(O)cc1)C(=O)NCC(=O)O', 'OPT AM1', 'mopac'),
}


def job_input(smiles, keywords):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=20261213)
    AllChem.MMFFOptimizeMolecule(mol)
    conf = mol.GetConformer()
    lines = [keywords, smiles, '0 1']
    for atom in mol.GetAtoms():
        p = conf.GetAtomPosition(atom.GetIdx())
        lines.append('%d %.6f %.6f %.6f' % (atom.GetAtomicNum(), p.x, p.y, p.z))
    lines.append('ENDCART')
    print(smiles, mol.GetNumAtoms(), 'atoms')
    return '\n'.join(lines) + '\n'


def main():
    engine = sys.argv[1] if len(sys.argv) > 1 else ENGINE
    chosen = sys.argv[2:] or list(MOLECULES)
    os.makedirs(OUT, exist_ok=True)
    times = []
    try:
        times = [line.strip() for line in open(os.path.join(OUT, 'times.txt'))
                 if not line.startswith('#') and line.split()[0] not in chosen]
    except FileNotFoundError:
        pass
    for name, (smiles, keywords, kind) in MOLECULES.items():
        if name not in chosen:
            continue
        folder = os.path.join('/tmp', 'ov_engine_bench_' + name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        with open(os.path.join(folder, 'input'), 'w') as f:
            f.write(job_input(smiles, keywords))
        start = time.perf_counter()
        subprocess.run([engine, '-d', folder + '/'], check=True)
        seconds = time.perf_counter() - start
        keep = os.path.join(OUT, name)
        os.makedirs(keep, exist_ok=True)
        files = ['input', 'psi4.fchk', 'psi4_results.txt'] if kind == 'psi4' else ['input', 'mopac.aux']
        for f in files:
            shutil.copy(os.path.join(folder, f), os.path.join(keep, f))
        times.append('%s %.2f' % (name, seconds))
        print(name, '%.2f s' % seconds)
    times.sort()
    with open(os.path.join(OUT, 'times.txt'), 'w') as f:
        f.write('# wall-clock seconds of the whole engine step (engine run included), one thread\n')
        f.write('\n'.join(times) + '\n')


if __name__ == '__main__':
    main()
