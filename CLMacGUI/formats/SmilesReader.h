// CSmilesReader: from a SMILES string to a typed molecule graph.
//
// The parser (SmilesParser.cpp) is a recursive-descent reader over one
// character at a time. It leaves every centre at the origin, gives bonds
// that the text does not state the provisional order 7 (untyped) and
// records what the text says of each atom: element, aromatic lower-case
// symbol (geometry code 3), isotope, '@' marks (rsLabel), bracket hydrogen
// count (explicitHydrogens) and charge (a CFraction, so "+1/2" is exact).
// Bond typing (SmilesBondTypes.cpp) then gives every centre a geometry code
// and every bond a final order, using the aromaticity passes of CSmiles;
// SmilesKekule.cpp mends the few ring systems where its local rules leave
// double bonds in impossible places.
//
// Dialect, beyond the common subset: '!' a quadruple bond, '~' a zero-order
// bond, ';' a further walk of the same piece (pending ligand tags stay open
// across it), "{n,m}" ligand tags after an atom that join it to the '*'
// dummy of the same tag by a zero-order bond, fractional charges "+1/3".
//
// Error codes (0 success), with the read position where the parse stopped:
//   1 syntax (ring-closure sequence, ligand tag without digits, "n/"
//     without denominator, a zero denominator, a mass number too large,
//     a ring closure between atoms already bonded)
//   2 text ended early        4 atomic symbol expected
//   8 "(" expected           16 ")" expected       32 "]" expected
//  64 ")" not expected      128 "}" expected
// 256 ring closure to the atom that opened it
// 512 ring-closure numbers left open (DeleteIncompleteLinks)
// 1024 more ligand ties than kSmilesMaxLigandLinks
// 2048 (GetFromSmiles) a marked stereo centre built against its mark
// 8192 (GetFromSmiles) no build without unbonded atoms nearly meeting
// 16384 (GetFromSmiles) the structure is complete, but a configuration
//      the builder does not make (@SP, @TB, @OH, @AL, @SQ, @BP, or '@' at a
//      centre of more than four neighbours) is not kept (the message names
//      the atoms and their marks)
// 4096 an atom no molecule has: more bonds than its element takes at its
//      charge, a charge beyond its valence electrons, or an aromatic atom
//      that no placement of double bonds reaches (the message names it)
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CLMacGUI/formats/Smiles.h"
#include "CLMacGUI/model/Fraction.h"

struct _Link;
struct _Cycle;
struct _Structure;

// The length a bond of a SMILES structure is built to: findBondLength's
// for its order and ends, except the charge-separated N+-O- of a nitro or
// nitrate group, which shares the double bond of its N=O and is built as
// long as that (about 1.26 A, where a single N-O is 1.45).
double SmilesBuildLength(const _Link* link);

// A marked stereo centre that the build could not give its written
// configuration: GetFromSmiles returns this code with the finished
// structure (UncorrectedStereoCentres says how many).
constexpr int kSmilesStereoNotBuilt = 2048;
// A configuration mark the builder does not make (square-planar,
// trigonal-bipyramidal, octahedral, allene, or '@' at a centre of five or
// six neighbours): GetFromSmiles returns this code with the structure
// complete and the marks named, so that no caller drops them in silence.
constexpr int kSmilesConfigurationNotKept = 16384;
// An atom that cannot be part of a molecule as written (CheckWrittenAtoms).
constexpr int kSmilesImpossibleAtom = 4096;
// A 3-D build that every start left with unbonded atoms nearly meeting:
// GetFromSmiles returns it with the structure complete, naming a pair.
constexpr int kSmilesAtomsMeet = 8192;

// Largest mass number a bracket atom may give; longer numbers are refused
// rather than overflowing.
constexpr int kSmilesMaxMassNumber = 999;
// Ligand ties (zero-order links to '*' dummies) one text may ask for; more
// is refused with kSmilesTooManyLigandLinks ("Too many ligand links.").
constexpr int kSmilesMaxLigandLinks = 10000;
constexpr int kSmilesTooManyLigandLinks = 1024;

class CSmilesReader : public CSmiles {
  public:
    CSmilesReader() {}

    // Starts a new string: the text, read position 0, no pending ring
    // closures or ligand tags.
    void Reset(const std::string& text);
    int ReadPosition() const { return position_; }

    // The graph half of a SMILES conversion on an empty, initialised
    // molecule: Reset, Parse, DeleteIncompleteLinks, GrowCycles and bond
    // typing. On an error the code is returned, the message appended to
    // `errorText` and the position stored (0 for code 512); the molecule
    // keeps what was built. The empty text succeeds with no atoms.
    int ReadGraph(_Molecule* molecule, const std::string& text, std::string* errorText, int* errorPosition);

    // Parses the whole text from the current position.
    int Parse(_Molecule* molecule);
    // Removes the half-made links of unmatched ring closures and names
    // their numbers in `errorText`; 0, or 512 when any was open.
    int DeleteIncompleteLinks(_Molecule* molecule, std::string* errorText);
    // Appends the message of an error code.
    static void DumpErrors(int code, std::string* errorText);

    // Bond typing of the parsed graph, in this order after GrowCycles:
    // SetAtomTypes, SetBondTypesPass1, SetAtomTypes, SetBondTypesPass2,
    // RepairRingDoubleBonds, KekulizeConjugatedSystems.
    void SetAtomTypes(_Molecule* molecule, bool secondPass);
    void SetBondTypesPass1(_Molecule* molecule);
    void SetBondTypesPass2(_Molecule* molecule);
    void RingBondTypes(_Molecule* molecule);
    void Sp2BondTypes(_Molecule* molecule);
    int Sp2(_Link* link, _Center* a, _Center* b);
    // The sp2 rules on one untyped link, from whichever end is trigonal;
    // whether it was typed.
    bool Sp2Link(_Link* link);
    void Sp3BondTypes(_Molecule* molecule);
    int DefaultBondTypes(_Molecule* molecule);
    // Where the rules leave an atom of a ring system with a wrong valence
    // (a neutral carbon or a bracket atom short of its double bond, more
    // bonds than the element takes), places that system's double bonds
    // again as a Kekule matching over the links the text left untyped
    // (`untypedInText`, taken before typing). Everything else is left as
    // typed (SmilesKekule.cpp).
    void RepairRingDoubleBonds(_Molecule* molecule, const std::vector<_Link*>& untypedInText);
    // Where the typed double bonds of a conjugated system (trigonal atoms
    // joined by links the text left untyped) do not fit what the text says
    // of its atoms (a carbon short of its double bond, a hydrogen on a bare
    // "n"), places them again as one Kekule structure of the whole system;
    // systems that fit, or that have none, stay as typed.
    void KekulizeConjugatedSystems(_Molecule* molecule, const std::vector<_Link*>& untypedInText);
    // The unpaired electrons of the bracket atoms whose bonds and written
    // hydrogens leave their element short of its valence, each in its
    // ground state ([C] and [CH2] two, [CH] one, [N] three; Hund's rule);
    // aromatic atoms and elements outside groups 13 to 17 are not judged
    // (SmilesKekule.cpp). Read before the hydrogens are grown.
    static int RadicalElectrons(const _Molecule* molecule);

    // After typing: the first written atom that no molecule has (more bonds
    // and hydrogens than its element takes at its charge, expanded octets
    // of the third row and beyond and a neutral pentavalent nitrogen
    // allowed; a charge beyond its valence electrons; written aromatic but
    // left without a double or aromatic bond, as in "c1cccc1") is named in
    // `errorText` and its text position returned in `errorPosition`:
    // kSmilesImpossibleAtom, else 0. Metals and other elements are not
    // judged (SmilesKekule.cpp).
    int CheckWrittenAtoms(std::string* errorText, int* errorPosition) const;

    // The whole conversion: the molecule is emptied and refilled with
    // atoms, bonds, hydrogens, coordinates and aromatic bonds. 0, or the
    // reader's error code with its message and position (the molecule then
    // keeps what was built); kSmilesStereoNotBuilt, with the structure
    // complete, when a marked centre could not be built as written. The
    // empty text gives an empty molecule.
    // kSmilesConfigurationNotKept, with the structure complete, when a
    // configuration mark the builder does not make was dropped.
    int GetFromSmiles(_Molecule* molecule, const std::string& text, std::string* errorText, int* errorPosition);

    // First coordinates of a typed graph (SmilesGeometry.cpp): every piece
    // is grown depth first from the origin, rings of 3 to 8 from templates.
    void GenerateXYZ(_Molecule* molecule);
    void WalkXYZ(_Molecule* molecule, _Center* from, _Center* centre);
    void GrowXYZ(_Center* from, _Center* centre);
    // 1 when a whole ring was placed from a template, else 0.
    int GrowRingXYZ(_Center* from, _Center* centre);
    void GrowNeighbor(_Center* from, _Center* centre);
    // Ideal position of a new neighbour of a linear, trigonal or
    // tetrahedral centre; IdealNeighbourPosition picks by geometry code.
    static void GetXYZSp(_Center* centre, double* out);
    static void GetXYZSp2(_Center* centre, double* out);
    static void GetXYZSp3(_Center* centre, double* out);
    static void IdealNeighbourPosition(_Center* from, double* out);
    // 1 and the template (anchor, then the ring atoms, x y z each) for a
    // ring of 3 to 8 centres: planar when all are trigonal; else 0.
    static int GetRingTemplate(const _Cycle* ring, const double** tmpl);
    static void GetTransform(const double* anchor, const double* first, const double* tmpl, double* matrix);
    static void GetLinkedTransform(const _Cycle* ring, const _Link* link, const double* tmpl, double* matrix);
    // Returns the end of `first` that `second` does not share.
    static _Center* GetDoubleLinkedTransform(const _Link* first, const _Link* second, const double* tmpl,
                                             double* matrix);
    // The order a ring bond will have in the finished structure (aromatic
    // for the rings the aromatic pass will take), for its standard length;
    // PredictFinishedOrders notes them at the start of GenerateXYZ.
    void PredictFinishedOrders(_Molecule* molecule);
    int FinishedRingBondOrder(const _Link* link) const;
    // Whether every bond of the ring will be aromatic (laid flat).
    bool RingWillBeAromatic(const _Cycle* ring) const;
    // Moves the movable centres of a ring just placed from its template
    // (centres in ring order) until its bonds have their standard lengths.
    void FitRingBondLengths(const std::vector<_Center*>& ring, const std::vector<bool>& movable);
    // Moves list[1..] by shift along a->b (never closer than 0.5 unless
    // list[0] recurs in the list).
    static void TranslateBond(_Center* a, _Center* b, double shift, const std::vector<_Center*>& list);
    // 3-D from a drawing with wedge marks (_Link::wedge).
    int Generate3D(_Molecule* molecule);
    void LoadPseudoZ(_Molecule* molecule);
    static void PseudoZWalk(_Center* centre, double z);

    // Flags the stereo the text leaves open (kCenterStereoOpen on atoms of
    // four or more links without an '@' mark, kCenterDoubleBondOpen on both
    // ends of a double bond not marked at both ends): the build chose it,
    // so the canonical writer does not mark it.
    void MarkOpenStereo(_Molecule* molecule) const;
    // Finishing steps (SmilesFinish.cpp). GrowHydrogens returns the number
    // grown for centres without a written hydrogen count.
    int GrowHydrogens(_Molecule* molecule);
    // The implied hydrogens of one atom written without brackets
    // (OrganicSubsetHydrogens), grown; their number.
    int GrowImpliedHydrogens(_Molecule* molecule, _Center* c);
    // After GrowHydrogens: compares each '@'-marked centre of four
    // neighbours with its mark (neighbours in text order, the implicit
    // hydrogen where SMILES puts it), inverts the mismatches with
    // ToggleChirality, then gives every centre its R/S label (the marks
    // are gone). Returns the number of marked centres left wrong.
    int CorrectMarkedCentres(_Molecule* molecule);
    // Marked centres the last conversion could not give their written
    // configuration (a centre with fewer than two acyclic branches, a flat
    // one).
    int UncorrectedStereoCentres() const { return uncorrected_; }
    // GetFromSmiles corrects the marked centres unless this was set false
    // (a worker thread that needs only the graph: the correction uses the
    // builder's R/S library, which keeps process-wide scratch memory).
    void SetStereoCorrection(bool on) { correctStereo_ = on; }
    // Name-database keys of indexes written before the marks were read as
    // SMILES defines them take '/' and '\' as values of the bond: equal
    // marks on the two sides of a double bond make it trans, whichever
    // side of its atom each marked bond is written on ('C(/F)=C/F' trans).
    // Off by default; the name-database loader sets it for such keys.
    void SetBondValueMarks(bool on) { bondValueMarks_ = on; }
    // The first link of c other than `bond` with a non-zero order and a
    // cis/trans mark (the one the double bond's configuration is read
    // from); null when none.
    static const _Link* MarkedLink(const _Center* c, const _Link* bond);
    // Whether the marks of ma (a link of bond->a) and mb (of bond->b) put
    // their other ends cis across the double bond `bond`.
    static bool MarksMakeCis(const _Link* bond, const _Link* ma, const _Link* mb, bool bondValueMarks);
    void RotateDoubleBonds(_Molecule* molecule);
    void RotateDoubleBond(_Molecule* molecule, _Link* bond);
    // Mends what the greedy build can leave (SmilesRelax.cpp): when a bond
    // is far from its standard length, two bonds of a centre meet at far
    // too narrow an angle, a double bond of a chain or of a ring of seven
    // or more is twisted, unbonded heavy atoms of one piece nearly meet or
    // a hydrogen nearly meets an atom of its piece, relaxes the structure
    // in a distance model that keeps every double bond and stereo centre
    // as built and holds marked centres on the side of their marks (also
    // when a marked centre was built against its mark, with no other
    // fault). 1 when the relaxed coordinates were kept;
    // 0 when there was no fault, or when relaxing would have changed a
    // configuration or mended nothing (the built coordinates then stay).
    // Runs after ForceAromatic (the finished bond orders) and before
    // ProcessSegments (pieces still overlap and are told apart).
    int RelaxGeometryFaults(_Molecule* molecule);
    void ProcessSegments(_Molecule* molecule);

  private:
    // The relaxation of one connected piece (the structure itself when it
    // is one piece), or with `movable` of a neighbourhood cut from one:
    // only those atoms move, and only faults that touch them count. Adds
    // the marks it mended to *mended. Whether the relaxed coordinates were
    // kept.
    bool RelaxPiece(_Structure* piece, int* mended, const std::unordered_set<const _Center*>* movable);
    // A large piece relaxed neighbourhood by neighbourhood (SmilesRelax.cpp).
    bool RelaxNeighbourhoods(_Structure* piece, int* mended);
    // Grammar, each reading at the current position and returning a code.
    int Chain(_Molecule* molecule, _Center* previous, int bondCode);
    // Ends the chain, or (more) names the next atom's predecessor and bond.
    int ChainSuffex(_Molecule* molecule, _Center* centre, bool* more, _Center** previous, int* bondCode);
    int Branch(_Molecule* molecule, _Center* centre);
    int Bond(int* code);
    int Atom(_Molecule* molecule, _Center** centre);
    int Ring(_Molecule* molecule, _Center* centre);
    int GenerateRingClosure(_Molecule* molecule, _Center* centre, int number, int bondCode);
    int MassNumber(int* number);
    int Symbol(_Molecule* molecule, _Center** centre, bool bracket);
    // The '@' mark of a bracket atom; *builtClass false for a class the
    // builder does not make (all but TH).
    int Chiral(int* label, bool* builtClass);
    int HCount(int* count);
    int Charge(CFraction* charge);
    int AtomClass();
    int Ligand(_Center* centre);
    // Ties tagged atoms to the dummies of their tags; 0, or
    // kSmilesTooManyLigandLinks when the text asks for too many ties.
    int GenPendingLigands(_Molecule* molecule);
    // An aromatic ring nitrogen written with a double bond to an oxygen of
    // no other bond ("O=n1ccccc1", "c1ccn(=O)cc1"), the N-oxide in the form
    // that leaves the nitrogen four bonds, is read as the charge-separated
    // [n+]-[O-] it stands for (after GrowCycles: a chain "n" is not one).
    void SeparateAromaticNOxides();
    // A wildcard joined by a ring bond the text left unwritten to an atom
    // written aromatic ("*1ccccc1", "c1cc*cc1", "[*]1ccccc1") stands for an
    // atom of that aromatic ring: it is made trigonal, as the lower-case
    // atoms are, and takes the double bond the ring's Kekule structure needs
    // of it, or none (before typing, after GrowCycles).
    void TypeAromaticWildcards();
    char GetToken() const;
    bool AtEnd() const { return position_ >= static_cast<int>(text_.size()); }
    _Link* AddLink(_Molecule* molecule, _Center* first, _Center* second, int code);

    std::string text_;
    int branchDepth_ = 0;                                  // open branches
    int position_ = 0;                                     // index of the next character
    std::map<int, _Link*> pendingRings_;                   // ring number -> half-made link
    std::vector<std::pair<int, _Center*>> pendingLigands_; // (tag, centre), in order read
    std::set<std::pair<int, _Center*>> pendingLigandSet_;  // the same, for the repeat test
    // A centre read with an '@' mark: the mark, whether an atom came before
    // it in its walk (the implicit hydrogen is then its second neighbour,
    // else its first) and how many of its links the text wrote.
    struct MarkedCentre {
        _Center* centre;
        int mark;
        bool afterPrevious;
        int32_t textLinks;
        int32_t atomNumber;  // 1-based, in the order of the text
    };
    std::vector<MarkedCentre> marked_;
    // A configuration mark the build does not keep: its atom (1-based, in
    // the order of the text) and the mark as written.
    struct UnkeptMark {
        const _Center* centre;
        int32_t atomNumber;
        std::string mark;
    };
    std::vector<UnkeptMark> unkeptMarks_;
    // Adds the '@' marks of centres of more than four neighbours to
    // unkeptMarks_ (after typing, when the written links are known); then,
    // when any mark is not kept, names them in `errorText` and returns
    // kSmilesConfigurationNotKept, else `status`. A status of a fault
    // (2048, 8192) stays, with the names appended.
    int ReportUnkeptMarks(int status, std::string* errorText);
    // Every atom as the text wrote it: its centre, the position of its
    // symbol and whether it was lower-case.
    struct WrittenAtom {
        _Center* centre;
        int position;
        bool lowerCase;
    };
    std::vector<WrittenAtom> writtenAtoms_;
    // The centre the build's walk starts from (its piece first), or -1 for
    // the first centre: GetFromSmiles builds again from other starts when
    // marks came out wrong.
    int32_t walkStart_ = -1;
    // One build of the whole conversion (GetFromSmiles) from walkStart_;
    // the marked centres not held as written are left in `unbuilt`.
    // GetFromSmiles before the marks it does not keep are reported: the
    // best of the builds from several starts.
    int BuildBest(_Molecule* molecule, const std::string& text, std::string* errorText, int* errorPosition);
    int BuildFromSmiles(_Molecule* molecule, const std::string& text, std::string* errorText, int* errorPosition,
                        std::vector<const MarkedCentre*>* unbuilt);
    // Builds `mirror`, the text with every '@' mark inverted, from its first
    // centre and reflects it back, its marks read as the text's: whether
    // it was built.
    bool BuildMirrored(_Molecule* molecule, const std::string& mirror, std::string* errorText, int* errorPosition,
                       std::vector<const MarkedCentre*>* unbuilt);
    // Whether the finished structure (stereo correction on) still has
    // unbonded atoms that nearly meet: kSmilesAtomsMeet with the first pair
    // named in the message, else 0.
    int ReportContacts(_Molecule* molecule, std::string* errorText);
    // Names the centres not built as written in the message; 2048.
    static int ReportUnbuilt(const std::vector<const MarkedCentre*>& unbuilt, std::string* errorText);
    // A marked centre's neighbours in the order its mark speaks of: the
    // written links, with the grown hydrogens (links beyond the written
    // ones) first or second. Before the hydrogens are grown,
    // `implicitHydrogen` stands for a centre's one implicit hydrogen.
    static std::vector<_Center*> MarkOrder(const MarkedCentre& m, _Center* implicitHydrogen);
    // The mark ("@" or "@@") a marked centre of four neighbours has as
    // built; "" when it is flat or has another number of neighbours.
    static std::string BuiltMark(const MarkedCentre& m);
    // The marked centres of four neighbours that the finished structure
    // does not hold as written: built against the mark or flat, or held
    // so only by force (a bond of the centre off its length, two of its
    // bonds pinched: a cage whose marks allow no structure), these only
    // where every mark is honoured. Empty when the marks are not corrected.
    std::vector<const MarkedCentre*> UnbuiltMarkedCentres() const;
    // Pairs of bonds of the structure at angles no relaxed structure has
    // (pinched below 80 degrees outside rings of three or four, or spread
    // beyond 150 at a centre of three or four bonds).
    static int StrainedAngles(const _Structure* s);
    // Pairs of unbonded atoms of one piece that nearly meet (the contacts
    // RelaxGeometryFaults mends); the first pair found in *first, *second
    // when given.
    static int AtomContacts(const _Structure* s, const _Center** first = nullptr, const _Center** second = nullptr);
    // The mark (1 '@', 2 '@@', 0 none) a ring-fusion centre of three placed
    // ring neighbours will have, its fourth neighbour opposite their bonds.
    int FusionCentreMark(const MarkedCentre& m) const;
    // Lays a ring fused at `shared` on the face that gives the shared
    // centres their '@' marks (such centres cannot be turned later).
    void HonourFusionMarks(const _Link* shared, const std::vector<_Center*>& placedNow);
    int uncorrected_ = 0;
    std::map<const _Link*, int> finishedOrders_;  // links whose order the aromatic pass will change
    bool correctStereo_ = true;
    bool bondValueMarks_ = false;
};
