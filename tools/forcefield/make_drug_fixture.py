#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/drug_molecules.txt: ten drug-like
molecules with hydrogens and MMFF94-relaxed coordinates, for the AMBER and
CHARMM typing tests.

Source: Debian python3-rdkit (SMILES below, ETKDG coordinates, MMFF94
relaxation). Bonds as the application's SMILES reader gives them: one
Kekule structure, no aromatic kinds.

Format: "MOLECULE name atoms bonds", per atom "element x y z", per bond
"a b kind" (1-based atoms).

Usage: /usr/bin/python3 make_drug_fixture.py > mechanics/forcefield/tests/data/drug_molecules.txt
"""
import sys

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")

DRUGS = [
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O"),
    ("paracetamol", "CC(=O)Nc1ccc(O)cc1"),
    ("ibuprofen", "CC(C)Cc1ccc(cc1)C(C)C(=O)O"),
    ("caffeine", "Cn1cnc2c1c(=O)n(C)c(=O)n2C"),
    ("nicotine", "CN1CCC[C@H]1c1cccnc1"),
    ("diazepam", "CN1C(=O)CN=C(c2ccccc2)c2cc(Cl)ccc21"),
    ("metformin", "CN(C)C(=N)NC(=N)N"),
    ("sulfamethoxazole", "Cc1cc(NS(=O)(=O)c2ccc(N)cc2)no1"),
    ("atenolol", "CC(C)NCC(O)COc1ccc(CC(N)=O)cc1"),
    ("chlorpromazine", "CN(C)CCCN1c2ccccc2Sc2ccc(Cl)cc21"),
]


def main():
    out = sys.stdout
    out.write("# Drug-like molecules; written by tools/forcefield/make_drug_fixture.py\n")
    for name, smiles in DRUGS:
        m = Chem.AddHs(Chem.MolFromSmiles(smiles))
        if AllChem.EmbedMolecule(m, randomSeed=11) != 0:
            raise RuntimeError(name)
        AllChem.MMFFOptimizeMolecule(m, maxIters=2000)
        Chem.Kekulize(m, clearAromaticFlags=True)
        conf = m.GetConformer()
        out.write("MOLECULE %s %d %d\n" % (name, m.GetNumAtoms(), m.GetNumBonds()))
        for a in m.GetAtoms():
            p = conf.GetAtomPosition(a.GetIdx())
            out.write("%s %.4f %.4f %.4f\n" % (a.GetSymbol(), p.x, p.y, p.z))
        for b in m.GetBonds():
            out.write("%d %d %d\n" % (b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, int(b.GetBondTypeAsDouble())))


if __name__ == "__main__":
    main()
