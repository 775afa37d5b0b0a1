// CSmiles: aromaticity perception shared by the SMILES reader and the
// canonical SMILES writer.
//
// A ring, or a fused ring system (rings joined by at least one shared
// centre), is aromatic when its pi-electron count passes Hueckel's 4n+2
// rule. The count is a CFraction, so fractional formal charges take part
// exactly and a count with a fractional part never passes. Aromatic bonds
// get order 5.
//
// Every operation needs the molecule's rings (GrowCycles) and creates or
// removes nothing: it changes bond orders, the geometry code of some
// centres and the system number of rings. CSmiles keeps only the choice of
// lone-pair rule; it may run on any thread for a molecule no other thread
// touches.
#pragma once

#include <cstdint>
#include <vector>

#include "CLMacGUI/model/Fraction.h"

struct _Molecule;
struct _Center;
struct _Cycle;
struct _Link;

class CSmiles {
  public:
    CSmiles() {}
    virtual ~CSmiles() {}

    // On a finished structure (orders and hydrogens all present): fused
    // systems once, then single rings until a pass changes nothing, so a
    // Kekule structure and its aromatic form end alike. The bonds' drawing
    // orientations follow unless `orient` is false (a copy never drawn).
    // Returns 0.
    int ForceAromatic(_Molecule* molecule, bool orient = true);
    // Fused systems that pass get every ring bond aromatic.
    void ForceExtendedAromatic(_Molecule* molecule, bool orient = true);
    // Single rings that pass get every ring bond aromatic; true when a bond
    // changed order.
    bool ForceRingAromatic(_Molecule* molecule, bool orient = true);
    // While a SMILES string is typed: systems that pass get the bonds of
    // their rings whose bonds are all untyped (7) or aromatic made aromatic.
    void ExtendedRingBondTypes(_Molecule* molecule);

    // Grows the fused system `atoms` by `ring` and, recursively, by every
    // unnumbered ring sharing a centre with it; numbers the rings taken in.
    // False when the set was not empty and the ring shares none of it.
    bool GetExtendedAtomList(_Molecule* molecule, _Cycle* ring, std::vector<_Center*>& atoms, int system);
    // True when a multiply bonded centre of the set also has a bond other
    // than single or aromatic that leaves the set (an exocyclic C=O, a
    // metal bound by a zero-order link).
    bool HighConnected(const std::vector<_Center*>& atoms);

    // A cis/trans mark is the character of a single bond as SMILES
    // defines it, relative to the direction in which the bond is written:
    // 'F/C=C/F' is trans and 'C(/F)=C/F' cis. A link keeps it as written
    // from its first centre to its second (10 '\', 11 '/', 0 none).
    // The mark as written from `from`, one end of the link.
    static int CisTransMarkFrom(const _Link* link, const _Center* from);
    static void SetCisTransMarkFrom(_Link* link, const _Center* from, int mark);
    // The other character: 10 for 11 and 11 for 10.
    static int OppositeCisTransMark(int mark) { return mark == 10 ? 11 : (mark == 11 ? 10 : mark); }

    // The implied hydrogens of an atom written without brackets: up to the
    // lowest valence of its element at or above the sum of its bond orders
    // (B 3; C 4; N and P 3, 5; O 2; S 2, 4, 6; F, Cl, Br, I 1), none above
    // the highest; -1 for an element outside the organic subset. The reader
    // grows them and the writer leaves the brackets off exactly when an
    // atom's hydrogens are these.
    static int OrganicSubsetHydrogens(int atomicNumber, int bondOrderSum);
    // The sum of the orders of an atom's bonds when all are of order 1 to
    // 4 and none goes to a metal; -1 when some bond is aromatic, untyped,
    // of order zero or to a metal (dative: the builder's valence rule,
    // which knows such bonds, then decides).
    static int PlainBondOrderSum(const _Center* atom);
    // The bond valence a trigonal atom reaches with its one double bond,
    // which the reader fills when it places the double bonds the text
    // leaves unwritten: C 4 (3 when charged), N 3 + charge, O, S, Se and
    // Te 2 + charge; 0 for other elements.
    static int UsualValence(int atomicNumber, int charge);

  protected:
    // The situations that count pi electrons differ in small ways: typing
    // a fresh SMILES (systems, and the reader's single-ring pass) or
    // forcing a finished structure (systems, single rings).
    enum class CountMode { Typing, RingTyping, Extended, Ring };
    struct PiCount {
        bool eligible = false;  // every centre could take part
        CFraction count;        // pi electrons, less the formal charges
        bool boron = false;     // a boron was met: the set cannot pass
        bool oxygen = false;    // an oxygen was met
        int wildcards = 0;      // '*' atoms, each giving 0, 1 or 2 electrons (not in count)
    };
    // Checks the centres in set order (promoting trigonal N and O where
    // the mode allows; promotions before a failure stay) and counts.
    PiCount CountPiElectrons(const std::vector<_Center*>& atoms, CountMode mode);
    static bool NitrogenHasLonePair(const _Center* centre, uint32_t profile, CountMode mode);
    // Whether a centre not typed trigonal may be promoted by the
    // finished-structure passes (it gives the ring a lone pair).
    bool GivesLonePairToRing(const _Center* centre, uint32_t profile) const;
    // Hueckel's rule on an exact count: no boron, at least 2, and count - 2
    // a whole multiple of 4. A wildcard stands for an atom of any kind, so
    // its 0, 1 or 2 electrons are whatever lets the count pass.
    static bool PassesHueckel(const CFraction& count, bool sawBoron, int wildcards = 0);
    static bool PassesHueckel(const PiCount& pi) { return PassesHueckel(pi.count, pi.boron, pi.wildcards); }
};
