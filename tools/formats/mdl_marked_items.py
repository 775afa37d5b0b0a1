#!/usr/bin/python3
"""SD files whose data items hold lines that begin as the file's own marks
do: '>' (a header's first character) and "$$$$" (the record end).

Writes CLMacGUI/formats/tests/data/mdl/marked_line_items.sdf: four records
written by RDKit, their items holding such lines ("> 5 mg given", a quoted
"> <name>" header, "$$$$abc"), and a one-line item after them. Checks that
RDKit and Open Babel read every record, and writes RDKit's readings of
the items beside it (marked_line_items.txt):

    record INDEX ATOMS <TAB> ITEM-NAME <TAB> ITEM-LINES-JOINED-BY-|

Run by hand: /usr/bin/python3 tools/formats/mdl_marked_items.py
Needs python3-rdkit and openbabel.
"""
import os

from rdkit import Chem

from mdl_quoted_items import write_readings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")

RECORDS = [
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O", {"dose": "> 5 mg given\nmorning", "after": "kept"}),
    ("ethanol", "CCO", {"note": "first line\n$$$$abc\nlast line", "after": "kept"}),
    ("acetone", "CC(C)=O", {"log": "run 1\n> <quoted> header\n>> twice\n$$$$ $$$$", "after": "kept"}),
    ("pyridine", "c1ccncc1", {"after": "kept"}),
]


def write_item_records(path, records, script):
    """Writes `records` (name, SMILES, {item: value}) with RDKit's SD writer
    to `path`, checks that RDKit reads every item back as written and that
    Open Babel reads every record, and writes RDKit's readings beside it."""
    with open(path, "w") as out:
        writer = Chem.SDWriter(out)
        for name, smiles, items in records:
            mol = Chem.MolFromSmiles(smiles)
            mol.SetProp("_Name", name)
            for key, value in items.items():
                mol.SetProp(key, value)
            writer.write(mol)
        writer.close()
    readings = []
    supplier = Chem.SDMolSupplier(path, sanitize=False, removeHs=False)
    count = 0
    for index, mol in enumerate(supplier):
        assert mol is not None
        count += 1
        for key in mol.GetPropNames():
            value = mol.GetProp(key)
            assert value == records[index][2][key], (key, value)
            readings.append(f"record {index} {mol.GetNumAtoms()}\t{key}\t{value.replace(chr(10), '|')}")
    assert count == len(records)
    write_readings(path, readings, len(records), script)


def main():
    write_item_records(os.path.join(OUT, "marked_line_items.sdf"), RECORDS, "mdl_marked_items.py")


if __name__ == "__main__":
    main()
