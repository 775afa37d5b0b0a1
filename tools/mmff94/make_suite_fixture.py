#!/usr/bin/python3
"""Builds mechanics/forcefield/tests/data/mmff94_suite.txt.gz, the compact
fixture of the MMFF94 validation suite that the typing tests read.

Input: the suite files (MMFF94_dative.mol2, MMFF94_hypervalent.mol2 and
their formal-charge lists MMFF94.fc_dative, MMFF94.fc_hypervalent), by
default from ../shared/data/mmff94 beside the repository.
Reference: RDKit (python3-rdkit, Debian) MMFF94 atom types from
MMFFGetMoleculeProperties, computed for each representation on a molecule
built from the mol2 atoms and bonds with the formal charges of the list.

Format (text, gzip):
  M <name> <atoms> <dative bonds> <hypervalent bonds>
  A <element> <x> <y> <z> <suite charge> <RDKit type dative> <RDKit type hypervalent>
    <RDKit MMFF94 formal charge dative> <... hypervalent>
  D <a> <b> <order>      (1-based atoms; order 1, 2, 3; mol2 "am" is 1)
  H <a> <b> <order>
RDKit type 0: RDKit could not type the molecule.

Usage: make_suite_fixture.py [suite folder] [output]
"""
import gzip
import os
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog('rdApp.*')

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))


def read_mol2(path):
    mols = []
    with open(path) as f:
        text = f.read()
    for block in text.split('@<TRIPOS>MOLECULE')[1:]:
        lines = block.split('\n')
        name = lines[1].strip()
        section = None
        atoms, bonds = [], []
        for line in lines:
            if line.startswith('@<TRIPOS>'):
                section = line[9:].strip()
                continue
            w = line.split()
            if not w:
                continue
            if section == 'ATOM':
                sybyl = w[5]
                element = sybyl.split('.')[0]
                element = element[0].upper() + element[1:].lower()
                atoms.append((w[1], element, float(w[2]), float(w[3]), float(w[4]), float(w[8])))
            elif section == 'BOND':
                order = {'1': 1, '2': 2, '3': 3, 'am': 1, 'ar': 4}[w[3]]
                bonds.append((int(w[1]), int(w[2]), order))
        mols.append((name, atoms, bonds))
    return mols


def read_fc(path):
    charges = {}
    current = None
    with open(path) as f:
        for line in f:
            if line.startswith('Molecule '):
                current = line.split()[1]
                charges.setdefault(current, {})
            elif line.startswith('Atom ') and current is not None:
                name = line.split()[1].rstrip(',')
                charges[current][name] = int(line.split('=')[1])
    return charges


def build_rdkit_mol(atoms, bonds, charges):
    """The sanitized RDKit molecule of one representation, or None."""
    m = Chem.RWMol()
    for name, element, *_ in atoms:
        a = Chem.Atom(element)
        a.SetFormalCharge(charges.get(name, 0))
        a.SetNoImplicit(True)
        m.AddAtom(a)
    kinds = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}
    valence = [0] * len(atoms)
    for a, b, order in bonds:
        m.AddBond(a - 1, b - 1, kinds[order])
        valence[a - 1] += order
        valence[b - 1] += order
    # The charge lists miss some four-valent (ammonium-like) nitrogens: 14
    # molecules would not sanitize. Such a nitrogen is N+.
    for i, (name, element, *_) in enumerate(atoms):
        if element == 'N' and valence[i] == 4 and name not in charges:
            m.GetAtomWithIdx(i).SetFormalCharge(1)
    try:
        mol = m.GetMol()
        Chem.SanitizeMol(mol)
        return mol
    except Exception:
        return None


def rdkit_types(atoms, bonds, charges):
    mol = build_rdkit_mol(atoms, bonds, charges)
    props = AllChem.MMFFGetMoleculeProperties(mol) if mol is not None else None
    if props is None:
        return [(0, 0.0)] * len(atoms)
    return [(props.GetMMFFAtomType(i), props.GetMMFFFormalCharge(i)) for i in range(len(atoms))]


def main():
    suite = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO, '..', 'shared', 'data', 'mmff94')
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(REPO, 'mechanics', 'forcefield', 'tests', 'data',
                                                           'mmff94_suite.txt.gz')
    dative = read_mol2(os.path.join(suite, 'MMFF94_dative.mol2'))
    hyper = {m[0]: m for m in read_mol2(os.path.join(suite, 'MMFF94_hypervalent.mol2'))}
    fc_d = read_fc(os.path.join(suite, 'MMFF94.fc_dative'))
    fc_h = read_fc(os.path.join(suite, 'MMFF94.fc_hypervalent'))
    lines = []
    failed = 0
    for name, atoms, bonds in dative:
        _, hatoms, hbonds = hyper[name]
        assert [a[0] for a in hatoms] == [a[0] for a in atoms], name
        td = rdkit_types(atoms, bonds, fc_d.get(name, {}))
        th = rdkit_types(hatoms, hbonds, fc_h.get(name, {}))
        failed += (td[0][0] == 0) + (th[0][0] == 0)
        lines.append('M %s %d %d %d' % (name, len(atoms), len(bonds), len(hbonds)))
        for (an, el, x, y, z, q), a, b in zip(atoms, td, th):
            lines.append('A %s %.4f %.4f %.4f %.4f %d %d %.4f %.4f' % (el, x, y, z, q, a[0], b[0], a[1], b[1]))
        lines += ['D %d %d %d' % b for b in bonds]
        lines += ['H %d %d %d' % b for b in hbonds]
    with gzip.open(out, 'wt', compresslevel=9) as f:
        f.write('\n'.join(lines) + '\n')
    print('%d molecules, %d representations RDKit could not type' % (len(dative), failed), file=sys.stderr)


if __name__ == '__main__':
    main()
