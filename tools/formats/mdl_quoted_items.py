#!/usr/bin/python3
"""SD files whose data items quote the first lines of a molfile.

Writes CLMacGUI/formats/tests/data/mdl/quoted_molfile_items.sdf: three
records written by RDKit (V2000, V3000, V2000), each with a data item
"note" whose text holds the name, program, comment and counts lines of
another molfile (V2000 or V3000), and a one-line item after it. Checks
that RDKit and Open Babel read every record with its atom count and the
note whole, and writes their readings beside it
(quoted_molfile_items.txt):

    record INDEX ATOMS <TAB> NOTE-LINES-JOINED-BY-|

Run by hand: /usr/bin/python3 tools/formats/mdl_quoted_items.py
Needs python3-rdkit and openbabel.
"""
import os
import subprocess

from rdkit import Chem

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")

MOLECULES = [("ethanol", "CCO", False), ("acetone", "CC(C)=O", True), ("pyridine", "c1ccncc1", False)]


def header_lines(smiles, v3000):
    """The first four lines of a molfile of the molecule."""
    mol = Chem.MolFromSmiles(smiles)
    mol.SetProp("_Name", "quoted " + smiles)
    block = Chem.MolToV3KMolBlock(mol) if v3000 else Chem.MolToMolBlock(mol)
    return block.splitlines()[:4]


def main():
    path = os.path.join(OUT, "quoted_molfile_items.sdf")
    quoted = ["CC(=O)O", "c1ccccc1", "CN"]
    with open(path, "w") as out:
        for index, (name, smiles, v3000) in enumerate(MOLECULES):
            mol = Chem.MolFromSmiles(smiles)
            mol.SetProp("_Name", name)
            # The comment line of the quoted molfile is blank in RDKit's
            # writes, which would end the item there (RDKit then drops the
            # record's later items): the note puts a text there, so the
            # counts line lies inside the item.
            lines = header_lines(quoted[index], index == 1)
            lines[2] = "(comment)"
            mol.SetProp("note", "\n".join(["The source molfile begins:"] + lines))
            mol.SetProp("after", "kept")
            writer = Chem.SDWriter(out)
            writer.SetForceV3000(v3000)
            writer.write(mol)
            writer.flush()
    readings = []
    supplier = Chem.SDMolSupplier(path, sanitize=False, removeHs=False)
    for index, mol in enumerate(supplier):
        assert mol is not None
        assert mol.GetProp("after") == "kept"
        readings.append(f"record {index} {mol.GetNumAtoms()}\t{mol.GetProp('note').replace(chr(10), '|')}")
    assert len(readings) == len(MOLECULES)
    write_readings(path, readings, len(MOLECULES), "mdl_quoted_items.py")


def write_readings(path, readings, records, script):
    """Checks that Open Babel reads `records` records of the SD file at
    `path` and writes RDKit's readings beside it (.txt for .sdf)."""
    babel = subprocess.run(["obabel", "-isdf", path, "-osmi"], capture_output=True, text=True, check=True)
    assert len([line for line in babel.stdout.splitlines() if line.strip()]) == records, babel.stdout
    with open(path[: -len(".sdf")] + ".txt", "w") as out:
        out.write(f"# RDKit's reading of {os.path.basename(path)} (tools/formats/{script});\n")
        out.write("# Open Babel reads the same number of records.\n")
        out.write("\n".join(readings) + "\n")
    print("\n".join(readings))


if __name__ == "__main__":
    main()
