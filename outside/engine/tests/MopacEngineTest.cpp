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
#include "kx/PropArchive.h"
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
    // The level as the engine chooses it without the option it refuses;
    // MOPAC's input still takes nothing of that option.
    std::string in = MakeMopacInput(j, ChooseEngineLevel(job("OPT AM1 MAXCYCLE=50", 3, "t")), &error);
    EXPECT_EQ(in,
              "AM1 CHARGE=0 UHF TRIPLET CYCLES=50 AUX(0,PRECISION=9,MOS=99999,99999) VECTORS PL THREADS=1\n"
              "t itle + &   \nov_engine job\n"
              "8 0.0000000000 1 0.0000000000 1 0.1173000000 1\n"
              "1 0.0000000000 1 0.7572000000 1 -0.4692000000 1\n"
              "1 0.0000000000 1 -0.7572000000 1 -0.4692000000 1\n");
    EngineJob single = job("SOPT PM3", 1, "");
    EXPECT_EQ(MakeMopacInput(single, ChooseEngineLevel(single), &error).substr(0, 80),
              "PM3 1SCF CHARGE=0 AUX(0,PRECISION=9,MOS=99999,99999) VECTORS PL THREADS=1\njob\nov");
    EngineJob bad = job("OPT AM1 MAXCYCLE=2.5", 1, "t");
    EXPECT_EQ(MakeMopacInput(bad, ChooseEngineLevel(job("OPT AM1", 1, "t")), &error), "");
    EXPECT_EQ(error, "The value of MAXCYCLE= is not a whole number from 1 to 10000.");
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

TEST(MopacInput, FrequenciesAddAForceJobAtTheJobsTemperature) {
    std::string error;
    EngineJob j = job("OPT FREQ AM1 TEMPERATURE=400", 1, "w");
    std::string in = MakeMopacInput(j, ChooseEngineLevel(j), &error);
    EXPECT_EQ(in.substr(in.find("\n\n")),
              "\n\nAM1 OLDGEO FORCE THERMO(400,400) CHARGE=0 AUX(0,PRECISION=9) THREADS=1\nw\nov_engine job, vibrations\n");
    EXPECT_EQ(in.compare(0, 69, "AM1 CHARGE=0 AUX(0,PRECISION=9,MOS=99999,99999) VECTORS PL THREADS=1\n"), 0) << in;
    const struct {
        const char* keywords;
        const char* properties;  // property keyword line after ENDCART
        const char* force;       // the FORCE job's keywords, or the refusal
    } cases[] = {
        {"SOPT FREQ PM3", "", "PM3 OLDGEO FORCE THERMO(298,298) CHARGE=0 AUX(0,PRECISION=9) THREADS=1"},
        {"SOPT FREQ PM3 TEMPERATURE=298.15", "", "PM3 OLDGEO FORCE THERMO(298,298) CHARGE=0"},
        {"SOPT FREQ PM3", "TEMPERATURE=350", "PM3 OLDGEO FORCE THERMO(350,350) CHARGE=0"},
        {"SOPT FREQ PM3 TEMPERATURE=0", "", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"SOPT FREQ PM3 TEMPERATURE=abc", "", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"SOPT FREQ PM3 TEMPERATURE=nan", "", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"SOPT FREQ PM3 TEMPERATURE=1e9", "", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"SOPT FREQ PM3 TEMPERATURE=300);SETUP=X", "", "The value of TEMPERATURE= is not a number from 1 to 100000."},
    };
    for (const auto& c : cases) {
        EngineJob k;
        ASSERT_EQ(ReadEngineJob(std::string(c.keywords) + "\nt\n0 1\n8 0 0 0\n1 0 0.76 0.59\n1 0 -0.76 0.59\nENDCART\n" +
                                    c.properties + "\n",
                                &k),
                  "");
        error.clear();
        std::string text = MakeMopacInput(k, ChooseEngineLevel(k), &error);
        if (text.empty()) {
            EXPECT_EQ(error, c.force) << c.keywords;
        } else {
            EXPECT_NE(text.find("\n\n" + std::string(c.force)), std::string::npos) << c.keywords << "\n" << text;
            EXPECT_EQ(text.compare(0, 9, "PM3 1SCF "), 0) << text;
        }
    }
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

// The HOMO and LUMO read from MOPAC's eigenvalues and occupancies, shown
// as the molecule pane shows them (eV, three decimals), equal the energies
// MOPAC itself prints for the same runs: a closed shell, and a radical
// whose two sets give the alpha and the beta rows.
TEST(MopacOrbitalEnergies, HomoAndLumoAreThoseMopacPrints) {
    auto shown = [](const char* name, PropDict* dict) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", propDGetDouble(name, 1, 1, 1, dict) * kMopacElectronVoltsPerHartree);
        return std::string(text);
    };
    int cases = 0;
    std::istringstream lines(slurp(std::string(OV_TEST_DATA_DIR) + "/mopac_orbital_energies.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '|');) f.push_back(cell);
        ASSERT_GE(f.size(), 3u) << line;
        AuxFields fields;
        ASSERT_EQ(ReadAux(slurp(std::string(OV_TEST_DATA_DIR) + "/" + f[1]), &fields), "") << f[0];
        PropDict dict;
        AddMopacOrbitalEnergies(fields, &dict);
        const bool unrestricted = f.size() == 4;
        const struct {
            const char *homo, *lumo, *row;
            size_t field;
        } sets[] = {{"E_HOMO", "E_LUMO", "HOMO_N", 2}, {"E_HOMO_BETA", "E_LUMO_BETA", "HOMO_N_BETA", 3}};
        for (const auto& set : sets) {
            if (set.field >= f.size()) {
                EXPECT_EQ(findProp(set.homo, &dict), nullptr) << f[0] << ": a restricted run has one set";
                continue;
            }
            std::istringstream printed(f[set.field]);
            std::string homo, lumo;
            printed >> homo >> lumo;
            ASSERT_NE(findProp(set.homo, &dict), nullptr) << f[0] << " " << set.homo;
            EXPECT_EQ(shown(set.homo, &dict), homo) << f[0];
            EXPECT_EQ(shown(set.lumo, &dict), lumo) << f[0];
            // Water and the radical's alpha set fill four orbitals, its beta set three.
            EXPECT_EQ(propDGetDouble(set.row, 1, 1, 1, &dict), set.field == 3 ? 3.0 : 4.0) << f[0];
        }
        EXPECT_EQ(unrestricted, f[0] == "methyl");
        deletePropDict(&dict);
        ++cases;
    }
    EXPECT_EQ(cases, 2);

    // Counts that disagree give nothing; an AUX with every orbital filled
    // gives a HOMO and no LUMO.
    AuxFields fields;
    ASSERT_EQ(ReadAux(" EIGENVALUES[02]=\n -10.0 -5.0\n MOLECULAR_ORBITAL_OCCUPANCIES[00002]=\n 2.0 2.0\n", &fields), "");
    PropDict dict;
    AddMopacOrbitalEnergies(fields, &dict);
    EXPECT_EQ(shown("E_HOMO", &dict), "-5.000");
    EXPECT_EQ(findProp("E_LUMO", &dict), nullptr);
    deletePropDict(&dict);
    fields["MOLECULAR_ORBITAL_OCCUPANCIES"].pop_back();
    AddMopacOrbitalEnergies(fields, &dict);
    EXPECT_EQ(findProp("E_HOMO", &dict), nullptr);
    deletePropDict(&dict);
}

// Six shells: MOPAC gives xenon's valence s shell and the sixth row's n = 6.
TEST(SlaterGaussians, FitsScaleWithTheExponentAndCoverSixShells) {
    std::vector<double> a1, c1, a2, c2;
    for (int n = 1; n <= 6; ++n) {
        EXPECT_TRUE(SlaterAsGaussians(n, 0, 1.0, &a1, &c1)) << n;
        EXPECT_EQ(SlaterAsGaussians(n, 1, 1.0, &a1, &c1), n > 1) << n;
    }
    EXPECT_FALSE(SlaterAsGaussians(7, 0, 1.0, &a1, &c1));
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
    // Orbitals cut short, and fewer orbitals than the basis has (MOPAC's
    // default AUX keeps ten occupied and ten empty ones): the archive's
    // orbital numbers would name others.
    AuxFields cut = fields;
    cut["EIGENVECTORS"].resize(5);
    EXPECT_EQ(ArchiveFromAux(cut, {8, 1, 1}, &archive, &note), "Its orbitals do not cover its basis.");
    AuxFields fewer = fields;
    fewer["EIGENVALUES"].resize(4);
    fewer["EIGENVECTORS"].resize(4 * fields["AO_ATOMINDEX"].size());
    EXPECT_EQ(ArchiveFromAux(fewer, {8, 1, 1}, &archive, &note), "Its orbitals do not cover its basis.");
    AuxFields d = fields;
    d["ATOM_SYMTYPE"][1] = "X2";
    EXPECT_EQ(ArchiveFromAux(d, {8, 1, 1}, &archive, &note), "");
    EXPECT_EQ(note, "the basis has d functions");
    EXPECT_TRUE(archive.shells.empty());
}

}  // namespace

namespace {

// The water AM1 run of tools/engine/make_mopac_vibrations.py: its FORCE
// job's fields and the optimised geometry of its first job (angstrom).
struct WaterForce {
    WaterForce() {
        std::vector<std::string> jobs = SplitAuxJobs(slurp(std::string(OV_TEST_DATA_DIR) + "/water_am1_freq.aux"));
        EXPECT_EQ(jobs.size(), 2u);
        AuxFields first;
        if (jobs.size() == 2) {
            EXPECT_EQ(ReadAux(jobs[0], &first), "");
            EXPECT_EQ(ReadAux(jobs[1], &force), "");
        }
        geometry = AuxNumbers(first, "ATOM_X_OPT:ANGSTROMS");
        EXPECT_EQ(geometry.size(), 9u);
    }
    AuxFields force;
    std::vector<double> geometry;
};

}  // namespace

TEST(MopacVibrations, ModesTurnFromMopacsOrientationIntoTheJobsFrame) {
    WaterForce w;
    MopacVibrations v;
    ASSERT_EQ(ReadMopacVibrations(w.force, w.geometry, 400, &v), "");
    EXPECT_EQ(v.frequencies, (std::vector<double>{1885.38, 3504.72, 3583.96}));
    EXPECT_EQ(v.labels, (std::vector<std::string>{"A1", "B2", "A1"}));
    ASSERT_EQ(v.modes.size(), 27u);
    ASSERT_EQ(v.intensities.size(), 3u);
    EXPECT_TRUE(v.hasZeroPoint && v.hasThermo);
    EXPECT_NEAR(v.zeroPoint, 12.829056, 1e-6);
    EXPECT_NEAR(v.entropy, 47.44, 0.01);
    for (int m = 0; m < 3; ++m) {
        // The job's water lies in the yz plane (MOPAC's in its xy plane): no x motion.
        double length2 = 0;
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(v.modes[9 * m + 3 * a], 0.0, 1e-9) << m;
            for (int k = 0; k < 3; ++k) length2 += std::pow(v.modes[9 * m + 3 * a + k], 2);
        }
        EXPECT_NEAR(length2, 1.0, 1e-12);
        EXPECT_GE(v.intensities[m], 0.0);
    }
    // The same atoms turned and moved: the modes turn with them.
    const double c = std::cos(0.7), s = std::sin(0.7);
    const double turn[9] = {c, 0, s, s * s, c, -s * c, -c * s, s, c * c};
    std::vector<double> turned;
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < 3; ++i) {
            double x = 5.0 * (i + 1);
            for (int j = 0; j < 3; ++j) x += turn[3 * i + j] * w.geometry[3 * a + j];
            turned.push_back(x);
        }
    MopacVibrations t;
    ASSERT_EQ(ReadMopacVibrations(w.force, turned, 400, &t), "");
    for (int m = 0; m < 3; ++m)
        for (int a = 0; a < 3; ++a)
            for (int i = 0; i < 3; ++i) {
                double want = 0;
                for (int j = 0; j < 3; ++j) want += turn[3 * i + j] * v.modes[9 * m + 3 * a + j];
                EXPECT_NEAR(t.modes[9 * m + 3 * a + i], want, 1e-9) << m << " " << a << " " << i;
            }
    ASSERT_EQ(t.intensities.size(), 3u);
    for (int m = 0; m < 3; ++m) EXPECT_NEAR(t.intensities[m], v.intensities[m], 1e-9);
}

TEST(MopacVibrations, ThermochemistryOnlyAtATemperatureMopacComputed) {
    WaterForce w;
    MopacVibrations at298, at350;
    ASSERT_EQ(ReadMopacVibrations(w.force, w.geometry, 298, &at298), "");
    ASSERT_EQ(ReadMopacVibrations(w.force, w.geometry, 350, &at350), "");
    EXPECT_TRUE(at298.hasThermo);
    EXPECT_NEAR(at298.entropy, 45.0866, 1e-3);
    EXPECT_FALSE(at350.hasThermo);
    EXPECT_EQ(at350.frequencies.size(), 3u);
}

TEST(MopacVibrations, RefusesFieldsThatDoNotFitTheJob) {
    WaterForce base;
    const struct {
        const char* name;
        const char* field;  // emptied, or nullptr
        int atom;           // the atom moved 0.01 angstrom, or -1
        size_t atoms;       // the job's atom count
        const char* why;
    } cases[] = {
        {"no modes", "NORMAL_MODES", -1, 3, "It holds no vibrations."},
        {"no frequencies", "VIB._FREQ:CM(-1)", -1, 3, "It holds no vibrations."},
        {"no masses", "ISOTOPIC_MASSES", -1, 3, "Its vibrations are incomplete."},
        {"no orientation", "ORIENTATION_ATOM_X:ANGSTROMS", -1, 3, "Its vibrations are incomplete."},
        {"moved atom", nullptr, 2, 3, "Its vibrations do not belong to the job's geometry."},
        {"fewer atoms", nullptr, -1, 2, "It holds no vibrations."},
        {"no transition dipoles", "VIB._T_DIP:ELECTRONS", -1, 3, ""},
    };
    for (const auto& c : cases) {
        AuxFields force = base.force;
        std::vector<double> geometry(base.geometry.begin(), base.geometry.begin() + 3 * c.atoms);
        if (c.field) force[c.field].clear();
        if (c.atom >= 0) geometry[3 * c.atom + 1] += 0.01;
        MopacVibrations v;
        EXPECT_EQ(ReadMopacVibrations(force, geometry, 400, &v), c.why) << c.name;
        if (std::string(c.why).empty()) {
            EXPECT_EQ(v.frequencies.size(), 3u) << c.name;
            EXPECT_TRUE(v.intensities.empty()) << c.name;
        }
    }
    AuxFields zeroMass = base.force;
    zeroMass["ISOTOPIC_MASSES"][1] = "0.0";
    MopacVibrations v;
    EXPECT_EQ(ReadMopacVibrations(zeroMass, base.geometry, 400, &v), "Its vibrations are incomplete.");
}

TEST(MopacVibrations, EntropiesFromTheTableRowsOfTheTemperature) {
    const std::string table =
        "   TEMP. (K)   PARTITION FUNCTION   H.O.F.    ENTHALPY  HEAT CAPACITY ENTROPY\n"
        " 298.00  VIB.     0.1000D+01                     0.6199     0.0189     0.0023\n"
        "         ROT.     0.4286D+02                   888.2803     2.9808    10.4485\n"
        "         INT.     0.4286D+02                   888.9002     2.9997    10.4508\n"
        "         TRA.     0.7392D+26                  1480.4672     4.9680    34.6068\n"
        "         TOT.                      -59.223    2369.3674     7.9677    45.0575\n"
        " 400.00  VIB.     0.1001D+01                     6.3137     0.1076     0.0181\n"
        "         ROT.     0.6665D+02                  1192.3226     2.9808    11.3259\n"
        "         INT.     0.6673D+02                  1198.6363     3.0884    11.3440\n"
        "         TRA.     0.1150D+27                  1987.2043     4.9680    36.0692\n"
        "         TOT.                      -58.407    3185.8405     8.0564    47.4133\n";
    double s[3];
    ASSERT_TRUE(ReadMopacEntropies(table, 400, s));
    EXPECT_EQ(s[0], 36.0692);
    EXPECT_EQ(s[1], 11.3259);
    EXPECT_EQ(s[2], 0.0181);
    ASSERT_TRUE(ReadMopacEntropies(table, 298, s));
    EXPECT_EQ(s[0], 34.6068);
    EXPECT_FALSE(ReadMopacEntropies(table, 350, s));
    std::string cut = table.substr(0, table.find("         TRA.     0.1150"));
    EXPECT_FALSE(ReadMopacEntropies(cut, 400, s));
}

namespace {

std::string stopFixture(const std::string& name) { return slurp(std::string(OV_TEST_DATA_DIR) + "/mopac_stops/" + name); }

}  // namespace

// MOPAC exits 0 whatever stopped it; its reason stood only in its output
// while the user read "It holds no heat of formation." The reader gives
// the messages of MOPAC's closing box, as recorded from the installed
// MOPAC for each kind of stop (tools/engine/make_mopac_stops.py, whose
// own reading of the box is the expectation), and nothing for runs that
// ended well.
TEST(MopacStops, ReasonIsTheBoxMopacClosesWith) {
    std::istringstream table(stopFixture("expected.txt"));
    int cases = 0, stops = 0;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t bar = line.find('|');
        ASSERT_NE(bar, std::string::npos) << line;
        const std::string name = line.substr(0, bar), reason = line.substr(bar + 1);
        const std::string output = stopFixture(name + ".out");
        ASSERT_FALSE(output.empty()) << name;
        EXPECT_EQ(MopacStopReason(output), reason) << name;
        ++cases;
        stops += !reason.empty();
    }
    EXPECT_GE(cases, 12);
    EXPECT_GE(stops, 8);
    EXPECT_EQ(MopacStopReason(stopFixture("geometry_in_error.out")),
              "ATOMS 3 AND 2 ARE SEPARATED BY 0.0000 ANGSTROMS. GEOMETRY IN ERROR, FIX FAULT BEFORE CONTINUING. Atoms: "
              "3 and 2");
    // A box cut short, or text after it, changes nothing; a long one is cut.
    const std::string box = " *     Error and normal termination messages reported in this calculation     *\n"
                            " *                                                                            *\n";
    EXPECT_EQ(MopacStopReason(box + " * UNABLE TO ACHIEVE SELF-CONSISTENCE   *\n"), "UNABLE TO ACHIEVE SELF-CONSISTENCE");
    EXPECT_EQ(MopacStopReason(box + " * A *\n ******\n * B *\n"), "A");
    std::string longBox = box;
    for (int k = 0; k < 20; ++k) longBox += " * A MESSAGE OF MOPAC THAT GOES ON *\n";
    EXPECT_EQ(MopacStopReason(longBox).size(), 225u);
    EXPECT_EQ(MopacStopReason("JOB ENDED NORMALLY\n"), "");
}

// UV-vis at MOPAC levels: MECI's state table after CIS. Its POLARIZATION
// columns are the squared transition dipole <0|x|n>^2 in angstrom^2: H2's
// sigma-sigma* singlet at R = 0.74 A has (sqrt(2) R / 2)^2 = R^2 / 2.
TEST(MopacSpectrum, ExcitedSingletsFromMecisStateTable) {
    std::vector<MopacExcitedState> states;
    ASSERT_EQ(ReadMopacExcitedStates(stopFixture("cis_h2.out"), &states), "");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_NEAR(states[0].dipole2[2], 0.74 * 0.74 / 2, 1e-4);
    EXPECT_EQ(states[0].dipole2[0], 0.0);
    // f = 2/3 dE |mu|^2 in atomic units.
    const double expected = 2.0 / 3.0 * states[0].energyEV / 27.211386 * (0.74 * 0.74 / 2) / (0.529177 * 0.529177);
    EXPECT_NEAR(MopacOscillatorStrength(states[0]), expected, 1e-6);

    // Water at AM1, CIS over 4 occupied and 2 empty orbitals: the singlets
    // only, the dipole-forbidden A2 state at zero strength.
    ASSERT_EQ(ReadMopacExcitedStates(stopFixture("cis.out"), &states), "");
    ASSERT_GE(states.size(), 4u);
    EXPECT_NEAR(states[0].energyEV, 6.733613, 1e-6);
    EXPECT_NEAR(states[0].dipole2[0], 0.0097, 1e-6);
    EXPECT_NEAR(states[1].energyEV, 8.233529, 1e-6);
    EXPECT_EQ(MopacOscillatorStrength(states[1]), 0.0);
    EXPECT_NEAR(states[2].dipole2[2], 0.0715, 1e-6);
    for (size_t k = 1; k < states.size(); ++k) EXPECT_GT(states[k].energyEV, states[k - 1].energyEV);

    EXPECT_NE(ReadMopacExcitedStates(stopFixture("optimised.out"), &states), "");
    EXPECT_TRUE(states.empty());
}

// The active space holds at most the orbitals asked for (six of each
// unless OCCUPIED= and UNOCCUPIED= say otherwise: MOPAC's time grows about
// tenfold with each orbital added to both), never splits orbitals of equal
// energy (MOPAC stops: "JOB STOPPED. TO CONTINUE, SPECIFY "GEO-OK"."), and
// never asks for more orbitals than there are.
TEST(MopacSpectrum, ActiveSpaceHoldsAtMostTheOrbitalsAskedWithoutSplittingDegenerateOnes) {
    // Forty orbitals, twenty occupied, one a hartree apart; pairs of equal
    // energy made where the edges of six would fall.
    std::vector<double> spaced;
    for (int k = 0; k < 40; ++k) spaced.push_back(-30.0 + k);
    std::vector<double> pairBelow = spaced, pairAbove = spaced;
    pairBelow[13] = pairBelow[14] = -16.5;  // orbitals 14 and 15 (from 1): six occupied would split them
    pairAbove[25] = pairAbove[26] = -4.5;   // orbitals 26 and 27: six empty would split them
    const struct {
        const char* name;
        std::vector<double> energies;
        int occupied, wantedOccupied, wantedEmpty, active, empty;
    } cases[] = {
        {"water at AM1: four occupied, two empty", {-40.2, -19.0, -14.4, -12.5, 4.1, 5.8}, 4, 6, 6, 4, 2},
        {"six of each by default", spaced, 20, kMopacCisOrbitals, kMopacCisOrbitals, 6, 6},
        {"a longer choice asked for", spaced, 20, 8, 9, 8, 9},
        {"a pair at the lower edge: one fewer", pairBelow, 20, 6, 6, 5, 6},
        {"a pair at the upper edge: one fewer", pairAbove, 20, 6, 6, 6, 5},
        {"more asked than there are", spaced, 20, 30, 30, 20, 20},
    };
    for (const auto& c : cases) {
        int active = -1, empty = -1;
        ASSERT_TRUE(MopacCisActiveSpace(c.energies, c.occupied, c.wantedOccupied, c.wantedEmpty, &active, &empty))
            << c.name;
        EXPECT_EQ(active, c.active) << c.name;
        EXPECT_EQ(empty, c.empty) << c.name;
    }
    int active = 0, empty = 0;
    EXPECT_FALSE(MopacCisActiveSpace(spaced, 0, 6, 6, &active, &empty)) << "nothing occupied";
    EXPECT_FALSE(MopacCisActiveSpace(spaced, 40, 6, 6, &active, &empty)) << "nothing empty";
    EXPECT_FALSE(MopacCisActiveSpace({-7.0, -5.0, -5.0, 1.0, 2.0}, 3, 1, 6, &active, &empty))
        << "one occupied orbital asked, and the highest is one of a pair";
}

// OCCUPIED= and UNOCCUPIED= choose the active space; a value that is not a
// whole number in range is refused by name before MOPAC runs.
TEST(MopacSpectrum, OrbitalsAskedComeFromOccupiedAndUnoccupied) {
    const struct {
        const char* words;
        int occupied, empty;
        const char* refusal;
    } cases[] = {
        {"", kMopacCisOrbitals, kMopacCisOrbitals, ""},
        {" OCCUPIED=8 UNOCCUPIED=7", 8, 7, ""},
        {" UNOCCUPIED=4", kMopacCisOrbitals, 4, ""},
        {" OCCUPIED=0", 0, 0, "The value of OCCUPIED= is not a whole number from 1 to 50."},
        {" OCCUPIED=2.5", 0, 0, "The value of OCCUPIED= is not a whole number from 1 to 50."},
        {" UNOCCUPIED=51", 0, 0, "The value of UNOCCUPIED= is not a whole number from 1 to 50."},
        {" UNOCCUPIED=X", 0, 0, "The value of UNOCCUPIED= is not a whole number from 1 to 50."},
    };
    for (const auto& c : cases) {
        int occupied = 0, empty = 0;
        EXPECT_EQ(MopacCisOrbitalsAsked(job(std::string("SOPT AM1 UVVIS") + c.words, 1, "t"), &occupied, &empty),
                  c.refusal)
            << c.words;
        if (c.refusal[0]) continue;
        EXPECT_EQ(occupied, c.occupied) << c.words;
        EXPECT_EQ(empty, c.empty) << c.words;
    }
    // The output names the orbitals used, and how to take more where some
    // were left out.
    EXPECT_EQ(MopacCisSpaceText(4, 2, 4, 6), "4 occupied and 2 empty orbitals (orbitals 1 to 6 of 6)");
    EXPECT_EQ(MopacCisSpaceText(6, 6, 11, 20),
              "6 occupied and 6 empty orbitals (orbitals 6 to 17 of 20; OCCUPIED=n and UNOCCUPIED=n choose more, each "
              "orbital added to both taking about ten times as long)");
}
