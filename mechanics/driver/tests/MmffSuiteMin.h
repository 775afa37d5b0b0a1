// The MMFF94s molecules of the validation suite (from the energy fixture of
// mechanics/forcefield) with RDKit's minima (mmff94s_min.txt.gz, made by
// tools/mmff94/make_min_fixture.py), and one minimization set up as an
// "OPT MMFF94S LONGVDW NOSYMTRY" run with the default tolerances. Shared by
// the suite test and the benchmark.
// TODO(driver): doFF_ will own the minimization set-up; minimize() then
// calls it.
#pragma once

#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/PairClasses.h"
#include "mechanics/driver/SymEigen.h"
#include "mechanics/driver/TruncatedNewton.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"

#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace suitemin {

// Default tolerances: TOLB, TOLG = TOLB / 2, TOLE = n TOLB^2 / 4.
constexpr double kTolB = 0.0005;
constexpr double kTolG = kTolB / 2.0;
// Outer iterations allowed (the run's limit is raised as it goes).
constexpr int kCycleLimit = 1000;

struct Minimum {
    double energy;
    std::vector<double> coords;
};

struct Suite {
    std::vector<suite::SuiteMolecule> molecules;   // MMFF94s, dative
    std::map<std::string, Minimum> minima;          // RDKit's, by name
};

inline std::vector<std::string> gzLines(const std::string& path) {
    std::vector<std::string> lines;
    gzFile f = gzopen(path.c_str(), "rb");
    if (f == nullptr) return lines;
    std::vector<char> buf(1 << 20);
    while (gzgets(f, buf.data(), static_cast<int>(buf.size())) != nullptr) lines.emplace_back(buf.data());
    gzclose(f);
    return lines;
}

inline Suite loadSuite() {
    Suite s;
    const std::string root = std::string(OV_SOURCE_DIR) + "/mechanics/";
    for (const std::string& line : gzLines(root + "forcefield/tests/data/mmff94_energies.txt.gz")) {
        std::istringstream in(line);
        std::string tag;
        in >> tag;
        if (tag == "S") {
            s.molecules.emplace_back();
            in >> s.molecules.back().name;
        } else if (tag == "A" && !s.molecules.empty()) {
            std::string el;
            double x, y, z, q;
            if (!(in >> el >> x >> y >> z >> q)) continue;
            suite::SuiteMolecule& m = s.molecules.back();
            m.elements.push_back(suite::elementNumber(el.c_str()));
            m.coords.insert(m.coords.end(), {x, y, z});
            m.charges.push_back(q);
        } else if (tag == "D" && !s.molecules.empty()) {
            suite::SuiteBond b;
            if (in >> b.a >> b.b >> b.order) s.molecules.back().bonds[0].push_back(b);
        }
    }
    for (const std::string& line : gzLines(root + "driver/tests/data/mmff94s_min.txt.gz")) {
        std::istringstream in(line);
        std::string tag, name;
        Minimum m;
        if (!(in >> tag >> name) || tag != "M" || !(in >> m.energy)) continue;
        double v;
        while (in >> v) m.coords.push_back(v);
        s.minima[name] = std::move(m);
    }
    return s;
}

inline std::unique_ptr<mmffjob::Job> makeJob(const suite::SuiteMolecule& m, const std::vector<double>& xyz) {
    std::vector<mmffjob::Bond> bonds;
    for (const suite::SuiteBond& b : m.bonds[0]) bonds.push_back({b.a, b.b, b.order});
    return std::make_unique<mmffjob::Job>(m.elements, xyz, bonds, mmffjob::kMmff94s, kRunNoSymmetry);
}

struct MinRun {
    int setupStatus = -1;   // typing, set-up, pattern or coordinate map
    int status = -1;        // the minimizer's
    int iterations = 0;
    double energy = 0.0;    // at the end
    double gMax = 0.0;      // largest atom gradient at the end
    std::vector<double> xyz;
};

// Sets up the preconditioner pattern and the coordinate map on a prepared
// job and minimizes; the Cartesian result goes to r.xyz.
inline void minimizeJob(mmffjob::Job& job, MinRun& r) {
    MerckPars* p = job.pars();
    const int n = job.atoms();
    p->Mtype = 7;
    p->pcgMaxClass = 6;
    p->crdMap = static_cast<int32_t*>(std::calloc(3 * static_cast<size_t>(n) + 3, sizeof(int32_t)));
    p->atomCrd = static_cast<int32_t*>(std::calloc(3 * static_cast<size_t>(n) + 3, sizeof(int32_t)));
    p->refCart = static_cast<double*>(std::calloc(3 * static_cast<size_t>(n) + 3, sizeof(double)));
    if (p->crdMap == nullptr || p->atomCrd == nullptr || p->refCart == nullptr) {
        r.setupStatus = 12;
        return;
    }
    r.setupStatus = getMatoms(p);
    if (r.setupStatus != 0) return;
    std::vector<double> x = job.coords();
    int dof = 0;
    r.setupStatus = calcCoord(p, x.data(), &dof);
    if (r.setupStatus != 0) return;
    const int ni3 = p->ni3;
    const int space = 3 * ni3 + 9 * ((static_cast<int>(1.1 * p->nzOffDiagCopy) + 28 - ni3 / 3) / 9);
    const int innerMode = 3, trunc = 1, refresh = 10, report = 1, limit = kCycleLimit;
    const double tolE = n * kTolB * kTolB / 4.0, tolG = kTolG, tolB = kTolB;
    std::vector<double> g(ni3, 0.0);
    outer2_(&ni3, x.data(), &r.energy, g.data(), &r.status, &space, &innerMode, &trunc, &refresh, &r.iterations,
            &report, &tolE, &tolG, &tolB, &limit, p->mol, p);
    intcrd2catm(x.data(), p);
    r.xyz.assign(p->refCart, p->refCart + 3 * n);
    // The gradient is over the variables: a triple per variable atom.
    r.gMax = std::sqrt(largestTripleSq(ni3, g.data()));
}

// Typing, set-up and minimization of one molecule from its suite geometry.
inline MinRun minimize(const suite::SuiteMolecule& m) {
    MinRun r;
    auto job = makeJob(m, m.coords);
    r.setupStatus = job->status;
    if (job->status == 0) minimizeJob(*job, r);
    return r;
}

// RMSD of two conformations after the best rigid superposition (quaternion
// form); -1 when the sizes differ.
inline double rmsd(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size() || a.empty()) return -1.0;
    const size_t n = a.size() / 3;
    double ca[3] = {}, cb[3] = {};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) ca[k] += a[3 * i + k] / n, cb[k] += b[3 * i + k] / n;
    double R[3][3] = {}, ga = 0.0, gb = 0.0;
    for (size_t i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r) {
            const double x = a[3 * i + r] - ca[r];
            ga += x * x;
            gb += (b[3 * i + r] - cb[r]) * (b[3 * i + r] - cb[r]);
            for (int c = 0; c < 3; ++c) R[r][c] += x * (b[3 * i + c] - cb[c]);
        }
    double K[16] = {R[0][0] + R[1][1] + R[2][2], R[1][2] - R[2][1], R[2][0] - R[0][2], R[0][1] - R[1][0],
                    R[1][2] - R[2][1], R[0][0] - R[1][1] - R[2][2], R[0][1] + R[1][0], R[0][2] + R[2][0],
                    R[2][0] - R[0][2], R[0][1] + R[1][0], -R[0][0] + R[1][1] - R[2][2], R[1][2] + R[2][1],
                    R[0][1] - R[1][0], R[0][2] + R[2][0], R[1][2] + R[2][1], -R[0][0] - R[1][1] + R[2][2]};
    double w[4];
    const int four = 4;
    if (ssqeig2_(&four, K, w) != 0) return -1.0;
    const double lmax = std::fmax(std::fmax(w[0], w[1]), std::fmax(w[2], w[3]));
    return std::sqrt(std::fmax(0.0, (ga + gb - 2.0 * lmax) / n));
}

}  // namespace suitemin
