// MMFF94 aromaticity and small-ring types: every perceived ring is counted
// (pi electrons, lone-pair donors, charges), aromatic rings are retyped by
// the aromD rules and their bonds become aromatic; three- and four-membered
// rings get the small-ring carbon types.
#include "kx/KXOutput.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTypingInternal.h"
#include "mechanics/forcefield/RingPerception.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

struct RingCounts {
    int contin = 0, nPiEs = 0, nLps = 0;
    double fcharg = 0.0;
    int nc3 = 0, nCNN = 0, nn2 = 0, nn3 = 0, delocA = 0;
    int carbocation = 0;
    int LPatom = -1, N3pos = -1;
    int usedN3 = 0, nDative = 0, ligandRun = 0;
};

bool inRing(const Ring& ring, int atom) {
    for (int p = 0; p < ring.size; ++p)
        if (ring.atoms[p] == atom) return true;
    return false;
}

// Sum of the three bond angles at the atom (degrees); false unless it has
// exactly three bonded atoms that are not ligand points.
bool angleSum(const MmffTypingJob& job, int atom, double* sum) {
    int partners[3];
    int count = 0;
    bool tooMany = false;
    forEachBond(job.bondTable, atom + 1, [&](int partner, int kind) {
        if (kind == kBondKindLonePair || job.atomicNumbers[partner - 1] == 0) return;
        if (count < 3) partners[count] = partner - 1;
        else tooMany = true;
        ++count;
    });
    if (count != 3 || tooMany) return false;
    const double* c = job.coords;
    double total = 0.0;
    for (int i = 0; i < 3; ++i) {
        const int p = partners[i], q = partners[(i + 1) % 3];
        double u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = c[3 * p + k] - c[3 * atom + k];
            v[k] = c[3 * q + k] - c[3 * atom + k];
        }
        const double norm = std::sqrt((u[0] * u[0] + u[1] * u[1] + u[2] * u[2]) * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        if (norm <= 0.0) return false;
        double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / norm;
        cosine = cosine > 1.0 ? 1.0 : (cosine < -1.0 ? -1.0 : cosine);
        total += std::acos(cosine) * kDegreesPerRadian;
    }
    *sum = total;
    return true;
}

RingCounts countRing(MmffTypingJob& job, const Ring& ring) {
    RingCounts r;
    int previousLigand = -1;
    for (int pos = 0; pos < ring.size; ++pos) {
        const int a = ring.atoms[pos];
        const AtomSignature& S = job.sig[a];
        const MerckTypeProps& P = propsOf(job, a);
        const int type = typeOf(job, a);
        if (S.ligandCount > 0) {
            const int first = S.quad[S.quadCount < kQuadSlots ? S.quadCount : kQuadSlots - 1];
            r.ligandRun = first == previousLigand ? r.ligandRun + 1 : 1;
            previousLigand = first;
        }
        if (P.dativeMark == -33) ++r.nDative;
        if (type == 57 || type == 80) {
            r.carbocation = 1;
        } else if (const double charge = typeRingCharge(job, a); charge < 100.0) {
            r.fcharg += charge;
        } else {
            r.fcharg += type == 76 ? -0.5 : 0.5;
        }
        if (P.mltb > 1 || P.arom != 0 || P.val == 34) {
            if (P.mltb == 2 && P.arom == 0 && S.doubleCount == 1) {
                if (!inRing(ring, S.doubles[0] - 1)) --r.contin;
                double sum = 0.0;
                if (job.aromOopSum == 0.0 || S.total == 2) ++r.nPiEs;
                else if (angleSum(job, a, &sum) && std::fabs(sum - 360.0) <= job.aromOopSum) ++r.nPiEs;
                else --r.contin;
            } else {
                ++r.nPiEs;
            }
        }
        if (P.pilp != 0 && P.mltb != 0 && P.arom != 0) ++r.nPiEs;
        const bool donor = (P.crd == 2 && (P.atomicNumber == 8 || P.atomicNumber == 16 || type == 62)) ||
                           (P.atomicNumber == 7 && P.crd == 3 && S.sigmaCount == 3);
        if (donor) {
            ++r.nLps;
            if (r.LPatom < 0 || P.atomicNumber == 8 || P.atomicNumber == 16) r.LPatom = pos;
        } else if (P.dativeMark == 1) {
            r.LPatom = pos;
        }
        if (P.atomicNumber == 7 && P.dativeMark == 0 && P.crd == 3 && type != 67) {
            ++r.nn3;
            r.N3pos = pos;
        }
        if (S.total < P.val || P.arom != 0 || P.pilp != 0) ++r.contin;
        if (P.atomicNumber == 6 && P.crd == 3) {
            ++r.nc3;
            if (symbolIs(job, a, "CNN+")) ++r.nCNN;
        }
        if (P.atomicNumber == 7 && P.crd == 2) ++r.nn2;
        if (P.atomicNumber == 7 && P.crd == 3 && (S.sigmaCount == 3 || S.aromaticCount == 2) && P.arom != 0) {
            r.usedN3 = 1;
        }
        if (S.aromaticCount > 1) {
            const int look = S.aromaticCount >= 3 ? 3 : 2;
            int inside = 0;
            for (int k = 0; k < look && k < kAromaticSlots; ++k)
                if (inRing(ring, S.aromatic[k] - 1)) ++inside;
            if (inside >= 2) ++r.delocA;
        }
    }
    if (r.LPatom < 0 && r.N3pos >= 0 && r.nn3 == 1) r.LPatom = r.N3pos;
    if (r.carbocation && r.nn3 > 1) r.LPatom = -1;
    if (ring.size == 5 && r.delocA == 5) {
        if (((r.nc3 == 1 && r.nn2 == 4) || (r.nc3 == 2 && r.nn2 == 3)) && r.nPiEs == 5) {
            r.nLps = 1;
            r.fcharg = -1.0;
            r.LPatom = -1;
            r.nPiEs = 4;
            r.carbocation = 0;
        }
        if (!(r.nc3 == 3 && r.nn3 == 2)) r.carbocation = 0;
    }
    return r;
}

void printCounts(const MmffTypingJob& job, int index, const Ring& ring, const RingCounts& r) {
    KX_printf("Ring %3d: rsize = %d\n", index + 1, ring.size);
    KX_printf("          contin= %d\n", r.contin);
    KX_printf("          delocA= %d\n", r.delocA);
    KX_printf("          nc3   = %d\n", r.nc3);
    KX_printf("          nn2   = %d\n", r.nn2);
    KX_printf("          nn3   = %d\n", r.nn3);
    KX_printf("          nLps  = %d\n", r.nLps);
    KX_printf("          nPiEs = %d\n", r.nPiEs);
    KX_printf("          fcharg= %f\n", r.fcharg);
    KX_printf("    carbocation?= %d\n", r.carbocation);
    if (r.LPatom >= 0) KX_printf("          LPatom= %4s\n", labelOf(job, ring.atoms[r.LPatom]).text);
    if (r.usedN3) KX_printf("          usedN3\n");
}

bool patternMatches(const char* pattern, const char* symbol) {
    for (int i = 0; i < 5; ++i) {
        if (pattern[i] == '*') return true;
        if (pattern[i] != symbol[i]) return false;
        if (pattern[i] == '\0') return true;
    }
    return true;
}

// Retypes the atoms of an aromatic ring; returns the number of changes.
int retypeAromatic(MmffTypingJob& job, const Ring& ring, RingCounts& r, bool cation, bool anion, bool pyrroleLike) {
    if (r.N3pos >= 0) {
        if (r.LPatom < 0) {
            if (r.nn3 == 1) r.LPatom = r.N3pos;
        } else if (job.sig[ring.atoms[r.LPatom]].element == 7) {
            if (job.sig[ring.atoms[r.LPatom]].total == 3 && r.nn3 == 2) cation = true;
            else r.LPatom = r.N3pos;
        }
    }
    int changes = 0;
    for (int pos = 0; pos < ring.size; ++pos) {
        const int a = ring.atoms[pos];
        AtomSignature& S = job.sig[a];
        if (S.assigned == nullptr) continue;
        const int before = ring.atoms[(pos + ring.size - 1) % ring.size];
        const int after = ring.atoms[(pos + 1) % ring.size];
        auto setBonds = [&]() {
            setBondTableKind(job.bondTable, a + 1, before + 1, kBondKindAromatic);
            setBondTableKind(job.bondTable, a + 1, after + 1, kBondKindAromatic);
        };
        int code = 0;
        if (ring.size == 5) {
            if (r.LPatom < 0) {
                code = (S.element == 7 && pyrroleLike) ? 1 : 4;
            } else {
                int d = std::abs(pos - r.LPatom);
                if (d > ring.size - d) d = ring.size - d;
                code = d + 1;
            }
        }
        const int type = S.assigned->type;
        if (type == 65 || type == 66) {
            setBonds();
            continue;
        }
        const Symbol symbol = symbolOf(job, a);
        const int crd = propsOf(job, a).crd;
        const AromTypeRule* rule = nullptr;
        for (int k = 0; k < kAromDRows && aromD[k].ringSize > 0; ++k) {
            const AromTypeRule& x = aromD[k];
            if (x.ringSize != ring.size || x.element != S.element) continue;
            if (x.position != 0 && !(ring.size == 5 && x.position == code)) continue;
            if (propsOfType(job, x.target.type).crd != crd) continue;
            if (x.cationic != (cation ? 1 : 0) || x.anionic != (anion ? 1 : 0)) continue;
            if (x.special == 1 && r.nc3 != 5) continue;
            if (x.special == 2 && r.ligandRun != ring.size) continue;
            if (!patternMatches(x.pattern, symbol.text)) continue;
            rule = &x;
        }
        if (rule == nullptr) continue;
        setBonds();
        if (S.assigned->priority <= rule->target.priority && S.assigned != &rule->target) {
            if (job.flagLevel > 3) {
                char to[9] = {};
                std::memcpy(to, rule->target.name, 8);
                KX_printf(" aromatic atom %4s from %4s to %4s\n", labelOf(job, a).text, symbol.text, to);
            }
            ++changes;
            S.assigned = &rule->target;
        }
    }
    return changes;
}

int smallRingTypes(MmffTypingJob& job, const Ring& ring, const RingCounts& r) {
    int changes = 0;
    if (ring.size == 4) {
        for (int pos = 0; pos < 4; ++pos) {
            AtomSignature& S = job.sig[ring.atoms[pos]];
            if (S.assigned == nullptr) continue;
            const int type = S.assigned->type;
            if (type == 1) {
                if (S.assigned->priority <= stCrings[0].priority && S.assigned != &stCrings[0]) {
                    S.assigned = &stCrings[0];
                    ++changes;
                }
            } else if ((type == 2 || type == 3) && r.contin <= 3 && S.doubleCount > 0 &&
                       job.sig[S.doubles[0] - 1].element == 6) {
                S.assigned = &stCrings[2];
                ++changes;
            }
        }
        return changes;
    }
    int cation = 0, rc = 0, other = 0;
    for (int pos = 0; pos < 3; ++pos) {
        const int a = ring.atoms[pos];
        AtomSignature& S = job.sig[a];
        if (S.assigned == nullptr) continue;
        const int type = S.assigned->type;
        if ((type == 1 || type == 20) && S.assigned->priority <= stCrings[1].priority) {
            S.assigned = &stCrings[1];
            ++changes;
        }
        const int t = S.assigned->type;
        if (t == 143 || t == 173) ++rc;
        else if (S.element == 6 && t >= 170 && t <= 172) ++cation;
        else if (S.element == 6) ++other;
    }
    if (cation >= 1 && cation + rc + other == 3) {
        for (int pos = 0; pos < 3; ++pos) {
            const int a = ring.atoms[pos];
            AtomSignature& S = job.sig[a];
            if (S.assigned == nullptr || S.element != 6) continue;
            const TypeTemplate* target = nullptr;
            if (S.assigned->type == 22 && S.assigned->priority <= stCrings[3].priority) target = &stCrings[3];
            else if (S.assigned->type == 2) target = &stCrings[4];
            if (target == nullptr || !replaceWhenNotWeaker(&S, target)) continue;
            ++changes;
            if (job.flagLevel > 3) {
                char to[9] = {};
                std::memcpy(to, target->name, 8);
                KX_printf(" carbocation atom %4s from %4s to %4s\n", labelOf(job, a).text, "", to);
            }
        }
    }
    return changes;
}

// Returns the number of type changes; *aromatic tells whether the ring was
// retyped as aromatic.
int examineRing(MmffTypingJob& job, int index, bool* aromaticOut) {
    *aromaticOut = false;
    const Ring& ring = job.rings[index];
    RingCounts r = countRing(job, ring);
    if (job.flagLevel > 3) printCounts(job, index, ring, r);
    if ((ring.size == 5 && r.nPiEs < 3) || (ring.size == 6 && r.nPiEs < 5 && (r.nc3 == 4 || r.nLps == 2)) ||
        (r.usedN3 && ring.size == 6)) {
        r.contin = 1;
    }
    if (ring.size == 3 && r.nDative == 3) {
        for (int p = 0; p < 3; ++p)
            setBondTableKind(job.bondTable, ring.atoms[p] + 1, ring.atoms[(p + 1) % 3] + 1, -1);
        r.contin = 1;
    }
    if (r.contin != ring.size) {
        return (ring.size == 3 || ring.size == 4) ? smallRingTypes(job, ring, r) : 0;
    }

    int q = static_cast<int>(std::lround(r.fcharg));
    const bool five = ring.size == 5;
    bool cation = five && ((r.nc3 == 3 && r.nn3 == 2 && r.nCNN == 1) || r.carbocation);
    const bool anion = five && q < 0 && r.nn2 >= 1;
    const bool pyrroleLike = five && r.nc3 == 4 && r.nn3 == 1;
    if (q > 0) q = 0;
    // A neutral six-ring's sextet comes from its pi bonds: a lone pair there
    // (the N-H of a peri-fused C=N ring, as in perimidine) makes no aromatic
    // ring. A cationic ring's (thiopyrylium's S+) does count.
    const int lonePairs = ring.size == 6 && r.fcharg <= 0.0 ? 0 : r.nLps;
    const int E = r.nPiEs + 2 * lonePairs - q;
    int decision = 0;   // 1 aromatic, 2 antiaromatic
    for (int H = 6; H <= E && decision == 0; H += 4) {
        for (int k = 0; k <= lonePairs; ++k) {
            const int x = r.nPiEs + 2 * k;
            if (x == H || x - q == H || x - r.nn2 == H || (x - 1 == H && (r.fcharg > 0.0 || cation))) {
                decision = 1;
                break;
            }
            if (x == H + 2) {
                decision = 2;
                break;
            }
        }
    }
    bool aromatic = decision == 1;
    if (ring.size == 8 || decision == 2) aromatic = false;
    if (cation || pyrroleLike || (r.delocA == ring.size && ring.size > 4)) aromatic = true;
    if (job.flagLevel > 3 && (aromatic || decision == 2)) {
        KX_printf(decision == 2 ? "    Ring %2d is antiaromatic: (" : "    Ring %2d is aromatic: (", index + 1);
        for (int p = 0; p < ring.size; ++p) KX_printf(" %4s ", labelOf(job, ring.atoms[p]).text);
        KX_printf(")\n");
    }
    if (!aromatic) return 0;
    *aromaticOut = true;
    return retypeAromatic(job, ring, r, cation, anion, pyrroleLike);
}

}  // namespace

void mmffAromaticity(MmffTypingJob& job) {
    // Later passes let rings see the types that other rings changed, until
    // nothing changes: in a Kekule drawing of fused rings aromaticity may
    // have to pass from ring to ring across several fusions, and the types
    // must not depend on which Kekule structure was drawn. Rings retyped as
    // aromatic are not retyped again: their atoms now carry aromatic symbols
    // that only the generic rules would match.
    std::vector<char> done(static_cast<size_t>(job.ringCount), 0);
    for (int pass = 0; pass <= job.ringCount; ++pass) {
        int changes = 0;
        for (int i = 0; i < job.ringCount; ++i) {
            if (done[i]) continue;
            bool aromatic = false;
            changes += examineRing(job, i, &aromatic);
            done[i] = aromatic;
        }
        if (changes == 0) break;
    }
}
