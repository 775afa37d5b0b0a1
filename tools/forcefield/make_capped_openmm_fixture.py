#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/capped_openmm.txt and, beside it,
capped_kekule.sdf: capped amino acids (ACE-X-NME) and a Gly-Ala zwitterion
at OpenMM's AMBER99SB minimum, with OpenMM's classes and its bonded
energies, each molecule in three bond forms, for the AMBER typing and term
tests.

Sources (Debian packages): python3-simtk (OpenMM 7.7; amber99sb.xml) and
python3-rdkit; heavy atoms and bond orders from RDKit's sequence reader,
hydrogens from OpenMM at pH 7, as make_residue_fixture.py builds its
peptides; then minimised by OpenMM (AMBER99SB with its template charges,
no cut-off).

Bond forms: "deloc" (aromatic rings and carboxylates kind 5), "app" (the
application's residue readers: rings of six carbons kind 5, other rings
Kekule, carboxylates kind 5) and "kekule" (every ring Kekule, carboxylates
C=O and C-O-, as an SD file writes them).

Energies (kcal/mol): bonds, angles, proper torsions, impropers (AMBER's one
ordered term per centre, as OpenMM applies it), and the same impropers in
the engine's form: three torsion entries per centre, (q, s, c, p),
(s, p, c, q) and (p, q, c, s) with the outer atoms p < q < s and centre c,
each with OpenMM's barrier, phase 180 and periodicity 2.

Format: "MOLECULE name form atoms bonds", "ENERGY bond angle proper
improper improper3 charge" (charge: OpenMM's net charge), per atom "element class x y z", per bond "a b kind"
(1-based atoms). The SD file holds the "kekule" form of ACE-ASP-NME and
ACE-TRP-NME with formal charges.

Usage: /usr/bin/python3 make_capped_openmm_fixture.py mechanics/forcefield/tests/data
"""
import os
import sys

import openmm
import openmm.app as app
import openmm.unit as unit
from rdkit import Chem
from rdkit.Chem import AllChem

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_residue_fixture as residues  # noqa: E402

# Residue, one-letter code and OpenMM's variant: HIS is HIE (H on NE2); HID
# has it on ND1, HIP on both (the imidazolium).
CAPPED = [("ALA", "A", None), ("SER", "S", None), ("CYS", "C", None), ("ASN", "N", None), ("ASP", "D", None),
          ("GLU", "E", None), ("LYS", "K", None), ("ARG", "R", None), ("HIS", "H", "HIE"), ("PHE", "F", None),
          ("TYR", "Y", None), ("TRP", "W", None), ("HID", "H", "HID"), ("HIP", "H", "HIP")]
KJ = unit.kilocalories_per_mole


def rename(atom, residue, name):
    info = atom.GetPDBResidueInfo()
    info.SetResidueName(residue)
    info.SetName(" %-3s" % name)


def capped_heavy(letter):
    """ACE-X-NME heavy atoms: G-X-G from the sequence reader, the first
    glycine cut to an acetyl, the last to an N-methyl."""
    m = Chem.RWMol(Chem.MolFromSequence("G%sG" % letter, flavor=0))
    drop = []
    for atom in m.GetAtoms():
        info = atom.GetPDBResidueInfo()
        name, number = info.GetName().strip(), info.GetResidueNumber()
        if number == 1:
            if name == "N":
                drop.append(atom.GetIdx())
            else:
                rename(atom, "ACE", {"CA": "CH3"}.get(name, name))
        elif number == 3:
            if name in ("C", "O", "OXT"):
                drop.append(atom.GetIdx())
            else:
                rename(atom, "NME", {"CA": "C"}.get(name, name))
    for index in sorted(drop, reverse=True):
        m.RemoveAtom(index)
    mol = m.GetMol()
    Chem.SanitizeMol(mol)
    return embedded(mol)


def zwitterion_heavy():
    return embedded(Chem.MolFromSequence("GA", flavor=0))


def embedded(mol):
    mh = Chem.AddHs(mol, addCoords=True)
    if AllChem.EmbedMolecule(mh, randomSeed=11, useRandomCoords=True, maxAttempts=50) != 0:
        raise RuntimeError("no coordinates")
    AllChem.MMFFOptimizeMolecule(mh, maxIters=2000)
    return Chem.RemoveHs(mh)


def minimised(topology, positions):
    system = residues.AMBER.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None)
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    context.setPositions(positions)
    openmm.LocalEnergyMinimizer.minimize(context, 1e-4, 0)
    return context.getState(getPositions=True).getPositions()


def kekule_kinds(mol):
    m = Chem.Mol(mol)
    Chem.Kekulize(m, clearAromaticFlags=True)
    return {(b.GetBeginAtomIdx(), b.GetEndAtomIdx()): int(b.GetBondTypeAsDouble()) for b in m.GetBonds()}


def bonded_energies(topology, positions):
    """Bonds, angles, proper torsions, OpenMM's impropers and the same
    impropers as three entries per centre."""
    system = residues.AMBER.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None)
    bonded = set()
    for b in topology.bonds():
        bonded.add((b[0].index, b[1].index))
        bonded.add((b[1].index, b[0].index))
    for f in list(system.getForces()):
        if isinstance(f, openmm.HarmonicBondForce):
            f.setForceGroup(0)
        elif isinstance(f, openmm.HarmonicAngleForce):
            f.setForceGroup(1)
        elif isinstance(f, openmm.PeriodicTorsionForce):
            proper, improper, three = (openmm.PeriodicTorsionForce() for _ in range(3))
            for t in range(f.getNumTorsions()):
                i, j, k, l, n, phase, barrier = f.getTorsionParameters(t)
                if (i, j) in bonded and (j, k) in bonded and (k, l) in bonded:
                    proper.addTorsion(i, j, k, l, n, phase, barrier)
                    continue
                improper.addTorsion(i, j, k, l, n, phase, barrier)
                p, q, s = sorted((i, j, l))
                for a, b, c in ((q, s, p), (s, p, q), (p, q, s)):
                    three.addTorsion(a, b, k, c, n, phase, barrier)
            for group, force in ((2, proper), (3, improper), (4, three)):
                force.setForceGroup(group)
                system.addForce(force)
            f.setForceGroup(31)
            for t in range(f.getNumTorsions()):
                p = f.getTorsionParameters(t)
                f.setTorsionParameters(t, *p[:6], 0.0)
        else:
            f.setForceGroup(31)
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    context.setPositions(positions)
    return [context.getState(getEnergy=True, groups={g}).getPotentialEnergy().value_in_unit(KJ) for g in range(5)]


def net_charge(topology):
    system = residues.AMBER.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None)
    force = next(f for f in system.getForces() if isinstance(f, openmm.NonbondedForce))
    total = sum(force.getParticleParameters(i)[0].value_in_unit(unit.elementary_charge)
                for i in range(force.getNumParticles()))
    return round(total, 4) + 0.0  # no "-0.0000"



def write(name, form, topology, positions, kinds, out):
    atoms = list(topology.atoms())
    classes = [c for c, _ in residues.classes(residues.AMBER, topology)]
    out.write("MOLECULE %s %s %d %d\n" % (name, form, len(atoms), len(kinds)))
    out.write("ENERGY %.8f %.8f %.8f %.8f %.8f %.4f\n" % (tuple(bonded_energies(topology, positions)) +
                                                        (net_charge(topology),)))
    for atom, c in zip(atoms, classes):
        p = positions[atom.index].value_in_unit(unit.angstrom)
        out.write("%s %s %.6f %.6f %.6f\n" % (atom.element.symbol, c, p[0], p[1], p[2]))
    for (i, j), kind in sorted(kinds.items()):
        out.write("%d %d %d\n" % (i + 1, j + 1, kind))


def sd_block(name, mol, positions, kinds):
    """The molecule with its Kekule bonds and formal charges, OpenMM's
    coordinates."""
    m = Chem.RWMol()
    for atom in mol.GetAtoms():
        a = Chem.Atom(atom.GetAtomicNum())
        a.SetFormalCharge(atom.GetFormalCharge())
        a.SetNoImplicit(True)
        m.AddAtom(a)
    for (i, j), kind in sorted(kinds.items()):
        m.AddBond(i, j, {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}[kind])
    out = m.GetMol()
    out.UpdatePropertyCache(strict=False)
    conf = Chem.Conformer(out.GetNumAtoms())
    for k, p in enumerate(positions):
        v = p.value_in_unit(unit.angstrom)
        conf.SetAtomPosition(k, (v[0], v[1], v[2]))
    out.AddConformer(conf)
    out.SetProp("_Name", name)
    return Chem.MolToMolBlock(out, kekulize=False) + "$$$$\n"


def molecule(name, heavy, variants, out, sdf):
    topology, built = residues.with_hydrogens(heavy, variants)
    mol = residues.rdkit_molecule(Chem.Mol(heavy), topology, built)
    positions = minimised(topology, built)
    kekule = kekule_kinds(mol)
    for form, kinds in (("deloc", residues.bond_kinds(mol, False)), ("app", residues.bond_kinds(mol, True)),
                        ("kekule", kekule)):
        write(name, form, topology, positions, kinds, out)
    if name in ("ACE-ASP-NME", "ACE-TRP-NME"):
        sdf.write(sd_block(name, mol, positions, kekule))


def main():
    folder = sys.argv[1]
    with open(os.path.join(folder, "capped_openmm.txt"), "w") as out, \
            open(os.path.join(folder, "capped_kekule.sdf"), "w") as sdf:
        out.write("# AMBER99SB bonded energies and classes from OpenMM 7.7 at its minimum; "
                  "written by tools/forcefield/make_capped_openmm_fixture.py\n")
        for residue, letter, variant in CAPPED:
            variants = [None, variant, None] if variant else None
            molecule("ACE-%s-NME" % residue, capped_heavy(letter), variants, out, sdf)
        molecule("GA-zwitterion", zwitterion_heavy(), None, out, sdf)


if __name__ == "__main__":
    main()
