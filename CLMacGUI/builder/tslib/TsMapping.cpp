// Substructure mapping: a backtracking search that grows a connected
// mapping of template atoms onto target atoms, always extending the
// template atom with the fewest candidates, with optional handedness
// checks and a pass over the mirror image of the target.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"

namespace {

constexpr int kElementSlots = 255;

bool isLoose(int code) { return code == -6 || code == -5 || code == -3 || code == -2; }
bool isRequired(int code) { return code >= 0 || code == -7 || code == -6 || code == -5; }
bool isOptional(int code) { return code == -4 || code == -3 || code == -2; }

// The scratch arrays of the candidate search live in the library's
// registry between calls.
int* gFrontierScratch = nullptr;
int* gSeedScratch = nullptr;
int gScratchHeld = -1;  // the registry generation the two blocks belong to

// Forgets blocks a staticFree has released (their addresses may come back
// as other blocks).
void checkScratch() {
    if (gScratchHeld != staticGeneration()) {
        gFrontierScratch = gSeedScratch = nullptr;
        gScratchHeld = staticGeneration();
    }
}

// How many atoms hold each unmapped (negative) code, so a search step finds
// the lowest code without a pass over all atoms. Codes below -kSlots are
// not counted: `exact` turns false and the passes are made instead.
struct CodeTally {
    static constexpr int kSlots = 16;
    int count[kSlots + 1] = {};
    int mapped = 0;  // atoms with a code >= 0
    bool exact = true;

    void add(int code, int delta) {
        if (code >= 0) mapped += delta;
        else if (code >= -kSlots) count[-code] += delta;
        else exact = false;
    }
    // The lowest code in [-kSlots, highest] that some atom holds; 0 when none.
    int lowest(int highest) const {
        for (int code = -kSlots; code <= highest; ++code)
            if (count[-code] > 0) return code;
        return 0;
    }
};

struct Search {
    CMol* tmpl = nullptr;
    CMol* target = nullptr;
    int* codes = nullptr;           // template codes, the growing mapping
    const int* original = nullptr;  // the template codes on entry
    int* tcodes = nullptr;          // target codes
    int** solutions = nullptr;
    int* depths = nullptr;
    int count = 0;
    int capacity = 0;
    int best = 0;
    int minDepth = 0;
    int fullDepth = 0;
    bool chirality = false;
    bool stop = false;
    bool mirrorPass = false;
    int firstMirrorEntry = 0;  // the first entry the mirror pass appended
    bool restartedInMirror = false;
    std::vector<int> scanned;  // per template atom: the frontier scan that last saw it
    int scan = 0;
    CodeTally templateTally, targetTally;

    void tally() {
        templateTally = CodeTally();
        targetTally = CodeTally();
        for (int i = 0; i < tmpl->atomCount; ++i) templateTally.add(codes[i], 1);
        for (int i = 0; i < target->atomCount; ++i) targetTally.add(tcodes[i], 1);
    }
    void setTemplateCode(int t, int code) {
        templateTally.add(codes[t], -1);
        codes[t] = code;
        templateTally.add(code, 1);
    }
    void setTargetCode(int c, int code) {
        targetTally.add(tcodes[c], -1);
        tcodes[c] = code;
        targetTally.add(code, 1);
    }
};

const CMolBondList& listOf(const CMol* mol, int atom) { return mol->bondlink[atom]; }

bool elementRule(int code, int templateElement, int targetElement) {
    switch (code) {
    case -7:
    case -4: return templateElement == targetElement;
    case -5:
    case -2: return !(templateElement >= 2 && targetElement <= 1);
    default: return true;
    }
}

int sign(const CMol* mol, int centre, const int* n) {
    const CMolAtom* a = mol->atoms;
    return calcChirality(&a[centre], &a[n[0]], &a[n[1]], &a[n[2]], &a[n[3]]);
}

// Handedness at a mapped template atom u: fails only when both signs are
// known and differ.
bool handednessHolds(const Search& s, int u) {
    const int uT = s.codes[u];
    const CMolBondList& lu = listOf(s.tmpl, u);
    if (lu.count != 4) return true;
    int order[4], mapped = 0, unmapped = -1;
    for (int k = 0; k < 4; ++k) {
        const int n = otherAtom(lu.bonds[k], u);
        if (s.codes[n] >= 0) order[mapped++] = n;
        else if (unmapped >= 0) return true;
        else unmapped = n;
    }
    int targetOrder[4];
    for (int k = 0; k < mapped; ++k) targetOrder[k] = s.codes[order[k]];
    if (unmapped >= 0) {
        order[3] = unmapped;
        const CMolBondList& lt = listOf(s.target, uT);
        int free = -1, frees = 0;
        for (int k = 0; k < lt.count; ++k) {
            const int n = otherAtom(lt.bonds[k], uT);
            if (s.tcodes[n] < 0) free = n, ++frees;
        }
        if (frees != 1) return true;
        targetOrder[3] = free;
    }
    const int a = sign(s.tmpl, u, order), b = sign(s.target, uT, targetOrder);
    return a == 0 || b == 0 || a == b;
}

// Whether template atom t may go onto target atom c now.
bool compatible(Search& s, int t, int c, bool withChirality) {
    const int code = s.original[t] >= 0 ? -7 : s.original[t];
    if (!elementRule(code, s.tmpl->atoms[t].element, s.target->atoms[c].element)) return false;
    const bool loose = isLoose(code);
    const CMolBondList& lt = listOf(s.tmpl, t);
    const CMolBondList& lc = listOf(s.target, c);
    for (int k = 0; k < lt.count; ++k) {
        const int n = otherAtom(lt.bonds[k], t);
        if (s.codes[n] < 0) continue;
        const CMolBond* partner = nullptr;
        for (int j = 0; j < lc.count && !partner; ++j)
            if (otherAtom(lc.bonds[j], c) == s.codes[n]) partner = lc.bonds[j];
        if (!partner || (!loose && partner->order != lt.bonds[k]->order)) return false;
    }
    for (int j = 0; j < lc.count; ++j) {
        const int m = otherAtom(lc.bonds[j], c);
        const int back = s.tcodes[m];
        if (back < 0) continue;
        bool found = false;
        for (int k = 0; k < lt.count && !found; ++k) found = otherAtom(lt.bonds[k], t) == back;
        if (!found) return false;
    }
    if (!withChirality) return true;
    const int savedCode = s.codes[t], savedT = s.tcodes[c];
    s.codes[t] = c, s.tcodes[c] = t;
    bool ok = handednessHolds(s, t);
    for (int k = 0; k < lt.count && ok; ++k) {
        const int n = otherAtom(lt.bonds[k], t);
        if (s.codes[n] >= 0) ok = handednessHolds(s, n);
    }
    s.codes[t] = savedCode, s.tcodes[c] = savedT;
    return ok;
}

int lowestFreeTargetCode(const Search& s, bool* any) {
    if (s.targetTally.exact) {
        const int low = s.targetTally.lowest(-1);
        *any = low != 0;
        return low;
    }
    int low = 0;
    *any = false;
    for (int i = 0; i < s.target->atomCount; ++i)
        if (s.tcodes[i] < 0 && (!*any || s.tcodes[i] < low)) low = s.tcodes[i], *any = true;
    return low;
}

// The frontier scan for template code L: takes the frontier atom with the
// fewest candidates (at least one) into best; returns whether any frontier
// atom of code L exists (with or without candidates). An atom's candidates
// are the same from whichever mapped neighbour it is reached, so each atom
// is looked at once, and a single candidate ends the scan: no later atom
// can have fewer.
bool scanFrontier(Search& s, int L, int T, int* bestAtom, std::vector<int>* bestCandidates) {
    const int nT = s.target->atomCount;
    checkScratch();
    gFrontierScratch = static_cast<int*>(staticMalloc(gFrontierScratch, sizeof(int) * (nT + 1)));
    if (!gFrontierScratch) return false;
    if (s.scanned.size() != static_cast<size_t>(s.tmpl->atomCount)) s.scanned.assign(s.tmpl->atomCount, 0);
    const int scan = ++s.scan;
    bool exists = false;
    for (int sIdx = 0; sIdx < s.tmpl->atomCount; ++sIdx) {
        if (s.codes[sIdx] < 0) continue;
        const CMolBondList& ls = listOf(s.tmpl, sIdx);
        for (int k = 0; k < ls.count; ++k) {
            const int t = otherAtom(ls.bonds[k], sIdx);
            if (s.codes[t] != L || s.scanned[t] == scan) continue;
            s.scanned[t] = scan;
            exists = true;
            const int sT = s.codes[sIdx];
            const CMolBondList& lc = listOf(s.target, sT);
            int n = 0;
            for (int j = 0; j < lc.count; ++j) {
                const int c = otherAtom(lc.bonds[j], sT);
                if (s.tcodes[c] == T && compatible(s, t, c, s.chirality)) {
                    bool dup = false;
                    for (int q = 0; q < n && !dup; ++q) dup = gFrontierScratch[q] == c;
                    if (!dup) gFrontierScratch[n++] = c;
                }
            }
            if (n >= 1 && (*bestAtom < 0 || n < static_cast<int>(bestCandidates->size()))) {
                *bestAtom = t;
                bestCandidates->assign(gFrontierScratch, gFrontierScratch + n);
                if (n == 1) return true;
            }
        }
    }
    return exists;
}

void seedRule(Search& s, int L, int T, int* bestAtom, std::vector<int>* bestCandidates) {
    const int nT = s.target->atomCount;
    checkScratch();
    gSeedScratch = static_cast<int*>(staticMalloc(gSeedScratch, sizeof(int) * (nT + 1)));
    if (!gSeedScratch) return;
    for (int t = 0; t < s.tmpl->atomCount; ++t) {
        if (s.codes[t] != L) continue;
        // Counting stops once the atom cannot have fewer candidates than the best.
        const int limit = *bestAtom < 0 ? nT : static_cast<int>(bestCandidates->size());
        int n = 0;
        for (int c = 0; c < nT && n < limit; ++c)
            if (s.tcodes[c] == T && elementRule(L, s.tmpl->atoms[t].element, s.target->atoms[c].element))
                gSeedScratch[n++] = c;
        if (n >= 1 && (*bestAtom < 0 || n < static_cast<int>(bestCandidates->size()))) {
            *bestAtom = t;
            bestCandidates->assign(gSeedScratch, gSeedScratch + n);
            if (n == 1) return;  // no atom can have fewer
        }
    }
}

void choose(Search& s, int* atom, std::vector<int>* candidates) {
    *atom = -1;
    candidates->clear();
    bool anyUnmapped = false, anyMapped = false, hasLoose = false;
    int L = 0;
    const CodeTally& tally = s.templateTally;
    if (tally.exact) {
        L = tally.lowest(-2);
        anyUnmapped = L != 0;
        anyMapped = tally.mapped > 0;
        hasLoose = tally.count[2] + tally.count[3] + tally.count[5] + tally.count[6] > 0;
    } else {
        for (int i = 0; i < s.tmpl->atomCount; ++i) {
            const int c = s.codes[i];
            if (c >= 0) anyMapped = true;
            else if (c < -1) {
                if (!anyUnmapped || c < L) L = c;
                anyUnmapped = true;
                if (isLoose(c)) hasLoose = true;
            }
        }
    }
    if (!anyUnmapped) return;
    bool anyFree;
    const int T = lowestFreeTargetCode(s, &anyFree);
    if (!anyFree) return;
    if (!anyMapped) {
        seedRule(s, L, T, atom, candidates);
        return;
    }
    // A frontier atom without candidates is a dead end, not a reason to
    // seed elsewhere: the seed rule starts only a part of the template that
    // is not bonded to the mapping.
    bool exists = scanFrontier(s, L, T, atom, candidates);
    if (!exists && !isLoose(L) && hasLoose) exists = scanFrontier(s, L + 1, T, atom, candidates);
    if (!exists && isRequired(L)) seedRule(s, L, T, atom, candidates);
}

void record(Search& s, int depth) {
    if (s.count == 0 || s.best < depth) {
        if (s.mirrorPass) s.restartedInMirror = true;
        s.count = 0;
        s.best = depth;
        s.firstMirrorEntry = 0;
    }
    if (depth == s.best && s.count < s.capacity) {
        std::memcpy(s.solutions[s.count], s.codes, sizeof(int) * s.tmpl->atomCount);
        s.depths[s.count] = depth;
        ++s.count;
    }
}

void search(Search& s, int depth) {
    int t;
    std::vector<int> candidates;
    choose(s, &t, &candidates);
    if (t < 0) {
        if (depth >= s.minDepth) record(s, depth);
        if (depth == s.fullDepth && s.count == s.capacity) s.stop = true;
        return;
    }
    const int code = s.codes[t];
    for (int c : candidates) {
        const int saved = s.tcodes[c];
        s.setTemplateCode(t, c), s.setTargetCode(c, t);
        search(s, depth + 1);
        s.setTemplateCode(t, code), s.setTargetCode(c, saved);
        if (s.stop) return;
    }
    if (isOptional(code)) {
        s.setTemplateCode(t, -1);
        search(s, depth);
        s.setTemplateCode(t, code);
    }
}

}  // namespace

int mapSub(CMol* tmpl, CMol* target, int* codes, int** solutions, int* depths, int* count, int capacity,
           int* targetCodes, int chirality, int mirror) {
    *count = 0;
    int required[kElementSlots] = {}, available[kElementSlots] = {};
    for (int i = 0; i < tmpl->atomCount; ++i) {
        const int z = tmpl->atoms[i].element;
        if (codes[i] == -7 && z >= 0 && z < kElementSlots) ++required[z];
    }
    for (int i = 0; i < target->atomCount; ++i) {
        const int z = target->atoms[i].element;
        if (z >= 0 && z < kElementSlots) ++available[z];
    }
    for (int z = 0; z < kElementSlots; ++z)
        if (required[z] > available[z]) return 0;
    if (ensureBondlink(tmpl) != 1 || ensureBondlink(target) != 1) return kCMolError;
    if (capacity < 1 || tmpl->atomCount == 0) return 0;
    std::vector<int> original(codes, codes + tmpl->atomCount);
    std::vector<int> workTarget;
    int* tcodes = targetCodes;
    if (!tcodes) {
        workTarget.assign(target->atomCount, -4);
        tcodes = workTarget.data();
    }
    std::vector<int> tOriginal(tcodes, tcodes + target->atomCount);
    std::vector<int> workDepths;
    if (!depths) {
        workDepths.assign(capacity, 0);
        depths = workDepths.data();
    }
    // Atoms mapped on entry claim their target atoms.
    for (int i = 0; i < tmpl->atomCount; ++i)
        if (codes[i] >= 0 && codes[i] < target->atomCount) tcodes[codes[i]] = i;
    Search s;
    s.tmpl = tmpl, s.target = target, s.codes = codes, s.original = original.data(), s.tcodes = tcodes;
    s.solutions = solutions, s.depths = depths;
    s.capacity = capacity;
    s.chirality = chirality != 0;
    int start = 0;
    for (int i = 0; i < tmpl->atomCount; ++i) {
        if (codes[i] >= 0) ++start;
        if (isRequired(codes[i])) ++s.minDepth;
        if (codes[i] != -1) ++s.fullDepth;
    }
    s.tally();
    search(s, start);
    if (chirality && mirror) {
        mirrorRS(target);
        s.mirrorPass = true;
        s.stop = false;
        if (s.best > s.minDepth) s.minDepth = s.best;
        s.firstMirrorEntry = s.count;
        const int before = s.count;
        search(s, start);
        mirrorRS(target);
        const int from = s.restartedInMirror ? 0 : before;
        for (int i = from; i < s.count; ++i) depths[i] = -depths[i];
    }
    std::memcpy(codes, original.data(), sizeof(int) * tmpl->atomCount);
    std::memcpy(tcodes, tOriginal.data(), sizeof(int) * target->atomCount);
    *count = s.count;
    if (s.count == 0) return 0;
    return depths[0] < 0 ? -depths[0] : depths[0];
}

int mapSingleSub(CMol* tmpl, CMol* target, int* codes, int* targetCodes, int chirality, int mirror) {
    std::vector<int> solution(tmpl->atomCount + 1);
    int* solutions[1] = {solution.data()};
    int depth = 0, count = 0;
    const int result = mapSub(tmpl, target, codes, solutions, &depth, &count, 1, targetCodes, chirality, mirror);
    if (result <= 0 || count == 0) return result < 0 ? result : 0;
    std::memcpy(codes, solution.data(), sizeof(int) * tmpl->atomCount);
    return depth;
}

int verifySub(CMol* tmpl, CMol* target, int* codes, int* targetCodes) {
    if (ensureBondlink(tmpl) != 1 || ensureBondlink(target) != 1) return 0;
    const int n = tmpl->atomCount < target->atomCount ? tmpl->atomCount : target->atomCount;
    std::vector<int> work;
    int* tcodes = targetCodes;
    if (!tcodes) {
        work.assign(target->atomCount, -4);
        for (int i = 0; i < n; ++i) work[i] = codes[i];
        tcodes = work.data();
    }
    std::vector<int> original(codes, codes + tmpl->atomCount);
    Search s;
    s.tmpl = tmpl, s.target = target, s.codes = codes, s.original = original.data(), s.tcodes = tcodes;
    s.chirality = false;
    int mapped = 0;
    for (int i = 0; i < n; ++i) {
        if (codes[i] >= -1) continue;
        if (!compatible(s, i, i, false)) return 0;
        codes[i] = i;
        tcodes[i] = i;
        ++mapped;
    }
    return mapped;
}
