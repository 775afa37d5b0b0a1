// Radicals: the unpaired electrons of main-group atoms in their ground
// state (the SMILES reader's bracket atoms), and which atoms of a finished
// molecule carry the unpaired electrons its multiplicity gives, for the
// writers of formats that mark radicals by atom (molfiles).
#pragma once

#include <vector>

struct _Molecule;

// Elements of groups 13 to 17, boron to iodine.
bool MainGroupElement(int z);

// The unpaired electrons of a main-group atom in its ground state, from
// the electrons its bonds leave it in the valence orbitals (s and p) they
// leave free: a lone pair first goes to the one low orbital of a bare
// atom (its s) or of an atom of one neighbour (the orbital along the
// bond), and of an atom below the second row whatever its neighbours (a
// silylene is a singlet); the rest spread one to an orbital before they
// pair (Hund's rule). [C], [CH2], [NH], [O] have two; [CH], [CH3], [NH2],
// [OH] one; [N] three. Electrons the orbitals cannot hold (a hypervalent
// atom) count as none.
int GroundStateUnpaired(int z, int valenceElectrons, int bondOrders, int neighbours);

// The unpaired electrons of each atom of the main structure (structure
// order): the ground-state electrons of the main-group atoms short of
// their valence, their bonds counted in a Kekule form (aromatic bonds
// placed single and double, bonds to metals left out), hydrogens as the
// atoms they are. All 0 for a singlet, and where the atoms' electrons do
// not add up to the unpaired electrons of the molecule's multiplicity (a
// structure without its hydrogens, a metal's electrons): no atom is then
// named.
std::vector<int> RadicalElectronsByAtom(const _Molecule* molecule);
