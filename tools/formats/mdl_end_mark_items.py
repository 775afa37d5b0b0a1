#!/usr/bin/python3
"""SD files whose data items hold lines that begin with the record end
"$$$$": followed by blanks or a tab, or alone, at the start, inside and at
the end of an item, each item ended by its blank line as RDKit writes it.

Writes CLMacGUI/formats/tests/data/mdl/end_mark_items.sdf: six records
written by RDKit, and RDKit's readings of their items beside it
(end_mark_items.txt):

    record INDEX ATOMS <TAB> ITEM-NAME <TAB> ITEM-LINES-JOINED-BY-|

RDKit and Open Babel keep every such line as text of its item and read
every record (checked here); Open Babel drops the blanks at a line's end.

Run by hand: /usr/bin/python3 tools/formats/mdl_end_mark_items.py
Needs python3-rdkit and openbabel.
"""
import os

from mdl_marked_items import write_item_records

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "CLMacGUI", "formats", "tests", "data", "mdl")

RECORDS = [
    ("aspirin", "CC(=O)Oc1ccccc1C(=O)O", {"note": "first line\n$$$$ \nlast line", "after": "kept"}),
    ("ethanol", "CCO", {"note": "$$$$\t\nsecond line", "after": "kept"}),
    ("acetone", "CC(C)=O", {"note": "one\n$$$$   ", "after": "kept"}),
    ("pyridine", "c1ccncc1", {"note": "one\n$$$$\nthree", "after": "kept"}),
    ("benzene", "c1ccccc1", {"note": "$$$$ \t\n$$$$ $$$$\n$$$$", "after": "kept"}),
    ("water", "O", {"after": "kept"}),
]


def main():
    write_item_records(os.path.join(OUT, "end_mark_items.sdf"), RECORDS, "mdl_end_mark_items.py")


if __name__ == "__main__":
    main()
