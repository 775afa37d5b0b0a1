// One MMFF94 job (or, given another force-field code, one job of that
// field) set up by the force-field job itself: the record filled through
// the mechanics interface, doFFSetUp (work record, fillFF, the short-range
// pairs, the pair sort) with the non-bonded ranges without cut-off; then
// energies and gradients through calceg_ at Cartesian coordinates. Shared
// by the set-up tests and the benchmark.
#pragma once

#include "mechanics/driver/EnergyDispatch.h"
#include "mechanics/driver/ForceFieldJob.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/Switching.h"
#include "mechanics/forcefield/ForceFieldChoice.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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
    // hints: per atom a hint text (a number names a type) or empty; variant:
    // the AMBER variant of the job's options.
    Job(const std::vector<int32_t>& elements, const std::vector<double>& coords, const std::vector<Bond>& bonds,
        uint32_t engineFlags = 0, uint32_t runFlags = 0, int printLevel = 0, int forceField = 10,
        const std::vector<std::string>& hints = {}, const char* variant = "")
        : n_(static_cast<int>(elements.size())), x_(coords) {
        mol_ = createMmMolecule(n_, 0, nullptr, nullptr);
        for (int i = 0; i < n_; ++i) {
            const char* hint = i < static_cast<int>(hints.size()) && !hints[i].empty() ? hints[i].c_str() : nullptr;
            setMmAtom(mol_, i + 1, elements[i], nullptr, hint, &x_[3 * i], 0);
        }
        for (const Bond& b : bonds) setMmBond(mol_, b.a, b.b, b.order);
        mol_->options.forceField = forceField;
        std::snprintf(mol_->options.amberVariant, sizeof mol_->options.amberVariant, "%s", variant);
        // As an interactive run: a missing parameter file is a status, not the end of the program.
        mol_->runFlags = static_cast<int32_t>(runFlags | kRunBuilder);
        mol_->engineFlags = static_cast<int32_t>(engineFlags);
        mol_->runPrintLevel = printLevel;
        const double ranges[10] = {1.2, 3.0, 1e4, 0.1, kNoCutoff, 2 * kNoCutoff, kNoCutoff, 2 * kNoCutoff, 4.0, 0.5};
        for (int k = 0; k < 10; ++k) mol_->NbRanges[k] = ranges[k];
        int charge = 0, flags = 0;
        status = doFFSetUp(mol_, x_.data(), 0, &charge, &flags, nullptr);
        pars_ = mol_->merckPars;
        if (status != 0) return;
        // The diagonal stores the minimizer's map would make.
        MerckPars* p = pars_;
        p->midDiag = static_cast<double*>(std::calloc(6 * static_cast<size_t>(n_) + 9, sizeof(double)));
        p->farDiag = static_cast<double*>(std::calloc(6 * static_cast<size_t>(n_) + 9, sizeof(double)));
    }
    ~Job() { freeMmMolecule(mol_); }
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
    std::vector<double> x_;
    MmMolecule* mol_ = nullptr;
    MerckPars* pars_ = nullptr;
};

// The 18th-power term the 6-12 pair kernel adds (eps x^3 / 30 with
// x = (R*/r)^6) over the pairs a job evaluates (1-4 pairs at 0.5), for
// comparing its van der Waals energy with a plain Lennard-Jones sum.
inline double kernelExtra(const MerckPars* p, const std::vector<double>& x) {
    double sum = 0.0;
    const int n = p->nAtoms, nc = p->nVdwTypes;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            double scale = 1.0;
            if (isPair(&p->pairs14, i, j)) scale = 0.5;
            else if (isPair(&p->shortPairs, i, j)) continue;
            const int a = std::min(p->vdwType[i], p->vdwType[j]), b = std::max(p->vdwType[i], p->vdwType[j]);
            const double dx = x[3 * i] - x[3 * j], dy = x[3 * i + 1] - x[3 * j + 1], dz = x[3 * i + 2] - x[3 * j + 2];
            const double q = std::pow(p->vdwR0[a * nc + b] / std::sqrt(dx * dx + dy * dy + dz * dz), 6);
            sum += scale * p->vdwEps[a * nc + b] * q * q * q / 30.0;
        }
    }
    return sum;
}

}  // namespace mmffjob
