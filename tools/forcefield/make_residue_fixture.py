#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/residue_types.txt: peptides,
nucleic-acid strands, water and ions with the AMBER99SB and CHARMM36 atom
classes and the AMBER99SB partial charges that OpenMM's residue templates
give them, for the typing tests of the AMBER and CHARMM fields.

Sources (Debian packages): python3-simtk (OpenMM 7.7; amber99sb.xml,
charmm36.xml, tip3p.xml and charmm36/water.xml of
/usr/lib/python3/dist-packages/openmm/app/data/) for the classes, charges
and hydrogens (Modeller.addHydrogens at pH 7); python3-rdkit for the heavy
atoms and their bond orders (Chem.MolFromSequence, ETKDG coordinates,
MMFF94 relaxation).

Bond kinds: aromatic rings (RDKit's aromaticity) as kind 5, carboxylates
as two kind-5 bonds, other bonds 1, 2 or 3. A second copy ("-app") carries
the rings as the application's residue readers write them: rings of six
carbons kind 5, imidazole, the indole's five-ring and nucleobases Kekule.

Format: "MOLECULE name atoms bonds", then per atom "element amber charmm
charge x y z" (charmm "-" where CHARMM36 has no template for the residue),
then per bond "a b kind" (1-based atoms).

Usage: /usr/bin/python3 make_residue_fixture.py > mechanics/forcefield/tests/data/residue_types.txt
"""
import io
import random
import sys

import openmm
import openmm.app as app
import openmm.unit as unit
from rdkit import Chem, RDLogger
from rdkit.Chem import AllChem

RDLogger.DisableLog("rdApp.*")

AMBER = app.ForceField("amber99sb.xml", "tip3p.xml")
CHARMM = app.ForceField("charmm36.xml", "charmm36/water.xml")


def classes(ff, topology):
    """Per atom (class, charge) from the force field's residue templates, or
    None when a residue has no template."""
    data = app.forcefield.ForceField._SystemData(topology)
    try:
        ff._matchAllResiduesToTemplates(data, topology, {}, False)
        system = ff.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None, rigidWater=False)
    except ValueError:
        return None
    nonbonded = [f for f in system.getForces() if isinstance(f, openmm.NonbondedForce)][0]
    return [(ff._atomTypes[data.atomType[a]].atomClass,
             nonbonded.getParticleParameters(a.index)[0].value_in_unit(unit.elementary_charge))
            for a in topology.atoms()]


def heavy_molecule(sequence, flavor):
    m = Chem.MolFromSequence(sequence, flavor=flavor)
    # RDKit names isoleucine's ethyl branch CG2: the PDB names, which
    # OpenMM bonds by, call it CG1.
    for atom in m.GetAtoms():
        info = atom.GetPDBResidueInfo()
        if info.GetResidueName() == "ILE" and info.GetName().strip() == "CD1":
            for nb in atom.GetNeighbors():
                if nb.GetPDBResidueInfo().GetName().strip() == "CG2":
                    for other in nb.GetNeighbors()[0].GetNeighbors():
                        if other.GetPDBResidueInfo().GetName().strip() == "CG1":
                            other.GetPDBResidueInfo().SetName(" CG2")
                    nb.GetPDBResidueInfo().SetName(" CG1")
    mh = Chem.AddHs(m)
    if AllChem.EmbedMolecule(mh, randomSeed=7, useRandomCoords=True, maxAttempts=50) != 0:
        raise RuntimeError("no coordinates for " + sequence)
    AllChem.MMFFOptimizeMolecule(mh, maxIters=2000)
    return Chem.RemoveHs(mh)


def with_hydrogens(heavy, variants=None, extra_bonds=()):
    """OpenMM topology and positions with hydrogens (pH 7); heavy atoms keep
    their order and come first in each residue."""
    pdb = app.PDBFile(io.StringIO(Chem.MolToPDBBlock(heavy, flavor=2)))
    modeller = app.Modeller(pdb.topology, pdb.positions)
    atoms = list(modeller.topology.atoms())
    for a, b in extra_bonds:
        modeller.topology.addBond(atoms[a], atoms[b])
    # OpenMM starts some hydrogens at random positions before minimising:
    # a fixed seed and the Reference platform make every run the same.
    random.seed(5)
    modeller.addHydrogens(AMBER, pH=7.0, variants=variants, platform=openmm.Platform.getPlatformByName("Reference"))
    return modeller.topology, modeller.positions


def rdkit_molecule(heavy, topology, positions):
    """The whole molecule in RDKit: heavy-atom bond orders from the
    sequence, hydrogens from OpenMM, charges from the valences. Heavy atoms
    are matched by position (the PDB text keeps three decimals)."""
    heavy_atoms = [(a.index, positions[a.index].value_in_unit(unit.angstrom))
                   for a in topology.atoms() if a.element.symbol != "H"]
    conf = heavy.GetConformer()
    heavy_index = {}
    Chem.SetAromaticity(heavy)
    for a in heavy.GetAtoms():
        p = conf.GetAtomPosition(a.GetIdx())
        d, index = min(((q[0] - p.x) ** 2 + (q[1] - p.y) ** 2 + (q[2] - p.z) ** 2, i) for i, q in heavy_atoms)
        if d > 1e-4:
            raise RuntimeError("heavy atom %d not found" % a.GetIdx())
        heavy_index[a.GetIdx()] = index
    rw = Chem.RWMol()
    for atom in topology.atoms():
        rw.AddAtom(Chem.Atom(atom.element.atomic_number))
    for b in heavy.GetBonds():
        i, j = heavy_index[b.GetBeginAtomIdx()], heavy_index[b.GetEndAtomIdx()]
        rw.AddBond(i, j, b.GetBondType())
        if b.GetBondType() == Chem.BondType.AROMATIC:
            rw.GetAtomWithIdx(i).SetIsAromatic(True)
            rw.GetAtomWithIdx(j).SetIsAromatic(True)
    for b in topology.bonds():
        i, j = b[0].index, b[1].index
        if rw.GetBondBetweenAtoms(i, j) is None:
            rw.AddBond(i, j, Chem.BondType.SINGLE)
    # Formal charges from the valences; an aromatic ring with two N-H (the
    # imidazolium of a protonated histidine) carries +1 on the second.
    charged_rings = set()
    ring_info = None
    for atom in rw.GetAtoms():
        z = atom.GetAtomicNum()
        atom.SetNoImplicit(True)
        hydrogens = sum(1 for n in atom.GetNeighbors() if n.GetAtomicNum() == 1)
        if atom.GetIsAromatic():
            if z == 7 and hydrogens == 1:
                if ring_info is None:
                    Chem.FastFindRings(rw)
                    ring_info = rw.GetRingInfo()
                for ring in ring_info.AtomRings():
                    if atom.GetIdx() not in ring or len(ring) != 5:
                        continue
                    nh = [k for k in ring if rw.GetAtomWithIdx(k).GetAtomicNum() == 7 and any(
                        n.GetAtomicNum() == 1 for n in rw.GetAtomWithIdx(k).GetNeighbors())]
                    if len(nh) == 2 and ring not in charged_rings and atom.GetIdx() == nh[1]:
                        atom.SetFormalCharge(1)
                        charged_rings.add(ring)
            continue
        valence = sum(b.GetBondTypeAsDouble() for b in atom.GetBonds())
        if z == 7 and valence == 4:
            atom.SetFormalCharge(1)
        elif z == 8 and valence == 1 and all(b.GetBondType() == Chem.BondType.SINGLE for b in atom.GetBonds()):
            atom.SetFormalCharge(-1)
    mol = rw.GetMol()
    Chem.SanitizeMol(mol)
    return mol


def bond_kinds(mol, app_form):
    """Bond kinds: every aromatic ring as kind 5, or (app_form) as the
    application's residue readers write them: rings of six carbons kind 5,
    the other rings Kekule. Carboxylates take two kind-5 bonds in both."""
    m = Chem.Mol(mol)
    benzene = set()
    if app_form:
        for ring in m.GetRingInfo().BondRings():
            if len(ring) == 6 and all(m.GetBondWithIdx(b).GetIsAromatic() for b in ring) and all(
                    m.GetBondWithIdx(b).GetBeginAtom().GetAtomicNum() == 6 and
                    m.GetBondWithIdx(b).GetEndAtom().GetAtomicNum() == 6 for b in ring):
                benzene.update(ring)
        Chem.Kekulize(m, clearAromaticFlags=True)
    kinds = {}
    for b in m.GetBonds():
        t = b.GetBondType()
        kind = 5 if t == Chem.BondType.AROMATIC or b.GetIdx() in benzene else int(b.GetBondTypeAsDouble())
        kinds[(b.GetBeginAtomIdx(), b.GetEndAtomIdx())] = kind
    for atom in m.GetAtoms():
        if atom.GetAtomicNum() != 6:
            continue
        terminal = [b for b in atom.GetBonds() if b.GetOtherAtom(atom).GetAtomicNum() == 8
                    and b.GetOtherAtom(atom).GetDegree() == 1]
        if len(terminal) == 2:
            for b in terminal:
                kinds[(b.GetBeginAtomIdx(), b.GetEndAtomIdx())] = 5
    return kinds


def write(name, topology, positions, kinds, out):
    amber = classes(AMBER, topology)
    charmm = classes(CHARMM, topology)
    atoms = list(topology.atoms())
    out.write("MOLECULE %s %d %d\n" % (name, len(atoms), len(kinds)))
    for atom in atoms:
        p = positions[atom.index].value_in_unit(unit.angstrom)
        a = amber[atom.index]
        c = charmm[atom.index][0] if charmm is not None else "-"
        out.write("%s %s %s %.4f %.4f %.4f %.4f\n" % (atom.element.symbol, a[0], c, a[1], p[0], p[1], p[2]))
    for (i, j), kind in sorted(kinds.items()):
        out.write("%d %d %d\n" % (i + 1, j + 1, kind))


def polymer(name, sequence, flavor, out, variants=None, disulfide=None, app_copy=False):
    heavy = heavy_molecule(sequence, flavor)
    extra = ()
    if disulfide is not None:
        sg = [a.GetIdx() for a in heavy.GetAtoms() if a.GetPDBResidueInfo().GetName().strip() == "SG"]
        extra = ((sg[0], sg[1]),)
        rw = Chem.RWMol(heavy)
        rw.AddBond(sg[0], sg[1], Chem.BondType.SINGLE)
        heavy = rw.GetMol()
        Chem.SanitizeMol(heavy)
    topology, positions = with_hydrogens(heavy, variants, extra)
    mol = rdkit_molecule(Chem.Mol(heavy), topology, positions)
    write(name, topology, positions, bond_kinds(mol, False), out)
    if app_copy:
        write(name + "-app", topology, positions, bond_kinds(mol, True), out)


def waters_and_ions(out):
    pdb = app.PDBFile("/usr/lib/python3/dist-packages/openmm/app/data/tip3p.pdb")
    modeller = app.Modeller(pdb.topology, pdb.positions)
    keep = [r for r in modeller.topology.residues()][:3]
    modeller.delete([r for r in modeller.topology.residues() if r not in keep])
    kinds = {(b[0].index, b[1].index): 1 for b in modeller.topology.bonds()}
    write("water", modeller.topology, modeller.positions, kinds, out)
    for symbol, residue in (("Na", "NA"), ("K", "K"), ("Cl", "CL"), ("Mg", "MG")):
        top = app.Topology()
        chain = top.addChain()
        res = top.addResidue(residue, chain)
        top.addAtom(symbol.upper(), app.element.get_by_symbol(symbol), res)
        write(symbol + "-ion", top, [openmm_vec(0, 0, 0)], {}, out)


def openmm_vec(x, y, z):
    return openmm.Vec3(x, y, z) * unit.angstrom


def main():
    out = sys.stdout
    out.write("# AMBER99SB and CHARMM36 classes from OpenMM 7.7; written by tools/forcefield/make_residue_fixture.py\n")
    polymer("ACDEFGHIKLMNPQRSTVWY", "ACDEFGHIKLMNPQRSTVWY", 0, out, app_copy=True)
    polymer("GHG-HID", "GHG", 0, out, variants=[None, "HID", None], app_copy=True)
    polymer("GHG-HIE", "GHG", 0, out, variants=[None, "HIE", None], app_copy=True)
    polymer("GHG-HIP", "GHG", 0, out, variants=[None, "HIP", None], app_copy=True)
    polymer("GWG", "GWG", 0, out, app_copy=True)
    polymer("GDG-ASH", "GDG", 0, out, variants=[None, "ASH", None])
    polymer("GEG-GLH", "GEG", 0, out, variants=[None, "GLH", None])
    polymer("GKG-LYN", "GKG", 0, out, variants=[None, "LYN", None])
    polymer("PGC", "PGC", 0, out)
    polymer("CC-disulfide", "ACCA", 0, out, variants=[None, "CYX", "CYX", None], disulfide=True)
    polymer("DNA-ACGT", "ACGT", 6, out, app_copy=True)
    polymer("RNA-ACGU", "ACGU", 2, out, app_copy=True)
    waters_and_ions(out)


if __name__ == "__main__":
    main()
