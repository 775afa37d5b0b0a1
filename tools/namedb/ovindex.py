"""Reads the structures of the name database's index (Names.ovindex): the
entry records, little-endian cards.

    OFFSET SIZE  FIELD
         0    4  id 0xBD000311 (an entry; 0xBDFFFFFF ends the file)
         4    4  record length, header included
         8    .  compound name, SMILES, entry file, theory: NUL-ended strings
         .    4  offset in the entry file
         .    8  weight (double)
         .    8  energy (double)
         .    8  fragment profile (64 bits)

One structure per cluster, as the database keys them: the SMILES with
its first chiral mark made anticlockwise (mirror images share a key).
"""
import struct

ENTRY = 0xBD000311
END = 0xBDFFFFFF


def _strings(body, count):
    out, at = [], 0
    for _ in range(count):
        end = body.index(b'\0', at)
        out.append(body[at:end].decode('latin-1'))
        at = end + 1
    return out, at


def entries(path):
    """(name, SMILES, theory) of each entry record, in file order."""
    with open(path, 'rb') as f:
        data = f.read()
    at, out = 0, []
    while at + 8 <= len(data):
        ident, length = struct.unpack_from('<II', data, at)
        if ident == END or length < 8 or at + length > len(data):
            break
        if ident == ENTRY:
            (name, smiles, _, theory), _ = _strings(data[at + 8:at + length], 4)
            out.append((name, smiles, theory))
        at += length
    return out


def stereo_key(smiles):
    """The database's key: all marks mirrored when the first is '@@'."""
    first = smiles.find('@')
    if first < 0 or smiles[first:first + 2] != '@@':
        return smiles
    return smiles.replace('@@', '\0').replace('@', '@@').replace('\0', '@')


def structures(path):
    """The clusters of the database: key SMILES and first name."""
    seen = {}
    for name, smiles, _ in entries(path):
        seen.setdefault(stereo_key(smiles), name)
    return [(name, smiles) for smiles, name in seen.items()]
