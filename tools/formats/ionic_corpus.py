#!/usr/bin/python3
"""One molecule in every file kind: salts, hydrates, zwitterions, organic
cations with their halides, anions without hydrogens and peptides with
charged side chains, for the test that each reads as itself from XYZ,
mol2 and PDB files with and without CONECT records and with full, partial
or blank charge columns.

Each piece is embedded with its hydrogens (RDKit, fixed seed, MMFF; the
bonds of anions without hydrogens set to their crystal lengths), the
pieces laid side by side along x with 4.5 A between them (no reader bonds
an ion to its counter-ion). Written into
CLMacGUI/formats/tests/data/ionic/ as:

    NAME.xyz                 RDKit
    NAME.rdkit.conect.pdb    RDKit, charge columns as RDKit writes them
    NAME.rdkit.pdb           the same without CONECT records
    NAME.obabel.conect.pdb   Open Babel (from RDKit's molfile)
    NAME.obabel.mol2         Open Babel, its UNITY_ATOM_ATTR charges

and, for each PDB file and the mol2 file, the variants ".blank" (no charge
stated: columns 79-80 blanked; the mol2 file without its charge record and
NO_CHARGES) and, where the molecule has charges of both signs, ".partial"
(only the negative charges stated), e.g. NAME.rdkit.conect.blank.pdb.
answers.txt lists each molecule with RDKit's reading of it:

    NAME <TAB> SMILES ... <TAB> FORMULA <TAB> CHARGE

SMILES: RDKit's text, then those of the resonance forms that charge the
same elements (any of which is right), separated by spaces.

Run by hand: /usr/bin/python3 tools/formats/ionic_corpus.py
Needs python3-rdkit and openbabel (the obabel command).
"""
import os
import subprocess

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem
from rdkit.Geometry import Point3D

RDLogger.DisableLog("rdApp.*")

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "ionic")
GAP = 4.5

# name, SMILES (the pieces are the text's '.' parts)
MOLECULES = [
    # salts: every cation with halides and oxo anions
    ("lithium_chloride", "[Li+].[Cl-]"),
    ("sodium_chloride", "[Na+].[Cl-]"),
    ("potassium_bromide", "[K+].[Br-]"),
    ("cesium_iodide", "[Cs+].[I-]"),
    ("sodium_fluoride", "[Na+].[F-]"),
    ("magnesium_chloride", "[Mg+2].[Cl-].[Cl-]"),
    ("calcium_bromide", "[Ca+2].[Br-].[Br-]"),
    ("barium_chloride", "[Ba+2].[Cl-].[Cl-]"),
    ("sodium_hydroxide", "[Na+].[OH-]"),
    ("potassium_acetate", "[K+].CC(=O)[O-]"),
    ("lithium_sulfate", "[Li+].[Li+].O=S(=O)([O-])[O-]"),
    ("calcium_acetate", "[Ca+2].CC(=O)[O-].CC(=O)[O-]"),
    ("potassium_nitrate", "[K+].[O-][N+](=O)[O-]"),
    ("sodium_dihydrogen_phosphate", "[Na+].O=P(O)(O)[O-]"),
    ("sodium_methoxide", "[Na+].C[O-]"),
    ("sodium_phenoxide", "[Na+].[O-]c1ccccc1"),
    # hydrates
    ("magnesium_chloride_hydrate", "[Mg+2].[Cl-].[Cl-].O.O"),
    ("sodium_acetate_hydrate", "[Na+].CC(=O)[O-].O"),
    ("calcium_sulfate_hydrate", "[Ca+2].O=S(=O)([O-])[O-].O.O"),
    # zwitterions
    ("glycine", "[NH3+]CC(=O)[O-]"),
    ("alanine", "C[C@H]([NH3+])C(=O)[O-]"),
    ("betaine", "C[N+](C)(C)CC(=O)[O-]"),
    ("taurine", "[NH3+]CCS(=O)(=O)[O-]"),
    ("trimethylamine_oxide", "C[N+](C)(C)[O-]"),
    ("hepes", "OCCN1CC[NH+](CCS(=O)(=O)[O-])CC1"),
    ("sulfanilic_acid", "[NH3+]c1ccc(S(=O)(=O)[O-])cc1"),
    # organic cations with their counter-ions
    ("tetramethylammonium_chloride", "C[N+](C)(C)C.[Cl-]"),
    ("tetrabutylammonium_bromide", "CCCC[N+](CCCC)(CCCC)CCCC.[Br-]"),
    ("choline_chloride", "C[N+](C)(C)CCO.[Cl-]"),
    ("methylammonium_chloride", "C[NH3+].[Cl-]"),
    ("methylammonium_nitrate", "C[NH3+].[O-][N+](=O)[O-]"),
    ("anilinium_chloride", "[NH3+]c1ccccc1.[Cl-]"),
    ("guanidinium_chloride", "NC(N)=[NH2+].[Cl-]"),
    ("pyridinium_chloride", "c1cc[nH+]cc1.[Cl-]"),
    ("ammonium_chloride", "[NH4+].[Cl-]"),
    ("ammonium_acetate", "[NH4+].CC(=O)[O-]"),
    ("tetramethylammonium_hydroxide", "C[N+](C)(C)C.[OH-]"),
    # anions without hydrogens
    ("sodium_nitrite", "[Na+].[O-]N=O"),
    ("potassium_cyanide", "[K+].[C-]#N"),
    ("sodium_azide", "[Na+].[N-]=[N+]=[N-]"),
    ("lithium_perchlorate", "[Li+].[O-][Cl+3]([O-])([O-])[O-]"),
    ("potassium_cyanate", "[K+].[O-]C#N"),
    ("potassium_thiocyanate", "[K+].[S-]C#N"),
    # their neutral relatives, which must stay neutral
    ("nitrous_acid", "ON=O"),
    ("hydrogen_cyanide", "C#N"),
    ("methyl_azide", "CN=[N+]=[N-]"),
    ("acetic_acid", "CC(=O)O"),
    # peptides with charged side chains
    ("asp_glu", "peptide:DE"),
    ("lys_arg", "peptide:KR"),
    ("gly_asp_lys", "peptide:GDK"),
]


def peptide(sequence):
    """The peptide with its residue names, ionised as at pH 7."""
    mol = Chem.RWMol(Chem.MolFromSequence(sequence))
    for atom in mol.GetAtoms():
        info = atom.GetPDBResidueInfo()
        name, residue = info.GetName().strip(), info.GetResidueName()
        acid = name in ("OD2", "OE2") or (name == "OXT")
        base = (name == "N" and info.GetResidueNumber() == 1) or (name == "NZ" and residue == "LYS")
        if acid:
            atom.SetFormalCharge(-1)
            atom.SetNumExplicitHs(0)
        elif base:
            atom.SetFormalCharge(1)
        elif name == "CZ" and residue == "ARG":
            for bond in atom.GetBonds():
                if bond.GetBondType() == Chem.BondType.DOUBLE:
                    bond.GetOtherAtom(atom).SetFormalCharge(1)
        atom.SetNoImplicit(False)
    mol = mol.GetMol()
    Chem.SanitizeMol(mol)
    return Chem.AddHs(mol, addResidueInfo=True)


# Bond lengths of anions without hydrogens (crystal structures), which the
# force fields leave at single-bond lengths (cyanide's C-N at 1.46 A).
ANION_LENGTHS = {("C", "N"): 1.16, ("N", "N"): 1.17, ("N", "O"): 1.24, ("Cl", "O"): 1.44, ("C", "O"): 1.26,
                 ("C", "S"): 1.65, ("O", "S"): 1.49}


def anion_lengths(piece):
    """Each bond of a piece without hydrogens set to its anion length,
    walking out from the first atom along the embedded directions."""
    conf = piece.GetConformer()
    placed, queue = {0}, [0]
    while queue:
        i = queue.pop(0)
        for bond in piece.GetAtomWithIdx(i).GetBonds():
            j = bond.GetOtherAtomIdx(i)
            if j in placed:
                continue
            key = tuple(sorted((piece.GetAtomWithIdx(i).GetSymbol(), piece.GetAtomWithIdx(j).GetSymbol())))
            d = conf.GetAtomPosition(j) - conf.GetAtomPosition(i)
            d.Normalize()
            p = conf.GetAtomPosition(i) + d * ANION_LENGTHS[key]
            conf.SetAtomPosition(j, p)
            placed.add(j)
            queue.append(j)


def embedded(piece):
    assert AllChem.EmbedMolecule(piece, randomSeed=7) == 0, Chem.MolToSmiles(piece)
    if AllChem.MMFFHasAllMoleculeParams(piece):
        AllChem.MMFFOptimizeMolecule(piece)
    if piece.GetNumAtoms() > 1 and all(a.GetAtomicNum() != 1 for a in piece.GetAtoms()):
        anion_lengths(piece)
    return piece


def build(smiles):
    if smiles.startswith("peptide:"):
        return embedded(peptide(smiles.split(":")[1]))
    pieces = [embedded(Chem.AddHs(Chem.MolFromSmiles(p))) for p in smiles.split(".")]
    whole, offset = None, 0.0
    for piece in pieces:
        conf = piece.GetConformer()
        xs = [conf.GetAtomPosition(i).x for i in range(piece.GetNumAtoms())]
        shift = offset - min(xs)
        for i in range(piece.GetNumAtoms()):
            p = conf.GetAtomPosition(i)
            conf.SetAtomPosition(i, Point3D(p.x + shift, p.y, p.z))
        offset = max(xs) + shift + GAP
        whole = piece if whole is None else Chem.CombineMols(whole, piece)
    return whole


def charge_columns(line, keep):
    """A PDB atom line whose charge (columns 79-80) stays only if keep(charge)."""
    line = line.ljust(80)
    charge = line[78:80].strip()
    if charge and not keep(charge):
        line = line[:78] + "  "
    return line.rstrip()


def pdb_variants(text, name, stem, signs):
    """The file as written, blank and (charges of both signs) partial."""
    variants = {"": lambda c: True, ".blank": lambda c: False}
    if signs == {1, -1}:
        variants[".partial"] = lambda c: c.endswith("-")
    for suffix, keep in variants.items():
        lines = [charge_columns(l, keep) if l.startswith(("ATOM", "HETATM")) else l for l in text.splitlines()]
        with open(os.path.join(OUT, f"{name}.{stem}{suffix}.pdb"), "w") as out:
            out.write("\n".join(lines) + "\n")


def mol2_variants(text, name, mol):
    """Open Babel's mol2 as written, without its charge record, and with the
    positive charges left out of it."""
    with open(os.path.join(OUT, f"{name}.obabel.mol2"), "w") as out:
        out.write(text)
    head, _, attributes = text.partition("@<TRIPOS>UNITY_ATOM_ATTR\n")
    rest = ""
    if "@<TRIPOS>" in attributes:
        at = attributes.index("@<TRIPOS>")
        attributes, rest = attributes[:at], attributes[at:]
    blank = head.replace("GASTEIGER", "NO_CHARGES") + rest
    with open(os.path.join(OUT, f"{name}.obabel.blank.mol2"), "w") as out:
        out.write(blank)
    signs = {1 if a.GetFormalCharge() > 0 else -1 for a in mol.GetAtoms() if a.GetFormalCharge()}
    if signs != {1, -1}:
        return
    lines, kept = attributes.splitlines(), []
    k = 0
    while k < len(lines):
        atom, count = lines[k].split()
        entries = lines[k + 1:k + 1 + int(count)]
        k += 1 + int(count)
        if any(e.split()[0] == "charge" and int(e.split()[1]) > 0 for e in entries):
            continue
        kept.append(lines[k - 1 - int(count)])
        kept.extend(entries)
    partial = head + ("@<TRIPOS>UNITY_ATOM_ATTR\n" + "\n".join(kept) + "\n" if kept else "") + rest
    with open(os.path.join(OUT, f"{name}.obabel.partial.mol2"), "w") as out:
        out.write(partial)


def resonance_forms(mol):
    """RDKit's text of the molecule, then those of its resonance forms that
    charge the same elements (a guanidinium's N+ on any of its nitrogens,
    not a phenoxide's carbanion)."""
    def charged(m):
        return sorted((a.GetSymbol(), a.GetFormalCharge()) for a in m.GetAtoms() if a.GetFormalCharge())
    own = Chem.MolToSmiles(mol)
    forms = [own]
    for form in Chem.ResonanceMolSupplier(mol):
        text = Chem.MolToSmiles(form)
        if text not in forms and charged(form) == charged(mol):
            forms.append(text)
    return forms


def formula_of(mol):
    """Hill formula without the charge: C, H, then the others by symbol."""
    counts = {}
    for atom in mol.GetAtoms():
        counts[atom.GetSymbol()] = counts.get(atom.GetSymbol(), 0) + 1
    order = ["C", "H"] + sorted(s for s in counts if s not in ("C", "H")) if "C" in counts else sorted(counts)
    return "".join(s + (str(counts[s]) if counts[s] > 1 else "") for s in order if s in counts)


def obabel(molblock, kind):
    done = subprocess.run(["obabel", "-imol", f"-o{kind}"], input=molblock, capture_output=True, text=True,
                          check=True)
    return done.stdout


def main():
    os.makedirs(OUT, exist_ok=True)
    for old in os.listdir(OUT):
        os.remove(os.path.join(OUT, old))
    rows = []
    for name, smiles in MOLECULES:
        mol = build(smiles)
        signs = {1 if a.GetFormalCharge() > 0 else -1 for a in mol.GetAtoms() if a.GetFormalCharge()}
        with open(os.path.join(OUT, name + ".xyz"), "w") as out:
            out.write(Chem.MolToXYZBlock(mol))
        rdkit_pdb = Chem.MolToPDBBlock(mol)
        pdb_variants(rdkit_pdb, name, "rdkit.conect", signs)
        pdb_variants("\n".join(l for l in rdkit_pdb.splitlines() if not l.startswith("CONECT")), name, "rdkit",
                     signs)
        molblock = Chem.MolToMolBlock(mol)
        pdb_variants(obabel(molblock, "pdb"), name, "obabel.conect", signs)
        mol2_variants(obabel(molblock, "mol2"), name, mol)
        answer = " ".join(resonance_forms(Chem.RemoveHs(mol)))
        formula = formula_of(mol)
        rows.append(f"{name}\t{answer}\t{formula}\t{Chem.GetFormalCharge(mol)}")
    with open(os.path.join(OUT, "answers.txt"), "w") as out:
        out.write("# tools/formats/ionic_corpus.py: NAME<TAB>SMILES (and resonance forms)<TAB>FORMULA<TAB>CHARGE (RDKit)\n")
        out.write("\n".join(rows) + "\n")
    print(len(rows), "molecules,", len(os.listdir(OUT)) - 1, "files")


if __name__ == "__main__":
    main()
