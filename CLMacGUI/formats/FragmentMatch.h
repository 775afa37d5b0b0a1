// Fragment profiles and substructure matching for the name database.
//
// A profile is 64 bits: bit i (0..39) says template i of the profile
// templates (the builder's 40 database fragments, in their order) occurs in
// the structure; bits 58..63 mark boron, nitrogen, oxygen, fluorine, atoms
// 10..17 and atoms from 18 on. A match maps every matchable atom of a
// template or query (free valences are not matched; the bonds to them count
// in their neighbour's bond profile, so they stand for any singly bonded
// atom) onto an atom of the same element with the same numbers of bonds of
// each order, with the bonds among matched atoms corresponding one to one.
//
// The matcher keeps its working values in its own arrays (and the tour of
// the query fragment it matched last: a matcher must not outlive a change
// of the query's atoms); after a
// successful MatchSegment the `smilesPartner` of each matched atom holds the
// position plus 1 of its partner in the other structure (0: none). Each
// thread uses its own matcher and its own structures; FragmentProfile
// serialises the use of the shared template molecule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct _Structure;
struct _Center;
struct _Molecule;

constexpr int kProfileTemplateBits = 40;

uint64_t FragmentProfile(_Structure* structure);
// The screen before a match: each atom's signature (element and bond
// profile, which a matched pair shares), sorted, and apart the signatures
// of the atoms in rings (a query's ring atom can only match a ring atom).
// `matchableOnly` leaves out free valences (a query's). A structure can
// hold the query only when both its lists include the query's (as
// multisets).
struct FragmentScreen {
    std::vector<uint64_t> atoms;
    std::vector<uint64_t> ringAtoms;
};
FragmentScreen MakeFragmentScreen(const _Structure* structure, bool matchableOnly);
bool ScreenPasses(const FragmentScreen& structure, const FragmentScreen& query);
// 1 when every fragment of B's molecule occurs in A on atoms not used by
// the others, else 0.
int MatchSegment(_Structure* a, _Structure* b);

class CFragmentMatcher {
  public:
    uint64_t Profile(_Structure* structure, _Structure* templates, _Molecule* templateMolecule);
    int MatchSegment(_Structure* a, _Structure* b);
    // The first complete tour from atom index `first` on, its `occurrence`-th
    // match; *at and *count receive the start atom and the count there.
    bool FindTemplateMatch(_Structure* s, _Structure* t, int first, int occurrence, _Structure* fragment, int* at,
                           int* count);
    // The partner of a centre after a match, or null.
    _Center* Partner(const _Center* c) const;

  private:
    void BuildMatchTour(_Center* x, _Structure* fragment);
    size_t ExtendTemplateMatch(size_t i, _Center* q, int* remaining);
    bool LinksAgree(const _Center* x, const _Center* y) const;
    int MatchSegmentFragments(_Structure* a, _Structure* b, _Structure* fragment, std::vector<_Center*>& used);
    void pair(_Center* x, _Center* y);
    void unpair(_Center* x);
    void clear();

    std::vector<std::pair<const _Center*, _Center*>> partner_;  // both directions of each pair
    std::vector<const _Center*> visited_;
    std::vector<_Center*> tour_;
    // The fragment whose tour `tour_` is: a search matches one query
    // against many structures, and the tour depends on the query only.
    const _Structure* tourFragment_ = nullptr;
    const _Structure* tourOwner_ = nullptr;
};

// Appends the 40 profile templates (also the model kit's "DB Profile Mom"), one fragment each, in profile-bit order.
void LoadDBProfileFragments(_Molecule* m);
