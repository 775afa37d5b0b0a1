"""The drug-like ETKDG set of the minimizer's comparison with RDKit: every
molecule of three SMILES files that ship with RDKit's Debian package (the
CDK2 ligands of Contrib/Fastcluster, the sample of Contrib/mmpa and the
ChEMBL actives of Contrib/fraggle), once each, with hydrogens, embedded by
ETKDG (version 3, seed 42) and kept when RDKit has MMFF94s parameters for
every atom. Salts keep their largest fragment.

Shared by make_etkdg_fixture.py (the committed fixture) and
compare_min_speed.py (the timing comparison).
"""
import gzip

from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog('rdApp.*')

SOURCES = ['/usr/share/RDKit/Contrib/Fastcluster/cdk2.smi',
           '/usr/share/RDKit/Contrib/mmpa/data/sample.smi',
           '/usr/share/RDKit/Contrib/fraggle/data/ChEMBL_11265_actives.smi']
SEED = 42

# RDKit's MMFF94s minimisation as the comparison runs it: no non-bonded
# cut-off, the interactions between fragments on, repeated to convergence.
MMFF_ARGS = dict(mmffVariant='MMFF94s', maxIters=100000, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)


def smiles_entries():
    """(name, SMILES) of every distinct molecule of the source files."""
    seen, out = set(), []
    for path in SOURCES:
        for line in open(path):
            parts = line.split()
            smiles = [p for p in parts if Chem.MolFromSmiles(p) is not None]
            if not smiles:
                continue
            names = [p for p in parts if p not in smiles]
            mol = largest_fragment(Chem.MolFromSmiles(smiles[0]))
            key = Chem.MolToSmiles(mol)
            if key in seen:
                continue
            seen.add(key)
            out.append(((names[0] if names else 'mol%d' % len(out)).replace(' ', '_'), key))
    return out


def largest_fragment(mol):
    """The fragment with most heavy atoms (counter-ions dropped: ETKDG
    would embed them overlapping the drug)."""
    frags = Chem.GetMolFrags(mol, asMols=True)
    return max(frags, key=lambda f: f.GetNumHeavyAtoms())


def embedded(smiles):
    """The ETKDG conformer with hydrogens, its coordinates rounded as the
    fixture writes them; None when it fails."""
    mol = Chem.AddHs(Chem.MolFromSmiles(smiles))
    params = AllChem.ETKDGv3()
    params.randomSeed = SEED
    if AllChem.EmbedMolecule(mol, params) != 0:
        return None
    conf = mol.GetConformer()
    for i, p in enumerate(conf.GetPositions()):
        conf.SetAtomPosition(i, tuple(float('%.6f' % c) for c in p))
    if not AllChem.MMFFHasAllMoleculeParams(mol):
        return None
    return mol


def kekule_bonds(mol):
    """(a, b, order) of every bond, atoms from 1, in one Kekule form."""
    k = Chem.Mol(mol)
    Chem.Kekulize(k, clearAromaticFlags=True)
    return [(b.GetBeginAtomIdx() + 1, b.GetEndAtomIdx() + 1, int(b.GetBondTypeAsDouble())) for b in k.GetBonds()]


def minimize(mol):
    """RDKit's MMFF94s minimum of a copy: (energy, coordinates) or None."""
    m = Chem.Mol(mol)
    for _ in range(1000):
        if AllChem.MMFFOptimizeMolecule(m, **MMFF_ARGS) == 0:
            break
    else:
        return None
    return energy(m), [c for p in m.GetConformer().GetPositions() for c in p]


def energy(mol):
    props = AllChem.MMFFGetMoleculeProperties(mol, mmffVariant='MMFF94s')
    ff = AllChem.MMFFGetMoleculeForceField(mol, props, nonBondedThresh=1000.0, ignoreInterfragInteractions=False)
    return ff.CalcEnergy()


def read_fixture(path):
    """The committed fixture as a list of dicts (name, elements, coords,
    charges, bonds, start, minimum, min_coords)."""
    mols = []
    with gzip.open(path, 'rt') as f:
        for line in f:
            s = line.split()
            if not s or s[0].startswith('#'):
                continue
            if s[0] == 'S':
                mols.append(dict(name=s[1], elements=[], coords=[], charges=[], bonds=[], start=float(s[4]),
                                 minimum=float(s[5]), min_coords=[]))
            elif s[0] == 'A':
                mols[-1]['elements'].append(int(s[1]))
                mols[-1]['coords'] += [float(v) for v in s[2:5]]
                mols[-1]['charges'].append(int(s[5]))
            elif s[0] == 'D':
                mols[-1]['bonds'].append(tuple(int(v) for v in s[1:4]))
            elif s[0] == 'M':
                mols[-1]['min_coords'] = [float(v) for v in s[1:]]
    return mols


def rdkit_molecule(entry):
    """The sanitized RDKit molecule of a fixture entry, with its start
    conformer."""
    m = Chem.RWMol()
    for z, charge in zip(entry['elements'], entry['charges']):
        a = Chem.Atom(z)
        a.SetFormalCharge(charge)
        a.SetNoImplicit(True)
        m.AddAtom(a)
    kinds = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}
    for a, b, order in entry['bonds']:
        m.AddBond(a - 1, b - 1, kinds[order])
    mol = m.GetMol()
    conf = Chem.Conformer(mol.GetNumAtoms())
    xyz = entry['coords']
    for i in range(mol.GetNumAtoms()):
        conf.SetAtomPosition(i, (xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]))
    mol.AddConformer(conf, assignId=True)
    Chem.SanitizeMol(mol)
    return mol
