#!/usr/bin/python3
"""Geometry fixture of the formula functions DISTANCE, ANGLE and DIHEDRAL:
RDKit embeds a few molecules, rdMolTransforms measures atom pairs, triples
and quadruples. Writes CLMacGUI/sheet/tests/data/geometry_rdkit.txt:

  MOL <smiles> <atom count>
  ATOM <atomic number> <x> <y> <z>            (one per atom, Angstrom)
  DISTANCE <i> <j> <value>                    (atoms from 1)
  ANGLE <i> <j> <k> <degrees>
  DIHEDRAL <i> <j> <k> <l> <degrees>

Run with the system Python that has python3-rdkit: /usr/bin/python3 tools/sheet/make_geometry_fixture.py
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem, rdMolTransforms

SMILES = ["CCO", "CC(=O)N", "c1ccccc1O", "OCCN", "CC(C)(C)Cl"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "..", "CLMacGUI", "sheet", "tests", "data", "geometry_rdkit.txt")
    lines = []
    for smi in SMILES:
        mol = Chem.AddHs(Chem.MolFromSmiles(smi))
        AllChem.EmbedMolecule(mol, randomSeed=41)
        conf = mol.GetConformer()
        n = mol.GetNumAtoms()
        lines.append("MOL %s %d" % (smi, n))
        for a in mol.GetAtoms():
            p = conf.GetAtomPosition(a.GetIdx())
            lines.append("ATOM %d %.10f %.10f %.10f" % (a.GetAtomicNum(), p.x, p.y, p.z))
        for b in mol.GetBonds():
            i, j = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            lines.append("DISTANCE %d %d %.10f" % (i + 1, j + 1, rdMolTransforms.GetBondLength(conf, i, j)))
        for a in mol.GetAtoms():
            nb = [x.GetIdx() for x in a.GetNeighbors()]
            for x in range(len(nb)):
                for y in range(x + 1, len(nb)):
                    i, j, k = nb[x], a.GetIdx(), nb[y]
                    lines.append("ANGLE %d %d %d %.10f" % (i + 1, j + 1, k + 1, rdMolTransforms.GetAngleDeg(conf, i, j, k)))
        for b in mol.GetBonds():
            j, k = b.GetBeginAtomIdx(), b.GetEndAtomIdx()
            for i in [x.GetIdx() for x in mol.GetAtomWithIdx(j).GetNeighbors() if x.GetIdx() != k]:
                for l in [x.GetIdx() for x in mol.GetAtomWithIdx(k).GetNeighbors() if x.GetIdx() != j]:
                    if i == l:
                        continue
                    d = rdMolTransforms.GetDihedralDeg(conf, i, j, k, l)
                    lines.append("DIHEDRAL %d %d %d %d %.10f" % (i + 1, j + 1, k + 1, l + 1, d))
    with open(out + ".tmp", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".tmp", out)
    print("wrote", len(lines), "lines")


if __name__ == "__main__":
    main()
