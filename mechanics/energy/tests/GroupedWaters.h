// A fixture of the grid routes: waters (one charge group each, O-H and H-H
// as short pairs) and single ions, every group its own fragment, with two
// van der Waals types, switch coefficients and gradient slots, ready for
// the grid set-up. Used by the grid tests and the grid benchmark.
#pragma once

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/SortGrid.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

struct GroupedWaters {
    static constexpr double kCoulombConstant = 332.0716;
    int n = 0;
    std::vector<double> x, q, r0 = {3.1, 2.2, 0.0, 1.6}, eps = {0.16, 0.05, 0.0, 0.02}, slots;
    std::vector<double> coefs = {-0.002, 0.3, -0.05, -0.001, 0.2, -0.04, 0.0, 0.0, 0.0, -0.001, 0.1, -0.01};
    std::vector<int32_t> types, first, last, fragment;
    // Bonded pairs of molecules added whole (1-2 and 1-3, then 1-4), listed
    // at finish.
    std::vector<std::pair<int, int>> bonded13, bonded14;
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
    // A molecule given by elements, coordinates (3 a count) and bonds
    // (0-based): one charge group a heavy atom with its hydrogens (atoms
    // renumbered so that each group is a run), heavy atoms van der Waals
    // type 0 and hydrogens 1, charges from element bond increments (the
    // fixtures carry no bond orders, so there are no MMFF94 types to take
    // them from). Its 1-2 and 1-3 pairs are excluded and its 1-4 pairs
    // listed as such; one fragment.
    void addMolecule(const std::vector<std::string>& elements, const double* xyz,
                     const std::vector<std::pair<int, int>>& bonds) {
        const int count = static_cast<int>(elements.size()), base = n;
        std::vector<std::vector<int>> partners(count);
        for (const auto& [i, j] : bonds) {
            if (i < 0 || j < 0 || i >= count || j >= count) continue;
            partners[i].push_back(j);
            partners[j].push_back(i);
        }
        std::vector<int> order, newIndex(count, -1);
        const int32_t molecule = fragment.empty() ? 0 : fragment.back() + 1;
        for (int a = 0; a < count; ++a) {
            if (elements[a] == "H" && !partners[a].empty()) continue;
            first.push_back(base + static_cast<int>(order.size()));
            order.push_back(a);
            for (int h : partners[a])
                if (elements[h] == "H") order.push_back(h);
            last.push_back(base + static_cast<int>(order.size()) - 1);
            fragment.push_back(molecule);
        }
        for (size_t k = 0; k < order.size(); ++k) newIndex[order[k]] = base + static_cast<int>(k);
        for (int a : order) {
            double charge = 0.0;
            for (int b : partners[a]) charge += bondIncrement(elements[b], elements[a]);
            add(xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2], charge, elements[a] == "H" ? 1 : 0);
        }
        // Pairs by bond paths of one, two and three bonds.
        for (int a = 0; a < count; ++a) {
            std::vector<int> one(partners[a]), two, three;
            for (int b : one)
                for (int c : partners[b])
                    if (c != a) two.push_back(c);
            for (int c : two)
                for (int d : partners[c]) three.push_back(d);
            auto keep = [&](const std::vector<int>& from, std::vector<std::pair<int, int>>* to) {
                for (int b : from)
                    if (b > a) to->emplace_back(newIndex[a], newIndex[b]);
            };
            keep(one, &bonded13);
            keep(two, &bonded13);
            std::sort(bonded13.begin(), bonded13.end());
            bonded13.erase(std::unique(bonded13.begin(), bonded13.end()), bonded13.end());
            for (int d : three)
                if (d > a && !std::binary_search(bonded13.begin(), bonded13.end(), std::make_pair(newIndex[a], newIndex[d])))
                    bonded14.emplace_back(newIndex[a], newIndex[d]);
        }
        std::sort(bonded14.begin(), bonded14.end());
        bonded14.erase(std::unique(bonded14.begin(), bonded14.end()), bonded14.end());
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
        const double edges[3] = {box, box, box};
        return finish(ranges, farmpm, edges);
    }
    // The same in a box of edges x, y, z (all 0: no box).
    int finish(const double* ranges, int farmpm, const double edges[3]) {
        const double box = edges[0];
        slots.assign(9 * 3 * static_cast<size_t>(n), 0.0);
        for (int m = 0; m < 3; ++m) mol->box[m] = edges[m];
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
        // shortPairs holds every bonded pair, the 1-4 ones too.
        for (const auto& list : {bonded13, bonded14})
            for (const auto& [a, b] : list) addPair(&pars.shortPairs, a, b);
        initPairList(&pars.pairs14, n, static_cast<int>(bonded14.size()) + 4);
        for (const auto& [a, b] : bonded14) addPair(&pars.pairs14, a, b);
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
    // Coulomb and the 6-12 switched between vdwOn and vdwOff over every
    // atom pair, less the bonded pairs (shortPairs, 1-4 pairs included),
    // with the 1-4 pairs added back at the molecule's scales and without the
    // switch (as their kernel has it): what the grid routes sum without
    // cut-off, written plainly.
    double allAtomPairs(double vdwOn, double vdwOff, std::vector<double>* grad) const {
        grad->assign(3 * static_cast<size_t>(n), 0.0);
        auto pair = [&](int a, int b, double scaleQ, double scaleV, bool switched) {
            double d[3], r2 = 0.0;
            for (int m = 0; m < 3; ++m) {
                d[m] = x[3 * a + m] - x[3 * b + m];
                r2 += d[m] * d[m];
            }
            const double r = std::sqrt(r2);
            const int tp = std::min(types[a], types[b]) * 2 + std::max(types[a], types[b]);
            double v[2];
            if (switched) {
                switchedLennardJones612(eps[tp], r0[tp], r, &coefs[3 * tp], vdwOn, vdwOff, v);
            } else {
                lennardJones612(eps[tp], r0[tp], r, v);
            }
            const double qq = scaleQ * kCoulombConstant * q[a] * q[b];
            const double g = (-qq / r2 + scaleV * v[1]) / r;
            for (int m = 0; m < 3; ++m) {
                (*grad)[3 * a + m] += g * d[m];
                (*grad)[3 * b + m] -= g * d[m];
            }
            return qq / r + scaleV * v[0];
        };
        double e = 0.0;
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) e += pair(a, b, 1.0, 1.0, true);
        const double qScale = mol->options.scale14Elec, vdwScale = mol->options.scale14Vdw;
        for (const auto& [list, sq, sv, switched] : {std::tuple{&pars.shortPairs, -1.0, -1.0, true},
                                                     std::tuple{&pars.pairs14, qScale, vdwScale, false}})
            for (int k = 0; k < list->count; ++k) {
                const int key = list->keys[k];
                e += pair(key / list->stride, key % list->stride, sq, sv, switched);
            }
        return e;
    }
    void clearSlots() { std::fill(slots.begin(), slots.end(), 0.0); }

private:
    // The charge an atom of element 'to' takes from its bond to 'from'.
    static double bondIncrement(const std::string& from, const std::string& to) {
        static const struct {
            const char *a, *b;
            double q;  // what b takes from a
        } kIncrements[] = {{"H", "N", -0.36}, {"H", "O", -0.40}, {"H", "S", -0.20}, {"H", "C", 0.0},
                           {"C", "N", -0.27}, {"C", "O", -0.45}, {"C", "S", -0.10}};
        for (const auto& k : kIncrements) {
            if (from == k.a && to == k.b) return k.q;
            if (from == k.b && to == k.a) return -k.q;
        }
        return 0.0;
    }
    void add(double px, double py, double pz, double charge, int type) {
        x.insert(x.end(), {px, py, pz});
        q.push_back(charge);
        types.push_back(type);
        ++n;
    }
};
