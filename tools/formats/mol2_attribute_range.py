#!/usr/bin/python3
"""Mol2 files whose UNITY_ATOM_ATTR record names an atom the molecule does
not have, beside the same files whole.

Open Babel writes each molecule (salts of metals, an aromatic cation, an
ammonium salt, a zwitterion, a carboxylate); each charge entry gets RDKit's
"AtomExpr" beside Open Babel's "charge", as our own writer gives both, so
that both peers read the record. Each file is then damaged six ways: the
last entry naming atom 0, the atom after the last, an atom far beyond, a
negative atom; the first entry naming the atom after the last; and the
record moved before the ATOM record, whole (its entries name atoms still
to come, which RDKit takes) and with its last entry naming the atom after
the last. RDKit reads every whole file and refuses every damaged one.

Writes CLMacGUI/formats/tests/data/sybyl/attribute_range/NAME.DAMAGE.mol2
and readings.txt there, one line a file:

    FILE <TAB> RDKit's canonical SMILES, or "refused"
         <TAB> total formal charge (0 when refused)
         <TAB> the number of the line naming the missing atom (0 when whole)

Run by hand: /usr/bin/python3 tools/formats/mol2_attribute_range.py
Needs python3-rdkit and openbabel.
"""
import os

from openbabel import pybel
from rdkit import Chem, RDLogger

RDLogger.DisableLog('rdApp.*')
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, 'CLMacGUI', 'formats', 'tests', 'data', 'sybyl', 'attribute_range')

MOLECULES = [
    ('zinc_chloride', '[Zn+2].[Cl-].[Cl-]'),
    ('iron_chloride', '[Fe+3].[Cl-].[Cl-].[Cl-]'),
    ('tropylium_bromide', '[cH+]1cccccc1.[Br-]'),
    ('tetramethylammonium_chloride', 'C[N+](C)(C)C.[Cl-]'),
    ('methylammonium_chloride', 'C[NH3+].[Cl-]'),
    ('methylpyridinium_iodide', 'C[n+]1ccccc1.[I-]'),
]


def open_babel_mol2(smiles):
    mol = pybel.readstring('smi', smiles)
    mol.addh()
    mol.make3D()
    return mol.write('mol2')


def split_record(text):
    """(before, entries, after): the entries of the UNITY_ATOM_ATTR record
    as [atom, [attribute lines]], with RDKit's AtomExpr beside each charge."""
    head, _, rest = text.partition('@<TRIPOS>UNITY_ATOM_ATTR\n')
    body, _, tail = rest.partition('@<TRIPOS>BOND\n')
    lines = body.splitlines()
    entries = []
    k = 0
    while k < len(lines):
        atom, count = lines[k].split()
        attributes = lines[k + 1:k + 1 + int(count)]
        k += 1 + int(count)
        charge = [a.split()[1] for a in attributes if a.split()[0] == 'charge']
        attributes = attributes + ['AtomExpr ' + c for c in charge]
        entries.append([int(atom), attributes])
    return head, entries, '@<TRIPOS>BOND\n' + tail


def record_text(entries):
    out = '@<TRIPOS>UNITY_ATOM_ATTR\n'
    for atom, attributes in entries:
        out += '%d %d\n' % (atom, len(attributes)) + ''.join(a + '\n' for a in attributes)
    return out


def entry_line(text, atom_line):
    """The 1-based number of the line that is exactly `atom_line` within
    the UNITY_ATOM_ATTR record."""
    lines = text.splitlines()
    start = lines.index('@<TRIPOS>UNITY_ATOM_ATTR')
    k = start + 1
    while k < len(lines) and not lines[k].startswith('@<TRIPOS>'):
        words = lines[k].split()
        if lines[k] == atom_line:
            return k + 1
        k += 1 + int(words[1])
    raise ValueError(atom_line)


def reading(text):
    mol = Chem.MolFromMol2Block(text, sanitize=True, removeHs=False)
    if mol is None:
        return 'refused', 0
    return Chem.MolToSmiles(Chem.RemoveHs(mol)), Chem.GetFormalCharge(mol)


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for name, smiles in MOLECULES:
        head, entries, bonds = split_record(open_babel_mol2(smiles))
        atoms = int(head.split('@<TRIPOS>MOLECULE\n')[1].splitlines()[1].split()[0])
        whole = head + record_text(entries) + bonds
        files = [(name + '.whole.mol2', whole, None)]
        for damage, atom in (('zero', 0), ('next', atoms + 1), ('far', atoms + 500), ('negative', -1)):
            damaged = [e[:] for e in entries]
            damaged[-1][0] = atom
            files.append((name + '.last_' + damage + '.mol2', head + record_text(damaged) + bonds,
                          '%d %d' % (atom, len(damaged[-1][1]))))
        damaged = [e[:] for e in entries]
        damaged[0][0] = atoms + 1
        files.append((name + '.first_next.mol2', head + record_text(damaged) + bonds,
                      '%d %d' % (atoms + 1, len(damaged[0][1]))))
        molecule, _, atom_block = head.partition('@<TRIPOS>ATOM\n')
        files.append((name + '.whole_before_atoms.mol2',
                      molecule + record_text(entries) + '@<TRIPOS>ATOM\n' + atom_block + bonds, None))
        damaged = [e[:] for e in entries]
        damaged[-1][0] = atoms + 1
        files.append((name + '.before_atoms_next.mol2',
                      molecule + record_text(damaged) + '@<TRIPOS>ATOM\n' + atom_block + bonds,
                      '%d %d' % (atoms + 1, len(damaged[-1][1]))))
        for file, text, bad in files:
            with open(os.path.join(OUT, file), 'w') as out:
                out.write(text)
            smiles_read, charge = reading(text)
            line = entry_line(text, bad) if bad else 0
            assert (smiles_read == 'refused') == (bad is not None), (file, smiles_read)
            rows.append('\t'.join([file, smiles_read, str(charge), str(line)]))
    with open(os.path.join(OUT, 'readings.txt'), 'w') as out:
        out.write('# RDKit %s reads the whole files and refuses the damaged ones '
                  '(tools/formats/mol2_attribute_range.py)\n' % Chem.rdBase.rdkitVersion)
        out.write('\n'.join(rows) + '\n')
    print('\n'.join(rows))


if __name__ == '__main__':
    main()
