// One MMFF94 job (or, given another force-field code, one job set up by
// fillFF) prepared the way the force-field job prepares it: the work
// record with its capacities, fillMerck, the short-range pair list, the
// non-bonded ranges without cut-off ("LONGVDW") and the pair sort; then
// energies and gradients through calceg_. Shared by the set-up tests and
// the benchmark.
// TODO(driver): doFF_ will own these steps; the helper then calls it.
#pragma once

#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/forcefield/ForceFieldChoice.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace mmffjob {

constexpr double kNoCutoff = 1e33;
constexpr uint32_t kMmff94s = 0x4000u;

// Energy components of one evaluation (kcal/mol).
struct Terms {
    double total, stretch, bend, stretchBend, oop, torsion, elec, vdw;
};

struct Bond {
    int a, b, order;   // 1-based atoms
};

class Job {
public:
    Job(const std::vector<int32_t>& elements, const std::vector<double>& coords, const std::vector<Bond>& bonds,
        uint32_t engineFlags = 0, uint32_t runFlags = 0, int printLevel = 0, int forceField = 10)
        : n_(static_cast<int>(elements.size())), elements_(elements), x_(coords), table_(n_) {
        for (const Bond& b : bonds) table_.add(b.a, b.b, b.order);
        bondTable_.assign(table_.data(), table_.data() + table_.data()[4]);
        mol_.reset(new MmMolecule{});
        mol_->options.forceField = forceField;
        mol_->runFlags = static_cast<int32_t>(runFlags);
        pars_ = static_cast<MerckPars*>(std::calloc(1, sizeof(MerckPars)));
        MerckPars* p = pars_;
        p->mol = mol_.get();
        p->nAtoms = n_;
        p->nCoords = 3 * n_;
        p->runFlags = runFlags;
        p->engineFlags = engineFlags;
        p->printLevel = printLevel;
        p->nBondsQ = 2 * static_cast<int>(bonds.size()) + n_ + 1;
        p->bondTable = bondTable_.data();
        p->atomicNumbers = elements_.data();
        p->atomTypes = static_cast<int32_t*>(std::calloc(n_ > 0 ? n_ : 1, sizeof(int32_t)));
        const double ranges[10] = {1.2, 3.0, 1e4, 0.1, kNoCutoff, 2 * kNoCutoff, kNoCutoff, 2 * kNoCutoff, 4.0, 0.5};
        for (int k = 0; k < 10; ++k) p->nbRanges[k] = ranges[k];
        seteqsm_(&p->nbRanges[6], &p->nbRanges[7], p);
        initPairList(&p->noAnglePairs, n_, 8);
        initPairList(&p->ligandAnglePairs, n_, 8);
        const double aromOopSum = 5.0;
        int extensions = 0;
        if (forceField == 10) {
            status = fillMerck(&n_, elements_.data(), p->atomTypes, bondTable_.data(), x_.data(), &aromOopSum,
                               &runFlags, &extensions, p);
        } else {
            mol_->options.aromOopSum = aromOopSum;
            status = fillFF(mol_.get(), p, x_.data(), &extensions);
        }
        if (status != 0) return;
        // Short-range pairs: bonds, angle ends, no-angle and 1-4 pairs.
        initPairList(&p->shortPairs, n_, 4 * n_ + 8);
        for (int b = 0; b < p->nBondsQ; ++b) addPair(&p->shortPairs, p->bondAtoms[b].i, p->bondAtoms[b].j);
        for (int a = 0; a < p->nBends; ++a) addPair(&p->shortPairs, p->angleTerms[a].i, p->angleTerms[a].k);
        for (int a = 0; a < p->nAngles1; ++a) addPair(&p->shortPairs, p->angle1Terms[a].i, p->angle1Terms[a].k);
        for (int s = 0; s < p->nStrBends; ++s) {
            const AngleTerm& t = p->angleTerms[p->nAngleSlots - 1 - s];
            addPair(&p->shortPairs, t.i, t.k);
        }
        for (int u = 0; u < p->nUbAngles; ++u)
            if (p->ubTerms[u].i >= 0 && p->ubTerms[u].k >= 0) addPair(&p->shortPairs, p->ubTerms[u].i, p->ubTerms[u].k);
        mergePairLists(&p->shortPairs, &p->noAnglePairs);
        mergePairLists(&p->shortPairs, &p->pairs14);
        p->geomValues = static_cast<BondGeometry*>(std::calloc(p->bondCapacity + 1, sizeof(BondGeometry)));
        p->gradSlots = static_cast<double*>(std::calloc(static_cast<size_t>(kGradientSlots) * 3 * n_ + 1, sizeof(double)));
        p->midDiag = static_cast<double*>(std::calloc(6 * static_cast<size_t>(n_) + 1, sizeof(double)));
        p->farDiag = static_cast<double*>(std::calloc(6 * static_cast<size_t>(n_) + 1, sizeof(double)));
        p->nPcgPairs = -1;
        sortNonBonded(p, x_.data());
    }
    ~Job() {
        freeMerckPars(pars_);
        std::free(pars_);
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    MerckPars* pars() { return pars_; }
    int atoms() const { return n_; }
    std::vector<double>& coords() { return x_; }

    // Energy (and gradient when g is given) at x (the job's coordinates by
    // default).
    Terms evaluate(std::vector<double>* g = nullptr, const double* at = nullptr) {
        double E[30] = {};
        int st = 0;
        const int nvar = 3 * n_;
        const int word = g != nullptr ? 1 : 0;
        if (g != nullptr) g->assign(nvar, 0.0);
        calceg_(&nvar, at != nullptr ? at : x_.data(), E, g != nullptr ? g->data() : nullptr, nullptr, nullptr,
                nullptr, &word, &st, pars_);
        Terms t;
        t.total = E[0];
        t.stretch = E[1];
        t.bend = E[2];
        t.stretchBend = E[3];
        t.oop = E[4];
        t.torsion = E[5];
        t.elec = E[6] + E[8] + E[10] + E[12] + E[14];
        t.vdw = E[7] + E[9] + E[11] + E[13] + E[15];
        return t;
    }

    int status = -1;

private:
    int n_;
    std::vector<int32_t> elements_;
    std::vector<double> x_;
    fixture::BondTable table_;
    std::vector<int32_t> bondTable_;
    std::unique_ptr<MmMolecule> mol_;
    MerckPars* pars_ = nullptr;
};

}  // namespace mmffjob
