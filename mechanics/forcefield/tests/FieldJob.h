// Parameter folders for tests, and a work record for the set-up stages of the generic and Sybyl fields on a
// small molecule (typed by the caller or by the Sybyl typing), and the
// staggered ethane those tests share. Shared by the set-up tests.
#pragma once

#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/tests/BondTableFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fieldjob {

// A temporary engine folder holding params/<file> with the given text; the
// engine finds its parameter files through ORVA_EXEC, which points back at
// the source tree's resources when the folder goes.
class ParamFolder {
public:
    ParamFolder(const std::string& file, const std::string& text) : file_(file) {
        char tmpl[] = "/tmp/ov_paramsXXXXXX";
        dir_ = mkdtemp(tmpl);
        mkdir((dir_ + "/params").c_str(), 0700);
        std::FILE* f = std::fopen((dir_ + "/params/" + file_).c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
        setenv("ORVA_EXEC", dir_.c_str(), 1);
    }
    ~ParamFolder() {
        std::remove((dir_ + "/params/" + file_).c_str());
        rmdir((dir_ + "/params").c_str());
        rmdir(dir_.c_str());
        setenv("ORVA_EXEC", (std::string(OV_SOURCE_DIR) + "/resources").c_str(), 1);
    }
    ParamFolder(const ParamFolder&) = delete;
    ParamFolder& operator=(const ParamFolder&) = delete;
    const std::string& path() const { return dir_; }

private:
    std::string file_, dir_;
};

// Staggered ethane: C1, C2, then three H on each carbon.
inline std::vector<double> ethaneCoords() {
    std::vector<double> x = {0, 0, 0, 1.54, 0, 0};
    for (int c = 0; c < 2; ++c)
        for (int h = 0; h < 3; ++h) {
            const double phi = 2.0944 * h + (c == 0 ? 0.0 : 1.0472);
            x.insert(x.end(), {c == 0 ? -0.36 : 1.9, std::cos(phi), std::sin(phi)});
        }
    return x;
}
inline std::vector<int32_t> ethaneElements() { return {6, 6, 1, 1, 1, 1, 1, 1}; }
inline std::vector<fixture::Bond> ethaneBonds() {
    return {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}};
}

struct FieldJob {
    std::vector<int32_t> elements, types;
    std::vector<double> xyz;
    std::vector<int32_t> table;
    std::vector<double> xTable = std::vector<double>(kXBondElements * kXBondElements);
    MerckPars pars{};

    // types empty: all 0 (the Sybyl typing writes them).
    FieldJob(std::vector<int32_t> z, std::vector<int32_t> t, std::vector<double> x,
             const std::vector<fixture::Bond>& bonds)
        : elements(std::move(z)), types(std::move(t)), xyz(std::move(x)) {
        const int n = static_cast<int>(elements.size());
        if (types.empty()) types.assign(n, 0);
        fixture::BondTable bt(n, bonds);
        table.assign(bt.data(), bt.data() + bt.data()[4]);
        init_x_tble_(xTable.data());
        pars.nAtoms = n;
        pars.nCoords = 3 * n;
        pars.nBondsQ = static_cast<int>(bonds.size());
        pars.bondTable = table.data();
        pars.atomicNumbers = elements.data();
        pars.atomTypes = types.data();
        for (int k = 0; k < 10; ++k) pars.nbRanges[k] = 1e33;   // no cut-off
        initPairList(&pars.ligandAnglePairs, n, 8);
    }
    ~FieldJob() {
        pars.atomTypes = nullptr;   // borrowed
        freeMerckPars(&pars);
    }
    FieldJob(FieldJob&& other) = delete;
    // The bond entry (a, b), 0-based, or -1.
    int bond(int a, int b) const {
        for (int k = 0; k < pars.nBondsH; ++k)
            if (pars.bondAtoms[k].i == a && pars.bondAtoms[k].j == b) return k;
        return -1;
    }
};

}  // namespace fieldjob
