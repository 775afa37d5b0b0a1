#!/usr/bin/python3
"""MOPAC's own CIS spectra, run directly, for the engine step's UV-vis test.

    /usr/bin/python3 tools/engine/make_mopac_spectra.py

For each molecule (RDKit ETKDG and MMFF94, fixed seed) and method, MOPAC
runs the CIS job the engine step writes for a UV-vis spectrum at the
molecule's geometry, over the active space the step chooses by default
(6 occupied and 6 empty orbitals where no orbitals of equal energy stand at
an edge, as here), and over 7 of each for the time it takes. Writes
outside/engine/tests/data/mopac_spectra.txt:

    # comments (the times, with the machine's load)
    <name> <method> <occupied> <empty>
    ATOM z x y z            (angstrom, as the test's job gives them)
    SINGLET energy-eV       (MOPAC's state table, the excited singlets in order)

The excited singlets are read here from MOPAC's state table, independently
of the engine's reader. Needs RDKit and mopac.
"""
import os
import subprocess
import tempfile
import time

from rdkit import Chem
from rdkit.Chem import AllChem

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
OUT = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data', 'mopac_spectra.txt')

# name, SMILES, method; the first is the test's.
CASES = [('acrolein', 'C=CC=O', 'AM1'), ('acrolein', 'C=CC=O', 'PM3'), ('pyridine', 'c1ccncc1', 'AM1')]
DEFAULT = 6


def atoms_of(smiles):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    AllChem.EmbedMolecule(mol, randomSeed=20261217)
    AllChem.MMFFOptimizeMolecule(mol)
    position = mol.GetConformer()
    return [(a.GetAtomicNum(),) + tuple(round(v, 6) for v in position.GetAtomPosition(a.GetIdx()))
            for a in mol.GetAtoms()]


def cis(work, name, method, atoms, occupied, empty):
    folder = tempfile.mkdtemp(dir=work)
    with open(os.path.join(folder, 'cis.mop'), 'w') as f:
        f.write('%s 1SCF CHARGE=0 CIS C.I.=(%d,%d) MECI THREADS=1\n%s\nmake_mopac_spectra.py\n'
                % (method, occupied + empty, occupied, name))
        for z, x, y, w in atoms:
            f.write('%d %.10f 0 %.10f 0 %.10f 0\n' % (z, x, y, w))
    load = os.getloadavg()[0]
    start = time.time()
    subprocess.run(['mopac', 'cis.mop'], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_NUM_THREADS='1', OPENBLAS_NUM_THREADS='1'))
    seconds = time.time() - start
    with open(os.path.join(folder, 'cis.out'), errors='replace') as f:
        output = f.read()
    if 'SPECIFY "GEO-OK"' in output:
        return None, seconds, load  # the active space splits orbitals of equal energy
    table = output.rfind('STATE       ENERGY (EV)')
    singlets = []
    for line in output[table:].splitlines()[3:]:
        if not line.strip():
            break
        if line[39:46] == 'SINGLET' and float(line[18:30]) > 1e-6:
            singlets.append(line[18:30].strip())
    return singlets, seconds, load


def main():
    work = tempfile.mkdtemp(prefix='ov-mopac-spectra-')
    lines = ['# MOPAC run directly (one thread): the CIS job of the engine step\'s UV-vis spectrum, made by',
             '# tools/engine/make_mopac_spectra.py. Seconds of MOPAC for n occupied and n empty orbitals,',
             '# with the load average when each started:']
    blocks = []
    for name, smiles, method in CASES:
        atoms = atoms_of(smiles)
        singlets, _, _ = cis(work, name, method, atoms, DEFAULT, DEFAULT)
        if not singlets:
            raise SystemExit('%s %s: %d and %d orbitals split orbitals of equal energy' % (name, method, DEFAULT, DEFAULT))
        times = []
        for n in (DEFAULT, DEFAULT + 1):
            done, seconds, load = cis(work, name, method, atoms, n, n)
            times.append('%d: %s (load %.1f)' % (n, '%.1f s' % seconds if done else 'splits equal orbitals', load))
        lines.append('# %s %s: %s' % (name, method, ', '.join(times)))
        block = ['%s %s %d %d' % (name, method, DEFAULT, DEFAULT)]
        block += ['ATOM %d %.6f %.6f %.6f' % a for a in atoms]
        block += ['SINGLET ' + e for e in singlets]
        blocks.append('\n'.join(block))
    with open(OUT, 'w') as f:
        f.write('\n'.join(lines) + '\n' + '\n'.join(blocks) + '\n')
    print(open(OUT).read())


if __name__ == '__main__':
    main()
