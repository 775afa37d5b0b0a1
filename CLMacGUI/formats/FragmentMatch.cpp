// Fragment profiles and the substructure test of the name database.
#include "CLMacGUI/formats/FragmentMatch.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Finds small template fragments inside a structure by backtracking search, and tests whether the
// fragments of a query all fit into a structure without sharing atoms. FragmentProfile holds a
// lock while it uses one shared template molecule, built on first use, and returns a 64-bit mask
// of templates and elements. Both tests go through FindTemplateMatch, which lays out a walk over
// the fragment and lets ExtendTemplateMatch pair atoms along it; the current pairs live in the
// matcher. MakeFragmentScreen and ScreenPasses are a cheaper test that can rule out a query before
// the search.
struct ProfileAtom {
    int z, geometry, open;
    double x, y, z3;
};
// The ends a and b count from the first atom of their own template, not from the start of the atom
// table.
struct ProfileBond {
    int a, b, order;
};

}  // namespace

#include "CLMacGUI/formats/DBProfileTemplates.inc"

namespace {

// Each row of kProfileCounts holds a template's number of atoms, then its number of bonds.
constexpr int kProfileTemplates = sizeof kProfileCounts / sizeof kProfileCounts[0];
// The row whose atoms also receive the labels of kPhenylLabels.
constexpr int kLabelledTemplate = 21;

bool isFreeValence(const _Center* c) { return (c->flags & kCenterFreeValence) != 0; }
// What a matched pair shares: element and bond profile.
uint64_t atomSignature(const _Center* c) { return uint64_t(uint32_t(c->atomicNumber)) << 32 | GetCenterBondProfile(c); }
_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

// The sorted signatures of each template's matchable atoms, in profile-bit
// order, made once with the templates (under their lock).
std::vector<std::vector<uint64_t>> gTemplateSignatures;

// A fragment's position in the list is its bit in the profile, so the lists keep that order. Free
// valences are left out because the search never pairs them.
void makeTemplateSignatures(_Molecule* templates) {
    std::vector<const _Structure*> order;
    for (_Structure* f = templates->fragments; f; f = f->next) order.push_back(f);
    gTemplateSignatures.assign(order.size(), {});
    for (int32_t i = 0; i < templates->main->centreCount; ++i) {
        const _Center* c = templates->main->centres[i];
        if (isFreeValence(c)) continue;
        auto at = std::find(order.begin(), order.end(), c->fragment);
        if (at != order.end()) gTemplateSignatures[size_t(at - order.begin())].push_back(atomSignature(c));
    }
    for (auto& list : gTemplateSignatures) std::sort(list.begin(), list.end());
}

// The profile templates in a molecule of their own, made once; the lock
// keeps one profile at a time on them.
std::mutex gTemplateLock;
MolEntityPools* gTemplatePools = nullptr;
_Molecule* gTemplates = nullptr;

// Call with gTemplateLock held. Null when the molecule cannot be made.
_Molecule* templateMolecule() {
    if (gTemplates) return gTemplates;
    gTemplatePools = initMolEntityPools();
    if (!gTemplatePools || addMolecule(&gTemplates, gTemplatePools) != 0 || !gTemplates) return nullptr;
    if (initMolecule(gTemplates, 1) != 0) {
        freeMolecule(gTemplates, gTemplatePools);
        gTemplates = nullptr;
        return nullptr;
    }
    LoadDBProfileFragments(gTemplates);
    verifyFragments(gTemplates);
    // Comes last because it reads the fragment list and each atom's fragment.
    makeTemplateSignatures(gTemplates);
    return gTemplates;
}

}  // namespace

// The lock covers the matching as well as the building. Without templates the profile still
// carries its element bits.
uint64_t FragmentProfile(_Structure* structure) {
    std::lock_guard<std::mutex> hold(gTemplateLock);
    _Molecule* templates = templateMolecule();
    CFragmentMatcher matcher;
    return matcher.Profile(structure, templates ? templates->main : nullptr, templates);
}

namespace {

// Which atoms lie in a ring: those with a bond that is no bridge (Tarjan's
// low links, walked without recursion).
std::vector<bool> ringAtoms(const _Structure* s) {
    const int32_t n = s->centreCount;
    std::unordered_map<const _Center*, int32_t> index;
    for (int32_t i = 0; i < n; ++i) index[s->centres[i]] = i;
    // A discovery number of -1 marks an atom not reached yet.
    std::vector<int32_t> discovered(size_t(n), -1), low(size_t(n), 0);
    std::vector<bool> inRing(size_t(n), false);
    struct Frame {
        int32_t atom;
        const _Link* from;  // the tree bond it was reached by
        int32_t next;       // its next bond to look at
    };
    int32_t clock = 0;
    // Each unreached root starts another connected part, so separate pieces are all walked.
    for (int32_t root = 0; root < n; ++root) {
        if (discovered[size_t(root)] >= 0) continue;
        std::vector<Frame> stack{{root, nullptr, 0}};
        discovered[size_t(root)] = low[size_t(root)] = clock++;
        while (!stack.empty()) {
            Frame& top = stack.back();
            const _Center* c = s->centres[top.atom];
            if (top.next < c->linkCount) {
                const _Link* l = c->links[top.next++];
                auto found = index.find(otherEnd(l, c));
                // Compares the bond, not the atom, so only the very bond walked down is ignored.
                // Bonds leading out of the structure are skipped.
                if (l == top.from || found == index.end()) continue;
                const int32_t w = found->second;
                if (discovered[size_t(w)] < 0) {
                    discovered[size_t(w)] = low[size_t(w)] = clock++;
                    // The push may move the stack's storage and leave top dangling, so top is not
                    // used again before the next round.
                    stack.push_back({w, l, 0});
                } else if (discovered[size_t(w)] < discovered[size_t(top.atom)]) {
                    // A bond back to an ancestor closes a ring.
                    low[size_t(top.atom)] = std::min(low[size_t(top.atom)], discovered[size_t(w)]);
                    inRing[size_t(top.atom)] = inRing[size_t(w)] = true;
                }
                continue;
            }
            const int32_t v = top.atom;
            stack.pop_back();
            if (stack.empty()) break;
            const int32_t u = stack.back().atom;
            low[size_t(u)] = std::min(low[size_t(u)], low[size_t(v)]);
            // The bond u-v is in a ring when v's subtree reaches u or higher without it. In a
            // triangle numbered 0, 1, 2, the bond from 2 back to 0 sets low[2] to 0; popping 2
            // gives low[1] = 0, which is <= 1, and popping 1 compares 0 <= 0, so all three are
            // marked. In a chain 0-1, low[1] is 1 > 0 and neither is.
            if (low[size_t(v)] <= discovered[size_t(u)]) inRing[size_t(u)] = inRing[size_t(v)] = true;
        }
    }
    return inRing;
}

// Both lists must be sorted. Duplicates count: three equal signatures in inner need three in
// outer.
bool includes(const std::vector<uint64_t>& outer, const std::vector<uint64_t>& inner) {
    return inner.size() <= outer.size() && std::includes(outer.begin(), outer.end(), inner.begin(), inner.end());
}

}  // namespace

FragmentScreen MakeFragmentScreen(const _Structure* structure, bool matchableOnly) {
    FragmentScreen out;
    if (!structure) return out;
    const std::vector<bool> inRing = ringAtoms(structure);
    for (int32_t i = 0; i < structure->centreCount; ++i) {
        const _Center* c = structure->centres[i];
        // Ring membership was worked out on the whole structure, so leaving atoms out here does
        // not change it.
        if (matchableOnly && isFreeValence(c)) continue;
        const uint64_t signature = atomSignature(c);
        out.atoms.push_back(signature);
        if (inRing[size_t(i)]) out.ringAtoms.push_back(signature);
    }
    std::sort(out.atoms.begin(), out.atoms.end());
    std::sort(out.ringAtoms.begin(), out.ringAtoms.end());
    return out;
}

// A necessary condition only: false rules a match out, true still needs the search. An empty query
// passes.
bool ScreenPasses(const FragmentScreen& structure, const FragmentScreen& query) {
    return includes(structure.atoms, query.atoms) && includes(structure.ringAtoms, query.ringAtoms);
}

int MatchSegment(_Structure* a, _Structure* b) {
    CFragmentMatcher matcher;
    return matcher.MatchSegment(a, b);
}

// The pairs are few (twice the query's atoms at most): a flat list, kept
// between matches, costs no allocation where a hash map allocates per pair.
_Center* CFragmentMatcher::Partner(const _Center* c) const {
    for (const auto& p : partner_)
        if (p.first == c) return p.second;
    return nullptr;
}

// Stored in both directions, so Partner answers for atoms of either structure. An atom already
// listed has its partner replaced, not added twice.
void CFragmentMatcher::pair(_Center* x, _Center* y) {
    auto set = [&](const _Center* from, _Center* to) {
        for (auto& p : partner_)
            if (p.first == from) {
                p.second = to;
                return;
            }
        partner_.push_back({from, to});
    };
    set(x, y);
    set(y, x);
}

void CFragmentMatcher::unpair(_Center* x) {
    _Center* y = Partner(x);
    if (!y) return;
    partner_.erase(std::remove_if(partner_.begin(), partner_.end(),
                                  [&](const auto& p) { return p.first == x || p.first == y; }),
                   partner_.end());
}

// Drops the pairs only; the tour stays for the next search of the same fragment.
void CFragmentMatcher::clear() { partner_.clear(); }

uint64_t CFragmentMatcher::Profile(_Structure* s, _Structure* templates, _Molecule* templateMolecule) {
    uint64_t profile = 0;
    // A template whose atom signatures the structure lacks cannot occur
    // (a matched pair shares its signature); most are passed over so.
    std::vector<uint64_t> present;
    for (int32_t k = 0; k < s->centreCount; ++k) present.push_back(atomSignature(s->centres[k]));
    std::sort(present.begin(), present.end());
    static const std::vector<std::vector<uint64_t>> none;
    // The signatures describe the shared templates alone. For another molecule the list is empty
    // and each fragment is searched for.
    const auto& needed = templateMolecule == gTemplates ? gTemplateSignatures : none;
    int i = 0;
    // The limit keeps the shift within 64 bits. A template passed over still advances i, so later
    // templates keep their bits.
    for (_Structure* f = templateMolecule ? templateMolecule->fragments : nullptr; f && i < 64; f = f->next, ++i) {
        if (size_t(i) < needed.size() && !includes(present, needed[size_t(i)])) continue;
        int at = 0, count = 0;
        if (FindTemplateMatch(s, templates, 0, 1, f, &at, &count)) profile |= uint64_t(1) << i;
    }
    for (int32_t k = 0; k < s->centreCount; ++k) {
        const _Center* c = s->centres[k];
        if (c->geometry == kGeometryLigandPoint) continue;
        int z = c->atomicNumber;
        // Hydrogen and carbon set no bit. Neon to chlorine share bit 62 and heavier elements bit
        // 63, so chlorine (17) sets 62 and bromine (35) sets 63.
        if (z == 5) profile |= uint64_t(1) << 58;
        else if (z == 7) profile |= uint64_t(1) << 59;
        else if (z == 8) profile |= uint64_t(1) << 60;
        else if (z == 9) profile |= uint64_t(1) << 61;
        else if (z >= 10 && z <= 17) profile |= uint64_t(1) << 62;
        else if (z >= 18) profile |= uint64_t(1) << 63;
    }
    return profile;
}

// Records a walk in which each atom, where it first appears, directly follows an atom bonded to
// it. A centre X with neighbours A and B gives X A X B X. ExtendTemplateMatch depends on this to
// know whose neighbours to try.
void CFragmentMatcher::BuildMatchTour(_Center* x, _Structure* fragment) {
    // Depth first with an explicit stack: a frame resumes at its next link
    // and appends its atom again after each child.
    struct Frame {
        _Center* centre;
        int32_t next;
    };
    visited_.push_back(x);
    tour_.push_back(x);
    std::vector<Frame> stack{{x, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.centre->linkCount) {
            stack.pop_back();
            if (!stack.empty()) tour_.push_back(stack.back().centre);
            continue;
        }
        _Center* y = otherEnd(top.centre->links[top.next++], top.centre);
        // Ring-closing bonds lead to visited atoms and are not walked; LinksAgree checks them
        // during the search.
        if (!y || y->fragment != fragment || isFreeValence(y) ||
            std::find(visited_.begin(), visited_.end(), y) != visited_.end())
            continue;
        visited_.push_back(y);
        tour_.push_back(y);
        stack.push_back({y, 0});
    }
}

// Each bond from x to an already paired atom must have a counterpart of the same order at y.
// Unpaired neighbours are passed over, as their bonds are checked when they are paired in turn.
bool CFragmentMatcher::LinksAgree(const _Center* x, const _Center* y) const {
    for (int32_t i = 0; i < x->linkCount; ++i) {
        const _Link* l = x->links[i];
        const _Center* w = otherEnd(l, x);
        if (!w || isFreeValence(w)) continue;
        const _Center* z = Partner(w);
        if (!z) continue;
        const _Link* counterpart = GetCenterNeighborLink(y, z);
        if (!counterpart || counterpart->order != l->order) return false;
    }
    return true;
}

// Pairs tour_[i] with q and tries to place the rest of the tour. Returns the tour's length when
// the wanted match is complete, leaving its pairs in place; otherwise it removes its own pair and
// returns i, which is always smaller.
size_t CFragmentMatcher::ExtendTemplateMatch(size_t i, _Center* q, int* remaining) {
    const size_t n = tour_.size();
    pair(tour_[i], q);
    size_t j = i;
    while (j < n && Partner(tour_[j])) ++j;
    if (j == n) {
        // A complete match that is not yet the wanted one is counted and then treated as a
        // failure, so backtracking goes on to the next.
        if (--*remaining == 0) return n;
        unpair(tour_[i]);
        return i;
    }
    _Center* entry = tour_[j];
    // tour_[i] has just been paired, so j is at least i + 1 and tour_[j - 1] exists and has a
    // partner. Only that partner's neighbours can take the new atom.
    _Center* p = Partner(tour_[j - 1]);
    const uint32_t profile = GetCenterBondProfile(entry);
    for (int32_t k = 0; p && k < p->linkCount; ++k) {
        _Center* r = otherEnd(p->links[k], p);
        if (!r || Partner(r) || r->atomicNumber != entry->atomicNumber || GetCenterBondProfile(r) != profile) continue;
        // Checked both ways: the template's bonds must exist in the structure, and the structure
        // may have no extra bond between matched atoms.
        if (!LinksAgree(r, entry) || !LinksAgree(entry, r)) continue;
        if (ExtendTemplateMatch(j, r, remaining) == n) return n;
    }
    unpair(tour_[i]);
    return i;
}

// Looks for the match numbered occurrence (from 1), counting those whose head atom is at index
// first or later in s. On success at is the head's index and count is the match's number among
// those starting there. With occurrence 3, if atom 0 heads two matches and atom 4 the next, the
// result is at 4, count 1.
bool CFragmentMatcher::FindTemplateMatch(_Structure* s, _Structure* t, int first, int occurrence,
                                         _Structure* fragment, int* at, int* count) {
    if (!s || !t) return false;
    const int n = s->centreCount;
    if (occurrence <= 0 || first < 0 || first >= n) return false;
    clear();
    // The tour is reused while fragment and owner are the same pointers; a change to the atoms
    // behind them is not noticed.
    if (fragment != tourFragment_ || t != tourOwner_) {
        visited_.clear();
        tour_.clear();
        for (int32_t i = 0; i < t->centreCount; ++i) {
            _Center* c = t->centres[i];
            if (c->fragment == fragment && !isFreeValence(c)) {
                BuildMatchTour(c, fragment);
                break;
            }
        }
        visited_.clear();
        tourFragment_ = fragment;
        tourOwner_ = t;
    }
    // A fragment made only of free valences has nothing to match and is never found.
    if (tour_.empty()) return false;
    const _Center* head = tour_[0];
    const uint32_t headProfile = GetCenterBondProfile(head);
    int remaining = occurrence;
    for (int j = first; j < n; ++j) {
        _Center* atom = s->centres[j];
        if (atom->atomicNumber != head->atomicNumber || GetCenterBondProfile(atom) != headProfile) continue;
        int before = remaining;
        if (ExtendTemplateMatch(0, atom, &remaining) == tour_.size()) {
            *at = j;
            *count = before;
            return true;
        }
        clear();
    }
    return false;
}

// Places fragment and those after it in a, backtracking over earlier choices. used holds the atoms
// of a already taken by the fragments before it.
int CFragmentMatcher::MatchSegmentFragments(_Structure* a, _Structure* b, _Structure* fragment,
                                            std::vector<_Center*>& used) {
    if (!fragment) return 1;
    int first = 0, occurrence = 1;
    for (;;) {
        int at = 0, count = 0;
        if (!FindTemplateMatch(a, b, first, occurrence, fragment, &at, &count)) return 0;
        first = at;
        // Resumes at the same head atom with the next match there; when that atom has no more, the
        // search moves on to later atoms. After at 4, count 1 it asks for match 2 from atom 4.
        occurrence = count + 1;
        // Copied out because the search for the next fragment clears the matcher's pairs.
        std::vector<std::pair<_Center*, _Center*>> pairs;
        for (int32_t i = 0; i < b->centreCount; ++i)
            if (_Center* p = Partner(b->centres[i])) pairs.push_back({b->centres[i], p});
        bool shared = false;
        for (const auto& pr : pairs)
            if (std::find(used.begin(), used.end(), pr.second) != used.end()) shared = true;
        if (shared) continue;
        size_t mark = used.size();
        for (const auto& pr : pairs) used.push_back(pr.second);
        if (MatchSegmentFragments(a, b, fragment->next, used)) {
            // Each level puts its own pairs back on the way out, so in the end the matcher holds
            // those of all fragments.
            for (const auto& pr : pairs) pair(pr.first, pr.second);
            return 1;
        }
        // The later fragments did not fit, so this placement's atoms are released before the next
        // one is tried.
        used.resize(mark);
    }
}

int CFragmentMatcher::MatchSegment(_Structure* a, _Structure* b) {
    if (!a || !b || !b->molecule) return 0;
    std::vector<_Center*> used;
    int matched = MatchSegmentFragments(a, b, b->molecule->fragments, used);
    // The partners, as positions plus 1 in the other structure.
    for (int32_t i = 0; i < a->centreCount; ++i) a->centres[i]->smilesPartner = 0;
    for (int32_t i = 0; i < b->centreCount; ++i) b->centres[i]->smilesPartner = 0;
    // The positions were reset above, so a failed match leaves zeros and no partners of an earlier
    // one.
    if (!matched) return 0;
    // The pairs are few: each atom of A looks its partner up among them.
    for (int32_t i = 0; i < b->centreCount; ++i)
        if (_Center* p = Partner(b->centres[i])) p->smilesPartner = i + 1;
    for (int32_t j = 0; j < a->centreCount; ++j) {
        _Center* p = a->centres[j];
        // Mirrors the position: if b's atom 0 is paired with a's atom 4, a's atom holds 1 and b's
        // atom gets 5.
        if (p->smilesPartner != 0) b->centres[p->smilesPartner - 1]->smilesPartner = j + 1;
    }
    return 1;
}

// The atom and bond tables run on from template to template, so the two counters are never reset
// between them.
void LoadDBProfileFragments(_Molecule* m) {
    int atom = 0, bond = 0;
    for (int k = 0; k < kProfileTemplates; ++k) {
        int32_t first = m->main->centreCount;
        for (int i = 0; i < kProfileCounts[k][0]; ++i, ++atom) {
            const ProfileAtom& a = kProfileAtoms[atom];
            _Center* c = insertAtom(m, nullptr, a.z, a.geometry, a.open, a.x, a.y, a.z3);
            if (c && k == kLabelledTemplate) SetCenterLabel(m, c, kPhenylLabels[i]);
        }
        for (int i = 0; i < kProfileCounts[k][1]; ++i, ++bond) {
            const ProfileBond& b = kProfileBonds[bond];
            // Shifts the template's own numbering to the molecule's: with first at 12, a bond 0-1
            // joins atoms 12 and 13.
            int32_t ia = first + b.a, ib = first + b.b;
            if (ia < m->main->centreCount && ib < m->main->centreCount)
                insertLink(m, m->main->centres[ia], m->main->centres[ib], b.order);
        }
    }
}
