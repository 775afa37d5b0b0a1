#!/usr/bin/python3
"""Writes mechanics/forcefield/tests/data/amber_openmm.txt: a peptide and a
cluster of water with the energies OpenMM gives them with AMBER99SB, for
the AMBER set-up test.

Sources (Debian packages): python3-simtk (OpenMM 7.7; amber99sb.xml,
tip3p.xml, tip3p.pdb) and python3-rdkit; the peptide is built as the
residue fixture builds its molecules (make_residue_fixture.py), in the
application's bond form; the water cluster is the 20 molecules of
tip3p.pdb nearest its box centre.

Charges: the engine's (resources/params/params.AMBER99: type charge plus
bond charge increments), given to OpenMM in place of the templates', 1-4
pairs at 1/1.2; for TIP3P water the two are the same. OpenMM's Coulomb
energy is scaled to the engine's constant 332.0716 kcal A/(mol e^2).

Energies (kcal/mol; no cut-off, flexible water): bonds, angles, proper
torsions, impropers, Lennard-Jones (charges zero, 1-4 at 0.5), Coulomb
(Lennard-Jones zero).

Format: "MOLECULE name atoms bonds", "ENERGY bond angle proper improper lj
coulomb", per atom "element class charge x y z", per bond "a b kind".

Usage: /usr/bin/python3 make_amber_openmm_fixture.py > mechanics/forcefield/tests/data/amber_openmm.txt
"""
import math
import os
import sys

import openmm
import openmm.app as app
import openmm.unit as unit

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_params_amber as params  # noqa: E402
import make_residue_fixture as residues  # noqa: E402

PARAMS = os.path.join(os.path.dirname(os.path.dirname(HERE)), "resources", "params", "params.AMBER99")
ENGINE_COULOMB = 332.0716


def charge_rules():
    """CHG and PBCI of the committed parameter file."""
    chg, pbci, section = {}, {}, None
    with open(PARAMS) as f:
        for line in f:
            w = line.split()
            if not w or w[0].startswith("#"):
                continue
            if w[0] == "$BEGIN":
                section = w[1]
            elif w[0] == "$END":
                section = None
            elif section == "CHG":
                chg[w[0]] = float(w[1])
            elif section == "PBCI":
                a, b = w[0].split("-")
                pbci[(a, b)] = float(w[2])
    return chg, pbci


def engine_charges(elements, classes, kinds):
    """The engine's charge of each atom from its type (the class or its
    charged copy): type charge, and per partner the increment (a takes -w,
    b +w for a line "a-b w")."""
    chg, pbci = charge_rules()
    links = [[] for _ in classes]
    for (i, j), k in kinds.items():
        links[i].append((j, k))
        links[j].append((i, k))
    types = [params.alias_type(elements[i], classes[i], [(k, elements[o]) for o, k in links[i]])
             for i in range(len(classes))]
    out = []
    for i, t in enumerate(types):
        q = chg.get(t, 0.0)
        for o, _ in links[i]:
            u = types[o]
            q += -pbci.get((t, u), 0.0) + pbci.get((u, t), 0.0)
        out.append(q)
    return out


def coulomb_constant():
    """OpenMM's constant in kcal A/(mol e^2): two unit charges 1 A apart."""
    system = openmm.System()
    force = openmm.NonbondedForce()
    for _ in range(2):
        system.addParticle(1.0)
        force.addParticle(1.0, 0.1, 0.0)
    system.addForce(force)
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    context.setPositions([openmm.Vec3(0, 0, 0), openmm.Vec3(0.1, 0, 0)])
    return context.getState(getEnergy=True).getPotentialEnergy().value_in_unit(unit.kilocalories_per_mole)


def energies(topology, positions, charges):
    system = residues.AMBER.createSystem(topology, nonbondedMethod=app.NoCutoff, constraints=None,
                                         rigidWater=False)
    bonded = set()
    for b in topology.bonds():
        bonded.add((b[0].index, b[1].index))
        bonded.add((b[1].index, b[0].index))
    groups = {}
    for f in list(system.getForces()):
        if isinstance(f, openmm.HarmonicBondForce):
            f.setForceGroup(0)
        elif isinstance(f, openmm.HarmonicAngleForce):
            f.setForceGroup(1)
        elif isinstance(f, openmm.PeriodicTorsionForce):
            proper, improper = openmm.PeriodicTorsionForce(), openmm.PeriodicTorsionForce()
            for t in range(f.getNumTorsions()):
                p = f.getTorsionParameters(t)
                i, j, k, l = p[:4]
                chain = (i, j) in bonded and (j, k) in bonded and (k, l) in bonded
                (proper if chain else improper).addTorsion(*p)
            proper.setForceGroup(2)
            improper.setForceGroup(3)
            system.addForce(proper)
            system.addForce(improper)
            f.setForceGroup(31)
            for t in range(f.getNumTorsions()):
                p = f.getTorsionParameters(t)
                f.setTorsionParameters(t, p[0], p[1], p[2], p[3], p[4], p[5], 0.0)
        elif isinstance(f, openmm.NonbondedForce):
            lj = f
            coulomb = openmm.NonbondedForce()
            coulomb.setNonbondedMethod(openmm.NonbondedForce.NoCutoff)
            for a in range(f.getNumParticles()):
                q, s, e = f.getParticleParameters(a)
                f.setParticleParameters(a, 0.0, s, e)
                coulomb.addParticle(charges[a], 1.0, 0.0)
            for x in range(f.getNumExceptions()):
                i, j, q, s, e = f.getExceptionParameters(x)
                f.setExceptionParameters(x, i, j, 0.0, s, e)
                scaled = e.value_in_unit(unit.kilojoule_per_mole) != 0.0 or q.value_in_unit(unit.elementary_charge ** 2) != 0.0
                coulomb.addException(i, j, charges[i] * charges[j] / 1.2 if scaled else 0.0, 1.0, 0.0)
            lj.setForceGroup(4)
            coulomb.setForceGroup(5)
            groups["coulomb"] = coulomb
        else:
            f.setForceGroup(31)
    system.addForce(groups["coulomb"])
    context = openmm.Context(system, openmm.VerletIntegrator(0.001), openmm.Platform.getPlatformByName("Reference"))
    context.setPositions(positions)
    out = []
    for g in (0, 1, 2, 3, 4, 5):
        e = context.getState(getEnergy=True, groups={g}).getPotentialEnergy()
        out.append(e.value_in_unit(unit.kilocalories_per_mole))
    out[5] *= ENGINE_COULOMB / coulomb_constant()
    return out


def write(name, topology, positions, kinds, out):
    atoms = list(topology.atoms())
    amber = residues.classes(residues.AMBER, topology)
    classes = [c for c, _ in amber]
    elements = [a.element.symbol for a in atoms]
    charges = engine_charges(elements, classes, kinds)
    # One 1-4 flag per exception is read from the template charges; TIP3P
    # water keeps its own charges, which the engine's equal.
    e = energies(topology, positions, charges)
    out.write("MOLECULE %s %d %d\n" % (name, len(atoms), len(kinds)))
    out.write("ENERGY %.8f %.8f %.8f %.8f %.8f %.8f\n" % tuple(e))
    for atom, c, q in zip(atoms, classes, charges):
        p = positions[atom.index].value_in_unit(unit.angstrom)
        out.write("%s %s %.6f %.6f %.6f %.6f\n" % (atom.element.symbol, c, q, p[0], p[1], p[2]))
    for (i, j), kind in sorted(kinds.items()):
        out.write("%d %d %d\n" % (i + 1, j + 1, kind))


def peptide(sequence):
    heavy = residues.heavy_molecule(sequence, 0)
    topology, positions = residues.with_hydrogens(heavy)
    mol = residues.rdkit_molecule(residues.Chem.Mol(heavy), topology, positions)
    return topology, positions, residues.bond_kinds(mol, True)


def water_cluster(count):
    pdb = app.PDBFile("/usr/lib/python3/dist-packages/openmm/app/data/tip3p.pdb")
    centre = openmm.Vec3(15, 15, 15) * unit.angstrom
    waters = list(pdb.topology.residues())

    def distance(r):
        o = [a for a in r.atoms() if a.element.symbol == "O"][0]
        d = pdb.positions[o.index] - centre
        return math.sqrt(sum(v * v for v in d.value_in_unit(unit.angstrom)))
    keep = sorted(waters, key=distance)[:count]
    modeller = app.Modeller(pdb.topology, pdb.positions)
    modeller.delete([r for r in modeller.topology.residues() if r.index not in {k.index for k in keep}])
    kinds = {(b[0].index, b[1].index): 1 for b in modeller.topology.bonds()}
    return modeller.topology, modeller.positions, kinds


def main():
    out = sys.stdout
    out.write("# AMBER99SB energies from OpenMM 7.7 with the engine's charges; "
              "written by tools/forcefield/make_amber_openmm_fixture.py\n")
    write("RDHW", *peptide("RDHW"), out)
    write("water20", *water_cluster(20), out)


if __name__ == "__main__":
    main()
