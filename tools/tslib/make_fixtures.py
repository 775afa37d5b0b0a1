#!/usr/bin/python3
"""Makes the RDKit fixtures of the transition-state library tests.

Run by hand with Debian's python3-rdkit and python3-numpy:
    /usr/bin/python3 tools/tslib/make_fixtures.py
Writes into CLMacGUI/builder/tslib/tests/data/:
  molecules.txt  molecules with hydrogens (ETKDG seed 42, MMFF94), each with
                 RDKit's CIP labels (rdCIPLabeler) per atom, its strict
                 rotatable-bond count and its number of self-matches
                 (GetSubstructMatches(uniquify=False), hydrogens included).
  kabsch.txt     pairs of raw conformers of one molecule (seeds 1 and 2) with
                 the Kabsch residual sqrt(sum d^2) of the best rigid fit.
Format of molecules.txt, per molecule:
  MOL <name> <atoms> <bonds> <rotatable> <selfMatches or -1>
  <Z> <x> <y> <z> <R|S|->          one line per atom
  <a> <b> <order>                  one line per bond (0-based, aromatic 5)
"""
import os
import numpy as np
from rdkit import Chem
from rdkit.Chem import AllChem, rdMolDescriptors
from rdkit.Chem import rdCIPLabeler

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, '..', '..', 'CLMacGUI', 'builder', 'tslib', 'tests', 'data')

# Molecules with stereocentres (name, SMILES).
STEREO = [
    ('bromochlorofluoromethane', 'F[C@H](Cl)Br'),
    ('L-alanine', 'N[C@@H](C)C(=O)O'),
    ('L-serine', 'N[C@@H](CO)C(=O)O'),
    ('L-cysteine', 'N[C@@H](CS)C(=O)O'),
    ('L-threonine', 'C[C@@H](O)[C@H](N)C(=O)O'),
    ('L-isoleucine', 'CC[C@H](C)[C@H](N)C(=O)O'),
    ('L-proline', 'OC(=O)[C@@H]1CCCN1'),
    ('L-valine', 'CC(C)[C@H](N)C(=O)O'),
    ('L-methionine', 'CSCC[C@H](N)C(=O)O'),
    ('L-phenylalanine', 'N[C@@H](Cc1ccccc1)C(=O)O'),
    ('L-glutamic acid', 'N[C@@H](CCC(=O)O)C(=O)O'),
    ('lactic acid', 'C[C@H](O)C(=O)O'),
    ('glyceraldehyde', 'OC[C@@H](O)C=O'),
    ('2-butanol', 'CC[C@@H](C)O'),
    ('1-phenylethanol', 'C[C@@H](O)c1ccccc1'),
    ('malic acid', 'O[C@@H](CC(=O)O)C(=O)O'),
    ('tartaric acid', 'O[C@H]([C@@H](O)C(=O)O)C(=O)O'),
    ('glucose', 'OC[C@H]1OC(O)[C@H](O)[C@@H](O)[C@@H]1O'),
    ('menthol', 'CC(C)[C@@H]1CC[C@@H](C)C[C@H]1O'),
    ('ephedrine', 'CN[C@@H](C)[C@H](O)c1ccccc1'),
    ('ibuprofen', 'CC(C)Cc1ccc(cc1)[C@@H](C)C(=O)O'),
    ('naproxen', 'C[C@@H](C(=O)O)c1ccc2cc(OC)ccc2c1'),
    ('carvone', 'CC1=CC[C@@H](CC1=O)C(=C)C'),
    ('limonene', 'CC1=CC[C@@H](CC1)C(=C)C'),
    ('camphor', 'CC1(C)[C@@H]2CC[C@@]1(C)C(=O)C2'),
    ('alpha-pinene', 'CC1=CC[C@@H]2C[C@H]1C2(C)C'),
    ('ascorbic acid', 'OC[C@H](O)[C@H]1OC(=O)C(O)=C1O'),
    ('nicotine', 'CN1CCC[C@H]1c1cccnc1'),
    ('cocaine', 'COC(=O)[C@H]1[C@@H](OC(=O)c2ccccc2)C[C@@H]2CC[C@H]1N2C'),
    ('testosterone', 'C[C@]12CC[C@H]3[C@@H](CCC4=CC(=O)CC[C@@]34C)[C@@H]1CC[C@@H]2O'),
    ('penicillin G', 'CC1(C)S[C@@H]2[C@H](NC(=O)Cc3ccccc3)C(=O)N2[C@H]1C(=O)O'),
    ('chloramphenicol', 'OC[C@@H](NC(=O)C(Cl)Cl)[C@H](O)c1ccc(cc1)[N+](=O)[O-]'),
    ('sertraline', 'CN[C@H]1CC[C@@H](c2ccc(Cl)c(Cl)c2)c2ccccc12'),
    ('thalidomide', 'O=C1CC[C@H](N2C(=O)c3ccccc3C2=O)C(=O)N1'),
    ('epinephrine', 'CNC[C@H](O)c1ccc(O)c(O)c1'),
    ('propranolol', 'CC(C)NC[C@@H](O)COc1cccc2ccccc12'),
    ('aspartame', 'COC(=O)[C@H](Cc1ccccc1)NC(=O)[C@@H](N)CC(=O)O'),
    ('cholesterol', 'CC(C)CCC[C@@H](C)[C@H]1CC[C@H]2[C@@H]3CC=C4C[C@@H](O)CC[C@]4(C)[C@H]3CC[C@]12C'),
]

# Small molecules whose self-matches are counted (hydrogens included).
SYMMETRIC = [
    ('benzene', 'c1ccccc1'), ('ethane', 'CC'), ('methane', 'C'), ('cyclohexane', 'C1CCCCC1'),
    ('toluene', 'Cc1ccccc1'), ('water', 'O'), ('ethylene', 'C=C'), ('acetic acid', 'CC(=O)O'),
]


def drug_like():
    """Drug-like molecules: the CDK2 set and 50 ChEMBL actives of RDKit's data."""
    out = []
    sources = [('/usr/share/RDKit/Contrib/Fastcluster/cdk2.smi', 1000),
               ('/usr/share/RDKit/Contrib/mmpa/data/sample.smi', 1000),
               ('/usr/share/RDKit/Contrib/fraggle/data/ChEMBL_11265_actives.smi', 50)]
    for path, limit in sources:
        taken = 0
        for line in open(path):
            parts = line.split()
            smiles = [p for p in parts if Chem.MolFromSmiles(p, sanitize=True) is not None]
            names = [p for p in parts if p not in smiles]
            if smiles and taken < limit:
                out.append((names[0] if names else 'mol%d' % len(out), smiles[0]))
                taken += 1
    return out


def embedded(smiles, seed=42, optimise=True):
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    if AllChem.EmbedMolecule(mol, randomSeed=seed) != 0:
        return None
    if optimise:
        AllChem.MMFFOptimizeMolecule(mol, maxIters=2000)
    return mol


def write_molecule(f, name, mol, self_matches):
    heavy = Chem.RemoveHs(mol)
    rot = rdMolDescriptors.CalcNumRotatableBonds(heavy, strict=True)
    Chem.AssignStereochemistryFrom3D(mol)
    rdCIPLabeler.AssignCIPLabels(mol)
    conf = mol.GetConformer()
    f.write('MOL %s %d %d %d %d\n' % (name.replace(' ', '_'), mol.GetNumAtoms(), mol.GetNumBonds(), rot,
                                      self_matches))
    for atom in mol.GetAtoms():
        p = conf.GetAtomPosition(atom.GetIdx())
        label = atom.GetProp('_CIPCode') if atom.HasProp('_CIPCode') else '-'
        if label not in ('R', 'S'):
            label = '-'
        f.write('%d %.6f %.6f %.6f %s\n' % (atom.GetAtomicNum(), p.x, p.y, p.z, label))
    for bond in mol.GetBonds():
        order = 5 if bond.GetIsAromatic() else int(bond.GetBondTypeAsDouble())
        f.write('%d %d %d\n' % (bond.GetBeginAtomIdx(), bond.GetEndAtomIdx(), order))


def kabsch_residual(p, q):
    pc, qc = p - p.mean(axis=0), q - q.mean(axis=0)
    u, s, vt = np.linalg.svd(qc.T @ pc)
    d = np.sign(np.linalg.det(u @ vt))
    r = u @ np.diag([1, 1, d]) @ vt
    return float(np.sqrt(((pc - qc @ r) ** 2).sum()))


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, 'molecules.txt'), 'w') as f:
        for name, smiles in STEREO + drug_like():
            mol = embedded(smiles)
            if mol is not None:
                write_molecule(f, name, mol, -1)
        for name, smiles in SYMMETRIC:
            mol = embedded(smiles)
            matches = len(mol.GetSubstructMatches(mol, uniquify=False, maxMatches=100000))
            write_molecule(f, name, mol, matches)
    with open(os.path.join(OUT, 'kabsch.txt'), 'w') as f:
        for name, smiles in STEREO[:12]:
            # Raw embeddings differ more than their MMFF94 minima.
            a, b = embedded(smiles, 1, False), embedded(smiles, 2, False)
            if a is None or b is None:
                continue
            heavy = [i for i, at in enumerate(a.GetAtoms()) if at.GetAtomicNum() > 1]
            # The residual of the coordinates as written (6 decimals).
            p = np.round(np.array([list(a.GetConformer().GetAtomPosition(i)) for i in heavy]), 6)
            q = np.round(np.array([list(b.GetConformer().GetAtomPosition(i)) for i in heavy]), 6)
            f.write('PAIR %s %d %.12g\n' % (name.replace(' ', '_'), len(heavy), kabsch_residual(p, q)))
            for i in range(len(heavy)):
                f.write('%.6f %.6f %.6f %.6f %.6f %.6f\n' % (tuple(p[i]) + tuple(q[i])))


if __name__ == '__main__':
    main()
