#!/usr/bin/python3
"""Salts in files that state no bond orders and no charges, for the XYZ
and PDB readers' tests.

Each salt's anion is embedded with its hydrogens (RDKit, fixed seed); each
cation stands 3.2 A beyond one of the anion's charged atoms, along its
bond (so no reader bonds it), the next cation beyond the next charged
atom. Written into CLMacGUI/formats/tests/data/salts/ as NAME.xyz and as
NAME.pdb by RDKit without CONECT records and with the charge columns
79-80 blanked. salts.txt lists each salt with its SMILES (RDKit's
canonical text of the salt as built):

    NAME <TAB> SMILES

Run by hand: /usr/bin/python3 tools/formats/salt_fixtures.py
Needs python3-rdkit.
"""
import os

from rdkit import Chem
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "salts")

# name, anion, cations (with and without a hydrogen on the anion)
SALTS = [
    ("sodium_carbonate", "O=C([O-])[O-]", ["Na", "Na"]),
    ("sodium_bicarbonate", "O=C(O)[O-]", ["Na"]),
    ("sodium_sulfate", "O=S(=O)([O-])[O-]", ["Na", "Na"]),
    ("sodium_hydrogen_sulfate", "O=S(=O)(O)[O-]", ["Na"]),
    ("sodium_nitrate", "O=[N+]([O-])[O-]", ["Na"]),
    ("disodium_oxalate", "O=C([O-])C(=O)[O-]", ["Na", "Na"]),
    ("sodium_acetate", "CC(=O)[O-]", ["Na"]),
    ("potassium_formate", "O=C[O-]", ["K"]),
    ("calcium_carbonate", "O=C([O-])[O-]", ["Ca"]),
    ("magnesium_sulfate", "O=S(=O)([O-])[O-]", ["Mg"]),
    ("lithium_benzoate", "O=C([O-])c1ccccc1", ["Li"]),
    ("sodium_methanesulfonate", "CS(=O)(=O)[O-]", ["Na"]),
]


def build(anion, cations):
    mol = Chem.AddHs(Chem.MolFromSmiles(anion))
    assert AllChem.EmbedMolecule(mol, randomSeed=5) == 0
    AllChem.MMFFOptimizeMolecule(mol)
    conf = mol.GetConformer()
    charged = [a.GetIdx() for a in mol.GetAtoms() if a.GetFormalCharge() < 0]
    charge = {"Na": 1, "K": 1, "Li": 1, "Ca": 2, "Mg": 2}
    rw = Chem.RWMol(mol)
    positions = []
    for k, symbol in enumerate(cations):
        site = charged[k % len(charged)]
        atom = mol.GetAtomWithIdx(site)
        partner = atom.GetNeighbors()[0].GetIdx()
        p, q = conf.GetAtomPosition(site), conf.GetAtomPosition(partner)
        d = p - q
        d.Normalize()
        positions.append(p + d * 3.2)
        index = rw.AddAtom(Chem.Atom(symbol))
        rw.GetAtomWithIdx(index).SetFormalCharge(charge[symbol])
    salt = rw.GetMol()
    salt.UpdatePropertyCache()
    conf = salt.GetConformer()
    for k, p in enumerate(positions):
        conf.SetAtomPosition(salt.GetNumAtoms() - len(cations) + k, Point3D(p.x, p.y, p.z))
    assert sum(a.GetFormalCharge() for a in salt.GetAtoms()) == 0
    return salt


def main():
    os.makedirs(OUT, exist_ok=True)
    rows = []
    for name, anion, cations in SALTS:
        salt = build(anion, cations)
        with open(os.path.join(OUT, name + ".xyz"), "w") as out:
            out.write(Chem.MolToXYZBlock(salt))
        pdb = []
        for line in Chem.MolToPDBBlock(salt).splitlines():
            if line.startswith("CONECT"):
                continue
            if line.startswith(("ATOM", "HETATM")):
                line = line[:78].ljust(80)
            pdb.append(line.rstrip())
        with open(os.path.join(OUT, name + ".pdb"), "w") as out:
            out.write("\n".join(pdb) + "\n")
        rows.append(f"{name}\t{Chem.MolToSmiles(Chem.RemoveHs(salt))}")
    with open(os.path.join(OUT, "salts.txt"), "w") as out:
        out.write("# salts of tools/formats/salt_fixtures.py: NAME<TAB>SMILES (RDKit)\n")
        out.write("\n".join(rows) + "\n")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
