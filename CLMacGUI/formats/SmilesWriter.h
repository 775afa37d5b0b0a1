// CSmilesWriter: the canonical SMILES text of a molecule, the key of the
// name database and the text of the SMILES export.
//
// The writer copies the molecule into a scratch molecule of its own (its
// own entity pools, whose record blocks and label register are kept from
// one conversion to the next, as are the library copy that the R/S labels
// are ranked on and the walk's buffers), ranks the atoms of the copy (weights, neighbour
// hashes, depths, hash walks, pseudo-chiral centres) and walks every
// fragment depth first from its best-ranked atom (of atoms that tie, the
// one whose walk gives the smallest text, and so for tied neighbours along
// the walk: ranks alike need not mean images of each other). Only the atom hash and
// the greatest depth (`ranking[1]`) are copied back to the caller's
// molecule. A writer may run on any thread for a molecule no other thread
// uses; every conversion starts from empty tables.
//
// The text follows this program's dialect: sp2 carbon, nitrogen and oxygen
// are written in lower case and the double or aromatic bond between two
// of them is left unwritten ("cc" is ethylene); walks of one fragment that
// meet only through ligand points are joined by ';'; ligand points are
// "[*]{k}" and the atoms bonded to them carry "{k}".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CLMacGUI/formats/Smiles.h"

struct _Structure;
struct _Link;
struct MolEntityPools;
struct CMol;

// The text of the mirror image when the first tetrahedral mark is '@@',
// else the text itself: one form for a structure and its mirror image.
std::string WithFirstMarkAnticlockwise(const std::string& smiles);

// Molecules with more atoms than this (hydrogens included) get no text:
// the canonical writer's limit, which callers report (SmilesWriterProblem).
constexpr int kSmilesWriterMaxAtoms = 200;
// PutToSmiles status of a molecule beyond that limit.
constexpr int kSmilesWriterTooManyAtoms = 4096;

// Why a conversion gave no text, for an alert: "\"name\" has 243 atoms;
// a canonical SMILES is made for at most 200 (hydrogens included)." for
// kSmilesWriterTooManyAtoms, a general sentence for other failures.
std::string SmilesWriterProblem(int status, const _Molecule* molecule);

class CSmilesWriter : public CSmiles {
  public:
    CSmilesWriter();
    ~CSmilesWriter();
    CSmilesWriter(const CSmilesWriter&) = delete;
    CSmilesWriter& operator=(const CSmilesWriter&) = delete;

    // The canonical text; empty for no atoms, more than 200, or a copy
    // that cannot be made.
    std::string PutToSmiles(_Molecule* molecule);
    // The same with its status: 0 (an empty text then means no atoms),
    // kSmilesWriterTooManyAtoms, -108 without the scratch copy, or the
    // failed rebuild's status.
    int PutToSmiles(_Molecule* molecule, std::string* text);

    // --- ranking, on the scratch copy
    // Weights, depths, hashes and pseudo-chiral marks; 1 when a bond was
    // marked pseudo-chiral.
    int LoadHashs2(_Structure* structure);
    void LoadAtomWeights(_Structure* structure);
    void LoadNeighborHash(_Structure* structure);
    uint64_t SumHash(_Center* centre, int level);
    uint64_t LoadAtomHashWalk(_Center* centre);
    void GetSortedNeighborList(_Structure* structure, _Center* previous, _Center* centre,
                               std::vector<_Center*>* list);
    int ProcessPseudoChiralCenters(_Structure* structure);
    // Whether the branches of `centre` at a and b hold different R/S
    // labels on atoms of equal hash (mirror images, or other
    // configurations of one constitution).
    static bool branchConfigurationsDiffer(const _Center* centre, const _Center* a, const _Center* b);
    // "@" when, seen from `view`, the three follow anticlockwise, "@@"
    // clockwise, empty when undecided.
    static std::string ChiralSmiles(const _Center* view, const _Center* centre, _Center* const three[3]);

    // --- the walk and its texts
    void GenWalkList(_Structure* structure, _Center* beforePrevious, _Center* previous, _Center* centre,
                     int* counter, std::string* text);
    // The walk at a centre whose neighbours are in `order`: the double-bond
    // mark of the bond walked in, the branches and closures, the text.
    void GenWalkBody(_Structure* structure, _Center* beforePrevious, _Center* previous, _Center* centre,
                     std::vector<_Center*>* order, int* counter, std::string* text);
    // The orders to try of a centre's sorted neighbours whose unvisited
    // ones tie (every permutation of each tied run, at most 24); false
    // when there is nothing to try or the text's allowance is spent.
    // `alike` tells whether every tied run holds only leaves that no walk
    // tells apart (interchangeableLeaves), so that every order gives one text.
    bool TiedOrders(_Structure* structure, _Center* centre, const std::vector<_Center*>& list,
                    std::vector<std::vector<_Center*>>* orders, bool* alike);
    void AddClosure(_Link* link);
    void SortByClosure(_Center* centre, std::vector<_Center*>* list);
    std::string GenBondSmiles(_Center* from, _Center* to);
    std::string GenAtomSmiles(_Center* previous, _Center* centre, std::vector<_Center*>* list);
    std::string GenClosureSmiles(_Center* centre, const std::vector<_Center*>& list);
    std::string GenHydrogenSmiles(_Center* centre);
    // Whether an organic-subset atom without isotope, mark or charge is
    // written bare: at its element's usual valence, with the implicit
    // hydrogens the reader implies.
    bool WrittenWithoutBrackets(_Center* centre);
    std::string GenLigandSmiles(_Center* centre);

    // --- stereo marks
    void GenDoubleBond(_Center* a, _Center* b, _Center* c, _Center* d);
    int TestPrevAtom(_Center* a, _Center* b, _Center* c);
    int TestNextAtom(_Center* b, _Center* c, _Center* d);
    _Center* FindPrevPrevAtom(_Center* b, _Center* c);
    _Center* FindNextNextAtom(_Center* b, _Center* c);
    std::string GenChiralSmiles(_Center* previous, _Center* centre, std::vector<_Center*>* list);
    _Center* PickPreviousAtom(_Center* centre, std::vector<_Center*>* list, size_t* position);

  private:
    // Working values of the copy's atoms and bonds, found through the
    // records' smilesScratch and serial fields (their positions).
    struct AtomWork {
        uint64_t weight = 0;
        int32_t pathDepth = 0;
        int32_t pathDistance = 0;
        int32_t maxDepth = 0;
        int32_t visitOrder = 0;
        int32_t stereoMark = 0;
        bool implicitHydrogen = false;
        bool inConjugatedRing = false;  // in a found ring of at most 7 atoms, all sp2
        bool sp2 = false;               // CenterIsSp2, noted once per text
        bool placesDouble = false;      // the reader places an unwritten double bond of it
        bool radical = false;           // carries unpaired electrons (RadicalElectronsByAtom)
        uint64_t fixedWeight = 0;  // the weight without the visit order
        // A centre in no ring between two branches alike but for their
        // configuration (the middle carbon of ribitol): written with its
        // mark, as a labelled centre is.
        bool pseudoAsymmetric = false;
    };
    struct LinkWork {
        int32_t closureNumber = 0;
        int32_t pseudoChiralMark = 0;
    };
    AtomWork& work(const _Center* c);
    LinkWork& work(const _Link* l);
    static bool isImplicitHydrogen(const _Center* c);
    static uint64_t fixedWeight(const _Center* c);
    bool implicitH(const _Center* c);
    static _Link* bondBetween(const _Center* a, const _Center* b);
    int rotation(const _Link* l);
    // The hash walk of an atom for the present weights, and the ring
    // profile of a bond, each worked out once (the sort of a centre's
    // neighbours and the search for ties ask for them again and again).
    uint64_t hashWalk(_Center* c);
    uint64_t ringProfile(_Link* l);
    // SumHash(c, 0), taken for every atom once the hashes are final.
    uint64_t summedHash(const _Center* c) const;
    void LoadSummedHashes(_Structure* structure);
    // 1 when b ranks above a as a neighbour of centre, -1 below, 0 equal.
    int compareNeighbours(_Structure* structure, _Center* centre, _Center* a, _Center* b);
    // Breadth first from the start: fewest bonds, then the least weighted
    // sum of the hash walk.
    void loadDepths(_Center* start, bool withDistance);
    // Fills bonds_ for the present pseudo-chiral marks.
    void loadBonds(_Structure* structure);
    // Sets every atom's maxDepth (its eccentricity within its fragment).
    void LoadEccentricities(_Structure* structure);
    _Center* chooseStart(_Structure* structure, _Structure* previousFragment, std::vector<_Center*>* tied);
    // What a walk changes, kept to try the walks from tied starts in turn.
    struct WalkState {
        std::vector<AtomWork> atoms;
        std::vector<LinkWork> links;
        std::vector<int32_t> cisTransMarks;
        std::vector<_Link*> closures;
        std::vector<_Center*> ligands;
        int counter = 0;
        bool weightsFromVisits = false;
    };
    bool isStereoEnd(const _Center* end, const _Center* partner);
    // Whether the end has a neighbour besides partner that the text writes
    // (not an implicit hydrogen).
    bool writtenSubstituent(const _Center* end, const _Center* partner);
    void markConjugatedRings(_Molecule* molecule);
    // Whether a cis/trans mark describes the double bond `link`: not in a
    // ring of up to six atoms, nor a ring bond at a conjugated ring.
    bool takesCisTransMark(_Link* link);
    // Whether `atom` has no neighbour but `centre` and implicit hydrogens.
    bool isBareLeaf(const _Center* atom, const _Center* centre);
    // Whether two tied neighbours of a centre without stereo marks are bare
    // leaves alike in every field a text or a later ranking reads (element,
    // isotope, charge, geometry, flags, bond and marks, hydrogens): a walk
    // in either order writes the same text and swaps nothing but their
    // visit orders, which no later choice can tell apart.
    bool interchangeableLeaves(_Center* centre, _Center* a, _Center* b);
    // Whether tied starts are all leaves of one centre, interchangeable with
    // the first: walks from each give one text.
    bool interchangeableStarts(const std::vector<_Center*>& tied);
    // The fixed weight shared by the implicit hydrogens of a bare leaf, 0
    // without any; false when they differ.
    bool leafHydrogenWeight(const _Center* leaf, uint64_t* weight);
    bool hasStereoElements(_Structure* structure);
    void saveWalkState(int counter, WalkState* state);
    int restoreWalkState(const WalkState& state);  // returns the counter
    _Center* walkFromBestStart(_Structure* structure, const std::vector<_Center*>& tied, bool first,
                               _Structure* previousFragment, int* counter, std::string* walk);
    int ligandIndex(_Center* c);
    // Makes the scratch copy directly: what the structure text would carry
    // of the atoms (element, coordinates, geometry code, isotope, charge,
    // free-valence mark) and the bonds, in the same order. False for a
    // structure with ligand points, which goes through the text.
    bool CopyToScratch(_Structure* main);

    std::vector<_Center*> copies_;  // the copy's atom for each source atom
    std::vector<int32_t> queue_;    // loadDepths' breadth-first queue (positions)
    // Every atom's bonds by position (an atom's position is its
    // smilesScratch): the atom at the other end, the rotation of its weight
    // in a neighbour pass and the step of a hash walk, bonds in list order.
    struct Bonds {
        std::vector<int32_t> start, atom, rotation, step;
    };
    Bonds bonds_;
    // Whether an organic-subset atom is written bare (-1: not yet asked),
    // for the atom's text, which tied walks make again.
    std::vector<signed char> fullValence_;
    // LoadEccentricities' graph without implicit hydrogens (by position).
    std::vector<char> leaf_, carrier_;
    std::vector<int32_t> adjacencyStart_, adjacency_, depth_, order_;
    std::vector<const _Structure*> fragmentAt_;  // each atom's fragment, by position
    // GenWalkList's buffers per depth of the walk: the sorted neighbours,
    // the texts of the branches and, where neighbours tie, the orders to try
    // with the states and text of the walks tried, kept between conversions.
    struct WalkLevel {
        std::vector<_Center*> list;
        std::vector<std::string> branches;
        std::vector<std::vector<_Center*>> orders;
        WalkState before, best;
        std::string trial;
    };
    std::vector<WalkLevel> levels_;
    size_t walkDepth_ = 0;
    std::vector<_Center*> neighbours_;  // ProcessPseudoChiralCenters' list
    std::vector<_Link*> closures_;
    std::vector<_Center*> tiedStarts_;
    WalkState beforeWalk_, bestWalk_;
    bool stereoElements_ = false;  // hasStereoElements of the present copy
    int tieBudget_ = 0;            // atoms the present text may still walk again for ties
    std::vector<_Center*> ligands_;
    std::vector<AtomWork> atoms_;
    // The weights are LoadAtomWeights' for the present visit orders (not
    // hashes), so the hash walks of tied neighbours need not load them again.
    bool weightsFromVisits_ = false;
    std::vector<LinkWork> links_;
    // Values worked out once: a hash walk holds while the weights it was
    // taken with do (weightsEpoch_ counts every change of the weights), a
    // ring profile (epoch 1: known) for the whole text.
    struct Remembered {
        uint64_t value = 0;
        uint64_t epoch = 0;
    };
    std::vector<Remembered> hashWalks_, ringProfiles_;
    uint64_t weightsEpoch_ = 1;
    std::vector<uint64_t> summedHashes_, summedBelow_;
    MolEntityPools* pools_ = nullptr;
    _Molecule* scratch_ = nullptr;
    // The library copy that R/S ranking reads, refilled for every text.
    CMol* rankingCopy_ = nullptr;
};
