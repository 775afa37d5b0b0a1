#!/usr/bin/python3
"""Checks our canonical SMILES of molecules with cis/trans double bonds
against RDKit and Open Babel.

For every text of the formats tests' ez_orders.txt (make_ez_orders.py:
each molecule as listed, RDKit's canonical text and random atom orders),
smiles_report gives PutToSmiles(GetFromSmiles(text)). The report
(ez_roundtrip_report.txt) says, per molecule:

  orders     how many texts of it were converted
  texts      how many canonical texts they gave (one is right)
  RDKit      whether RDKit reads each canonical text as the molecule's
             isomer. Our dialect writes the atoms of a double bond outside
             rings in lower case ("C/cc/C"), which RDKit will not read, so
             the text is parsed unsanitised, its bond orders are taken from
             our own reading of the same text (smiles_report 3d), and RDKit
             then reads the marks itself
  Open Babel whether Open Babel (which reads the dialect) gives the isomer;
             Open Babel 3.1.1 keeps no cis/trans configuration of a double
             bond in a ring, even of RDKit's own texts ("C1=C\\CCCCCC/1")

    cmake --build --preset default --target smiles_report
    /usr/bin/python3 tools/smiles/check_ez_roundtrip.py
"""
import collections
import os
import subprocess
import tempfile

from openbabel import openbabel, pybel
from rdkit import Chem, RDLogger

RDLogger.DisableLog("rdApp.*")
openbabel.obErrorLog.SetOutputLevel(0)
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ORDERS = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "ez_orders.txt")
TOOL = os.environ.get("SMILES_REPORT", os.path.join(ROOT, "build", "CLMacGUI", "formats", "smiles_report"))
REPORT = os.environ.get("EZ_REPORT", os.path.join(HERE, "ez_roundtrip_report.txt"))


def run(mode, texts, folder):
    source = os.path.join(folder, mode + ".smi")
    out = os.path.join(folder, mode + ".out")
    with open(source, "w") as f:
        f.write("\n".join(texts) + "\n")
    args = [TOOL, mode, source, out] + ([os.path.join(folder, "sd")] if mode == "canon" else [])
    if mode == "canon":
        os.makedirs(args[-1], exist_ok=True)
    subprocess.run(args, check=True)
    with open(out) as f:
        return f.read()


def our_orders(report_3d):
    """Text -> {(i, j): order} of the links between text atoms, from smiles_report 3d."""
    out, text, atoms, bonds = {}, None, 0, {}
    for line in report_3d.splitlines():
        if line.startswith("> "):
            if text is not None:
                out[text] = bonds
            text, bonds = line[2:], {}
        elif line.startswith("B "):
            _, i, j, order, _ = line.split()
            bonds[(int(i), int(j))] = int(order)
    if text is not None:
        out[text] = bonds
    return out


def rdkit_isomer(text, orders):
    mol = Chem.MolFromSmiles(text, sanitize=False)
    if mol is None:
        return None
    rw = Chem.RWMol(mol)
    for bond in rw.GetBonds():
        i, j = bond.GetBeginAtomIdx(), bond.GetEndAtomIdx()
        order = orders.get((i, j), orders.get((j, i)))
        if order is None:
            return None
        aromatic = order == 5
        bond.SetIsAromatic(aromatic)
        if aromatic:
            bond.SetBondType(Chem.BondType.AROMATIC)
        elif bond.GetBondType() != Chem.BondType.ZERO:
            bond.SetBondType({1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}[order])
    for atom in rw.GetAtoms():
        atom.SetIsAromatic(any(b.GetIsAromatic() for b in atom.GetBonds()))
    mol = rw.GetMol()
    try:
        Chem.SanitizeMol(mol)
    except Exception:
        return None
    Chem.AssignStereochemistry(mol, cleanIt=True, force=True)
    return Chem.MolToSmiles(Chem.MolFromSmiles(Chem.MolToSmiles(mol)))


def babel_isomer(text):
    """Open Babel's reading; it leaves a lower-case carbonyl carbon of the
    dialect ("O=c/cc/C") a radical, whose hydrogen is put back here."""
    try:
        mol = Chem.MolFromSmiles(pybel.readstring("smi", text).write("can").split()[0])
    except (OSError, IndexError):
        return None
    if mol is None:
        return None
    for atom in mol.GetAtoms():
        atom.SetNumRadicalElectrons(0)
        atom.SetNoImplicit(False)
    Chem.SanitizeMol(mol)
    return Chem.MolToSmiles(mol)


def main():
    rows = []
    with open(ORDERS) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, text, _ = line.rstrip("\n").split("\t")
            rows.append((name, text))
    with tempfile.TemporaryDirectory() as folder:
        canon = run("canon", [t for _, t in rows], folder)
        canonical = {}
        for line in canon.splitlines():
            fields = line.split("\t")
            canonical[fields[0]] = fields[1] if len(fields) > 1 else ""
        texts = sorted({c for c in canonical.values() if c})
        orders = our_orders(run("3d", texts, folder))
    isomer, by_molecule = {}, collections.OrderedDict()
    for name, text in rows:
        if name not in isomer:
            isomer[name] = Chem.MolToSmiles(Chem.MolFromSmiles(text))
        by_molecule.setdefault(name, []).append(canonical.get(text, ""))
    lines, totals = [], collections.Counter()
    for name, outs in by_molecule.items():
        distinct = sorted(set(outs))
        rdkit_ok = all(rdkit_isomer(t, orders.get(t, {})) == isomer[name] for t in distinct)
        babel_ok = all(babel_isomer(t) == isomer[name] for t in distinct)
        totals["molecules"] += 1
        totals["orders"] += len(outs)
        totals["one text"] += len(distinct) == 1
        totals["RDKit reads the isomer"] += rdkit_ok
        totals["Open Babel reads the isomer"] += babel_ok
        lines.append("%-40s %3d orders %2d text%s  RDKit %-3s  Open Babel %-3s  %s" % (
            name, len(outs), len(distinct), " " if len(distinct) == 1 else "s", "yes" if rdkit_ok else "NO",
            "yes" if babel_ok else "NO", " | ".join(distinct)))
    with open(REPORT, "w") as f:
        f.write("# Canonical SMILES of molecules with cis/trans double bonds (tools/smiles/check_ez_roundtrip.py;\n"
                "# RDKit %s, Open Babel %s)\n" % (Chem.rdBase.rdkitVersion, openbabel.OBReleaseVersion()))
        for key in ("molecules", "orders", "one text", "RDKit reads the isomer", "Open Babel reads the isomer"):
            f.write("# %s: %d\n" % (key, totals[key]))
        f.write("\n".join(lines) + "\n")
    for key in ("molecules", "orders", "one text", "RDKit reads the isomer", "Open Babel reads the isomer"):
        print("%s: %d" % (key, totals[key]))


if __name__ == "__main__":
    main()
