// MMFF94 and MMFF94s terms against RDKit on molecules of the MMFF94
// validation suite (tools/mmff94/make_term_fixture.py): the term lists and
// parameters come from the fixture, each kernel's energy and gradient must
// match RDKit's for that term class alone.
#include "mechanics/energy/AngleBend.h"
#include "mechanics/energy/BondStretch.h"
#include "mechanics/energy/OutOfPlane.h"
#include "mechanics/energy/PairKernels.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/Torsion.h"
#include "mechanics/energy/tests/MmffOracle.h"
#include "mechanics/forcefield/MerckPars.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using oracle::Angle;
using oracle::kPi;
using oracle::OracleMolecule;

// Runs the energy kernels on each fixture molecule and compares energy and gradient with RDKit's,
// one term class at a time. The fixture is loaded once, on first use, and shared by the tests. In
// the bonded test the bond kernel goes first, because the bend, out-of-plane and torsion kernels
// take the bond geometry array it is given, and their terms refer to bonds by index into the same
// list. The non-bonded test sorts the pairs into two lists by scale and isolates each class by
// zeroing the other's parameters.
const oracle::Fixture& fixture() {
    static const oracle::Fixture f = oracle::load(std::string(OV_TEST_DATA_DIR) + "/mmff94_terms.txt.gz");
    return f;
}
// Sharing its name with the namespace is harmless: lookup of a name before :: ignores functions,
// so oracle::Fixture still finds the namespace.
const std::vector<OracleMolecule>& oracle() { return fixture().molecules; }

// Within rel of RDKit, with a floor of rel (kcal/mol).
void expectClose(double ours, double theirs, const std::string& what, double rel = 1e-6) {
    // The allowed error is absolute below 1 and relative above it: at rel 1e-6 a reference of 250
    // allows 2.5e-4, one of 0.01 allows 1e-6.
    EXPECT_LE(std::fabs(ours - theirs), rel * std::fmax(1.0, std::fabs(theirs)))
        << what << ": ours " << ours << " RDKit " << theirs;
}

// RDKit's stretch-bend constant is 143.9325 pi/180 where MMFF94 publishes
// 2.5121 (and our term keeps it): 1.6e-6 relative apart.
constexpr double kStretchBendRel = 3e-6;

// The size check comes first because the loop indexes both arrays. A failed ASSERT leaves only
// this helper, so the calling test goes on; a class absent from the record makes at() throw.
void expectGradient(const std::vector<double>& ours, const OracleMolecule& m, const std::string& cls,
                    double rel = 1e-6) {
    const std::vector<double>& theirs = m.grad.at(cls);
    ASSERT_EQ(ours.size(), theirs.size()) << m.name << " " << cls;
    for (size_t i = 0; i < ours.size(); ++i)
        expectClose(ours[i], theirs[i], m.name + " " + m.variant + " " + cls + " gradient " + std::to_string(i), rel);
}

// Matches a bond in either direction and returns its position in m.bonds, which is also its
// position in the geometry array; -1 when the atoms are not bonded.
int bondIndex(const OracleMolecule& m, int a, int b) {
    for (size_t k = 0; k < m.bonds.size(); ++k)
        if ((m.bonds[k].i == a && m.bonds[k].j == b) || (m.bonds[k].i == b && m.bonds[k].j == a))
            return static_cast<int>(k);
    return -1;
}

// A copy of the molecule's bonds of the MMFF94 record (the MMFF94s record
// of the same molecule follows it and holds none).
const OracleMolecule* bondsOf(const OracleMolecule& m) {
    // The result points into the static fixture, so it stays valid for the whole run. An MMFF94
    // record finds the first record of its own name.
    for (const OracleMolecule& o : oracle())
        if (o.name == m.name && o.variant == "MMFF94") return &o;
    return nullptr;
}

TEST(MmffOracle, FixtureCoversTheSuiteSample) {
    const auto& mols = oracle();
    // The other tests loop over the molecules and would pass without checking anything on an empty
    // fixture, so a failed load shows up here. Each variant of a molecule counts as a record.
    ASSERT_EQ(mols.size(), 80u);
    int linear = 0, oops = 0;
    for (const auto& m : mols) {
        for (const Angle& a : m.angles) linear += a.linear;
        oops += static_cast<int>(m.oops.size());
    }
    // Makes sure the sample exercises the linear-angle branch and the out-of-plane kernel, not
    // just the common terms.
    EXPECT_GT(linear, 10);
    EXPECT_GT(oops, 100);
}

TEST(MmffOracle, BondedTermsMatchRDKit) {
    for (const OracleMolecule& m : oracle()) {
        SCOPED_TRACE(m.name + " " + m.variant);
        const OracleMolecule* b = bondsOf(m);
        ASSERT_NE(b, nullptr);
        const int n = static_cast<int>(m.x.size() / 3);
        const int nb = static_cast<int>(b->bonds.size());
        std::vector<BondGeometry> geom(nb);
        std::vector<double> g(3 * n, 0.0);
        double e = 0.0;
        // Runs for MMFF94s records too, although their bond energy is not compared, since the
        // out-of-plane and torsion kernels below need geom. The coordinates are this record's own;
        // only the bond list and its parameters come from b.
        EGbond3(nb, m.x.data(), b->bonds.data(), b->r0.data(), b->kb.data(), 1, 0, geom.data(), &e, g.data(), nullptr,
                nullptr);
        MerckPars pars{};
        if (m.variant == "MMFF94") {
            expectClose(e, m.energy.at("bond"), "bond energy");
            expectGradient(g, m, "bond");

            // Bends from the front, linear angles from the back.
            const int count = static_cast<int>(m.angles.size());
            std::vector<AngleTerm> terms(count);
            std::vector<MmffAngleParams> par(count), noSb(count);
            // With five angles, two of them linear, the bends take slots 0 to 2 and the linear
            // ones 4 and then 3. Afterwards front is 3, the number of bends, and count - front is
            // 2, the number of linear angles.
            int front = 0, back = count - 1;
            for (const Angle& a : m.angles) {
                const int slot = a.linear ? back-- : front++;
                // The bonds are given in the order i-j, k-j, matching kij and kkj in the
                // parameters.
                terms[slot] = {bondIndex(m, a.i, a.j), bondIndex(m, a.k, a.j), a.i, a.j, a.k};
                par[slot] = {a.theta0 * kPi / 180.0, a.ka, a.kij, a.kkj};
                // The same bend with both coupling constants zero, which leaves no stretch-bend
                // part.
                noSb[slot] = {a.theta0 * kPi / 180.0, a.ka, 0.0, 0.0};
            }
            std::vector<double> gBend(3 * n, 0.0), gAll(3 * n, 0.0);
            double eBend = 0.0, eSb = 0.0, eBend2 = 0.0, eSb2 = 0.0;
            // The kernel returns bend and stretch-bend energies apart but adds both gradients into
            // one array. The first run, without coupling, gives the pure bend gradient; the
            // second, with it, gives the stretch-bend energy and the combined gradient.
            EGbend3(front, count - front, count, m.x.data(), terms.data(), noSb.data(), b->r0.data(), 1, 0,
                    geom.data(), &eBend, &eSb, gBend.data(), nullptr, &pars);
            EGbend3(front, count - front, count, m.x.data(), terms.data(), par.data(), b->r0.data(), 1, 0,
                    geom.data(), &eBend2, &eSb2, gAll.data(), nullptr, &pars);
            expectClose(eBend, m.energy.at("angle"), "angle energy");
            expectClose(eSb2, m.energy.at("strbnd"), "stretch-bend energy", kStretchBendRel);
            expectGradient(gBend, m, "angle");
            // Taking the bend gradient away leaves the stretch-bend part: a component of 5.0 in
            // the full run and 4.2 in the bend run leaves 0.8.
            for (int i = 0; i < 3 * n; ++i) gAll[i] -= gBend[i];
            expectGradient(gAll, m, "strbnd", kStretchBendRel);
        }

        // Works on a copy, as the fixture is const and shared between tests.
        std::vector<OopTerm> oops = m.oops;
        for (OopTerm& o : oops) {
            // The indices must refer to b's bonds, not m's: geom was filled in that order, and an
            // MMFF94s record has no bonds to search.
            o.bondA = bondIndex(*b, o.centre, o.a);
            o.bondC = bondIndex(*b, o.centre, o.c);
            o.bondD = bondIndex(*b, o.centre, o.d);
        }
        std::vector<double> gOop(3 * n, 0.0);
        double eOop = 0.0;
        EGoopW(static_cast<int>(oops.size()), m.x.data(), oops.data(), m.koop.data(), 1, 0, geom.data(), &eOop,
               gOop.data(), nullptr, &pars);
        expectClose(eOop, m.energy.at("oop"), "out-of-plane energy");
        expectGradient(gOop, m, "oop");

        std::vector<int32_t> tors = m.torsions;
        // Fills the three slots left at -1 with the bonds along the chain: first to second atom,
        // second to third, third to fourth.
        for (size_t t = 0; t < tors.size(); t += 7) {
            tors[t + 4] = bondIndex(*b, tors[t], tors[t + 1]);
            tors[t + 5] = bondIndex(*b, tors[t + 1], tors[t + 2]);
            tors[t + 6] = bondIndex(*b, tors[t + 2], tors[t + 3]);
        }
        std::vector<double> gTor(3 * n, 0.0);
        double eTor = 0.0;
        EGtor3(static_cast<int>(tors.size() / 7), m.x.data(), tors.data(), m.torsionPar.data(), 1, 0, geom.data(), &eTor,
               gTor.data(), nullptr, &pars);
        expectClose(eTor, m.energy.at("torsion"), "torsion energy");
        expectGradient(gTor, m, "torsion");
    }
}

TEST(MmffOracle, NonBondedTermsMatchRDKit) {
    for (const OracleMolecule& m : oracle()) {
        // One variant is enough here: the two differ in out-of-plane and torsion parameters, not
        // in the non-bonded terms.
        if (m.variant != "MMFF94") continue;
        SCOPED_TRACE(m.name);
        const int n = static_cast<int>(m.x.size() / 3);
        // The MMFF94 types of the atoms with RDKit's table of type pairs.
        const oracle::Fixture& f = fixture();
        const int nTypes = f.nTypes;
        const std::vector<int32_t>& types = m.types;
        std::vector<double> coefs(3 * f.vdwR.size(), 0.0);
        PairList scaled, plain;
        // Room for n * n pairs is more than the n(n - 1)/2 distinct ones can fill: 9 against 3 for
        // three atoms.
        initPairList(&scaled, n, n * n);
        initPairList(&plain, n, n * n);
        for (size_t p = 0; p < m.pairs.size(); ++p) {
            const auto [i, j] = m.pairs[p];
            // The table is filled only at [lower type, higher type], so the types are ordered
            // before the lookup.
            const int ti = std::min(types[i], types[j]), tj = std::max(types[i], types[j]);
            // The kernel reads the type table while RDKit's energy comes from the per-pair values,
            // so the two must agree before the energies can be compared.
            EXPECT_NEAR(f.vdwR[ti * nTypes + tj], m.vdwR[p], 1e-8) << i << "-" << j;
            EXPECT_NEAR(f.vdwEps[ti * nTypes + tj], m.vdwEps[p], 1e-10) << i << "-" << j;
            // The kernel takes one scale a list, hence two lists; a pair with any scale below 1 is
            // run at 0.75.
            addPair(m.pairScale[p] < 1.0 ? &scaled : &plain, i, j);
        }
        const std::vector<double>& R = f.vdwR;
        const std::vector<double>& eps = f.vdwEps;
        MerckPars pars{};
        pars.nVdwTypes = nTypes;
        // Entries 4 and 6 become 1e33 and entries 5 and 7 become 2e33, far beyond any distance in
        // a molecule, as the reference is without cut-off. They must be set before seteqsm_, which
        // is passed two of them.
        for (int k = 4; k < 8; ++k) pars.nbRanges[k] = 1e33 * (k % 2 ? 2 : 1);
        seteqsm_(&pars.nbRanges[6], &pars.nbRanges[7], &pars);
        const std::vector<double> noCharges(n, 0.0), noEps(eps.size(), 0.0);
        // Adds both lists into one energy and one gradient, so g must come in zeroed. The sum eq +
        // ev stands for a single class because the caller zeroes either the charges or the well
        // depths.
        auto run = [&](const std::vector<double>& q, const std::vector<double>& e, std::vector<double>* g) {
            double total = 0.0;
            for (auto [list, scale] : {std::make_pair(&scaled, 0.75), std::make_pair(&plain, 1.0)}) {
                double eq = 0.0, ev = 0.0;
                EGnb2(list, m.x.data(), scale, q.data(), types.data(), R.data(), e.data(), coefs.data(), 1, 0, 1, 0,
                      nullptr, nullptr, 0.0, 0.0, &eq, &ev, g->data(), nullptr, nullptr, &pars);
                total += eq + ev;
            }
            return total;
        };
        std::vector<double> gVdw(3 * n, 0.0), gEle(3 * n, 0.0);
        expectClose(run(noCharges, eps, &gVdw), m.energy.at("vdw"), "van der Waals energy");
        expectClose(run(m.charges, noEps, &gEle), m.energy.at("ele"), "electrostatic energy");
        expectGradient(gVdw, m, "vdw");
        expectGradient(gEle, m, "ele");
        // The lists have no owner that frees them at scope end. The checks above do not return
        // from the test body when they fail, so these calls are still reached.
        freePairList(&scaled);
        freePairList(&plain);
    }
}

}  // namespace
