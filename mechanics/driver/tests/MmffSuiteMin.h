// The MMFF94s molecules of the validation suite (from the energy fixture of
// mechanics/forcefield) with RDKit's minima (mmff94s_min.txt.gz, made by
// tools/mmff94/make_min_fixture.py), and one minimization set up as an
// "OPT MMFF94S LONGVDW NOSYMTRY" run with the default tolerances. Shared by
// the suite test and the benchmark.
#pragma once

#include "mechanics/driver/ForceFieldJob.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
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
    int setupStatus = -1;   // the force-field job's set-up (typing, terms, map)
    int status = -1;        // the minimizer's
    int iterations = 0;
    double energy = 0.0;    // at the end
    double gMax = 0.0;      // largest atom gradient at the end
    std::vector<double> xyz;
};

struct MmMoleculeFree {
    void operator()(MmMolecule* m) const { freeMmMolecule(m); }
};

// The run record of one suite molecule, filled through the mechanics
// interface with the run's keywords, checked.
inline std::unique_ptr<MmMolecule, MmMoleculeFree> suiteRecord(const suite::SuiteMolecule& m, const char* keys) {
    const int n = static_cast<int>(m.elements.size());
    std::unique_ptr<MmMolecule, MmMoleculeFree> mol(createMmMolecule(n, 0, nullptr, nullptr));
    for (int i = 0; i < n; ++i) setMmAtom(mol.get(), i + 1, m.elements[i], nullptr, nullptr, &m.coords[3 * i], 0);
    for (const suite::SuiteBond& b : m.bonds[0]) setMmBond(mol.get(), b.a, b.b, b.order);
    setMmKeys(mol.get(), keys);
    checkMmSanity(mol.get());
    return mol;
}

// Typing, set-up and minimization of one molecule from its suite geometry:
// one force-field job of an "OPT MMFF94S LONGVDW NOSYMTRY" run.
inline MinRun minimize(const suite::SuiteMolecule& m) {
    MinRun r;
    auto mol = suiteRecord(m, "OPT MMFF94S LONGVDW NOSYMTRY OPTCYCLE=1000 DEFUNITS=KCAL");
    const int n = mol->nAtoms;
    std::vector<double> g(3 * n, 0.0);
    int limit = kCycleLimit, charge = 0, flags = 0;
    const int pass = 0x10, extra = 0;
    double gnorm = 0.0;
    const int status = doFF_(mol.get(), mol->coords, g.data(), &mol->nCons, &limit, "a", "d", &pass, nullptr, &extra,
                             &r.iterations, &r.energy, &gnorm, &charge, &r.status, &flags);
    // Set-up failures end the job before the minimizer ran.
    r.setupStatus = mol->merckPars != nullptr && mol->merckPars->pcgWorkArrays != nullptr ? 0 : status;
    r.status = status;
    r.xyz.assign(mol->coords, mol->coords + 3 * n);
    // The gradient is over the variables: a triple per variable atom.
    r.gMax = std::sqrt(largestTripleSq(mol->merckPars != nullptr ? mol->merckPars->ni3 : 0, g.data()));
    return r;
}

// Typing and set-up alone (the record through the interface and the
// force-field job's set-up part), for timing the minimization apart.
inline int setUpOnly(const suite::SuiteMolecule& m) {
    auto mol = suiteRecord(m, "OPT MMFF94S LONGVDW NOSYMTRY OPTCYCLE=1000 DEFUNITS=KCAL");
    int charge = 0, flags = 0;
    return doFFSetUp(mol.get(), mol->coords, 0, &charge, &flags, nullptr);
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
