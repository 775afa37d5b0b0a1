/*
 * Builds neighbour lists as packed rows: the partners of row j lie from start[j] up to, but not
 * including, start[j + 1], and a pair is stored once, under its lower number. Rows are atoms, with
 * listed short pairs left out, or charge groups, compared by their centres. They are first
 * gathered in vectors, because their size is known only after the search, and then either copied
 * into arrays of the caller or installed in the molecule together with the coordinates they were
 * built from. Distances use the nearest image on the folded axes of a periodic box.
 */
#include "mechanics/energy/VerletList.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The box and the axes it folds; no box outside a periodic run.
struct Images {
    const double* box = nullptr;
    bool fold[3] = {false, false, false};
};

// An axis is folded only in a periodic run, when its edge is positive and it is not open. Without
// a box no flag is set, so distance2 does not touch the null pointer.
Images imagesOf(const MerckPars* pars) {
    Images im;
    const MmMolecule* mol = pars->mol;
    if (mol == nullptr || (pars->engineFlags & kEngBoundaryMask) != kEngPeriodicBox) return im;
    im.box = mol->box;
    for (int m = 0; m < 3; ++m) im.fold[m] = mol->box[m] > 0.0 && !mol->explicitNb.openAxes[m];
    return im;
}

double distance2(const Images& im, const double* a, const double* b) {
    double s = 0.0;
    for (int m = 0; m < 3; ++m) {
        double d = a[m] - b[m];
        if (im.fold[m]) d = minimumImage612(d, im.box[m]);
        s += d * d;
    }
    return s;
}

// Rows gathered in vectors, then checked against the caller's arrays.
struct Rows {
    std::vector<int64_t> start;
    std::vector<int32_t> partners;
};

// The sizes are checked before the first write, so a return of 12 leaves the caller's arrays
// untouched. start needs one entry more than there are rows, and more than INT32_MAX partners are
// refused because row starts are narrowed to 32 bits.
int deliver(const Rows& rows, const char* who, int32_t* start, int64_t startLength, int32_t* partners,
            int64_t partnerLength) {
    const int64_t need = static_cast<int64_t>(rows.partners.size());
    if (startLength < static_cast<int64_t>(rows.start.size()) || partnerLength < need || need > INT32_MAX) {
        KX_printf("%s: the neighbour list needs %lld row starts and %lld partners; room for %lld and %lld\n", who,
                  static_cast<long long>(rows.start.size()), static_cast<long long>(need),
                  static_cast<long long>(startLength), static_cast<long long>(partnerLength));
        return 12;
    }
    for (size_t r = 0; r < rows.start.size(); ++r) start[r] = static_cast<int32_t>(rows.start[r]);
    std::copy(rows.partners.begin(), rows.partners.end(), partners);
    return 0;
}

// Walks the sorted short-pair keys of row j in step with rising partners.
class ShortPairWalk {
public:
    explicit ShortPairWalk(const PairList& list) : list_(list) {}
    // The cursor only moves forward, so keys must be asked for in rising order; a smaller key
    // after a larger one could miss a listed pair. In return a single pass over the keys serves
    // the whole double loop of atomRows.
    bool excluded(int j, int v) {
        if (list_.count == 0 || !pairFits(&list_, j, v)) return false;
        const int32_t key = pairKey(&list_, j, v);
        while (cursor_ < list_.count && list_.keys[cursor_] < key) ++cursor_;
        return cursor_ < list_.count && list_.keys[cursor_] == key;
    }

private:
    const PairList& list_;
    int cursor_ = 0;
};

// Three atoms on a line at 0, 1 and 5, with no box, no short pairs and a cutoff of 4, give starts
// 0, 1, 2, 2 and partners 1, 2: the pair 1-2 at exactly 4 is kept, and the last start closes the
// empty row of atom 2.
Rows atomRows(const MerckPars* pars, const double* x, double cutoff) {
    const int n = pars->nAtoms;
    const Images im = imagesOf(pars);
    const double r2 = cutoff * cutoff;
    ShortPairWalk shortPairs(pars->shortPairs);
    Rows rows;
    rows.start.reserve(static_cast<size_t>(n) + 1);
    for (int j = 0; j < n; ++j) {
        rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
        for (int v = j + 1; v < n; ++v) {
            if (shortPairs.excluded(j, v)) continue;
            if (distance2(im, x + 3 * j, x + 3 * v) <= r2) rows.partners.push_back(v);
        }
    }
    rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
    return rows;
}

Rows centreRows(const MerckPars* pars, const double* centres, int units, double cutoff) {
    const Images im = imagesOf(pars);
    const double r2 = cutoff * cutoff;
    Rows rows;
    rows.start.reserve(static_cast<size_t>(units) + 1);
    for (int j = 0; j < units; ++j) {
        rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
        // t starts at j, so a group at distance 0 from itself is its own first partner. Short
        // pairs are not left out here.
        for (int t = j; t < units; ++t) {
            if (distance2(im, centres + 3 * j, centres + 3 * t) <= r2) rows.partners.push_back(t);
        }
    }
    rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
    return rows;
}

int printLevelOf(const MerckPars* pars) { return pars->mol != nullptr ? mmPrintLevel(pars->mol) : 0; }

void printPairs(const Rows& rows) {
    for (size_t r = 0; r + 1 < rows.start.size(); ++r) {
        for (int64_t p = rows.start[r]; p < rows.start[r + 1]; ++p)
            KX_printf("%d %d %d\n", static_cast<int>(r), rows.partners[p], static_cast<int>(p));
    }
}

// The skin widens the list beyond the interaction range, so that a pair left out cannot come into
// range until its two ends have together moved more than the skin.
double cutoffOf(const MmMolecule* mol, const MerckPars* pars) {
    const double skin = mol->explicitNb.skin > 0.0 ? mol->explicitNb.skin : kDefaultVerletSkin;
    return pars->nbRanges[5] + skin;
}

// Installs rows as the molecule's list and x as its reference. The old
// list stays when memory runs out.
int install(MmMolecule* mol, const Rows& rows, int nAtoms, const double* x, const char* who) {
    MmExplicitNb& st = mol->explicitNb;
    // At least one partner is allocated, since malloc(0) may return null and an empty list would
    // then look like a lack of memory.
    const size_t nStart = rows.start.size(), nPartners = std::max<size_t>(rows.partners.size(), 1);
    if (rows.partners.size() > static_cast<size_t>(INT32_MAX)) {
        KX_printf("%s: %zu neighbour pairs are more than one list can hold\n", who, rows.partners.size());
        return 12;
    }
    auto* start = static_cast<int32_t*>(std::malloc(nStart * sizeof(int32_t)));
    auto* partners = static_cast<int32_t*>(std::malloc(nPartners * sizeof(int32_t)));
    // An existing reference buffer is reused without a size check, so it must already hold 3 *
    // nAtoms doubles.
    auto* ref = st.refCoords != nullptr
                    ? st.refCoords
                    : static_cast<double*>(std::malloc(static_cast<size_t>(3) * std::max(nAtoms, 1) * sizeof(double)));
    if (start == nullptr || partners == nullptr || ref == nullptr) {
        std::free(start);
        std::free(partners);
        if (ref != st.refCoords) std::free(ref);
        KX_printf("%s: not enough memory for %zu neighbour pairs\n", who, rows.partners.size());
        return 12;
    }
    // This cannot fail, as the lengths come from rows and the INT32_MAX limit was tested above.
    // The old arrays are freed only once the new ones are filled.
    deliver(rows, who, start, static_cast<int64_t>(nStart), partners, static_cast<int64_t>(nPartners));
    std::free(st.verletStart);
    std::free(st.verletList);
    st.verletStart = start;
    st.verletList = partners;
    st.refCoords = ref;
    std::memcpy(ref, x, static_cast<size_t>(3) * nAtoms * sizeof(double));
    return 0;
}

}  // namespace

int verletAtomsInto(const MerckPars* pars, const double* x, double cutoff, int32_t* start, int64_t startLength,
                    int32_t* partners, int64_t partnerLength) {
    return deliver(atomRows(pars, x, cutoff), "verletlist1", start, startLength, partners, partnerLength);
}

int verletCentresInto(const MerckPars* pars, const double* centres, int units, double cutoff, int32_t* start,
                      int64_t startLength, int32_t* partners, int64_t partnerLength) {
    return deliver(centreRows(pars, centres, units, cutoff), "verletlist", start, startLength, partners,
                   partnerLength);
}

// Works by whole fragments: if one atom after k in a fragment is within the cutoff and not a short
// pair of k, all atoms of that fragment after k become partners, including distant ones and short
// pairs. Without fragments a single near atom therefore brings in every later atom.
int verletlist1_new(const MerckPars* pars, const double* x, double cutoff, int32_t* start, int64_t startLength,
                    int32_t* partners, int64_t partnerLength) {
    const int n = pars->nAtoms;
    const MmChargeGroups* g = pars->mol != nullptr ? &pars->mol->groups : nullptr;
    // Fragments as sorted atom sets; one fragment of all atoms without them.
    std::vector<std::vector<int>> fragments;
    if (g != nullptr && g->fragmentCount > 0 && g->order != nullptr) {
        for (int f = 0; f < g->fragmentCount; ++f) {
            std::vector<int> atoms;
            for (int p = g->fragmentFirst[f]; p <= g->fragmentLast[f]; ++p) atoms.push_back(g->order[p]);
            std::sort(atoms.begin(), atoms.end());
            fragments.push_back(std::move(atoms));
        }
    } else {
        std::vector<int> all(n);
        for (int a = 0; a < n; ++a) all[a] = a;
        fragments.push_back(std::move(all));
    }
    const Images im = imagesOf(pars);
    const double r2 = cutoff * cutoff;
    Rows rows;
    for (int k = 0; k < n; ++k) {
        rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
        std::vector<int> found;
        for (const std::vector<int>& atoms : fragments) {
            auto from = std::upper_bound(atoms.begin(), atoms.end(), k);
            // isPair looks each pair up by itself, because going fragment by fragment does not
            // give the rising keys that ShortPairWalk needs.
            const bool near = std::any_of(from, atoms.end(), [&](int v) {
                return !isPair(&pars->shortPairs, k, v) && distance2(im, x + 3 * k, x + 3 * v) <= r2;
            });
            if (near) found.insert(found.end(), from, atoms.end());
        }
        // Fragments may interleave: with {0, 3} and {1, 2} both near, atom 0 collects 3, 1, 2, and
        // sorting restores 1, 2, 3.
        std::sort(found.begin(), found.end());
        rows.partners.insert(rows.partners.end(), found.begin(), found.end());
    }
    rows.start.push_back(static_cast<int64_t>(rows.partners.size()));
    if (printLevelOf(pars) > 4) printPairs(rows);
    return deliver(rows, "verletlist1_new", start, startLength, partners, partnerLength);
}

int verletlist1(MmMolecule* mol, MerckPars* pars, const double* x) {
    if (mol == nullptr || x == nullptr) return 0;
    const double cutoff = cutoffOf(mol, pars);
    if (mmPrintLevel(mol) > 4) KX_printf("Update the list: Cutoff %12.5f\n", cutoff);
    const Rows rows = atomRows(pars, x, cutoff);
    if (mmPrintLevel(mol) > 4) printPairs(rows);
    return install(mol, rows, pars->nAtoms, x, "verletlist1");
}

// Fills the same molecule arrays as verletlist1, but with group numbers instead of atom numbers,
// so the last builder called decides how they must be read. The reference stays the atom
// coordinates, not the centres.
int verletlist(MmMolecule* mol, MerckPars* pars, const double* x) {
    if (mol == nullptr || x == nullptr) return 0;
    const MmChargeGroups& g = mol->groups;
    const double cutoff = cutoffOf(mol, pars);
    if (mmPrintLevel(mol) > 3) KX_printf("Update the list: Cutoff %12.5f\n", cutoff);
    // Weighted group centres at x, as the group terms form them.
    const double* weights = mol->explicitNb.atomWeight;
    std::vector<double> centres(static_cast<size_t>(3) * std::max(g.count, 0), 0.0);
    for (int k = 0; k < g.count; ++k) {
        double w = 0.0, s[3] = {0.0, 0.0, 0.0};
        for (int a = g.first[k]; a <= g.last[k]; ++a) {
            const double wa = weights != nullptr ? weights[a] : 1.0;
            w += wa;
            for (int m = 0; m < 3; ++m) s[m] += wa * x[3 * a + m];
        }
        // A group without positive total weight is placed at the origin, which avoids a division
        // by zero.
        for (int m = 0; m < 3; ++m) centres[3 * k + m] = w > 0.0 ? s[m] / w : 0.0;
    }
    const Rows rows = centreRows(pars, centres.data(), g.count, cutoff);
    return install(mol, rows, pars->nAtoms, x, "verletlist");
}
