#!/usr/bin/python3
"""The basis functions psi4 gives each element in each basis set of the
keyword vocabulary, for the check of a multiplicity against the orbitals a
job has.

Run by hand (Debian psi4):

    python3 tools/jobs/make_basis_functions.py

Reads psi4's basis library (/usr/share/psi4/basis), each file named as the
engine program names it (6-31G* -> 6-31gs.gbs): a shell of angular momentum
l is 2l+1 functions in a spherical file, (l+1)(l+2)/2 in a cartesian one,
an SP shell an s and a p (the engine's Psi4BasisFunctionCount counts the
same way). Writes CLMacGUI/model/BasisFunctions.inc, one row per basis
word: the word (upper case) and "Z:functions" for each element it holds;
and CLMacGUI/model/Psi4BasisSets.inc, the file names (without .gbs) of
every orbital basis set of the library (fitting sets left out), by which a
basis word psi4 has is known and one it lacks refused by name.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_engine_elements import BASIS_WORDS, PSI4_BASIS, ROOT, SYMBOLS, psi4_file  # noqa: E402

OUT = os.path.join(ROOT, 'CLMacGUI', 'model', 'BasisFunctions.inc')
SETS_OUT = os.path.join(ROOT, 'CLMacGUI', 'model', 'Psi4BasisSets.inc')
# Auxiliary (density-fitting) sets psi4 keeps beside the orbital sets.
FITTING = ('-jkfit', '-jfit', '-ri', '-rifit', '-optri', '-mp2fit')


def orbital_sets():
    stems = []
    for name in sorted(os.listdir(PSI4_BASIS)):
        stem, ext = os.path.splitext(name)
        if ext == '.gbs' and not any(mark in stem for mark in FITTING):
            stems.append(stem)
    return stems
MOMENTUM = 'SPDFGHIKLM'


def functions(l, spherical):
    return 2 * l + 1 if spherical else (l + 1) * (l + 2) // 2


def basis_functions(word):
    path = os.path.join(PSI4_BASIS, psi4_file(word))
    if not os.path.exists(path):
        return None
    counts, element, spherical, entry_next = {}, None, True, False
    with open(path) as f:
        lines = f.read().splitlines()
    i = 0
    while i < len(lines):
        words = lines[i].split()
        i += 1
        if not words or words[0].startswith('!'):
            continue
        head = words[0]
        if head == '****':
            entry_next, element = True, None
        elif entry_next:
            element = SYMBOLS.index(head) + 1 if head in SYMBOLS else None
            if element:
                counts[element] = 0
            entry_next = False
        elif element is None:
            if head in ('cartesian', 'spherical'):
                spherical = head == 'spherical'
        elif len(words) >= 2 and words[1].isdigit():
            kind = head.upper()
            if kind == 'SP':
                counts[element] += 1 + functions(1, spherical)
            elif len(kind) == 1 and kind in MOMENTUM:
                counts[element] += functions(MOMENTUM.index(kind), spherical)
            i += int(words[1])  # the shell's primitives
    return counts


def main():
    with open(OUT, 'w') as f:
        f.write('// Made by tools/jobs/make_basis_functions.py from psi4\'s basis library: a\n'
                '// basis word (upper case) and the functions of each element it holds, as\n'
                '// blank-separated "atomic number:functions".\n')
        for word in BASIS_WORDS:
            counts = basis_functions(word)
            if counts:
                f.write('{"%s", "%s"},\n' % (word, ' '.join('%d:%d' % (z, n) for z, n in sorted(counts.items()))))
    with open(SETS_OUT, 'w') as f:
        f.write('// Made by tools/jobs/make_basis_functions.py: the orbital basis sets of\n'
                '// psi4\'s basis library, by file name without ".gbs".\n')
        for stem in orbital_sets():
            f.write('"%s",\n' % stem)


if __name__ == '__main__':
    main()
