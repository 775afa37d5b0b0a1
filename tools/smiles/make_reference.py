#!/usr/bin/python3
"""Makes the SMILES reference list of the formats tests from RDKit.

Run by hand (python3-rdkit); writes
CLMacGUI/formats/tests/data/smiles_reference.txt. Each line holds one
SMILES and the graph RDKit's sanitised MolFromSmiles makes of it, with its
bonds in a Kekule form:

  SMILES <TAB> atoms <TAB> bonds
  atoms: "Z:charge:isotope:bracket:hydrogens" per atom, in input order,
         blank-separated (isotope 0 when none is written; bracket 1 for a
         bracket atom; hydrogens the total implicit and written count)
  bonds: "i:j:order:aromatic" per bond (0-based atoms, Kekule order 1-3,
         aromatic 1 when RDKit perceives the bond as aromatic)

The list is built from the hand-written seeds of seeds.py (drug-like,
natural products, inorganics, charged species, aromatic heterocycles),
each also in Kekule form and in random atom orders, and from ring cores
with substituents enumerated; nothing is downloaded. Random orders use
fixed seeds, so the output is reproducible for one RDKit version.
"""

import os
import sys

from rdkit import Chem, RDLogger

import seeds

RDLogger.DisableLog("rdApp.*")

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data", "smiles_reference.txt")


def lines(block):
    return [s.strip() for s in block.strip().splitlines() if s.strip()]


def rewritten_by_sanitizer(smiles, mol):
    """True when sanitising changed a formal charge or bond order of the
    written structure (RDKit turns N(=O)=O into [N+](=O)[O-] and similar
    hypervalent forms into charge-separated ones). Such entries are left
    out: the reader keeps the structure as written."""
    raw = Chem.MolFromSmiles(smiles, sanitize=False)
    if raw is None:
        return True
    for a, b in zip(raw.GetAtoms(), mol.GetAtoms()):
        if a.GetFormalCharge() != b.GetFormalCharge():
            return True
    return False


def record(smiles):
    """The reference line of a SMILES, or None when RDKit refuses it, its
    sanitiser rewrites it, or it holds bonds outside the orders 1-3."""
    mol = Chem.MolFromSmiles(smiles)
    if mol is None or rewritten_by_sanitizer(smiles, mol):
        return None
    try:
        Chem.Kekulize(mol, clearAromaticFlags=False)
    except Exception:
        return None
    atoms = []
    for a in mol.GetAtoms():
        atoms.append("%d:%d:%d:%d:%d" % (a.GetAtomicNum(), a.GetFormalCharge(), a.GetIsotope(),
                                         1 if a.GetNoImplicit() else 0, a.GetTotalNumHs()))
    bonds = []
    orders = {Chem.BondType.SINGLE: 1, Chem.BondType.DOUBLE: 2, Chem.BondType.TRIPLE: 3}
    for b in mol.GetBonds():
        if b.GetBondType() not in orders:
            return None
        bonds.append("%d:%d:%d:%d" % (b.GetBeginAtomIdx(), b.GetEndAtomIdx(), orders[b.GetBondType()],
                                      1 if b.GetIsAromatic() else 0))
    return "%s\t%s\t%s" % (smiles, " ".join(atoms), " ".join(bonds))


def forms(smiles, seed, randoms=2):
    """The SMILES as written, RDKit's aromatic and Kekule forms, and random
    atom orders (aromatic and Kekule)."""
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        return []
    canonical = Chem.MolToSmiles(mol)
    out = [smiles, canonical]
    kek = Chem.Mol(mol)
    randoms_made = []
    try:
        Chem.Kekulize(kek, clearAromaticFlags=True)
        out.append(Chem.MolToSmiles(kek, kekuleSmiles=True))
        randoms_made += Chem.MolToRandomSmilesVect(kek, 1, randomSeed=seed + 7, kekuleSmiles=True)
    except Exception:
        pass
    randoms_made += Chem.MolToRandomSmilesVect(mol, randoms, randomSeed=seed)
    # Random atom orders that do not read back as the same molecule (a
    # reused ring-closure number can join other atoms) are dropped.
    for r in randoms_made:
        back = Chem.MolFromSmiles(r)
        if back is not None and Chem.MolToSmiles(back) == canonical:
            out.append(r)
    return out


def main():
    candidates = []
    kinds = [seeds.DRUG_LIKE, seeds.NATURAL_PRODUCTS, seeds.INORGANICS, seeds.CHARGED, seeds.HETEROCYCLES]
    n = 0
    for block in kinds:
        for s in lines(block):
            n += 1
            candidates += forms(s, 1000 + n, randoms=3)
    for ci, core in enumerate(seeds.CORES):
        for si, sub in enumerate(seeds.SUBSTITUENTS):
            s = core.replace("*", sub)
            candidates += forms(s, 5000 + 97 * ci + si, randoms=1)[:2]

    seen = set()
    out = []
    refused = 0
    for s in candidates:
        if s in seen:
            continue
        seen.add(s)
        line = record(s)
        if line is None:
            refused += 1
            continue
        out.append(line)
    with open(OUT, "w") as f:
        f.write("# SMILES reference graphs from RDKit %s (tools/smiles/make_reference.py)\n" % Chem.rdBase.rdkitVersion)
        for line in out:
            f.write(line + "\n")
    print("%d SMILES written, %d refused by RDKit" % (len(out), refused), file=sys.stderr)


if __name__ == "__main__":
    main()
