#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/charmm_openmm.txt: the cluster of
20 TIP3P waters of the AMBER check (tools/forcefield/
make_amber_openmm_fixture.py) with the CHARMM36 energies OpenMM gives it,
for the CHARMM set-up test.

Source: Debian python3-simtk (OpenMM 7.7; charmm36.xml, charmm36/water.xml,
tip3p.pdb).

The engine's CHARMM field has bond and van der Waals terms only, and
leaves out only bonded pairs from the van der Waals sum (it has no angle
terms to leave out 1-3 pairs, and no 1-4 list): the bond energy is
OpenMM's, the Lennard-Jones energy is summed here over that pair set from
the CHARMM36 parameters OpenMM gives each atom.

Format: "MOLECULE name atoms bonds", "ENERGY bond lj" (kcal/mol), per atom
"element class x y z", per bond "a b kind".

Usage: /usr/bin/python3 make_charmm_openmm_fixture.py > mechanics/forcefield/tests/data/charmm_openmm.txt
"""
import os
import sys

import openmm
import openmm.app as app
import openmm.unit as unit

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "forcefield"))
import make_amber_openmm_fixture as amber  # noqa: E402
import make_residue_fixture as residues  # noqa: E402


def energies(topology, positions):
    """Bond energy from OpenMM; Lennard-Jones over every pair that is not
    bonded, from the CHARMM36 parameters of each atom's type (OpenMM puts
    them in a tabulated force whose exclusions are CHARMM's own)."""
    system = residues.CHARMM.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None,
                                          rigidWater=False)
    bonded = {(b[0].index, b[1].index) for b in topology.bonds()}
    bonded |= {(j, i) for i, j in bonded}
    for f in system.getForces():
        f.setForceGroup(31)
        if isinstance(f, openmm.HarmonicBondForce):
            pairs = [f.getBondParameters(k)[:2] for k in range(f.getNumBonds())]
            if all(tuple(p) in bonded for p in pairs):
                f.setForceGroup(0)
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    context.setPositions(positions)
    bond = context.getState(getEnergy=True, groups={0}).getPotentialEnergy().value_in_unit(unit.kilocalories_per_mole)

    data = app.forcefield.ForceField._SystemData(topology)
    residues.CHARMM._matchAllResiduesToTemplates(data, topology, {}, False)
    lj = [g for g in residues.CHARMM._forces if type(g).__name__ == "LennardJonesGenerator"][0]
    atoms = list(topology.atoms())
    types = [data.atomType[a] for a in atoms]
    classes = {residues.CHARMM._atomTypes[t].atomClass for t in types}
    if any(c1 in classes and c2 in classes for c1, c2 in lj.nbfixTypes):
        raise RuntimeError("NBFIX pairs are not handled")
    params = [lj.ljTypes.paramsForType[t] for t in types]
    xyz = [positions[a.index].value_in_unit(unit.nanometer) for a in atoms]
    total = 0.0
    for i in range(len(atoms)):
        for j in range(i + 1, len(atoms)):
            if (i, j) in bonded:
                continue
            sigma = (params[i]["sigma"] + params[j]["sigma"]) / 2
            eps = (params[i]["epsilon"] * params[j]["epsilon"]) ** 0.5
            r = sum((xyz[i][k] - xyz[j][k]) ** 2 for k in range(3)) ** 0.5
            total += 4 * eps * ((sigma / r) ** 12 - (sigma / r) ** 6)
    return [bond, total / 4.184]


def main():
    out = sys.stdout
    out.write("# CHARMM36 energies from OpenMM 7.7 over the engine's pair set; "
              "written by tools/charmm/make_charmm_openmm_fixture.py\n")
    topology, positions, kinds = amber.water_cluster(20)
    classes = residues.classes(residues.CHARMM, topology)
    atoms = list(topology.atoms())
    out.write("MOLECULE water20 %d %d\n" % (len(atoms), len(kinds)))
    out.write("ENERGY %.8f %.8f\n" % tuple(energies(topology, positions)))
    for atom, (c, _) in zip(atoms, classes):
        p = positions[atom.index].value_in_unit(unit.angstrom)
        out.write("%s %s %.6f %.6f %.6f\n" % (atom.element.symbol, c, p[0], p[1], p[2]))
    for (i, j), kind in sorted(kinds.items()):
        out.write("%d %d %d\n" % (i + 1, j + 1, kind))


if __name__ == "__main__":
    main()
