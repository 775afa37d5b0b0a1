// Tautomer search and stepping (see Tautomers.h).
//
// Marks used while searching: a centre's visit word; in each link's mark
// word bit 0x1 (made single or double from aromatic) and bit 0x2 (on the
// alternating path found).
#include "CLMacGUI/model/Tautomers.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "platform/sound/Sound.h"

namespace {

constexpr int32_t kFromAromatic = 0x1;
constexpr int32_t kOnPath = 0x2;
constexpr int32_t kAromatic = 5;
constexpr uint32_t kMultipleBonds = 0xFFF00;  // double, triple and quadruple nibbles
constexpr auto kStepTime = std::chrono::seconds(1);

int singles(uint32_t profile) { return (profile >> 4) & 0xF; }

_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

void clearLinkMarks(_Structure* s) {
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark = 0;
}

void clearVisits(_Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;
}

// ------------------------------------------------ aromatic systems

// Depth-first walk that turns the aromatic bonds met into single and double
// bonds; the score counts ends that already had more than one single bond,
// a sign that the alternation does not fit.
int kekuleWalk(_Center* c, std::vector<_Link*>* changed) {
    int score = 0;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        _Center* other = otherEnd(l, c);
        if (l->order != kAromatic || !other) continue;
        uint32_t pa = GetCenterBondProfile(l->a);
        uint32_t pb = GetCenterBondProfile(l->b);
        if (!(pa & kMultipleBonds) && !(pb & kMultipleBonds)) {
            l->order = 2;
        } else {
            l->order = 1;
            score += (singles(pa) > 1) + (singles(pb) > 1);
        }
        l->mark |= kFromAromatic;
        changed->push_back(l);
        score += kekuleWalk(other, changed);
    }
    return score;
}

// A walk can leave an atom with a valence no neutral atom has (a ring
// carbon without its double bond); such a walk is undone like one with a
// score, so that no impossible structure is offered as a tautomer.
bool valencesFit(const std::vector<_Link*>& changed) {
    for (const _Link* l : changed) {
        for (const _Center* c : {l->a, l->b}) {
            double sum = 0;
            for (int32_t i = 0; i < c->linkCount; ++i) {
                int order = c->links[i]->order;
                sum += order == kAromatic ? 1.5 : (order >= 1 && order <= 4 ? order : 0);
            }
            int z = c->atomicNumber;
            if (z == 6 && (sum < 3.99 || sum > 4.01)) return false;
            if (z == 7 && sum > 3.01) return false;
            if (z == 8 && sum > 2.01) return false;
        }
    }
    return true;
}

void setAromaticBondsSingleDouble(_Structure* s) {
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark &= ~kFromAromatic;
    std::vector<_Center*> starts;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if ((GetCenterBondProfile(s->centres[i]) >> 20) & 0xF) starts.push_back(s->centres[i]);
    for (_Center* c : starts) {
        std::vector<_Link*> changed;
        if (kekuleWalk(c, &changed) > 0 || !valencesFit(changed)) {
            for (_Link* l : changed) {
                l->order = kAromatic;
                l->mark &= ~kFromAromatic;
            }
        }
    }
}

bool hasHydrogen(const _Center* c) {
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Center* o = otherEnd(c->links[i], c);
        if (o && o->atomicNumber == 1) return true;
    }
    return false;
}

void collectSites(_Molecule* m) {
    TautomerState& t = m->tautomers;
    t.donorCount = t.acceptorCount = 0;
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        uint32_t p = GetCenterBondProfile(c);
        bool np = c->atomicNumber == 7 || c->atomicNumber == 15;
        bool os = c->atomicNumber == 8 || c->atomicNumber == 16;
        bool acceptor = (np && p == 0x110) || (os && p == 0x100);
        bool donor = ((np && p == 0x30) || (os && p == 0x20)) && hasHydrogen(c);
        if (acceptor && t.acceptorCount < kTautomerMaxSites) t.acceptors[t.acceptorCount++] = c;
        if (donor && t.donorCount < kTautomerMaxSites) t.donors[t.donorCount++] = c;
    }
}

// ------------------------------------------------- alternating paths

// From the acceptor: double, single, double, ... ending with a single bond
// at the donor. The path's links keep bit 0x2 and its centres their visit.
bool alternatingPath(_Center* c, const _Center* donor, int depth) {
    c->visit = 1;
    if (c == donor) return true;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Link* l = c->links[i];
        _Center* other = otherEnd(l, c);
        if (!other || other->visit) continue;
        l->mark |= kOnPath;
        bool fits = (l->order == 2 && depth % 2 == 0) || (l->order == 1 && depth % 2 == 1);
        if (fits && alternatingPath(other, donor, depth + 1)) return true;
        l->mark &= ~kOnPath;
    }
    c->visit = 0;
    return false;
}

void moveHydrogen(_Molecule* m, _Center* acceptor, _Center* donor) {
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if (!(l->mark & kOnPath)) continue;
        l->order = l->order == 1 ? 2 : 1;
        orientLink(l);
        l->mark &= ~kOnPath;
    }
    for (int32_t i = 0; i < donor->linkCount; ++i) {
        _Link* l = donor->links[i];
        _Center* h = otherEnd(l, donor);
        if (!h || h->atomicNumber != 1) continue;
        pointerArrayRemove(donor->links, &donor->linkCount, l);
        RemoveReferencedAtom(m, h);
        MoveCenterToSP2(acceptor, h);
        return;
    }
}

// ---------------------------------------------------- making tautomers

// Rebuilds the base structure with its aromatic systems as single and
// double bonds and collects the sites anew. The derived data are
// recomputed once when a step finishes, not for every pair tried.
int restoreBase(_Molecule* m) {
    double centre[3];
    if (int status = ReloadMolFromString(m, m->tautomers.base, centre)) return status;
    verifyFragments(m);
    clearLinkMarks(m->main);
    setAromaticBondsSingleDouble(m->main);
    collectSites(m);
    clearVisits(m->main);
    return 0;
}

bool makeTautomer(_Molecule* m, uint64_t i, uint64_t j) {
    if (restoreBase(m)) return false;
    TautomerState& t = m->tautomers;
    std::vector<_Center*> donors, acceptors;
    for (int b = 0; b < t.donorCount; ++b)
        if (i >> b & 1) donors.push_back(t.donors[b]);
    for (int b = 0; b < t.acceptorCount; ++b)
        if (j >> b & 1) acceptors.push_back(t.acceptors[b]);
    if (donors.size() != acceptors.size()) return false;
    for (size_t k = 0; k < donors.size(); ++k) {
        if (!alternatingPath(acceptors[k], donors[k], 0)) return false;
        moveHydrogen(m, acceptors[k], donors[k]);
    }
    return true;
}

void finishStep(_Molecule* m) {
    TautomerState& t = m->tautomers;
    m->main->hBondDisplay = 0;
    m->editFlags |= kEditStructure;
    if (t.stepping) {
        InvalidateMolData(m);
        AdjustMolComputedGeomProperties(m);
        OVModelChanged(m, kModelChangedStructure);
    } else {
        GeometryChange(m, "Undo Tautomer");
        t.stepping = 1;
    }
    verifyFragments(m);
    m->main->changed = 1;
    OVModelRedraw(m);
}

uint64_t lowMask(int n) { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

// The next subset of n sites with the same members count (Gosper).
uint64_t nextSameCount(uint64_t y, int n) {
    if (y == 0) return kNoSubset;
    uint64_t c = y & (~y + 1);
    uint64_t r = y + c;
    uint64_t next = (((r ^ y) >> 2) / c) | r;
    return next <= lowMask(n) ? next : kNoSubset;
}

uint64_t prevSameCount(uint64_t y, int n) {
    uint64_t z = nextSameCount(lowMask(n) ^ y, n);
    return z == kNoSubset ? kNoSubset : lowMask(n) ^ z;
}

// The smallest donor subset >= i with at most n members.
uint64_t donorsAtLeast(uint64_t i, int n) {
    while (__builtin_popcountll(i) > n) i += i & (~i + 1);
    return i;
}

// The largest donor subset <= i with at most n members: its n highest bits.
uint64_t donorsAtMost(uint64_t i, int n) {
    while (__builtin_popcountll(i) > n) i &= i - 1;
    return i;
}

// Keeps the shown structure when a step's budget is spent.
struct StepBudget {
    int tried = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    bool spent() {
        return tried >= kTautomerStepBudget || std::chrono::steady_clock::now() - start > kStepTime;
    }
};

void giveUpStep(_Molecule* m, const OVString* shown, uint64_t i, uint64_t j) {
    TautomerState& t = m->tautomers;
    t.donorSubset = i;
    t.acceptorSubset = j;
    t.resume = 1;
    double centre[3];
    ReloadMolFromString(m, shown, centre);
    verifyFragments(m);
    m->main->changed = 1;
    SysBeep(1);
}

// One pair of a step: true when the step ends here, with the tautomer of
// (i, j) made or with the budget spent (the shown structure back).
bool tryPair(_Molecule* m, const OVString* shown, StepBudget* budget, uint64_t i, uint64_t j) {
    if (budget->spent()) {
        giveUpStep(m, shown, i, j);
        return true;
    }
    ++budget->tried;
    if (!makeTautomer(m, i, j)) return false;
    m->tautomers.donorSubset = i;
    m->tautomers.acceptorSubset = j;
    finishStep(m);
    return true;
}

// No pair is left before the end of the order: the base structure again.
void backToBase(_Molecule* m) {
    restoreBase(m);
    finishStep(m);
    m->tautomers.donorSubset = m->tautomers.acceptorSubset = 0;
}

// Common start of a step: false when there is nothing to step through;
// shown receives the structure as it is.
bool beginStep(_Molecule* m, OVString** shown) {
    if (!TautomerCanStep(m)) return false;
    if (!m->tautomers.stepping) saveUndoGeometry(m);
    if (SaveStructure(shown, m->main, 1)) return false;
    return true;
}

}  // namespace

bool TautomerCanStep(const _Molecule* m) {
    if (!m || !m->main) return false;
    const TautomerState& t = m->tautomers;
    return t.base && t.donorSubsets >= 2 && t.acceptorSubsets >= 2;
}

uint64_t TautSubsetAtLeast(uint64_t x, int k, int n) {
    if (k < 0 || k > n) return kNoSubset;
    uint64_t limit = lowMask(n);
    uint64_t y = x;
    while (y <= limit) {
        int pc = __builtin_popcountll(y);
        if (pc == k) return y;
        if (pc < k) {
            for (int t = pc; t < k; ++t) y |= ~y & (y + 1);  // the lowest zero bits
            return y <= limit ? y : kNoSubset;
        }
        y += y & (~y + 1);
    }
    return kNoSubset;
}

uint64_t TautSubsetAtMost(uint64_t x, int k, int n) {
    if (k < 0 || k > n) return kNoSubset;
    uint64_t limit = lowMask(n);
    if (x > limit) x = limit;
    uint64_t z = TautSubsetAtLeast(limit ^ x, n - k, n);
    return z == kNoSubset ? kNoSubset : limit ^ z;
}

int IsTautomer(_Molecule* m) {
    if (!m || !m->main) return 0;
    TautomerState& t = m->tautomers;
    t.label[0] = 0;
    t.count = 0;
    _Structure* s = m->main;
    if (s->centreCount > kTautomerMaxAtoms) return 0;
    t.donorSubset = t.acceptorSubset = 0;
    t.stepping = t.resume = 0;
    if (t.base) ClearOVString(t.base);
    if (SaveStructure(&t.base, s, 1)) return 0;

    clearLinkMarks(s);
    setAromaticBondsSingleDouble(s);
    collectSites(m);
    t.donorSubsets = uint64_t(1) << t.donorCount;
    t.acceptorSubsets = uint64_t(1) << t.acceptorCount;
    clearVisits(s);
    bool found = false;
    for (int d = 0; d < t.donorCount && !found; ++d)
        for (int a = 0; a < t.acceptorCount && !found; ++a) found = alternatingPath(t.acceptors[a], t.donors[d], 0);
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if (l->mark & kFromAromatic) l->order = kAromatic;
        l->mark = 0;
    }
    clearVisits(s);
    if (found) {
        std::snprintf(t.label, sizeof t.label, "Tautomer");
        t.count = 1;
    }
    return found ? 1 : 0;
}

bool MoleculeHasTautomers(_Molecule* m) {
    if (!m || !m->main || m->main->centreCount > kTautomerMaxAtoms) return false;
    OVString* text = nullptr;
    if (SaveStructure(&text, m->main, 0) || !text || !text->buffer) {
        DisposeOVString(&text);
        return false;
    }
    // The menus ask at every update: the last answer holds while the
    // structure's text is the same.
    static std::string lastText;
    static bool lastAnswer = false;
    if (lastText == text->buffer) {
        DisposeOVString(&text);
        return lastAnswer;
    }
    bool found = false;
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* copy = nullptr;
    int hessian = 0;
    if (pools && addMolecule(&copy, pools) == 0 && initMolecule(copy, 1) == 0 &&
        ReadStructure(text->buffer, copy->main, &hessian) == 0) {
        verifyFragments(copy);
        found = IsTautomer(copy) == 1;
    }
    if (copy) freeMolecule(copy, pools);
    if (pools) freeMolEntityPools(pools);
    lastText = text->buffer;
    lastAnswer = found;
    DisposeOVString(&text);
    return found;
}

void TautomerNext(_Molecule* m) {
    OVString* shown = nullptr;
    if (!m || !beginStep(m, &shown)) {
        DisposeOVString(&shown);
        return;
    }
    TautomerState& t = m->tautomers;
    uint64_t i = t.donorSubset, j = t.acceptorSubset;
    if (!t.resume && ++j >= t.acceptorSubsets) {
        j = 0;
        if (++i >= t.donorSubsets) i = 0;
    }
    t.resume = 0;
    StepBudget budget;
    for (i = donorsAtLeast(i, t.acceptorCount); i < t.donorSubsets;
         i = donorsAtLeast(i + 1, t.acceptorCount), j = 0) {
        int k = __builtin_popcountll(i);
        for (j = TautSubsetAtLeast(j, k, t.acceptorCount); j != kNoSubset; j = nextSameCount(j, t.acceptorCount)) {
            if (tryPair(m, shown, &budget, i, j)) {
                DisposeOVString(&shown);
                return;
            }
        }
    }
    backToBase(m);
    DisposeOVString(&shown);
}

void TautomerPrev(_Molecule* m) {
    OVString* shown = nullptr;
    if (!m || !beginStep(m, &shown)) {
        DisposeOVString(&shown);
        return;
    }
    TautomerState& t = m->tautomers;
    uint64_t i = t.donorSubset, j = t.acceptorSubset;
    uint64_t lastJ = t.acceptorSubsets - 1;
    if (!t.resume) {
        if (j > 0) {
            --j;
        } else {
            j = lastJ;
            i = i > 0 ? i - 1 : t.donorSubsets - 1;
        }
    }
    t.resume = 0;
    StepBudget budget;
    for (i = donorsAtMost(i, t.acceptorCount); i >= 1; i = donorsAtMost(i - 1, t.acceptorCount), j = lastJ) {
        int k = __builtin_popcountll(i);
        for (j = TautSubsetAtMost(j, k, t.acceptorCount); j != kNoSubset && j >= 1;
             j = prevSameCount(j, t.acceptorCount)) {
            if (tryPair(m, shown, &budget, i, j)) {
                DisposeOVString(&shown);
                return;
            }
        }
    }
    backToBase(m);
    DisposeOVString(&shown);
}
