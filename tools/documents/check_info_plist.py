#!/usr/bin/python3
"""Checks the committed list-package property list with Python's plistlib:
it must parse and name the bundle, its type and its signature."""
import pathlib
import plistlib
import sys

path = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                    pathlib.Path(__file__).parents[2] / "CLMacGUI/documents/tests/data/lists/Info.plist")
data = path.read_bytes()
lines = data.split(b"\n")
assert len(lines[1]) + 1 == 80, "document-type line must be 80 bytes with its line feed"
value = plistlib.loads(data)
assert value == {"CFBundleName": "Orvanta Molecule List", "CFBundlePackageType": "Olst",
                 "CFBundleSignature": "OvPr"}, value
print("Info.plist ok:", value)
