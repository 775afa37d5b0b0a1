#!/usr/bin/python3
"""The elements each engine level can treat, for the set-up's element check.

Run by hand (Debian mopac and psi4):

    python3 tools/jobs/make_engine_elements.py

MOPAC: one single-point run per method and element (a lone atom, 1SCF);
MOPAC prints "Data are not available for <element>" when the method has no
parameters for it. psi4: the elements of each basis file of its library
(/usr/share/psi4/basis), the file named as the engine program names it
(6-31G* -> 6-31gs.gbs). Writes CLMacGUI/jobs/EngineElements.inc, one row per
level word: the word (upper case), the engine, and the atomic numbers as
blank-separated ranges.
"""
import os
import subprocess
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
OUT = os.path.join(ROOT, 'CLMacGUI', 'jobs', 'EngineElements.inc')
PSI4_BASIS = '/usr/share/psi4/basis'

SYMBOLS = ('H He Li Be B C N O F Ne Na Mg Al Si P S Cl Ar K Ca Sc Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br Kr '
           'Rb Sr Y Zr Nb Mo Tc Ru Rh Pd Ag Cd In Sn Sb Te I Xe Cs Ba La Ce Pr Nd Pm Sm Eu Gd Tb Dy Ho Er Tm '
           'Yb Lu Hf Ta W Re Os Ir Pt Au Hg Tl Pb Bi Po At Rn Fr Ra Ac Th Pa U Np Pu Am Cm Bk Cf Es Fm Md No').split()

# The semi-empirical methods the engine program runs with MOPAC.
MOPAC_METHODS = ['MNDO', 'MNDOD', 'AM1', 'PM3', 'RM1']
# Basis words of the keyword vocabulary that psi4's library holds.
BASIS_WORDS = ['STO-3G', '3-21G', '6-31G', '6-31G*', '6-31G**', '6-31+G', '6-31+G*', '6-31+G**', '6-31++G',
               '6-31++G*', '6-31++G**', '6-311G', '6-311G*', '6-311G**', '6-311+G', '6-311+G*', '6-311+G**',
               '6-311++G', '6-311++G*', '6-311++G**']
for prefix in ('CC-PV', 'AUG-CC-PV', 'CC-PCV', 'AUG-CC-PCV'):
    BASIS_WORDS += [prefix + z + 'Z' for z in 'DTQ5']


def psi4_file(word):
    """The engine program's file name of a basis word."""
    return ''.join({'*': 's', '+': 'p', '(': '_', ')': '_', ',': '_'}.get(c, c) for c in word.lower()) + '.gbs'


def mopac_has(method, symbol, folder):
    path = os.path.join(folder, 'probe.mop')
    with open(path, 'w') as f:
        f.write('%s 1SCF UHF\nprobe\n\n%s 0.0 1 0.0 1 0.0 1\n' % (method, symbol))
    subprocess.run(['mopac', 'probe.mop'], cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    with open(os.path.join(folder, 'probe.out'), errors='replace') as f:
        out = f.read()
    for stale in ('probe.out', 'probe.arc', 'probe.aux'):
        if os.path.exists(os.path.join(folder, stale)):
            os.unlink(os.path.join(folder, stale))
    return 'not available' not in out and 'HEAT OF FORMATION' in out


def basis_elements(word):
    path = os.path.join(PSI4_BASIS, psi4_file(word))
    if not os.path.exists(path):
        return None
    found, after_mark = set(), True
    with open(path) as f:
        for line in f:
            text = line.strip()
            if text.startswith('****'):
                after_mark = True
                continue
            if after_mark and text and not text.startswith('!'):
                head = text.split()[0]
                if head in SYMBOLS:
                    found.add(SYMBOLS.index(head) + 1)
                after_mark = False
    return found


def ranges(numbers):
    out, run = [], []
    for z in sorted(numbers):
        if run and z == run[-1] + 1:
            run.append(z)
        else:
            if run:
                out.append(run)
            run = [z]
    if run:
        out.append(run)
    return ' '.join(str(r[0]) if len(r) == 1 else '%d-%d' % (r[0], r[-1]) for r in out)


def main():
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for method in MOPAC_METHODS:
            has = {z for z, s in enumerate(SYMBOLS, 1) if mopac_has(method, s, folder)}
            rows.append((method, 'MOPAC', ranges(has)))
    for word in BASIS_WORDS:
        has = basis_elements(word)
        if has:
            rows.append((word, 'psi4', ranges(has)))
    with open(OUT, 'w') as f:
        f.write('// Made by tools/jobs/make_engine_elements.py from the installed MOPAC and\n'
                '// psi4\'s basis library: a level word (upper case), its engine and the\n'
                '// atomic numbers the engine can treat with it, as blank-separated ranges.\n')
        for word, engine, text in rows:
            f.write('{"%s", "%s", "%s"},\n' % (word, engine, text))


if __name__ == '__main__':
    main()
