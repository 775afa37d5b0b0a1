// calceg_ energy plus gradient per evaluation, MMFF94 terms of the RDKit
// oracle molecules (mechanics/energy/tests/data): each molecule alone, and
// a cluster of about 2,000 atoms made of copies of them on a 12 Angstrom
// lattice with every non-bonded pair evaluated (no cut-off). The same
// systems are timed with RDKit by tools/mmff94/bench_terms_rdkit.py.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/energy/tests/MmffOracle.h"
#include "mechanics/forcefield/MerckPars.h"

namespace {

// The table is loaded on the first call and lives until the program ends. That matters because
// mmff94Molecules hands out pointers into it and build stores pointers to its van der Waals arrays
// in each MerckPars.
const oracle::Fixture& fixture() {
    static const oracle::Fixture f =
        oracle::load(std::string(OV_SOURCE_DIR) + "/mechanics/energy/tests/data/mmff94_terms.txt.gz");
    return f;
}

std::vector<const oracle::OracleMolecule*> mmff94Molecules() {
    std::vector<const oracle::OracleMolecule*> out;
    for (const auto& m : fixture().molecules)
        if (m.variant == "MMFF94") out.push_back(&m);
    return out;
}

// A MerckPars with every array it points to.
struct System {
    // Atoms added so far. During add it is also the offset that turns a molecule's own atom
    // indices into indices of the merged system.
    int n = 0;
    std::vector<double> x, charges, r0, kb, anglePar0, koop, torsionPar, slots, grad;
    std::vector<int32_t> types, torsions;
    std::vector<BondTerm> bonds;
    std::vector<BondGeometry> geom;
    std::vector<AngleTerm> angles;
    std::vector<MmffAngleParams> anglePar;
    std::vector<OopTerm> oops;
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};

    // The pair lists are released by hand because they are set up through initPairList and
    // sortNonBonded. The other arrays that pars points to belong to the vectors above or to the
    // fixture and must not be freed here.
    ~System() {
        for (PairList* l : {&pars.shortPairs, &pars.pairs14, &pars.touchPairs, &pars.nearPairs, &pars.midPairs})
            freePairList(l);
        for (PairList& l : pars.pairMoves) freePairList(&l);
    }

    // Adds one molecule, moved so that its centroid lies at 'at'.
    void add(const oracle::OracleMolecule& m, const double at[3], std::vector<std::pair<int, int>>* shortPairs,
             std::vector<std::pair<int, int>>* pairs14, std::vector<AngleTerm>* linear,
             std::vector<MmffAngleParams>* linearPar) {
        const int base = n, count = static_cast<int>(m.x.size() / 3);
        // Dividing inside the sum gives the plain average of the positions, with no mass
        // weighting.
        double c[3] = {0, 0, 0};
        for (int a = 0; a < count; ++a)
            for (int k = 0; k < 3; ++k) c[k] += m.x[3 * a + k] / count;
        for (int a = 0; a < count; ++a)
            for (int k = 0; k < 3; ++k) x.push_back(m.x[3 * a + k] - c[k] + at[k]);
        charges.insert(charges.end(), m.charges.begin(), m.charges.end());
        types.insert(types.end(), m.types.begin(), m.types.end());
        const int bondBase = static_cast<int>(bonds.size());
        // Maps two atoms, given by the molecule's own indices in either order, to their row in the
        // merged bond array, or -1 when they are not bonded. bondBase is read before this
        // molecule's bonds are appended, so with 40 bonds already stored its third bond becomes
        // row 42.
        auto bondOf = [&](int a, int b) {
            for (size_t k = 0; k < m.bonds.size(); ++k)
                if ((m.bonds[k].i == a && m.bonds[k].j == b) || (m.bonds[k].i == b && m.bonds[k].j == a))
                    return bondBase + static_cast<int>(k);
            return -1;
        };
        for (size_t k = 0; k < m.bonds.size(); ++k) {
            bonds.push_back({m.bonds[k].i + base, m.bonds[k].j + base});
            r0.push_back(m.r0[k]);
            kb.push_back(m.kb[k]);
        }
        for (const oracle::Angle& a : m.angles) {
            const AngleTerm t{bondOf(a.i, a.j), bondOf(a.k, a.j), a.i + base, a.j + base, a.k + base};
            // The fixture gives the reference angle in degrees; the parameter record takes
            // radians.
            const MmffAngleParams p{a.theta0 * oracle::kPi / 180.0, a.ka, a.kij, a.kkj};
            // Linear angles are set aside because build must place those of all molecules behind
            // the last ordinary angle.
            if (a.linear) {
                linear->push_back(t);
                linearPar->push_back(p);
            } else {
                angles.push_back(t);
                anglePar.push_back(p);
            }
        }
        for (size_t k = 0; k < m.oops.size(); ++k) {
            const OopTerm& o = m.oops[k];
            oops.push_back({o.a + base, o.centre + base, o.c + base, o.d + base, bondOf(o.centre, o.a),
                            bondOf(o.centre, o.c), bondOf(o.centre, o.d), 0});
            koop.push_back(m.koop[k]);
        }
        // Each fixture row has seven integers. Only the first four, the atoms, are read; the last
        // three places are filled with the merged rows of the three bonds along the torsion.
        for (size_t t = 0; t < m.torsions.size(); t += 7) {
            const int32_t* e = &m.torsions[t];
            torsions.insert(torsions.end(), {e[0] + base, e[1] + base, e[2] + base, e[3] + base, bondOf(e[0], e[1]),
                                             bondOf(e[1], e[2]), bondOf(e[2], e[3])});
        }
        torsionPar.insert(torsionPar.end(), m.torsionPar.begin(), m.torsionPar.end());
        // A count x count table in the molecule's own indices. Only entries with i < j are looked
        // up below, so the fixture's pairs have to name the smaller index first.
        std::vector<char> nonBonded(static_cast<size_t>(count) * count, 0);
        for (size_t p = 0; p < m.pairs.size(); ++p) {
            const auto [i, j] = m.pairs[p];
            nonBonded[i * count + j] = 1;
            // A scale below 1 is what marks a pair as 1-4.
            if (m.pairScale[p] < 1.0) pairs14->push_back({i + base, j + base});
        }
        // Whatever the fixture does not list as non-bonded is an excluded pair and goes to the
        // short list.
        for (int i = 0; i < count; ++i)
            for (int j = i + 1; j < count; ++j)
                if (!nonBonded[i * count + j]) shortPairs->push_back({i + base, j + base});
        // The 1-4 pairs go into the short list as well. pairs14 keeps growing over all molecules,
        // so the test on base picks out this molecule's pairs and keeps earlier ones from being
        // added twice.
        for (const auto& p : *pairs14)
            if (p.first >= base) shortPairs->push_back(p);
        n += count;
    }

    // Copies of the molecules, cycling through them, until atoms >= target.
    void build(const std::vector<const oracle::OracleMolecule*>& mols, int target) {
        std::vector<std::pair<int, int>> shortPairs, pairs14;
        std::vector<AngleTerm> linear;
        std::vector<MmffAngleParams> linearPar;
        // Whole molecules are added, so the final count can exceed the target. The c == 0 test
        // guarantees one molecule even for a target of 0.
        for (int c = 0; n < target || c == 0; ++c) {
            // Six cells along x, six along y, then a new layer in z: copy 45 gets cell (3, 1, 1)
            // and sits at (36, 12, 12).
            const double at[3] = {12.0 * (c % 6), 12.0 * ((c / 6) % 6), 12.0 * (c / 36)};
            add(*mols[c % mols.size()], at, &shortPairs, &pairs14, &linear, &linearPar);
            if (target <= 0) break;
        }
        // Must be taken before the linear angles are appended, since it marks where they begin.
        const int nBends = static_cast<int>(angles.size());
        // Appends from the back, so linear angles L0, L1, L2 end up as L2, L1, L0 and L0 takes the
        // very last slot.
        for (size_t k = linear.size(); k-- > 0;) {
            angles.push_back(linear[k]);
            anglePar.push_back(linearPar[k]);
        }
        geom.resize(bonds.size());
        slots.assign(9 * 3 * static_cast<size_t>(n), 0.0);
        grad.assign(3 * static_cast<size_t>(n), 0.0);
        mol->options.forceField = 10;
        MerckPars& p = pars;
        p.mol = mol.get();
        p.nAtoms = n;
        p.nCoords = 3 * n;
        p.nBondsQ = static_cast<int>(bonds.size());
        // From here on pars holds raw pointers into the vectors, so none of them may grow
        // afterwards; a reallocation would leave these pointers dangling.
        p.bondAtoms = bonds.data();
        p.bondR0 = r0.data();
        p.bondK = kb.data();
        p.geomValues = geom.data();
        p.nAngleSlots = static_cast<int>(angles.size());
        p.nBends = nBends;
        // Receives the number of linear angles, so nBends + nStrBends equals nAngleSlots.
        p.nStrBends = static_cast<int>(linear.size());
        p.angleTerms = angles.data();
        p.anglePar = anglePar.data();
        p.nOops = static_cast<int>(oops.size());
        p.oopTerms = oops.data();
        p.oopPar = koop.data();
        p.nTors = static_cast<int>(torsions.size() / 7);
        p.torsionTerms = torsions.data();
        p.torsionPar = torsionPar.data();
        p.charges = charges.data();
        p.nVdwTypes = fixture().nTypes;
        p.vdwType = types.data();
        // The cast only satisfies the field's type. The table is shared by every System, so a
        // write through it would change them all.
        p.vdwR0 = const_cast<double*>(fixture().vdwR.data());
        p.vdwEps = const_cast<double*>(fixture().vdwEps.data());
        p.gradSlots = slots.data();
        p.nPcgPairs = -1;
        p.Mtype = 7;
        // No cut-off: every pair in the near class, nothing far.
        const double ranges[10] = {1.2, 1e6, 2e6, 0.1, 1e33, 2e33, 1e33, 2e33, 4.0, 0.5};
        for (int k = 0; k < 10; ++k) p.nbRanges[k] = ranges[k];
        // Passes addresses inside nbRanges, so the copy loop above has to run first.
        seteqsm_(&p.nbRanges[6], &p.nbRanges[7], &p);
        // The 8 spare entries also keep the requested capacity above zero when there are no pairs.
        initPairList(&p.shortPairs, n, static_cast<int>(shortPairs.size()) + 8);
        initPairList(&p.pairs14, n, static_cast<int>(pairs14.size()) + 8);
        for (auto [a, b] : shortPairs) addPair(&p.shortPairs, a, b);
        for (auto [a, b] : pairs14) addPair(&p.pairs14, a, b);
        sortNonBonded(&p, x.data());
    }

    // Energy and gradient only: the three null arguments are the Hessian values and their sparse
    // pattern. E[0] is the total, and the gradient stays in grad.
    double evaluate() {
        double E[30];
        int word = 1, status = 0;
        const int nvar = 3 * n;
        calceg_(&nvar, x.data(), E, grad.data(), nullptr, nullptr, nullptr, &word, &status, &pars);
        return E[0];
    }
};

void BM_CalcegSuiteMolecules(benchmark::State& state) {
    const auto mols = mmff94Molecules();
    std::vector<std::unique_ptr<System>> systems;
    for (const auto* m : mols) {
        systems.emplace_back(new System);
        // Target 0 builds exactly one copy, centred at the origin. This happens before the timed
        // loop, so set-up is not measured.
        systems.back()->build({m}, 0);
    }
    for (auto _ : state) {
        for (auto& s : systems) benchmark::DoNotOptimize(s->evaluate());
    }
    // One item is one molecule evaluated, so the item rate is averaged over molecules of different
    // sizes.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(systems.size()));
}
BENCHMARK(BM_CalcegSuiteMolecules)->Unit(benchmark::kMicrosecond);

void BM_CalcegCluster2000(benchmark::State& state) {
    System s;
    s.build(mmff94Molecules(), 2000);
    for (auto _ : state) benchmark::DoNotOptimize(s.evaluate());
    // Reports the real atom count, which may lie somewhat above 2000.
    state.counters["atoms"] = s.n;
}
BENCHMARK(BM_CalcegCluster2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
