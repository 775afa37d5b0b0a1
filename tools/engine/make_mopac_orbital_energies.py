#!/usr/bin/python3
"""MOPAC's own HOMO and LUMO energies, for the tests of the orbital-energy
properties the engine program reads from MOPAC's AUX file.

Run by hand (Debian mopac):

    /usr/bin/python3 tools/engine/make_mopac_orbital_energies.py

Writes into outside/engine/tests/data/:
  methyl_am1_uhf.aux
            MOPAC's AUX file of the methyl radical (AM1, UHF doublet, 1SCF,
            the engine program's AUX keywords): two sets of orbitals with
            their occupancies
  mopac_orbital_energies.txt
            one line per case: name, AUX file, then the HOMO and LUMO
            energies (eV) as MOPAC prints them in its output ("HOMO LUMO
            ENERGIES (EV)", or the alpha and the beta "SOMO LUMO" lines of
            an unrestricted run)

The water case is the run behind the committed water_am1.aux (same input as
make_engine_fixtures.py); its eigenvalues are checked against that file.
"""
import os
import re
import shutil
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..', '..'))
DATA = os.path.join(ROOT, 'outside', 'engine', 'tests', 'data')
SCRATCH = '/tmp/ov_mopac_orbital_energies'

WATER = [('O', 0.0, 0.0, 0.1173), ('H', 0.0, 0.7572, -0.4692), ('H', 0.0, -0.7572, -0.4692)]
METHYL = [('C', 0.0, 0.0, 0.0), ('H', 1.079, 0.0, 0.0), ('H', -0.5395, 0.934441, 0.0),
          ('H', -0.5395, -0.934441, 0.0)]

# name, spin keywords, atoms, AUX file in DATA
CASES = [('water', '', WATER, 'water_am1.aux'),
         ('methyl', ' UHF DOUBLET', METHYL, 'methyl_am1_uhf.aux')]


def aux_values(text, key):
    m = re.search(r'^ *' + re.escape(key) + r'(?:\[\d+\])?=(.*?)(?=^ *[A-Z_.]+[:\[=]|\Z)', text, re.M | re.S)
    return m.group(1).replace('D', 'E').split() if m else []


def printed_pairs(output):
    """The HOMO (SOMO) and LUMO energies of each set, as MOPAC prints them."""
    pairs = re.findall(r'(?:HOMO LUMO ENERGIES|SOMO LUMO) \(EV\)\s*=\s*(\S+)\s+(\S+)', output)
    return ['%s %s' % p for p in pairs]


def run(name, spin, atoms):
    job = os.path.join(SCRATCH, name + '.mop')
    with open(job, 'w') as f:
        f.write('AM1 1SCF CHARGE=0%s AUX(0,PRECISION=9,MOS=99999,99999) VECTORS\n%s\n\n' % (spin, name))
        for symbol, x, y, z in atoms:
            f.write('%s %.10f 0 %.10f 0 %.10f 0\n' % (symbol, x, y, z))
    subprocess.run(['mopac', job], check=True, capture_output=True)
    return open(job[:-4] + '.aux').read(), open(job[:-4] + '.out').read()


def main():
    shutil.rmtree(SCRATCH, ignore_errors=True)
    os.makedirs(SCRATCH)
    lines = []
    for name, spin, atoms, aux_name in CASES:
        aux, output = run(name, spin, atoms)
        path = os.path.join(DATA, aux_name)
        if spin:
            with open(path, 'w') as f:
                f.write(aux)
        else:
            committed = open(path).read()
            if aux_values(committed, 'EIGENVALUES') != aux_values(aux, 'EIGENVALUES'):
                raise SystemExit('%s no longer matches this run: run make_engine_fixtures.py --mopac' % aux_name)
        pairs = printed_pairs(output)
        if len(pairs) != (2 if spin else 1):
            raise SystemExit('%s: MOPAC printed %r' % (name, pairs))
        lines.append('|'.join([name, aux_name] + pairs))
        print(lines[-1])
    version = aux_values(aux, 'MOPAC_VERSION')[0]
    with open(os.path.join(DATA, 'mopac_orbital_energies.txt'), 'w') as f:
        f.write('# name|AUX file|HOMO LUMO (eV)[|beta HOMO LUMO], as printed by direct MOPAC runs %s\n' % version)
        f.write('\n'.join(lines) + '\n')
    shutil.rmtree(SCRATCH, ignore_errors=True)


if __name__ == '__main__':
    main()
