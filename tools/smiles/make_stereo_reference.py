#!/usr/bin/python3
"""Makes the tetrahedral-centre reference of the formats tests from RDKit.

Run by hand (python3-rdkit):

    /usr/bin/python3 tools/smiles/make_stereo_reference.py

Writes CLMacGUI/formats/tests/data/stereo_reference.txt: every SMILES of
smiles_reference.txt that holds an '@' mark, plus a few hand-written ones
with several ring centres, each with the configuration RDKit reads at
every tetrahedral centre, told by atom indices alone:

  SMILES <TAB> "index:@" or "index:@@" per centre, blank-separated

'@' means: seen from the neighbour of lowest index, the other three in
rising index order turn anticlockwise. Atom indices are those of the text
(explicit [H] atoms kept); hydrogens the text implies come after every
atom of the text, in the order of the atoms that carry them, so such a
hydrogen is always a centre's neighbour of highest index.
"""

import os

from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "CLMacGUI", "formats", "tests", "data")

# Ring centres placed from templates, fused systems, sugars, steroids.
EXTRA = [
    "C[C@H]1CC[C@@H](C)CC1",
    "O[C@@H]1CCCC[C@H]1O",
    "O[C@H]1CCCC[C@H]1O",
    "C[C@@H]1CCCC[C@@H]1C",
    "C1C[C@H]2CCCC[C@@H]2CC1",
    "C1C[C@H]2CCCC[C@H]2CC1",
    "OC[C@H]1O[C@H](O)[C@H](O)[C@@H](O)[C@@H]1O",
    "C[C@]12CC[C@H]3[C@@H](CC=C4C[C@@H](O)CC[C@]34C)[C@@H]1CC[C@@H]2[C@H](C)CCCC(C)C",
    "CN1CC[C@]23c4c5ccc(O)c4O[C@H]2[C@@H](O)C=C[C@H]3[C@H]1C5",
    "F[C@@]1(Cl)CC[C@H](C)CC1",
    "F[C@H]1CC[C@@H](Cl)C1",
    "N[C@@H](C)C(=O)O",
    "[H][C@@](N)(C)C(=O)O",
    "C[C@@H](O)[C@H](N)C(=O)O",
    "O=C1N[C@@H](Cc2ccccc2)C(=O)N[C@H]1C",
]


def parity(order):
    """0 for an even permutation of sorted(order), 1 for an odd one."""
    order = list(order)
    swaps = 0
    for i in range(len(order)):
        for j in range(len(order) - 1 - i):
            if order[j] > order[j + 1]:
                order[j], order[j + 1] = order[j + 1], order[j]
                swaps += 1
    return swaps % 2


def labels(smiles):
    params = Chem.SmilesParserParams()
    params.removeHs = False
    mol = Chem.MolFromSmiles(smiles, params)
    if mol is None:
        return None
    mol = Chem.AddHs(mol)
    out = []
    for a in mol.GetAtoms():
        tag = a.GetChiralTag()
        if tag not in (Chem.ChiralType.CHI_TETRAHEDRAL_CCW, Chem.ChiralType.CHI_TETRAHEDRAL_CW):
            continue
        if a.GetDegree() != 4:
            continue
        # RDKit's tag is told for the neighbours in the order of the atom's bonds.
        order = [b.GetOtherAtomIdx(a.GetIdx()) for b in a.GetBonds()]
        anticlockwise = (tag == Chem.ChiralType.CHI_TETRAHEDRAL_CCW) != (parity(order) == 1)
        out.append("%d:%s" % (a.GetIdx(), "@" if anticlockwise else "@@"))
    return out


def main():
    texts = []
    with open(os.path.join(DATA, "smiles_reference.txt")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            smiles = line.split("\t", 1)[0]
            if "@" in smiles:
                texts.append(smiles)
    texts += EXTRA
    seen = set()
    rows = []
    for s in texts:
        if s in seen:
            continue
        seen.add(s)
        found = labels(s)
        if found:
            rows.append("%s\t%s" % (s, " ".join(found)))
    with open(os.path.join(DATA, "stereo_reference.txt"), "w") as f:
        f.write("# tetrahedral centres by atom index (tools/smiles/make_stereo_reference.py, RDKit %s)\n"
                % Chem.rdBase.rdkitVersion)
        f.write("\n".join(rows) + "\n")
    print(len(rows), "structures")


if __name__ == "__main__":
    main()
