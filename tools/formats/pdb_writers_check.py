#!/usr/bin/python3
"""Reads PDB files that RDKit and Open Babel write with our PDB reader and
compares each reading with the molecule written.

The molecules: the first 293 structures of rdkit-data's NCI/first_5K.smi
that are one piece of 8 to 40 heavy atoms of H, B, C, N, O, F, Si, P, S,
Cl, Br, I, then sulphur rings, fused rings and alkynyl ketones whose
CONECT orders the ring geometry alone would not give. Each is embedded
with its hydrogens (ETKDGv3, seed 7) and written by both toolkits as PDB
(HETATM records with hydrogens, CONECT records repeating partners for
double and triple bonds). foreign_to_sd reads every file with our reader
(the file's questions answered "Don't ...": the CONECT bonds only) and
writes what it read as SD.

A reading is right when RDKit sanitises it and its canonical SMILES
(stereo left out) is that of the written molecule or of one of its
resonance forms (a charge on another atom of one delocalised system). Writes tools/formats/pdb_writers_report.txt.

    cmake --build --preset default --target foreign_to_sd
    /usr/bin/python3 tools/formats/pdb_writers_check.py
"""
import os
import subprocess
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE = "/usr/share/RDKit/Data/NCI/first_5K.smi"
TOOL = os.path.join(ROOT, "build", "CLMacGUI", "formats", "foreign_to_sd")
REPORT = os.path.join(ROOT, "tools", "formats", "pdb_writers_report.txt")
ELEMENTS = {1, 5, 6, 7, 8, 9, 14, 15, 16, 17, 35, 53}
WANTED = 293
EXTRA = [
    "c1ccsc1", "Cc1cccs1", "Cc1ccsc1", "Cc1ccc(C)s1", "c1ccc2sccc2c1", "c1ccc2c(c1)sc1ccccc12", "c1cc2sccc2s1",
    "c1csc(c1)-c1cccs1", "CC(=O)c1cccs1", "O=Cc1cccs1", "COC(=O)c1cccs1", "C#Cc1cccs1", "C1Cc2cccc3cccc1c23",
    "c1ccc2cccc2cc1", "C#CC(=O)c1ccccc1", "CC(=O)C#CC#C", "COC(=O)C#CC(=O)OC", "CC(=O)C#C", "c1ccncc1",
]


def embedded(smiles):
    mol = Chem.MolFromSmiles(smiles)
    if mol is None:
        return None
    mol = Chem.AddHs(mol)
    params = AllChem.ETKDGv3()
    params.randomSeed = 7
    return mol if AllChem.EmbedMolecule(mol, params) == 0 else None


def molecules():
    out = []
    for line in open(SOURCE):
        parts = line.split()
        mol = Chem.MolFromSmiles(parts[0]) if parts else None
        if mol is None or len(Chem.GetMolFrags(mol)) != 1 or not 8 <= mol.GetNumAtoms() <= 40:
            continue
        if any(a.GetAtomicNum() not in ELEMENTS for a in mol.GetAtoms()):
            continue
        mol = embedded(parts[0])
        if mol is not None:
            out.append(("nci%d" % len(out), mol))
        if len(out) == WANTED:
            break
    for smiles in EXTRA:
        out.append((smiles, embedded(smiles)))
    return out


def key(mol):
    mol = Chem.Mol(mol)
    Chem.RemoveStereochemistry(mol)
    return Chem.MolToSmiles(Chem.RemoveHs(mol))


def keys(mol):
    """The keys of the molecule and its resonance forms."""
    out = {key(mol)}
    for form in Chem.ResonanceMolSupplier(mol, Chem.KEKULE_ALL):
        if form is not None:
            out.add(key(form))
    return out


def read_ours(texts):
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for i, text in enumerate(texts):
            paths.append(os.path.join(folder, "%d.pdb" % i))
            with open(paths[-1], "w") as f:
                f.write(text)
        sdf = os.path.join(folder, "out.sdf")
        subprocess.run([TOOL, "pdb", sdf] + paths, check=True, stderr=subprocess.DEVNULL)
        return [Chem.MolFromMolBlock(block, removeHs=False) if block.strip() else None
                for block in open(sdf).read().split("$$$$\n")[:len(texts)]]


def main():
    mols = molecules()
    written = {"RDKit": [Chem.MolToPDBBlock(m) for _, m in mols],
               "Open Babel": [pybel.readstring("sdf", Chem.MolToMolBlock(m)).write("pdb") for _, m in mols]}
    lines = ["PDB files of RDKit and Open Babel read by our reader (tools/formats/pdb_writers_check.py)", ""]
    wrong = []
    for writer, texts in written.items():
        right = {"nci": 0, "extra": 0}
        for (name, mol), ours in zip(mols, read_ours(texts)):
            group = "nci" if name.startswith("nci") else "extra"
            if ours is not None and key(ours) in keys(mol):
                right[group] += 1
            else:
                got = "not read or not sanitised" if ours is None else key(ours)
                wrong.append("%s %s %s: %s" % (writer, name, key(mol), got))
        lines.append("%s: %d of %d NCI structures, %d of %d ring and ketone structures read right"
                     % (writer, right["nci"], WANTED, right["extra"], len(EXTRA)))
    lines += ["", "read otherwise (%d):" % len(wrong)] + ["  " + w for w in wrong]
    with open(REPORT, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
