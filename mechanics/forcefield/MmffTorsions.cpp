// MMFF94 torsions, key torsions and the 1-4 pair list (fmerckb4).
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/RingSlots.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/BondTable.h"
#include "mechanics/energy/PairList.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Torsion V values by atomic number.
double torsionV(int z) {
    // Zero comes back only for numbers outside 1 to 109; an element without its own case shares
    // 1.2. Callers take sqrt(Vj * Vk), so two carbons give 2.12 and carbon with oxygen
    // sqrt(0.424), about 0.65.
    switch (z) {
        case 6: return 2.12;
        case 7: return 1.5;
        case 8: return 0.2;
        case 14: return 1.22;
        case 15: return 2.4;
        case 16: return 0.48;
        case 34:
        case 52:
        case 84: return 0.6;
        default: return z >= 1 && z <= 109 ? 1.2 : 0.0;
    }
}
// Enters as sqrt(Uj * Uk): two atoms up to neon give 2.0, one such atom beside a heavier one
// sqrt(2.5), about 1.58.
double torsionU(int z) { return z <= 10 ? 2.0 : 1.25; }
double torsionW(int z) { return z == 8 ? 2.0 : z == 16 ? 8.0 : 0.0; }

// Searches the last nStrBends slots of angleTerms, walking down from the end of the array, for the
// angle a-v-b in either end order. The angle terms must be set up before this runs, and nStrBends
// may not exceed nAngleSlots or the index turns negative.
bool holdsLinear(const MerckPars* pars, int a, int v, int b) {
    for (int s = 0; s < pars->nStrBends; ++s) {
        const AngleTerm& t = pars->angleTerms[pars->nAngleSlots - 1 - s];
        if (t.j == v && ((t.i == a && t.k == b) || (t.i == b && t.k == a))) return true;
    }
    return false;
}

// The empirical torsion of the central bond j-k; returns the code (98 to
// 104, 120) or 0 for no term.
int empiricalTorsion(const MerckPars* pars, const MerckTypeProps& pj, const MerckTypeProps& pk, int i, int j, int k,
                     int l, int kindIJ, int kindJK, int kindKL, int centralIndex, const int32_t* types,
                     double V[4]) {
    const int32_t* Z = pars->atomicNumbers;
    const double angleJ = holdsLinear(pars, i, j, k) ? 180.0 : 120.0;
    const double angleK = holdsLinear(pars, j, k, l) ? 180.0 : 120.0;
    // The caller lets a link kind of -1 through, and it stops here. The angles are only ever 120
    // or 180, so the 175 limit just separates the two; about a straight centre a dihedral has no
    // meaning.
    if (kindIJ <= 0 || kindJK <= 0 || kindKL <= 0 || pj.lin != 0 || pk.lin != 0 || angleJ >= 175 || angleK >= 175)
        return 0;
    // An untyped atom or a geometry code of 50 rules the term out, unless one of the two central
    // atoms is aromatic.
    if (!(types[i] > 0 && types[j] > 0 && types[k] > 0 && types[l] > 0 && pj.geometry != 50 && pk.geometry != 50) &&
        pj.arom == 0 && pk.arom == 0)
        return 0;
    const int zj = Z[j], zk = Z[k];
    const int crdJ = pj.crd, crdK = pk.crd;
    // A coordination of 1 counts as 2, so that the divisor (crd - 1) below does not become zero.
    const int crdJp = crdJ == 1 ? 2 : crdJ, crdKp = crdK == 1 ? 2 : crdK;
    const double Uj = torsionU(zj), Uk = torsionU(zk), Vj = torsionV(zj), Vk = torsionV(zk);
    V[0] = V[1] = V[2] = V[3] = 0.0;
    if (pj.arom != 0 && pk.arom != 0 && centralIndex == 0) {
        const double beta = (pj.pilp != 0 || pk.pilp != 0) ? 0.3 : 0.5;
        // For two carbons of equal valence without a lone pair this gives 6 * 0.5 * 2.0 = 6.0; a
        // valence pair of 3 and 4 halves it to 3.0.
        const double b = ((pj.val == 3 && pk.val == 4) || (pj.val == 4 && pk.val == 3)) ? 3.0 : 6.0;
        V[1] = b * beta * std::sqrt(Uj * Uk);
        return 98;
    }
    if (centralIndex == 0 && ((pj.mltb == 2 && pk.mltb != 0) || (pj.mltb != 0 && pk.mltb == 2))) {
        // Two carbons with code 2 on both sides get 6 * 1.0 * 2.0 = 12.0; with code 2 on one side
        // only, 6 * 0.4 * 2.0 = 4.8.
        const double beta = (pj.mltb == 2 && pk.mltb == 2) ? 1.0 : 0.4;
        V[1] = 6.0 * beta * std::sqrt(Uj * Uk);
        return 99;
    }
    if (crdJ == 4 && crdK == 4) {
        // The factor is 1/9, that is 1/((4 - 1) * (4 - 1)) for two four-coordinate centres; two
        // carbons get 2.12 / 9 = 0.236.
        V[2] = std::sqrt(Vj * Vk) * 0.1111111111111111;
        return 100;
    }
    if (crdJ == 4 && crdK <= 3) {
        if ((crdK == 3 && (pk.val == 4 || pk.val == 34 || pk.mltb != 0)) || (crdK == 2 && (pk.val == 3 || pk.mltb != 0)))
            return 0;
        // A four-coordinate carbon next to a two-coordinate oxygen of valence 2 gives 0.65 / (3 *
        // 1), about 0.22.
        V[2] = std::sqrt(Vj * Vk) / ((crdJp - 1) * (crdKp - 1));
        return 101;
    }
    // Mirror of the case above with j and k exchanged, needed because the bond list may name
    // either end first. Keep the two in step.
    if (crdK == 4 && crdJ <= 3) {
        if ((crdJ == 3 && (pj.val == 4 || pj.val == 34 || pj.mltb != 0)) || (crdJ == 2 && (pj.val == 3 || pj.mltb != 0)))
            return 0;
        V[2] = std::sqrt(Vj * Vk) / ((crdJp - 1) * (crdKp - 1));
        return 102;
    }
    // The cases above have returned for every pair with a four-coordinate atom beside one of at
    // most four, so a coordination above 3 here means that one centre has five or more neighbours.
    if (pj.geometry == 5 || pj.geometry == 6 || pk.geometry == 5 || pk.geometry == 6 || crdJ > 3 || crdK > 3) {
        V[3] = std::sqrt(Vj * Vk) / ((crdJ - 1) * (crdK - 1));
        return 120;
    }
    // Conjugated single bonds: the bond is marked as such by its type index or has link kind 1,
    // and each side brings a multiple bond or a lone pair, with a multiple bond on at least one of
    // them.
    if ((centralIndex == 1 || kindJK == 1) &&
        ((pj.mltb != 0 && (pk.mltb != 0 || pk.pilp != 0)) || (pj.pilp != 0 && pk.mltb != 0))) {
        if (pj.pilp != 0 && pk.pilp != 0) return 0;
        double beta;
        if (pj.pilp != 0 && pk.mltb != 0) {
            beta = pk.mltb == 1 ? 0.5 : (zj >= 3 && zj <= 9 && zk >= 3 && zk <= 9) ? 0.3 : 0.15;
        } else if (pk.pilp != 0 && pj.mltb != 0) {
            beta = pj.mltb == 1 ? 0.5 : (zj >= 3 && zj <= 9 && zk >= 3 && zk <= 9) ? 0.3 : 0.15;
        } else {
            // Both sides have a multiple bond and neither a lone pair. Two carbons get 6 * 0.15 *
            // 2.0 = 1.8; carbon and nitrogen that both have code 1 get 6 * 0.4 * 2.0 = 4.8.
            beta = ((pj.mltb != 1 && pk.mltb != 1) || (zj == 6 && zk == 6)) ? 0.15 : 0.4;
        }
        V[1] = 6.0 * beta * std::sqrt(Uj * Uk);
        return 103;
    }
    const bool chalcJ = zj == 8 || zj == 16, chalcK = zk == 8 || zk == 16;
    if (chalcJ && chalcK) V[2] = -std::sqrt(torsionW(zj) * torsionW(zk));
    else V[2] = std::sqrt(Vj * Vk) / ((crdJp - 1) * (crdKp - 1));
    return 104;
}

}  // namespace

// Walks every bond j-k with all neighbour pairs i and l, collects 1-4 pairs and torsion terms,
// then picks key torsions from the terms of that bond. Bonds, bond type indices, rings and angle
// terms must be in pars already. Returns 0, the table reader's status, or 12 for lack of room.
int fmerckb4(MerckParamFile* file, MerckTypeProps* aProps, const uint32_t* flags, const uint32_t* runFlags2,
             MerckPars* pars) {
    const int printLevel = flagPrintLevel(flags);
    if (!gMmffTorsions.loaded) {
        const int status = readMmffTorsionTables(file, printLevel);
        if (status != 0) return status;
    }
    // Flags given by the caller replace the engine flags stored in pars.
    const uint32_t flags2 = runFlags2 != nullptr ? *runFlags2 : pars->engineFlags;
    const bool mmff94s = (flags2 & 0x4000u) != 0;
    const int n = pars->nAtoms;
    const int32_t* types = pars->atomTypes;
    auto props = [&](int atom) -> const MerckTypeProps& { return setupProps(aProps, types[atom]); };
    const auto nb = mmffNeighbours(pars);
    const int nBonds = pars->nBondsQ;
    // On entry nTors is the upper bound from an earlier step and sets the size of all arrays; from
    // here on it is reset and counts the terms stored.
    const int estimate = pars->nTors > 0 ? pars->nTors : 0;

    // Results of an earlier call are dropped first. The extra element in each size below keeps the
    // request above zero for a molecule without torsions.
    std::free(pars->torsionTerms);
    std::free(pars->torsionPar);
    std::free(pars->keyTorsions);
    pars->torsionTerms = static_cast<int32_t*>(mallocR(sizeof(int32_t) * 7 * static_cast<size_t>(estimate + 1)));
    pars->torsionPar = static_cast<double*>(mallocR(sizeof(double) * 4 * static_cast<size_t>(estimate + 1)));
    pars->keyTorsions = static_cast<int32_t*>(mallocR(sizeof(int32_t) * 7 * static_cast<size_t>(estimate + 1)));
    if (pars->torsionTerms == nullptr || pars->torsionPar == nullptr || pars->keyTorsions == nullptr) {
        KX_printf("Unable to allocate space to read in Torsion tables\n");
        return 12;
    }
    if (initPairList(&pars->pairs14, n, estimate + 3) != 1) {
        KX_printf("Could not allocate memory for list of 1-4 interactions\n");
        return 12;
    }
    pars->nTors = 0;
    pars->nKeyTorsions = 0;
    std::vector<int> notes;
    std::vector<int> tortypes;
    // Lives across all bonds: an atom that ended a key torsion of one bond stays marked for the
    // bonds after it.
    std::vector<char> keyUsed(static_cast<size_t>(n), 0);
    const int32_t* atomRings = pars->ringData.atomRings;
    const Ring* rings = pars->ringData.rings;

    for (int b = 0; b < nBonds; ++b) {
        const int j = pars->bondAtoms[b].i, k = pars->bondAtoms[b].j;
        const int firstOfBond = pars->nTors;
        bool keyCopied = false;
        const MerckTypeProps &pj = props(j), &pk = props(k);
        const int central = pars->bondTypeIndex[b];
        const int kindJK = isConnc(pars->bondTable, j, k);
        for (const MmffNeighbour& ni : nb[j]) {
            const int i = ni.atom;
            // A kind of -1 is let through: such a link still yields 1-4 pairs and table terms, but
            // no empirical ones.
            if (i == k || ni.kind == 0 || ni.kind < -1) continue;
            for (const MmffNeighbour& nl : nb[k]) {
                const int l = nl.atom;
                // The test l == i drops three-membered rings, where both ends are the same atom.
                if (l == j || l == i || nl.kind == 0 || nl.kind < -1) continue;
                bool r3, r4, r5;
                torsionRings(atomRings, rings, i, j, k, l, &r3, &r4, &r5);
                // Recorded before any term is looked up, so that a pair counts even when its
                // torsion is zero or the bond has no type index. In a six-membered ring opposite
                // atoms come here once for each way round.
                if (types[j] != -1 && types[k] != -1 && !r3 && !r4 && !r5) addPair(&pars->pairs14, i, l);
                if (central < 0) continue;
                const int bij = bondRow(i, j, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                const int bkl = bondRow(k, l, pars->bondAtoms, nBonds, pars->firstBondOfAtom);
                const int ti = types[i], tj = types[j], tk = types[k], tl = types[l];
                const int btIJ = bij >= 0 ? pars->bondTypeIndex[bij] : 0;
                const int btKL = bkl >= 0 ? pars->bondTypeIndex[bkl] : 0;
                // A central bond of index 1 gives class 1; a central bond of index 0 with an end
                // bond of index 1 gives class 2; everything else is 0.
                int tt = central == 1 ? 1 : (central == 0 && (btIJ == 1 || btKL == 1)) ? 2 : 0;
                // The four-ring class overrides whatever the bond indices gave.
                if (r4) {
                    tt = 4;
                } else if (r5 && tt != 1 && (tt != 2 || (central == 0 && pj.mltb >= 2 && pk.mltb > 1)) &&
                           (ti == 1 || tj == 1 || tk == 1 || tl == 1)) {
                    // Class 1 is kept in a five-membered ring, and class 2 gives way only if both
                    // central atoms have a multiple-bond code of 2 or more. At least one of the
                    // four atoms must be of type 1.
                    tt = 5;
                }
                if (tt == 2 && kindJK == 2 &&
                    ((tj == 55 && tk == 57) || (tj == 57 && tk == 55)))
                    tt = 0;
                const MerckTypeProps &pi = props(i), &pl = props(l);
                // Search order from exact types to the widest equivalences. The middle atoms stop
                // at equiv[0]; in the later rows only the ends widen, first one end, then the
                // other, then both.
                const int q[6][4] = {{ti, tj, tk, tl},
                                     {pi.equiv[0], pj.equiv[0], pk.equiv[0], pl.equiv[0]},
                                     {pi.equiv[1], pj.equiv[0], pk.equiv[0], pl.equiv[3]},
                                     {pi.equiv[3], pj.equiv[0], pk.equiv[0], pl.equiv[1]},
                                     {pi.equiv[3], pj.equiv[0], pk.equiv[0], pl.equiv[3]},
                                     {0, 0, 0, 0}};
                // The third and fourth searches are mirror images and share note 2 in the
                // printout.
                const int stepOf[5] = {0, 1, 2, 2, 3};
                int rule = -1, note = 0;
                for (int s = 0; s < 5 && rule < 0; ++s) {
                    rule = findTorsionRule(tt, q[s][0], q[s][1], q[s][2], q[s][3]);
                    if (rule >= 0) note = stepOf[s];
                }
                // A class 2 torsion without a rule is tried again as class 0 before the empirical
                // formula; note 4 marks this whatever search step hit.
                if (rule < 0 && tt == 2) {
                    for (int s = 0; s < 5 && rule < 0; ++s) rule = findTorsionRule(0, q[s][0], q[s][1], q[s][2], q[s][3]);
                    if (rule >= 0) note = 4;
                }
                double V[4] = {0, 0, 0, 0};
                if (rule >= 0) {
                    const MmffTorRule& R = gMmffTorsions.tor.rules[rule];
                    const double* v = mmff94s ? R.vS : R.v;
                    // An all-zero rule means that no term is wanted, so the empirical formula is
                    // not tried either.
                    if (v[0] == 0.0 && v[1] == 0.0 && v[2] == 0.0) continue;
                    V[0] = v[0];
                    V[1] = v[1];
                    V[2] = v[2];
                } else {
                    note = empiricalTorsion(pars, pj, pk, i, j, k, l, ni.kind, kindJK, nl.kind, central, types, V);
                    if (note == 0) continue;
                }
                // The arrays hold only the estimated number of terms; a bound that was too low
                // ends the set-up here rather than writing past them.
                if (pars->nTors >= estimate) {
                    KX_printf("Unable to allocate space to read in Torsion tables\n");
                    return 12;
                }
                // Seven integers per term: the four atoms, then the bond rows of i-j, j-k and k-l.
                // An end bond's row is tested for being negative above, so readers should do the
                // same.
                int32_t* e = pars->torsionTerms + 7 * pars->nTors;
                e[0] = i;
                e[1] = j;
                e[2] = k;
                e[3] = l;
                e[4] = bij;
                e[5] = b;
                e[6] = bkl;
                for (int c = 0; c < 4; ++c) pars->torsionPar[4 * pars->nTors + c] = V[c];
                // notes and tortypes run parallel to the stored terms and serve only the printout.
                notes.push_back(note);
                tortypes.push_back(tt);
                ++pars->nTors;
            }
        }
        // Key torsions of this central bond.
        for (int t = firstOfBond; t < pars->nTors; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            if (types[e[0]] == 5 || types[e[1]] == 5 || (keyUsed[e[0]] && keyUsed[e[3]])) continue;
            // At most one key entry is made per stored term, so keyTorsions fits in the same size
            // as torsionTerms.
            for (int c = 0; c < 7; ++c) pars->keyTorsions[7 * pars->nKeyTorsions + c] = e[c];
            ++pars->nKeyTorsions;
            keyUsed[e[0]] = keyUsed[e[3]] = 1;
            keyCopied = true;
        }
        // A bond whose terms were all passed over still gets one key torsion, its last term; the
        // end atoms are not marked in that case.
        if (!keyCopied && pars->nTors > firstOfBond) {
            const int32_t* e = pars->torsionTerms + 7 * (pars->nTors - 1);
            for (int c = 0; c < 7; ++c) pars->keyTorsions[7 * pars->nKeyTorsions + c] = e[c];
            ++pars->nKeyTorsions;
        }
    }

    if (printLevel > 2) {
        KX_printf("\nTorsion Terms Used:\n");
        for (int t = 0; t < pars->nTors; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            const double* V = pars->torsionPar + 4 * t;
            KX_printf("%5d: %4s - %4s - %4s - %4s ", t + 1, setupLabel(pars, e[0]).text, setupLabel(pars, e[1]).text,
                      setupLabel(pars, e[2]).text, setupLabel(pars, e[3]).text);
            if (printLevel > 5) KX_printf("(%3d- %3d- %3d) ", e[4] + 1, e[5] + 1, e[6] + 1);
            KX_printf("==> [ %8.3f %8.3f %8.3f %8.3f ]", V[0], V[1], V[2], V[3]);
            if (tortypes[t] != 0) KX_printf(" [%d] ", tortypes[t]);
            else KX_printf("%5s", " ");
            // Empirical codes are printed as letters: 98 is 'b', 104 is 'h' and 120 is 'x'. Table
            // notes 1 to 4 print as digits.
            if (notes[t] > 9) KX_printf(" %c\n", static_cast<char>(notes[t]));
            else if (notes[t] > 0) KX_printf(" %d\n", notes[t]);
            else KX_printf("\n");
        }
        if (pars->printLevel > 3) {
            KX_printf("\n1-4 Charge Interactions:\n");
            const PairList& p = pars->pairs14;
            for (int c = 0; c < p.count; ++c) {
                // A key packs both atoms as a * stride + b: with a stride of 50, key 157 is the
                // pair 3 and 7.
                const int a = p.keys[c] / p.stride, bb = p.keys[c] % p.stride;
                KX_printf("%5d: %5s - %5s     ", c + 1, setupLabel(pars, a).text, setupLabel(pars, bb).text);
                // Three pairs to a line, with a line end after the last pair even if its line is
                // short.
                if (c % 3 == 2 || c + 1 == p.count) KX_printf("\n");
            }
        }
        if (pars->nLigPts > 0) {
            KX_printf("\nLigand Points:\n");
            for (int c = 0; c < pars->nLigPts; ++c) {
                const CentroidRecord& r = pars->ligPts[c];
                KX_printf(" %5s : ", setupLabel(pars, r.tethered).text);
                if (pars->ligPtK != nullptr && pars->ligPtK[c] > 0) KX_printf("[%8.3f ] ", pars->ligPtK[c]);
                else KX_printf(" %8s   ", "Centered");
                // The stored member count may be larger than the array, hence the second limit.
                for (int m = 0; m < r.memberCount && m < kCentroidMaxMembers; ++m)
                    KX_printf("%5s ", setupLabel(pars, r.members[m]).text);
                KX_printf("\n");
            }
        }
    }
    if (file != nullptr && file->loadState == kMerckNotLoaded) freeFmerckb4();
    return 0;
}
