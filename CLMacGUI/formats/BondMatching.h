// Placing double bonds where the valences ask for them: a maximum matching
// of a general graph (Edmonds' blossoms, so odd rings fused to even ones
// match as well as even rings do), and the Kekule form of a structure's
// aromatic bonds that the writers of formats without an aromatic bond order
// use (MacroModel), and the bond orders and charges of a structure whose
// bonds were perceived from coordinates (XYZ files).
#pragma once

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

struct _Link;
struct _Molecule;
struct _Structure;

// A maximum matching of the graph of n vertices and the edges (vertex
// pairs, 0-based): the partner of each vertex, or -1. Each connected
// component costs about its size times its edges, after a greedy start,
// or after `start` (a matching of these edges): the vertices it matches
// stay matched. An optional vertex (nonzero in `optional`) is matched only
// by a path from another unmatched vertex: no two optional vertices are
// joined through the graph.
std::vector<int> MaximumMatching(int n, const std::vector<std::pair<int, int>>& edges,
                                 const std::vector<int>* start = nullptr, const std::vector<char>* optional = nullptr);

// The written order of every link of the structure (in link order): the
// link's own order, except that aromatic links (order 5) become 1 or 2 so
// that each atom of an aromatic system with room for one more bond (its
// other bonds and its aromatic links counted once fall short of the
// element's valence: C 4, N and P 3, O, S, Se and Te 2, B 3, the formal
// charge taken into account) gets one double bond where a matching allows.
std::vector<int> KekuleOrders(const _Structure* structure);

// Which bonds OrdersFromValence settles, and whether it gives charges.
struct ValenceSettling {
    // The bonds whose orders are not known; null for every bond of
    // non-zero order. The others keep their orders and count as they are.
    const std::unordered_set<const _Link*>* open = nullptr;
    // When given: the atoms of open bonds that the placement leaves short
    // of their valence (no sound pattern of orders was found for them),
    // the charges placed counted.
    int* leftShort = nullptr;
    // When given: the metal atoms made cations.
    int* cations = nullptr;
    // When given: the other atoms given a charge (PlaceCharges).
    int* charged = nullptr;
};

// Bond orders and formal charges from the valences of the elements, for a
// structure whose bonds (non-zero order) are known but not their orders:
// every open bond becomes single, then double bonds are placed by a maximum
// matching of the atoms short of their valence (the lowest valence of the
// element at its charge that its neighbours leave room for, from the
// periodic table: C 4, N and P 3, O, S and Se 2, B 3; S 4 or 6 and P 5
// with three or four neighbours; N+ 4, O- 1, P- of six 6), the atoms of
// group 15 and below period 2, then a one-linked O or S, then atoms past
// their octet joining last, so that of an odd conjugated set the one left
// short is the one that holds a charge (an azolate's N-, a phenolate's
// O-), a three-linked N or P next to an atom left short taking one as a
// cation (nitro, N-oxides, amidinium; where the structure holds its
// hydrogens or is a salt), then an O or S of two bonds (a pyrylium), and
// triple or cumulated bonds by a second matching of the atoms still short.
// The bonds beyond a sulfonyl's or phosphoryl's octet go to its oxo groups
// before the matching (a sulfonamide anion's N- is left). The charges then
// follow over the whole structure (PlaceCharges). A bond is raised only
// where it is short enough to be multiple. Whole valence patterns come
// first: an amide's C=O (a carbon of three bonds, one to a lone O or S,
// one to a nitrogen) is placed before the matching, and where the lengths
// leave atoms short in a structure with hydrogens, any bond shorter than a
// single one may join them, so a conjugated chain of doubles is placed
// before a triple bond is sought.
// The number of open bonds made double or triple.
int OrdersFromValence(_Structure* structure, const ValenceSettling& settling = ValenceSettling());

// What a reader that placed orders or charges says of them: "The file
// states no bond orders: N double or triple bonds placed by the bond
// lengths and the atoms' valences.", of the cations it made: "The file
// states no charges: N metal atoms without bonds taken as cations, and the
// anions' charges placed to balance them.", and of the other charges:
// "N formal charges placed where the file states none, by the atoms'
// bonds and the molecule's balance."
std::string PlacedOrdersNote(int placed, int cations = 0, int charged = 0);

// What PlaceCharges placed: metal atoms made cations, other atoms charged.
struct ChargesPlaced {
    int cations = 0;
    int charged = 0;
};

// The formal charges a file does not state, over the whole structure, by
// the orders given (one per link, in link order; pass a Kekule form), the
// same for every reader. An atom the file (or its atom types) gives a
// charge, 0 included, keeps it. Every other atom whose bonds fit no
// valence of its neutral element takes the charge at which they fit the
// valences of its isoelectronic neighbour (ElementValences.h):
// - more bonds than the element's first valence make the charge certain:
//   N+ and P+ of four, B- and Al- of four, O+ and S+ of three, P-, As- and
//   Sb- of six, I+ of two, a halogen of four single bonds +3 (perchlorate);
//   where several charges fit (SF5: -1 or +1; Cl of four: +3 or +1) the
//   balance chooses, the octet's first;
// - an atom one bond short is an anion (a halide, an O- of one bond, an
//   N- of two, a P- of two) or, a carbon of three bonds, an ion of either
//   sign. Where its missing bond is no hydrogen's (the structure has C-H
//   bonds, or its fragment holds hydrogens or has no other short atoms)
//   an O or S of one single bond, an azide's end and a cyanide's C take
//   -1 at once when the file states no charge, and a carbon the sign the
//   balance asks for; the other anions balance the charges of other ions,
//   and elsewhere an atom that may want a hydrogen instead balances only
//   those (an acid's O first).
// A metal without bonds that a salt holds as a cation (groups 1, 2 and 12,
// group 13 below boron) is one (Na+, Mg2+) where its charge can be
// balanced: by the anions when the file states no charge, else by the
// charges stated and certain. Then the anions balance what positive charge
// is left (the chloride of a tetramethylammonium), and cations what
// negative. Every anion balances, whatever element carries its charge
// (BF4-, PF6-, a dicyanamide's N-). A metal alone stays neutral; a charge
// stated where the bonds do not explain it (a -1 on a carbon of four
// bonds) counts for no balance.
ChargesPlaced PlaceCharges(_Structure* structure, const std::vector<int>& orders);
// Orders guessed from the distances that no charge could explain are
// lowered: a multiple bond to an atom that takes none (a halogen, a
// hydrogen, a metal), and, at an atom whose file states its charge, the
// multiple bonds beyond the highest valence of that charge (an O- keeps
// one single bond: a thiosulfate's stated O- is no S=O). Only bonds in
// `open` (whose orders the file does not state) change. The number
// lowered.
int KeepStatedChargesPossible(_Structure* structure, const std::unordered_set<const _Link*>& open);
// A hydrogen that the distance rules left without a bond (a C-H stretched
// to 1.40 A in a poorly optimised file) is bonded to its nearest atom other
// than hydrogen when that is nearer than 1.5 A, as far as the widest X-H
// bond other programs take (covalent radii plus 0.45 A for C-H). The atoms
// are looked up in cells of that size.
void BondLoneHydrogens(_Molecule* molecule);
// A bond that perception made between a metal of groups 1, 2 and 12 (the
// s-block cations of salts, Zn2+) and an atom of groups 15 to 17 or a
// hydrogen is the contact of two ions (Li+
// beside an acetate's O-, Zn2+ beside an azolate's N-, Na+ beside an
// AlH4-'s hydride), not a bond: it is removed. Links in `kept` (the
// file's own) stay. The number removed.
int SeparateIonContacts(_Molecule* molecule, const std::unordered_set<const _Link*>* kept = nullptr);
// Whether two elements meet as ions, not by a bond (SeparateIonContacts).
bool IonContact(int atomicNumber1, int atomicNumber2);
// Whether the structure holds a hydrogen atom.
bool HasHydrogens(const _Structure* structure);
