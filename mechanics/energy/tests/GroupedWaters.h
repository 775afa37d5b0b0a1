// A fixture of the grid routes: waters (one charge group each, O-H and H-H
// as short pairs) and single ions, every group its own fragment, with two
// van der Waals types, switch coefficients and gradient slots, ready for
// the grid set-up. Used by the grid tests and the grid benchmark.
#pragma once

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

struct GroupedWaters {
    int n = 0;
    std::vector<double> x, q, r0 = {3.1, 2.2, 0.0, 1.6}, eps = {0.16, 0.05, 0.0, 0.02}, slots;
    std::vector<double> coefs = {-0.002, 0.3, -0.05, -0.001, 0.2, -0.04, 0.0, 0.0, 0.0, -0.001, 0.1, -0.01};
    std::vector<int32_t> types, first, last, fragment;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};
    unsigned seed = 1u;

    GroupedWaters() = default;
    GroupedWaters(const GroupedWaters&) = delete;
    GroupedWaters& operator=(const GroupedWaters&) = delete;
    ~GroupedWaters() {
        for (PairList* l : {&pars.shortPairs, &pars.pairs14, &pars.pairs15x, &pars.ignoredGroupPairs,
                            &pars.cutGridPairs, &pars.touchPairs})
            freePairList(l);
        cleanOctGrid(&pars.sortGrid);
        std::free(pars.cutGridCells);
        for (double* p : {pars.farCoordsSaved, pars.farGradSaved, pars.atomEnergies}) std::free(p);
        for (double* p : pars.approxStats) std::free(p);
        mol->groups = MmChargeGroups{};
    }

    double random() {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 8) % 100000) / 100000.0;
    }
    // A random point of the cube [-half, half]^3 at least minDistance from
    // every atom so far (through the faces of a box of edge period when
    // period > 0).
    void place(double half, double minDistance, double period, double* c) {
        for (bool clear = false; !clear;) {
            for (int m = 0; m < 3; ++m) c[m] = 2 * half * random() - half;
            clear = true;
            for (int a = 0; a < n && clear; ++a) {
                double r2 = 0.0;
                for (int m = 0; m < 3; ++m) {
                    double d = std::fabs(c[m] - x[3 * a + m]);
                    if (period > 0) d = std::fmin(d, period - d);
                    r2 += d * d;
                }
                clear = r2 > minDistance * minDistance;
            }
        }
    }
    void addWater(const double* c) {
        const double off[3][3] = {{0, 0, 0}, {0.8, 0.58, 0}, {-0.8, 0.58, 0}};
        first.push_back(n);
        for (int k = 0; k < 3; ++k) add(c[0] + off[k][0], c[1] + off[k][1], c[2] + off[k][2], k ? 0.41 : -0.82, k ? 1 : 0);
        last.push_back(n - 1);
        fragment.push_back(static_cast<int32_t>(fragment.size()));
    }
    // A water at its own three atoms (oxygen first), with the MMFF94 water
    // charges.
    void addWater(const double* o, const double* h1, const double* h2) {
        first.push_back(n);
        add(o[0], o[1], o[2], -0.86, 0);
        add(h1[0], h1[1], h1[2], 0.43, 1);
        add(h2[0], h2[1], h2[2], 0.43, 1);
        last.push_back(n - 1);
        fragment.push_back(static_cast<int32_t>(fragment.size()));
    }
    void addIon(const double* c, double charge) {
        first.push_back(n);
        add(c[0], c[1], c[2], charge, 0);
        last.push_back(n - 1);
        fragment.push_back(static_cast<int32_t>(fragment.size()));
    }
    // Fills the molecule and the work record and runs the grid set-up.
    // ranges: the ten non-bonded radii; box: the periodic box edge or 0.
    int finish(const double* ranges, int farmpm, double box) {
        slots.assign(9 * 3 * static_cast<size_t>(n), 0.0);
        for (int m = 0; m < 3; ++m) mol->box[m] = box;
        mol->groups.count = static_cast<int>(first.size());
        mol->groups.first = first.data();
        mol->groups.last = last.data();
        mol->groups.fragmentOfGroup = fragment.data();
        pars.mol = mol.get();
        pars.nAtoms = n;
        pars.nVdwTypes = 2;
        pars.vdwType = types.data();
        pars.vdwR0 = r0.data();
        pars.vdwEps = eps.data();
        pars.vdwSwitch = coefs.data();
        pars.charges = q.data();
        pars.gradSlots = slots.data();
        for (int k = 0; k < 10; ++k) pars.nbRanges[k] = ranges[k];
        pars.engineFlags = (farmpm << 8) | (box > 0 ? kEngPeriodicBox : 0);
        initPairList(&pars.shortPairs, n, 3 * static_cast<int>(first.size()) + 4);
        for (size_t g = 0; g < first.size(); ++g) {
            if (last[g] == first[g]) continue;
            addPair(&pars.shortPairs, first[g], first[g] + 1);
            addPair(&pars.shortPairs, first[g], first[g] + 2);
            addPair(&pars.shortPairs, first[g] + 1, first[g] + 2);
        }
        initPairList(&pars.pairs14, n, 4);
        return setupCutGrid(&pars, x.data());
    }
    // Sum of the non-bonded components and of gradient slots 1 to 5.
    double total(std::vector<double>* grad) const {
        double e = 0.0;
        for (int k = 5; k <= 14; ++k) e += pars.eComp[k];
        if (grad != nullptr) {
            grad->assign(3 * static_cast<size_t>(n), 0.0);
            for (int s = 1; s <= 5; ++s)
                for (int i = 0; i < 3 * n; ++i) (*grad)[i] += slots[static_cast<size_t>(s) * 3 * n + i];
        }
        return e;
    }
    void clearSlots() { std::fill(slots.begin(), slots.end(), 0.0); }

private:
    void add(double px, double py, double pz, double charge, int type) {
        x.insert(x.end(), {px, py, pz});
        q.push_back(charge);
        types.push_back(type);
        ++n;
    }
};
