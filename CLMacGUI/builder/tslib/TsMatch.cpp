// Reaction matching: the drawn reaction (a query with arrows) is looked up
// in the reaction database; an exactly matching entry gives its geometry
// outright, the best partial match gives distance and angle constraints and
// fixed positions for a transition-state guess.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/builder/tslib/TsDatabase.h"

namespace {

// Composition counts start at element 2, so hydrogens and dummies never decide how an entry is
// classed. Elements of 255 and above are not counted either.
constexpr int kFirstElement = 2, kElementSlots = 255;
constexpr int kSolutions = 12;
constexpr double kRadToDeg = 57.29577951308238;

// The reaction pending between the start and the finish.
CMol* gPendingEntry = nullptr;
// Holds one entry atom, or -1, per query atom. It is a malloc block owned here together with
// gPendingEntry.
int* gPendingMapping = nullptr;

// Clearing the pointers matters as much as the release, because finishReaction takes a non-null
// gPendingEntry to mean that a reaction is waiting.
void dropPending() {
    freeMol(gPendingEntry);
    std::free(gPendingMapping);
    gPendingEntry = nullptr;
    gPendingMapping = nullptr;
}

// With a mask in only, just the atoms whose flag is nonzero are counted. Earlier contents of
// counts are discarded.
void countElements(const CMol* mol, const std::vector<int>* only, std::vector<int>& counts) {
    counts.assign(kElementSlots, 0);
    for (int i = 0; i < mol->atomCount; ++i) {
        const int z = mol->atoms[i].element;
        if ((!only || (*only)[i]) && z >= kFirstElement && z < kElementSlots) ++counts[z];
    }
}

// Search codes: reacting atoms -7, others -4, hydrogens and dummies -1.
std::vector<int> searchCodes(CMol* mol) {
    std::vector<int> codes(mol->atomCount + 1);
    mapTransition(mol, codes.data(), -7, -4);
    // The search never picks an atom coded -1, so nonreacting hydrogens stay out of the mapping,
    // while reacting ones keep -7 and must be mapped.
    for (int i = 0; i < mol->atomCount; ++i)
        if (codes[i] == -4 && mol->atoms[i].element <= 1) codes[i] = -1;
    return codes;
}

// Quick score of an entry from the compositions alone.
int quickScore(const CMol* q, const std::vector<int>& qc, std::vector<int> M, const CMol* e,
               const std::vector<int>& ec, std::vector<int> B) {
    int score = 0;
    // Each bond from a reacting atom to a -4 neighbour takes one atom of that element from the
    // pool: +2 if one was left, -1 if not. Two carbon neighbours with one carbon in the pool give
    // 2 - 1 = 1. The pools are used up here, which is why quickScore takes them by value.
    const auto walk = [&score](const CMol* mol, const std::vector<int>& codes, std::vector<int>& pool) {
        for (int i = 0; i < mol->atomCount; ++i) {
            if (codes[i] != -7) continue;
            const CMolBondList& l = mol->bondlink[i];
            for (int k = 0; k < l.count; ++k) {
                const int n = otherAtom(l.bonds[k], i);
                if (codes[n] != -4) continue;
                const int z = mol->atoms[n].element;
                if (z >= 0 && z < kElementSlots && pool[z] > 0) --pool[z], score += 2;
                else score -= 1;
            }
        }
    };
    walk(q, qc, M);
    walk(e, ec, B);
    return score;
}

// Uses the weights of quickScore on a real mapping, counted from both sides. If two of three query
// neighbours are mapped and both entry neighbours are hit, the score is 2 + 2 - 1 + 2 + 2 = 7.
int solutionScore(const CMol* q, const std::vector<int>& qc, const int* solution, const CMol* e,
                  const std::vector<int>& ec) {
    std::vector<char> hit(e->atomCount, 0);
    for (int i = 0; i < q->atomCount; ++i)
        if (solution[i] >= 0 && solution[i] < e->atomCount) hit[solution[i]] = 1;
    int score = 0;
    for (int i = 0; i < q->atomCount; ++i) {
        if (qc[i] != -7) continue;
        const CMolBondList& l = q->bondlink[i];
        for (int k = 0; k < l.count; ++k) {
            const int n = otherAtom(l.bonds[k], i);
            if (qc[n] == -4) score += solution[n] >= 0 ? 2 : -1;
        }
    }
    for (int i = 0; i < e->atomCount; ++i) {
        if (ec[i] != -7) continue;
        const CMolBondList& l = e->bondlink[i];
        for (int k = 0; k < l.count; ++k) {
            const int n = otherAtom(l.bonds[k], i);
            if (ec[n] == -4) score += hit[n] ? 2 : -1;
        }
    }
    return score;
}

// The number of atoms given selects the quantity: c < 0 means a distance, d < 0 an angle,
// otherwise a dihedral. It is measured on the entry's geometry but stored under mol's atom
// numbers, so each atom passed must be mapped. A constraint already present is kept.
void addMeasured(CMol* mol, const CMol* entry, const int* mapping, int a, int b, int c, int d) {
    if (getConstraint(mol, a, b, c, d)) return;
    const CMolAtom* e = entry->atoms;
    double value;
    if (c < 0) value = calcDist(&e[mapping[a]], &e[mapping[b]]);
    else if (d < 0) value = calcAngle(&e[mapping[a]], &e[mapping[b]], &e[mapping[c]]) * kRadToDeg;
    else value = calcDihedral(&e[mapping[a]], &e[mapping[b]], &e[mapping[c]], &e[mapping[d]]) * kRadToDeg;
    addConstraint(mol, a, b, c, d, value, 0);
}

bool mapped(const int* mapping, int atom) { return atom >= 0 && mapping[atom] >= 0; }

}  // namespace

// Returns 0 for no match and 1 for a match. An exact match leaves *entryOut null and writes the
// geometry into the query; a partial one hands the caller the entry, to release with freeMol, and
// the mapping, to release with free.
int mapDB(const char* path, CMol* query, CMol** entryOut, int** mappingOut) {
    *entryOut = nullptr;
    *mappingOut = nullptr;
    int* key = getTransitionCode(query);
    if (!key || ensureBondlink(query) != 1) {
        std::free(key);
        return 0;
    }
    CMol** entries = nullptr;
    const int count = filterDB(path, key, &entries);
    std::free(key);
    if (count == 0) {
        std::free(entries);
        return 0;
    }
    const int nq = query->atomCount;
    std::vector<int> centre(nq + 1);
    mapTransition(query, centre.data(), -7, -1);
    AlignWork work{};
    AlignTransform transform{};
    // The work and transform set up here serve every alignMapMol call below, so all ways out of
    // the entry loop must pass alignMapEnd.
    alignMapStart(query, centre.data(), nullptr, &work, &transform);
    std::vector<int> isCentre(nq);
    for (int i = 0; i < nq; ++i) isCentre[i] = centre[i] == -7;
    std::vector<int> qAll, qCentre;
    countElements(query, nullptr, qAll);
    countElements(query, &isCentre, qCentre);
    int centreAtoms = 0;
    for (int v : isCentre) centreAtoms += v;

    // E, S and G hold the best class, score and fit so far, compared in that order. A lower class
    // wins, then a higher score, then a smaller fit.
    int E = 3, S = -1000, result = 0;
    double G = 1000000;
    CMol* best = nullptr;
    std::vector<int> bestMapping;
    std::vector<std::vector<int>> store(kSolutions, std::vector<int>(nq + 1));
    std::vector<int*> rows(kSolutions);
    for (int k = 0; k < kSolutions; ++k) rows[k] = store[k].data();
    for (int ei = 0; ei < count; ++ei) {
        CMol* e = entries[ei];
        if (ensureBondlink(e) != 1) continue;
        std::vector<int> eAll;
        countElements(e, nullptr, eAll);
        std::vector<int> A(kElementSlots), B(kElementSlots), M(kElementSlots);
        bool more = false, fewer = false;
        int m = centreAtoms;
        // The query's reacting atoms are subtracted from both sides, leaving the surroundings.
        // With 6 query carbons, 2 of them reacting, and 5 in the entry, A = 4, B = 3 and M = 3, so
        // fewer is set. m becomes the depth of a mapping that covers the centre and all shared
        // heavy atoms.
        for (int z = kFirstElement; z < kElementSlots; ++z) {
            A[z] = qAll[z] - qCentre[z], B[z] = eAll[z] - qCentre[z];
            if (B[z] > A[z]) more = true;
            if (A[z] > B[z]) fewer = true;
            M[z] = A[z] < B[z] ? A[z] : B[z];
            m += M[z];
        }
        // Class 0 is provisional: such an entry either proves exact or drops to 2 or 3 below.
        // Since 0 never exceeds E, an entry of equal composition always passes the class test and
        // gets its chance at an exact match.
        int cls = fewer ? 3 : (more ? 1 : 0);
        if (cls > E) continue;
        std::vector<int> qc = searchCodes(query), ec = searchCodes(e);
        int score = quickScore(query, qc, M, e, ec, B);
        if (cls == E && score < S) continue;
        int depths[kSolutions], found = 0;
        std::vector<int> codes = qc, tcodes = ec;
        if (mapSub(query, e, codes.data(), rows.data(), depths, &found, kSolutions, tcodes.data(), 1, 1) <= 0 ||
            found == 0)
            continue;
        // mapSub marks mirror-image solutions with a negative depth, so the sign is removed before
        // comparing.
        const int depth = depths[0] < 0 ? -depths[0] : depths[0];
        if (depth < m) {
            cls = 3;
        } else if (cls == 0) {
            // Try the whole molecule: every atom of both mapped.
            std::vector<int> exact(store[0].begin(), store[0].begin() + nq);
            // Pairs already found stay fixed on both sides, and everything else becomes -7, so the
            // second search must place the remaining atoms, hydrogens included, on atoms of the
            // same element.
            std::vector<int> texact(e->atomCount, -7);
            for (int i = 0; i < nq; ++i)
                if (exact[i] < 0) exact[i] = -7;
                else texact[exact[i]] = i;
            cls = 2;
            if (e->atomCount == nq && mapSingleSub(query, e, exact.data(), texact.data(), 0, 0) == nq) {
                // The mapping was found on the mirror image, so the entry is reflected before its
                // coordinates are copied.
                if (depths[0] < 0) mirrorRS(e);
                for (int i = 0; i < nq; ++i) {
                    const CMolAtom& src = e->atoms[exact[i]];
                    query->atoms[i].x = src.x, query->atoms[i].y = src.y, query->atoms[i].z = src.z;
                }
                const std::string name = std::string(e->name ? e->name : "") + " (Exact)";
                C_setName(query, name.c_str());
                // An earlier partial match is given up, leaving *entryOut null, which is how the
                // caller recognises an exact match. The exact entry itself is still in entries and
                // is released with the rest.
                freeMol(best);
                best = nullptr;
                bestMapping.clear();
                result = 1;
                break;
            }
        }
        if (cls > E) continue;
        ec = searchCodes(e);
        score = solutionScore(query, qc, store[0].data(), e, ec);
        if (cls == E && score < S) continue;
        // A better class or score makes fits of earlier entries irrelevant, so G starts again.
        if (cls < E || score > S) E = cls, S = score, G = 1000000;
        if (score != S) continue;
        bool stayReflected = false;
        for (int k = 0; k < found; ++k) {
            std::vector<int> reduced(store[k].begin(), store[k].begin() + nq);
            // Only the reacting atoms take part in the fit; differences in the surroundings do not
            // count against a mapping.
            for (int i = 0; i < nq; ++i)
                if (!isCentre[i]) reduced[i] = -1;
            const bool mirror = depths[k] < 0;
            if (mirror) mirrorRS(e);
            const double fit = alignMapMol(e, reduced.data(), nq, nullptr, &work, &transform);
            if (fit < G) {
                G = fit;
                if (best != e) {
                    freeMol(best);
                    best = e;
                    // Ownership moves to best, so the slot is emptied to keep the cleanup loop
                    // from releasing the entry too.
                    entries[ei] = nullptr;
                }
                bestMapping.assign(store[k].begin(), store[k].begin() + nq);
                result = 1;
                if (mirror) stayReflected = true;
            }
            if (mirror) mirrorRS(e);
        }
        // mapSub lists mirror solutions after the direct ones, so once a mirrored mapping has won,
        // no direct one can replace it within this entry. The entry then stays reflected to agree
        // with bestMapping.
        if (stayReflected) mirrorRS(e);
    }
    alignMapEnd(&work, &transform);
    for (int ei = 0; ei < count; ++ei) freeMol(entries[ei]);
    std::free(entries);
    if (best) {
        *entryOut = best;
        *mappingOut = static_cast<int*>(std::malloc(sizeof(int) * (nq + 1)));
        // Without a mapping the entry is useless to the caller, so it is released and the result
        // is no match.
        if (!*mappingOut) {
            freeMol(best);
            *entryOut = nullptr;
            return 0;
        }
        for (int i = 0; i < nq; ++i) (*mappingOut)[i] = bestMapping[i] >= 0 ? bestMapping[i] : -1;
        C_setName(query, best->name);
    }
    return result;
}

// Replaces all constraints of mol with values measured on the entry. The bits of flags select
// distances (1), angles (2) and dihedrals (4). For a mapped chain k-i-j-l, flag 1 fixes i-j, j-k
// and k-l, flag 2 adds the angle j-i-k and flag 4 the dihedral l-j-i-k.
int constrainSub(CMol* mol, const CMol* entry, const int* mapping, int flags) {
    mol->constraintCount = 0;
    if (ensureBondlink(mol) != 1) return 1;
    for (int i = 0; i < mol->atomCount; ++i) {
        if (!mapped(mapping, i)) continue;
        const CMolBondList& li = mol->bondlink[i];
        for (int a = 0; a < li.count; ++a) {
            const int j = otherAtom(li.bonds[a], i);
            if (!mapped(mapping, j)) continue;
            if (flags & 1) addMeasured(mol, entry, mapping, i, j, -1, -1);
            for (int b = 0; b < li.count; ++b) {
                const int k = otherAtom(li.bonds[b], i);
                if (k == j || !mapped(mapping, k)) continue;
                if (flags & 1) addMeasured(mol, entry, mapping, j, k, -1, -1);
                if (flags & 2) addMeasured(mol, entry, mapping, j, i, k, -1);
                const CMolBondList& lj = mol->bondlink[j];
                for (int c = 0; c < lj.count; ++c) {
                    const int l = otherAtom(lj.bonds[c], j);
                    // In a three-membered ring k and l can be the same atom, which would give a
                    // distance from an atom to itself.
                    if (l == i || l == k || !mapped(mapping, l)) continue;
                    if (flags & 1) addMeasured(mol, entry, mapping, k, l, -1, -1);
                    if (flags & 4) addMeasured(mol, entry, mapping, l, j, i, k);
                }
            }
        }
    }
    return 1;
}

// Extends the mapping by one shell of neighbours, constrains the angles that shell brings in, and
// freezes the originally mapped atoms at the entry's positions.
int freezeSub(CMol* mol, CMol* entry, const int* mapping) {
    if (ensureBondlink(mol) != 1 || ensureBondlink(entry) != 1) return 1;
    const int n = mol->atomCount;
    std::vector<int> ext(mapping, mapping + n);
    std::vector<int> tcodes(entry->atomCount);
    for (int i = 0; i < n; ++i) {
        // Tests mapping rather than ext, so neighbours added on the way are not themselves
        // extended.
        if (mapping[i] < 0) continue;
        for (int& c : ext)
            if (c < 0) c = -1;
        const CMolBondList& li = mol->bondlink[i];
        // Code -3 makes these neighbours optional and free of element and bond order checks. If
        // the query atom has three open neighbours and the entry atom two, at most two are mapped
        // and the rest return to -1.
        for (int k = 0; k < li.count; ++k) {
            const int nb = otherAtom(li.bonds[k], i);
            if (ext[nb] < 0) ext[nb] = -3;
        }
        std::fill(tcodes.begin(), tcodes.end(), -1);
        for (int q = 0; q < n; ++q)
            if (ext[q] >= 0 && ext[q] < entry->atomCount) tcodes[ext[q]] = q;
        const int ei = mapping[i];
        const CMolBondList& le = entry->bondlink[ei];
        for (int k = 0; k < le.count; ++k) {
            const int nb = otherAtom(le.bonds[k], ei);
            if (tcodes[nb] < 0) tcodes[nb] = -4;
        }
        // Pairs found are written into ext and stay fixed for the following atoms. Handedness is
        // checked, without trying the mirror image.
        mapSingleSub(mol, entry, ext.data(), tcodes.data(), 1, 0);
    }
    for (int& c : ext)
        if (c < 0) c = -1;
    // This also clears the distance constraints set by startReaction, since constrainSub empties
    // the list first.
    constrainSub(mol, entry, ext.data(), 2);
    // Angles among three originally mapped atoms are dropped, because those atoms are frozen
    // below. The list is compacted in place.
    int kept = 0;
    for (int c = 0; c < mol->constraintCount; ++c) {
        const CMolConstraint& k = mol->constraints[c];
        if (mapped(mapping, k.atom1) && mapped(mapping, k.atom2) && mapped(mapping, k.atom3)) continue;
        mol->constraints[kept++] = k;
    }
    mol->constraintCount = kept;
    alignMapMols(mol, entry, mapping, nullptr, nullptr);
    for (int i = 0; i < n; ++i) {
        if (mapping[i] < 0) continue;
        const CMolAtom& src = entry->atoms[mapping[i]];
        mol->atoms[i].frozen = 1;
        mol->atoms[i].x = src.x, mol->atoms[i].y = src.y, mol->atoms[i].z = src.z;
    }
    return 1;
}

// Returns 0 only when an exact match has already supplied the geometry, and 1 otherwise, even
// without a path or a match. A partial match sets distance constraints and is kept for
// finishReaction.
int startReaction(CMol* query, const char* path) {
    applyTransition(query);
    if (!path) return 1;
    CMol* entry = nullptr;
    int* mapping = nullptr;
    const int found = mapDB(path, query, &entry, &mapping);
    if (found && !entry) return 0;  // exact: the query holds the entry's geometry
    if (found && entry) {
        constrainSub(query, entry, mapping, 1);
        dropPending();
        gPendingEntry = entry;
        gPendingMapping = mapping;
    }
    return 1;
}

int C_startReaction(CMol* query, const char* path) { return startReaction(query, path); }

// The query must keep the atom numbering it had in startReaction, because the pending mapping is
// indexed by it. The pending match is used up, so a second call returns 0.
int finishReaction(CMol* query) {
    if (!gPendingEntry) return 0;
    freezeSub(query, gPendingEntry, gPendingMapping);
    dropPending();
    return 1;
}

int C_finishReaction(CMol* query) { return finishReaction(query); }
