#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/amber_openmm.txt: two peptides with
their AMBER atom classes and the energies OpenMM gives them with
amber99sb.xml, for the AMBER set-up test.

Source: Debian python3-simtk (OpenMM 7.7; /usr/lib/python3/dist-packages/
openmm/app/data/test.pdb, the villin headpiece with hydrogens, and
amber99sb.xml). No alanine dipeptide structure ships with the package: the
peptides are cut from villin's N-terminus, a dipeptide (Leu-Ser) and a
tetrapeptide (Leu-Ser-Asp-Glu), each ended by a carboxylate whose second
oxygen stands where the next residue's nitrogen stood.

Energies (kcal/mol) of the bonds, the angles, the proper torsions and the
Lennard-Jones pairs (all charges set to zero, 1-4 pairs at OpenMM's 0.5, no
cut-off); the impropers are left out.

Format: "MOLECULE name atoms bonds", "ENERGY bond angle proper lj", then
one line per atom "element class x y z" (Angstrom), one line per bond
"atom atom" (1-based).

Usage: /usr/bin/python3 make_amber_openmm_fixture.py > mechanics/forcefield/tests/data/amber_openmm.txt
"""
import sys

import openmm
import openmm.app as app
import openmm.unit as unit

DATA = "/usr/lib/python3/dist-packages/openmm/app/data/"


def peptide(pdb, count):
    residues = list(pdb.topology.residues())[:count + 1]
    keep = set(a.index for r in residues[:count] for a in r.atoms())
    nxt = [a for a in residues[count].atoms() if a.name == "N"][0]
    m = app.Modeller(pdb.topology, pdb.positions)
    m.delete([a for a in m.topology.atoms() if a.index not in keep])
    last = list(m.topology.residues())[-1]
    c = [a for a in last.atoms() if a.name == "C"][0]
    oxt = m.topology.addAtom("OXT", app.element.oxygen, last)
    m.topology.addBond(c, oxt)
    positions = list(m.positions) + [pdb.positions[nxt.index]]
    return m.topology, positions


def energies(ff, top, positions):
    system = ff.createSystem(top, nonbondedMethod=app.NoCutoff, constraints=None, rigidWater=False)
    bonded = set()
    for b in top.bonds():
        bonded.add((b[0].index, b[1].index))
        bonded.add((b[1].index, b[0].index))
    for f in list(system.getForces()):
        if isinstance(f, openmm.HarmonicBondForce):
            f.setForceGroup(0)
        elif isinstance(f, openmm.HarmonicAngleForce):
            f.setForceGroup(1)
        elif isinstance(f, openmm.PeriodicTorsionForce):
            proper = openmm.PeriodicTorsionForce()
            improper = openmm.PeriodicTorsionForce()
            for t in range(f.getNumTorsions()):
                p = f.getTorsionParameters(t)
                i, j, k, l = p[:4]
                chain = (i, j) in bonded and (j, k) in bonded and (k, l) in bonded
                (proper if chain else improper).addTorsion(*p)
            proper.setForceGroup(2)
            improper.setForceGroup(3)
            system.addForce(proper)
            system.addForce(improper)
            f.setForceGroup(5)
            for t in range(f.getNumTorsions()):
                p = f.getTorsionParameters(t)
                f.setTorsionParameters(t, p[0], p[1], p[2], p[3], p[4], p[5], 0.0)
        elif isinstance(f, openmm.NonbondedForce):
            f.setForceGroup(4)
            for a in range(f.getNumParticles()):
                q, s, e = f.getParticleParameters(a)
                f.setParticleParameters(a, 0.0, s, e)
            for x in range(f.getNumExceptions()):
                i, j, q, s, e = f.getExceptionParameters(x)
                f.setExceptionParameters(x, i, j, 0.0, s, e)
        else:
            f.setForceGroup(6)
    ctx = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    ctx.setPositions(positions)
    out = []
    for g in (0, 1, 2, 4):
        e = ctx.getState(getEnergy=True, groups={g}).getPotentialEnergy()
        out.append(e.value_in_unit(unit.kilocalories_per_mole))
    return out


def main():
    pdb = app.PDBFile(DATA + "test.pdb")
    ff = app.ForceField("amber99sb.xml")
    w = sys.stdout.write
    w("# AMBER99SB energies from OpenMM 7.7; written by tools/forcefield/make_amber_openmm_fixture.py\n")
    for name, count in (("Leu-Ser", 2), ("Leu-Ser-Asp-Glu", 4)):
        top, positions = peptide(pdb, count)
        data = app.forcefield.ForceField._SystemData(top)
        ff._matchAllResiduesToTemplates(data, top, {}, False)
        classes = [ff._atomTypes[data.atomType[atom]].atomClass for atom in top.atoms()]
        e = energies(ff, top, positions)
        atoms = list(top.atoms())
        bonds = list(top.bonds())
        w("MOLECULE %s %d %d\n" % (name, len(atoms), len(bonds)))
        w("ENERGY %.8f %.8f %.8f %.8f\n" % tuple(e))
        for atom, cls in zip(atoms, classes):
            p = positions[atom.index].value_in_unit(unit.angstrom)
            w("%s %s %.4f %.4f %.4f\n" % (atom.element.symbol, cls, p[0], p[1], p[2]))
        for b in bonds:
            w("%d %d\n" % (b[0].index + 1, b[1].index + 1))


if __name__ == "__main__":
    main()
