"""Reads the CML files of Debian's chemical-structures-data for the name
database scripts: atoms, bonds and formal charges.

A few files leave charges implied by the bonds: the nitro groups (N with
four bonds, O with one) and the =NH2+ of the
bis(4-dimethylaminophenyl)methylene cyclohexadieniminium cation. A neutral N
with four bonds is given +1 and a neutral O with one bond -1, as
namedb_make's reader does, so that the charge and multiplicity of the
optimisation and the structure's key are those of the named species.
"""
import xml.etree.ElementTree as ET

ORDERS = {'1': 1, '2': 2, '3': 3}


def _tag(el, name):
    return el.tag == name or el.tag.endswith('}' + name)


def implied_charge(element, charge, valence):
    """The formal charge of an atom with the given bond-order sum."""
    if charge:
        return charge
    if element == 'N' and valence == 4:
        return 1
    if element == 'O' and valence == 1:
        return -1
    return 0


def read(path):
    """(name, atoms, bonds): atoms as (element, x, y, z, formal charge) in
    file order, bonds as (i, j, order) with orders 1-3."""
    root = ET.parse(path).getroot()
    name = ''
    for el in root.iter():
        if _tag(el, 'name') and el.text:
            name = el.text.strip()
    elements = [el for el in root.iter() if _tag(el, 'atom')]
    index = {el.get('id'): i for i, el in enumerate(elements)}
    bonds = []
    valence = [0] * len(elements)
    for el in root.iter():
        if _tag(el, 'bond'):
            a, b = (index[r] for r in el.get('atomRefs2').split())
            order = ORDERS[el.get('order')]
            bonds.append((a, b, order))
            valence[a] += order
            valence[b] += order
    atoms = []
    for i, el in enumerate(elements):
        element = el.get('elementType')
        charge = implied_charge(element, int(el.get('formalCharge') or 0), valence[i])
        atoms.append((element, float(el.get('x3')), float(el.get('y3')), float(el.get('z3')), charge))
    return name, atoms, bonds


def rdkit_molecule(atoms, bonds):
    """An RDKit molecule of read()'s atoms and bonds, hydrogens explicit, not
    sanitised."""
    from rdkit import Chem
    orders = {1: Chem.BondType.SINGLE, 2: Chem.BondType.DOUBLE, 3: Chem.BondType.TRIPLE}
    mol = Chem.RWMol()
    for element, _, _, _, charge in atoms:
        atom = Chem.Atom(element)
        atom.SetFormalCharge(charge)
        atom.SetNoImplicit(True)
        mol.AddAtom(atom)
    for a, b, order in bonds:
        mol.AddBond(a, b, orders[order])
    return mol
