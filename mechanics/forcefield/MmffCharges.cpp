// MMFF94 formal charges: the fixed charge of each type, or, for types whose
// charge is shared over a group (charge column above 99), the share decided
// from the atom's symbol and neighbourhood.
#include "kx/KXOutput.h"
#include "mechanics/forcefield/MmffTypingInternal.h"
#include "mechanics/forcefield/RingPerception.h"
#include "mechanics/forcefield/MerckPars.h"

#include <cstring>
#include <strings.h>

namespace {

// The atom's bond kinds summed over its own bonds.
int bondOrderSum(const MmffTypingJob& job, int atom) {
    const AtomSignature& s = job.sig[atom];
    // An aromatic bond adds 1 and not 1.5, which keeps the sum whole: two aromatic bonds and one
    // sigma bond give 3.
    return s.sigmaCount + 2 * s.doubleCount + 3 * s.tripleCount + 4 * s.quadCount + s.aromaticCount;
}

// Centre Z of a shared charge: first sigma, else aromatic, else double neighbour.
int centreOf(const MmffTypingJob& job, int atom) {
    const AtomSignature& s = job.sig[atom];
    // Signatures hold neighbours counted from 1, hence the subtraction. Atoms with only triple or
    // quadruple bonds get -1, which the callers turn into a charge of 0.
    if (s.sigmaCount > 0) return s.sigma[0] - 1;
    if (s.aromaticCount > 0) return s.aromatic[0] - 1;
    if (s.doubleCount > 0) return s.doubles[0] - 1;
    return -1;
}

// nO counts the neighbours of type 32 or 72 that share the charge, s sums the bond orders to the
// others, and n counts all neighbours.
struct CentreCounts {
    int nO = 0, s = 0, n = 0;
};

CentreCounts countCentre(const MmffTypingJob& job, int z) {
    CentreCounts c;
    const AtomSignature& S = job.sig[z];
    struct ClassKind {
        BondClass cls;
        int kind;
    };
    const ClassKind classes[] = {{kSigma, 1}, {kDouble, 2}, {kTriple, 3}, {kQuadruple, 4}, {kAromatic, 5}};
    for (const ClassKind& ck : classes) {
        const ClassView v = bondClass(&S, ck.cls);
        // Both limits are needed: the count may exceed the slots that exist.
        for (int k = 0; k < *v.count && k < v.capacity; ++k) {
            const int p = v.slots[k] - 1;
            ++c.n;
            const int t = typeOf(job, p);
            // Sharing atoms are left out of s, since the callers charge each of them a flat order
            // of 2. Type 48 adds 2 whatever its bond kind.
            if (t == 32 || t == 72) ++c.nO;
            else if (t == 48) c.s += 2;
            else c.s += ck.kind < 5 ? ck.kind : 1;
        }
    }
    return c;
}

double sulfurShare(const MmffTypingJob& job, int atom) {
    const int z = centreOf(job, atom);
    if (z < 0) return 0.0;
    const CentreCounts c = countCentre(job, z);
    if (c.nO == 0) return 0.0;
    // The valence is 6, or 4 for a centre with three neighbours and few bonds. Three sharing atoms
    // plus one single bond give (6 - 7) / 3 = -1/3; two plus one give (4 - 5) / 2 = -0.5.
    const double B = (c.n == 3 && c.nO + c.s < 4) ? 4.0 : 6.0;
    return (B - (c.s + 2 * c.nO)) / c.nO;
}

double phosphorusShare(const MmffTypingJob& job, int atom, bool onlyAboveOne) {
    const int z = centreOf(job, atom);
    if (z < 0) return 0.0;
    const CentreCounts c = countCentre(job, z);
    // With onlyAboveOne set, a lone sharing atom stays neutral.
    if (c.nO == 0 || (onlyAboveOne && c.nO <= 1)) return 0.0;
    // Uses valence 5: four sharing atoms and no others give (5 - 8) / 4 = -0.75.
    return (5.0 - (c.s + 2 * c.nO)) / c.nO;
}

// Matches a prefix without regard to case, so one test covers a family of symbols and the order of
// the tests below matters.
bool begins(const char* symbol, const char* text) { return strncasecmp(symbol, text, std::strlen(text)) == 0; }
bool is(const char* symbol, const char* text) { return strcasecmp(symbol, text) == 0; }

// First ring of the atom with the given size, or -1.
int firstRingOfSize(const MmffTypingJob& job, int atom, int size) {
    for (int k = 0; k < kRingSlotsPerAtom; ++k) {
        const int r = job.atomRings[kRingSlotsPerAtom * atom + k];
        // Slots are filled from the front; the first negative one ends the list.
        if (r < 0) break;
        if (job.rings[r].size == size) return r;
    }
    return -1;
}

double sharedCharge(const MmffTypingJob& job, int a) {
    const int type = typeOf(job, a);
    const Symbol sym = symbolOf(job, a);
    const char* s = sym.text;
    const AtomSignature& S = job.sig[a];
    switch (type) {
        case 32:
            if (begins(s, "O2CM") || begins(s, "O4S") || begins(s, "OSMS")) return -0.5;
            if (begins(s, "O3C+") || is(s, "OC+")) return -1.0;
            if (begins(s, "O4CL")) return -0.25;
            if (begins(s, "O2S") || begins(s, "O-S") || begins(s, "O3S")) return sulfurShare(job, a);
            if (begins(s, "O2P") || begins(s, "O3P") || begins(s, "O4P") || is(s, "OP")) {
                return phosphorusShare(job, a, true);
            }
            // Nitrate oxygens share the ion's charge (not listed with the
            // other shared charges, which would give -1, -1, 0).
            if (begins(s, "O3N")) return -1.0 / 3.0;
            // The exact symbol "OP" has already returned above, so only longer names starting with
            // it arrive here.
            if (begins(s, "ONX") || begins(s, "O=N") || begins(s, "O2N") || begins(s, "O2NO") || begins(s, "OP") ||
                begins(s, "O3ZT")) {
                return 0.0;
            }
            // For symbols not listed, a single bond of order 1 means a full negative charge and
            // anything more means none.
            return bondOrderSum(job, a) == 1 ? -1.0 : 0.0;
        case 72:
            if (begins(s, "SM")) return -1.0;
            if (begins(s, "SSMO") || is(s, "S2CM")) return -0.5;
            if (is(s, "S-P")) return phosphorusShare(job, a, false);
            return 0.0;
        case 58:
            if (begins(s, "NPD+2")) return 0.5;
            if (begins(s, "NIG+3")) return 1.0 / 3.0;
            return 1.0;
        case 81:
            if (begins(s, "NIM+")) return 0.5;
            if (begins(s, "NIG+")) return 1.0 / 3.0;
            return 1.0;
        case 76: {
            const int r = firstRingOfSize(job, a, 5);
            int n = 0;
            if (r >= 0)
                for (int p = 0; p < 5; ++p)
                    if (typeOf(job, job.rings[r].atoms[p]) == 76) ++n;
            // One negative charge is spread over the type 76 members of the ring, four of them
            // getting -0.25 each. Without a five-membered ring the atom takes the whole -1.
            return -1.0 / (n > 0 ? n : 1);
        }
        case 61:
            // The N+ of a diazonium or a nitrile oxide; an isonitrile's
            // N+ shares its charge with the C- (C%) and stays 0.
            return (S.tripleCount == 1 && typeOf(job, S.triple[0] - 1) != 60) ? 1.0 : 0.0;
        case 170:
        case 171:
        case 172: {
            // All three ring atoms must be of type 143 or 170 to 172 for the charge to be split.
            // One 143 and two of the others give 0.5 each; failing that, the atom takes the full
            // +1.
            const int r = firstRingOfSize(job, a, 3);
            int n143 = 0, nCation = 0;
            if (r >= 0) {
                for (int p = 0; p < 3; ++p) {
                    const int b = job.rings[r].atoms[p];
                    const int t = typeOf(job, b);
                    if (t == 145) {
                        KX_printf("Atom %d should/might be Cc, but is '%s'\n", b + 1, symbolOf(job, b).text);
                        return 0.0;
                    }
                    if (t == 143) ++n143;
                    if (t >= 170 && t <= 172) ++nCation;
                }
                if (n143 + nCation == 3 && nCation > 0) return 1.0 / nCation;
            }
            if (job.flagLevel > 3) {
                KX_printf("Cannot determine formal charge on '%s' ['%s' (#%d)]\n", labelOf(job, a).text, s, type);
            }
            return 1.0;
        }
        default:
            KX_printf("Don't know how to select charge on atom Type '%s' (#%d) for atom '%s' (#%d)\n", s, type,
                      labelOf(job, a).text, a + 1);
            return 0.0;
    }
}

}  // namespace

void mmffFormalCharges(const MmffTypingJob& job, double* charges) {
    double sum = 0.0;
    for (int a = 0; a < job.n; ++a) {
        charges[a] = 0.0;
        // Atoms without an assigned type keep a charge of 0.
        if (job.sig[a].assigned == nullptr) continue;
        const double fixed = typeFormalCharge(job, a);
        // A table value above 99 is a marker and never a charge, so it must not reach the sum.
        charges[a] = fixed > 99.0 ? sharedCharge(job, a) : fixed;
        sum += charges[a];
    }
    // The square tests both signs: a net charge of 1 gives 1 and passes, while 2 gives 4. With a
    // solvent model on, every formal charge is then set to zero, not just the excess.
    if (sum * sum > 3.0 && (job.engineFlags & 7u) != 0) {
        if (job.flagLevel != 0) KX_printf("  System has net-charge.  Solvent method is neutralizing!\n");
        for (int a = 0; a < job.n; ++a) charges[a] = 0.0;
    }
}
