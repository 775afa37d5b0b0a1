// MOPAC's input, its AUX files (committed runs, tools/engine) and the
// archive made from them: Slater functions in Gaussians, the orbitals
// carried onto them, read back by the graphics engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "graphics/ArchiveReader.h"
#include "graphics/CoreCharges.h"
#include "graphics/ExpTable.h"
#include "graphics/numerics/BasisBatch.h"
#include "graphics/numerics/DensityKernel.h"
#include "outside/engine/MopacEngine.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

EngineJob job(const std::string& keywords, int multiplicity, const std::string& title) {
    EngineJob j;
    EXPECT_EQ(ReadEngineJob(keywords + "\n" + title + "\n0 " + std::to_string(multiplicity) +
                                "\n8 0.0 0.0 0.1173\n1 0.0 0.7572 -0.4692\n1 0.0 -0.7572 -0.4692\nENDCART\n",
                            &j),
              "");
    return j;
}

TEST(MopacInput, KeywordsFromTheTableAndATitleThatStaysATitle) {
    std::string error;
    EngineJob j = job("OPT AM1 MAXCYCLE=50 SETUP=/etc/passwd", 3, "t\x01itle + & \xc3\xa9");
    std::string in = MakeMopacInput(j, ChooseEngineLevel(j), &error);
    EXPECT_EQ(in,
              "AM1 CHARGE=0 UHF TRIPLET CYCLES=50 AUX(0,PRECISION=9) VECTORS THREADS=1\n"
              "t itle + &   \nov_engine job\n"
              "8 0.0000000000 1 0.0000000000 1 0.1173000000 1\n"
              "1 0.0000000000 1 0.7572000000 1 -0.4692000000 1\n"
              "1 0.0000000000 1 -0.7572000000 1 -0.4692000000 1\n");
    EngineJob single = job("SOPT PM3", 1, "");
    EXPECT_EQ(MakeMopacInput(single, ChooseEngineLevel(single), &error).substr(0, 61),
              "PM3 1SCF CHARGE=0 AUX(0,PRECISION=9) VECTORS THREADS=1\njob\nov");
    EngineJob bad = job("OPT AM1 MAXCYCLE=2.5", 1, "t");
    EXPECT_EQ(MakeMopacInput(bad, ChooseEngineLevel(bad), &error), "");
    EXPECT_EQ(error, "The value of MAXCYCLE= is not a number from 1 to 10000.");
}

TEST(MopacInput, FrozenAtomsKeepTheirCoordinatesAndConstraintsAreRefused) {
    std::string error;
    EngineJob j = job("OPT AM1 PARTIAL", 1, "t");
    j.frozen = {0, 2};
    std::string in = MakeMopacInput(j, ChooseEngineLevel(j), &error);
    EXPECT_NE(in.find("\n8 0.0000000000 0 0.0000000000 0 0.1173000000 0\n"
                      "1 0.0000000000 1 0.7572000000 1 -0.4692000000 1\n"
                      "1 0.0000000000 0 -0.7572000000 0 -0.4692000000 0\n"),
              std::string::npos)
        << in;
    j.constraints.push_back(EngineConstraint{{0, 1}, 1.0});
    EXPECT_EQ(MakeMopacInput(j, ChooseEngineLevel(j), &error), "");
    EXPECT_EQ(error, "Constraints of distances, angles and dihedrals at AM1 are not available on this system; "
                     "frozen atoms are.");
}

TEST(MopacAux, FieldsByNameTheLastBlockWinning) {
    AuxFields f;
    ASSERT_EQ(ReadAux(" TITLE=\"a = b\"\n HEAT_OF_FORMATION:KCAL/MOL=-0.5D+01\n AREA:SQUARE ANGSTROMS=+0.4D+02\n"
                      " ATOM_EL[02]=\n  O  H\n"
                      " #  comment\n ATOM_CHARGES[02]=\n 0.1 -0.1\n ATOM_CHARGES[02]=\n 0.2\n -0.2\n",
                      &f),
              "");
    EXPECT_EQ(f["TITLE"], std::vector<std::string>{"\"a = b\""});
    EXPECT_EQ(AuxNumbers(f, "HEAT_OF_FORMATION:KCAL/MOL"), std::vector<double>{-5.0});
    EXPECT_EQ(AuxNumbers(f, "AREA:SQUARE ANGSTROMS"), std::vector<double>{40.0});
    EXPECT_EQ(f["ATOM_EL"], (std::vector<std::string>{"O", "H"}));
    EXPECT_EQ(AuxNumbers(f, "ATOM_CHARGES"), (std::vector<double>{0.2, -0.2}));
    EXPECT_TRUE(AuxNumbers(f, "ATOM_EL").empty());
    EXPECT_TRUE(AuxNumbers(f, "MISSING").empty());
}

TEST(SlaterGaussians, FitsScaleWithTheExponentAndCoverFiveShells) {
    std::vector<double> a1, c1, a2, c2;
    for (int n = 1; n <= 5; ++n) {
        EXPECT_TRUE(SlaterAsGaussians(n, 0, 1.0, &a1, &c1)) << n;
        EXPECT_EQ(SlaterAsGaussians(n, 1, 1.0, &a1, &c1), n > 1) << n;
    }
    EXPECT_FALSE(SlaterAsGaussians(6, 0, 1.0, &a1, &c1));
    ASSERT_TRUE(SlaterAsGaussians(2, 1, 1.0, &a1, &c1));
    ASSERT_TRUE(SlaterAsGaussians(2, 1, 1.5, &a2, &c2));
    for (int k = 0; k < 6; ++k) {
        EXPECT_DOUBLE_EQ(a2[k], a1[k] * 2.25);
        EXPECT_DOUBLE_EQ(c2[k], c1[k]);
    }
    // The 1s fit one bohr out: the Slater function's value there, exp(-1)/sqrt(pi).
    ASSERT_TRUE(SlaterAsGaussians(1, 0, 1.0, &a1, &c1));
    double at1 = 0;
    for (int k = 0; k < 6; ++k) at1 += c1[k] * std::pow(2 * a1[k] / 3.14159265358979, 0.75) * std::exp(-a1[k]);
    EXPECT_NEAR(at1, std::exp(-1.0) / std::sqrt(3.14159265358979), 0.002);
}

// The archive of a committed AUX file, read by the graphics engine.
std::unique_ptr<ArchiveMolecule> archiveOf(const char* aux, const char* level, const std::vector<int>& numbers,
                                           const std::string& input) {
    AuxFields fields;
    EXPECT_EQ(ReadAux(slurp(std::string(OV_TEST_DATA_DIR) + "/" + aux), &fields), "");
    OrbitalArchive archive;
    std::string note;
    EXPECT_EQ(ArchiveFromAux(fields, numbers, &archive, &note), "");
    EXPECT_EQ(note, "");
    archive.titleLine = "t";
    archive.descriptionLine = "d";
    archive.method = archive.basis = level;
    archive.orbitalSetName = "mopac";
    std::string text = WriteOrbitalArchive(archive);
    std::FILE* a = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::FILE* in = fmemopen(const_cast<char*>(input.data()), input.size(), "r");
    std::unique_ptr<ArchiveMolecule> m;
    EXPECT_EQ(read_archive_streams("", a, in, "input", &m), kArchiveOk);
    std::fclose(a);
    std::fclose(in);
    return m;
}

double integratedDensity(const ArchiveMolecule& m) {
    init_exp_table();
    std::vector<float> x, y, z;
    const float step = 0.1f;
    for (float px = -7; px <= 7; px += step)
        for (float py = -7; py <= 7; py += step)
            for (float pz = -7; pz <= 7; pz += step) {
                x.push_back(px);
                y.push_back(py);
                z.push_back(pz);
            }
    int n = int(x.size()), nbf = m.basisCount, unused = 0, core = 0, diagonal = 0;
    std::vector<float> rho(n, 0.0f), work(size_t(nbf) * kBatchSize), flags(kBatchSize);
    density_kernel(&m, m.coordinates.data(), &n, x.data(), y.data(), z.data(), rho.data(), &nbf,
                   m.densities.front()->values.data(), m.shells.data(), m.exponents.data(), m.coefficients.data(),
                   m.atomShells.data(), &core, &unused, core_radius_sq_table, m.atomicNumber.data(), flags.data(),
                   work.data(), &diagonal);
    double sum = 0;
    for (float v : rho) sum += v;
    return sum * step * step * step;
}

TEST(MopacArchive, ValenceDensityIntegratesToTheValenceElectrons) {
    const struct {
        const char* aux;
        const char* level;
        std::vector<int> numbers;
        const char* input;
        int valence;
    } cases[] = {
        {"water_am1.aux", "AM1", {8, 1, 1},
         "SOPT AM1\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n1 0 -0.7572 -0.4692\nENDCART\n", 8},
        {"formaldehyde_pm3.aux", "PM3", {6, 8, 1, 1},
         "SOPT PM3\nf\n0 1\n6 0 0 -0.529\n8 0 0 0.677\n1 0 0.935 -1.118\n1 0 -0.935 -1.118\nENDCART\n", 12},
    };
    for (const auto& c : cases) {
        std::unique_ptr<ArchiveMolecule> m = archiveOf(c.aux, c.level, c.numbers, c.input);
        ASSERT_NE(m, nullptr) << c.aux;
        EXPECT_EQ(m->alphaOccupied, c.valence / 2);
        EXPECT_NEAR(integratedDensity(*m), c.valence, 0.05) << c.aux;
    }
}

TEST(MopacArchive, RefusesAuxThatDoesNotFitTheJob) {
    AuxFields fields;
    ASSERT_EQ(ReadAux(slurp(std::string(OV_TEST_DATA_DIR) + "/water_am1.aux"), &fields), "");
    OrbitalArchive archive;
    std::string note;
    EXPECT_EQ(ArchiveFromAux(fields, {8, 1}, &archive, &note), "Its coordinates do not match the atoms.");
    AuxFields cut = fields;
    cut["EIGENVECTORS"].resize(5);
    EXPECT_EQ(ArchiveFromAux(cut, {8, 1, 1}, &archive, &note), "Its orbitals are incomplete.");
    AuxFields d = fields;
    d["ATOM_SYMTYPE"][1] = "X2";
    EXPECT_EQ(ArchiveFromAux(d, {8, 1, 1}, &archive, &note), "");
    EXPECT_EQ(note, "the basis has d functions");
    EXPECT_TRUE(archive.shells.empty());
}

}  // namespace
