// The job's input, the choice of engine by level of theory, and the psi4
// input made from it (allowed words only; the title never as code).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/jobs/MonitorLink.h"
#include "CLMacGUI/jobs/tests/support/JobsSandbox.h"
#include "outside/engine/EngineJob.h"
#include "outside/engine/EngineRun.h"
#include "outside/engine/MopacEngine.h"
#include "outside/engine/Psi4Engine.h"

namespace {

const char* const kWater = "8 0.0 0.0 0.1173\n1 0.0 0.7572 -0.4692\n1 0.0 -0.7572 -0.4692\nENDCART\n";

EngineJob job(const std::string& keywords, int multiplicity = 1, const std::string& title = "water") {
    EngineJob j;
    std::string text = keywords + "\n" + title + "\n0 " + std::to_string(multiplicity) + "\n" + kWater;
    EXPECT_EQ(ReadEngineJob(text, &j), "");
    return j;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A job of count waters on a 3-angstrom grid.
EngineJob waters(const std::string& keywords, int count, int multiplicity = 1) {
    std::string text = keywords + "\nwaters\n0 " + std::to_string(multiplicity) + "\n";
    for (int k = 0; k < count; ++k) {
        const double x = 3.0 * (k % 10), y = 3.0 * (k / 10 % 10), z = 3.0 * (k / 100);
        text += "8 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
        text += "1 " + std::to_string(x + 0.96) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
        text += "1 " + std::to_string(x - 0.24) + " " + std::to_string(y + 0.93) + " " + std::to_string(z) + "\n";
    }
    EngineJob j;
    EXPECT_EQ(ReadEngineJob(text + "ENDCART\n", &j), "");
    return j;
}

// Basis functions counted from psi4's basis files as psi4 builds them
// (tools/engine/make_basis_counts.py): cartesian and spherical files,
// SP shells, and functions up to f.
TEST(Psi4Basis, FunctionCountsArePsi4s) {
    const std::string data = std::string(OV_TEST_DATA_DIR) + "/";
    const std::map<std::string, std::string> molecules = {
        {"water", "8 0 0 0.1173\n1 0 0.7572 -0.4692\n1 0 -0.7572 -0.4692\n"},
        {"formaldehyde", "6 0 0 -0.529\n8 0 0 0.677\n1 0 0.935 -1.118\n1 0 -0.935 -1.118\n"},
        {"methylamine", "6 0 0 0\n7 1.47 0 0\n1 -0.36 1.03 0\n1 -0.36 -0.51 0.89\n1 -0.36 -0.51 -0.89\n"
                        "1 1.81 -0.47 0.82\n1 1.81 -0.47 -0.82\n"},
    };
    int rows = 0;
    std::istringstream lines(slurp(data + "basis_counts.txt"));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string part; std::getline(fields, part, '|');) f.push_back(part);
        ASSERT_EQ(f.size(), 4u) << line;
        EngineJob j;
        ASSERT_EQ(ReadEngineJob("SOPT HF\nm\n0 1\n" + molecules.at(f[2]) + "ENDCART\n", &j), "");
        std::string missing;
        EXPECT_EQ(Psi4BasisFunctionCount(slurp(data + f[1]), j.atoms, &missing), std::stol(f[3])) << line;
        EXPECT_EQ(missing, "");
        ++rows;
    }
    EXPECT_EQ(rows, 9);
    EngineJob silane;
    ASSERT_EQ(ReadEngineJob("SOPT HF\nm\n0 1\n14 0 0 0\n1 1.48 0 0\nENDCART\n", &silane), "");
    std::string missing;
    EXPECT_EQ(Psi4BasisFunctionCount(slurp(data + "basis_cc-pvdz.gbs"), silane.atoms, &missing), 0);
    EXPECT_EQ(missing, "Si");
}

// A job is refused before anything runs when what it needs cannot fit
// the memory a job may use or the machine's; the message names the
// estimate and the size it comes from, then the limit and the setting
// that raises it, or the machine's memory when no setting would help. It
// fits the job's message line (131 characters).
TEST(EngineMemory, JobsThatCannotFitAreRefusedWithTheEstimate) {
    const std::string basis = slurp(std::string(OV_TEST_DATA_DIR) + "/basis_6-31gs.gbs");
    const EngineJob am1 = waters("SOPT AM1", 1000), hf = waters("SOPT HF/6-31G*", 100),
                    uhf = waters("SOPT UHF/6-31G*", 100, 3), small = waters("SOPT HF/6-31G*", 10);
    const struct {
        const char* name;
        const EngineJob& job;
        long limitMB, machineMB;
        const char* refusal;
    } cases[] = {
        // 3,000 atoms at AM1: 6,000 orbitals, about 4.4 GB (MOPAC reached
        // 3.5 GB in its second SCF iteration): it fits this machine.
        {"am1 fits the machine", am1, 0, 24000, ""},
        {"am1 above the job limit", am1, 2048, 24000,
         "The job needs about 4427 MB (6000 orbitals) and a job may use 2048 MB: raise Job memory (MB) in Preferences."},
        {"am1 above the machine without a limit", am1, 0, 4000,
         "The job needs about 4427 MB (6000 orbitals); this machine has 4000 MB."},
        {"am1 above the machine under a larger limit", am1, 8192, 4000,
         "The job needs about 4427 MB (6000 orbitals); this machine has 4000 MB."},
        // 1,900 functions: the SCF's matrices alone outgrow psi4's 256 MB.
        {"hf above the default setting", hf, 0, 24000,
         "The job needs about 1863 MB (1900 basis functions) and a job may use 256 MB: raise Job memory (MB) in "
         "Preferences."},
        // The whole process stays within the setting: direct J and K and
        // the matrices psi4 does not count against it are counted.
        {"hf direct beyond its limit", hf, 1024, 24000,
         "The job needs about 1863 MB (1900 basis functions) and a job may use 1024 MB: raise Job memory (MB) in "
         "Preferences."},
        {"hf direct within its limit", hf, 2048, 24000, ""},
        {"two spins need twice the matrices", uhf, 1024, 24000,
         "The job needs about 3625 MB (1900 basis functions) and a job may use 1024 MB: raise Job memory (MB) in "
         "Preferences."},
        // Direct J and K on one thread: 40 more square matrices.
        {"direct integrals outgrow a small machine", hf, 1024, 1800,
         "The job needs about 1863 MB (1900 basis functions); this machine has 1800 MB."},
        {"in-core integrals within the limit", small, 4096, 24000, ""},
        {"in-core integrals above the machine", small, 4096, 2000,
         "The job needs about 2619 MB (190 basis functions); this machine has 2000 MB."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_LE(std::string(c.refusal).size(), 131u);
        const EngineLevel level = ChooseEngineLevel(c.job);
        ASSERT_EQ(level.refusal, "");
        EXPECT_EQ(EngineMemoryRefusal(c.job, level, c.limitMB, c.machineMB, basis), c.refusal);
    }
    // What the job computes besides its SCF (Psi4JobPartsFor): ammonia's
    // frequencies held 421 MB at a 256 MB setting while the estimate said
    // 100. psi4's analytic Hessian takes about 430 MB: at 256 MB the
    // Hessian comes from differences of gradients instead. The CI of a
    // UV-vis spectrum held 417 MB for water whatever the setting, its
    // subspace's two cubes; with a subspace of four vectors a root it fits
    // the 256 MB of an unset limit.
    const EngineJob freq = job("SOPT FREQ HF 6-31G*"), uv = job("SOPT HF 6-31G* UVVIS");
    EXPECT_EQ(EngineMemoryRefusal(freq, ChooseEngineLevel(freq), 512, 24000, basis), "");
    EXPECT_EQ(EngineMemoryRefusal(freq, ChooseEngineLevel(freq), 256, 24000, basis), "");
    EXPECT_TRUE(Psi4JobPartsFor(freq, 19, 512).analyticHessian);
    const Psi4JobParts finite = Psi4JobPartsFor(freq, 19, 256);
    EXPECT_FALSE(finite.analyticHessian);
    EXPECT_TRUE(finite.hessianByGradients);
    EXPECT_LE(Psi4MemoryMB(19, 256, 1, finite).totalMB, 256);
    EXPECT_EQ(EngineMemoryRefusal(uv, ChooseEngineLevel(uv), 0, 24000, basis), "");
    // A limit an rc file's MEMORY set is raised there, not in the preferences.
    EXPECT_EQ(EngineMemoryRefusal(hf, ChooseEngineLevel(hf), 256, 24000, basis, "/home/u/.qchemrc"),
              "The job needs about 1863 MB (1900 basis functions) and a job may use 256 MB: raise MEMORY in "
              "/home/u/.qchemrc.");
    // psi4's integrals in core (190 functions) and direct (1,900).
    EXPECT_EQ(Psi4MemoryMB(190, 4096, 1, Psi4JobParts()).totalMB, 2619);
    EXPECT_TRUE(Psi4MemoryMB(190, 4096, 1, Psi4JobParts()).inCore);
    EXPECT_EQ(Psi4MemoryMB(1900, 4096, 1, Psi4JobParts()).budgetMB, 661);
    EXPECT_FALSE(Psi4MemoryMB(1900, 4096, 1, Psi4JobParts()).inCore);
    EXPECT_EQ(Psi4MemoryMB(19, 256, 1, Psi4JobParts()).totalMB, 100);
    // Direct J and K take about 40 square matrices a thread beyond psi4's
    // budget (40 waters in 6-31G* on 8 threads: 1,651 MB at a 512 MB
    // setting), so threads stop where the setting is full.
    EXPECT_EQ(Psi4MemoryMB(760, 512, 8, Psi4JobParts()).totalMB, 1616);
    EXPECT_EQ(Psi4ThreadsWithinSetting(760, 512, 8, Psi4JobParts()), 1);
    EXPECT_EQ(Psi4ThreadsWithinSetting(380, 512, 8, Psi4JobParts()), 8);
    EXPECT_EQ(Psi4ThreadsWithinSetting(1900, 4096, 8, Psi4JobParts()), 3);
    EXPECT_EQ(Psi4ThreadsWithinSetting(190, 4096, 8, Psi4JobParts()), 8);  // in core: threads add little
    EXPECT_EQ(Psi4ThreadsWithinSetting(0, 256, 8, Psi4JobParts()), 8);     // basis size not known
}

TEST(EngineJob, ReadsKeywordLinesTitleChargeAndAtoms) {
    EngineJob j;
    ASSERT_EQ(ReadEngineJob("C OPT B3LYP\n  6-31G* MAXCYCLE=40\n  a title  \n-1 2\n" + std::string(kWater) +
                                "TEMPERATURE=350\n",
                            &j),
              "");
    EXPECT_EQ(j.keywords, "OPT B3LYP 6-31G* MAXCYCLE=40");
    EXPECT_EQ(j.words, (std::vector<std::string>{"OPT", "B3LYP", "6-31G*", "MAXCYCLE=40"}));
    EXPECT_EQ(j.propertyWords, (std::vector<std::string>{"TEMPERATURE=350"}));
    EXPECT_EQ(j.title, "  a title  ");
    EXPECT_EQ(j.charge, -1);
    EXPECT_EQ(j.multiplicity, 2);
    ASSERT_EQ(j.atoms.size(), 3u);
    EXPECT_EQ(j.atoms[1].z, 1);
    EXPECT_DOUBLE_EQ(j.atoms[2].y, -0.7572);
}

TEST(EngineJob, RefusesInputItCannotUse) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "The job's input is empty."},
        {"HF 6-31G*\ntitle\n", "The job's input has no charge and multiplicity line."},
        {"HF 6-31G*\ntitle\n0 0\n8 0 0 0\nENDCART\n", "The job's charge and multiplicity line cannot be read."},
        {"HF 6-31G*\ntitle\n0 1\n8 0 0\nENDCART\n", "Atom line 1 of the job's input cannot be read."},
        {"HF 6-31G*\ntitle\n0 1\n8 0 0 0\n", "The job's input has no ENDCART line."},
        {"HF 6-31G*\ntitle\n0 1\n0 1 1 1\nENDCART\n", "The job has no atoms."},
    };
    for (const auto& c : cases) {
        EngineJob j;
        EXPECT_EQ(ReadEngineJob(c.text, &j), c.reason) << c.text;
    }
}

// Frozen atoms and constraints: read only when the keywords use them,
// serials mapped past ligand points, NOE bounds left aside, bad ones refused.
TEST(EngineJob, FrozenAtomsAndConstraintsWhenTheKeywordsUseThem) {
    const std::string atoms = "8 0.0 0.0 0.1173\n0 5.0 5.0 5.0\n1 0.0 0.7572 -0.4692\n1 0.0 -0.7572 -0.4692\nENDCART\n";
    const std::string blocks = "FROZEN\n    3\nENDFROZEN\nBEGINCONSTRAINTS\n DIST    1    4   1.050000\n"
                               " NOE1    1    3   2.000000\n ANGL    3    1    4 100.000000\n"
                               " TORS    1    3    4    1  10.000000\nENDCONSTRAINTS\nTEMPERATURE=350\n";
    EngineJob j;
    ASSERT_EQ(ReadEngineJob("OPT HF 6-31G* PARTIAL CONSTRAIN\nt\n0 1\n" + atoms + blocks, &j), "");
    EXPECT_EQ(j.frozen, std::vector<int>{1});
    ASSERT_EQ(j.constraints.size(), 3u);
    EXPECT_EQ(j.constraints[0].atoms, (std::vector<int>{0, 2}));
    EXPECT_DOUBLE_EQ(j.constraints[0].value, 1.05);
    EXPECT_EQ(j.constraints[1].atoms, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(j.constraints[2].atoms.size(), 4u);
    EXPECT_EQ(j.propertyWords, std::vector<std::string>{"TEMPERATURE=350"});

    ASSERT_EQ(ReadEngineJob("OPT HF 6-31G*\nt\n0 1\n" + atoms + blocks, &j), "");
    EXPECT_TRUE(j.frozen.empty() && j.constraints.empty()) << "not asked for";

    const struct {
        const char* block;
        const char* reason;
    } bad[] = {
        {"FROZEN\n 2\nENDFROZEN\n", "A frozen atom of the job's input is not an atom of the calculation."},
        {"FROZEN\n 9\nENDFROZEN\n", "A frozen atom of the job's input is not an atom of the calculation."},
        {"BEGINCONSTRAINTS\n DIST 1 7 1.0\nENDCONSTRAINTS\n",
         "A constraint of the job's input names no atom of the calculation."},
        {"BEGINCONSTRAINTS\n DIST 1 3 -1.0\nENDCONSTRAINTS\n", "A constraint of the job's input has no usable value."},
        {"BEGINCONSTRAINTS\n ANGL 1 3 4\nENDCONSTRAINTS\n", "A constraint of the job's input has no usable value."},
        {"BEGINCONSTRAINTS\n PLAN 1 3 4\nENDCONSTRAINTS\n", "The constraint \"PLAN\" of the job's input is not known."},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.block);
        EXPECT_EQ(ReadEngineJob("OPT AM1 PARTIAL CONSTRAIN\nt\n0 1\n" + atoms + c.block, &j), c.reason);
    }
}

TEST(Psi4Input, FrozenAtomsAndConstraintsGoToTheOptimiser) {
    EngineJob j;
    ASSERT_EQ(ReadEngineJob("OPT HF 6-31G* PARTIAL CONSTRAIN\nt\n0 1\n" + std::string(kWater) +
                                "FROZEN\n 2\nENDFROZEN\nBEGINCONSTRAINTS\n DIST 1 3 1.05\n ANGL 2 1 3 100\n"
                                "ENDCONSTRAINTS\n",
                            &j),
              "");
    std::string error;
    std::string input = MakePsi4Input(j, ChooseEngineLevel(j), Psi4Limits{}, &error);
    EXPECT_NE(input.find("    'frozen_cartesian': ' 2 xyz',\n"), std::string::npos) << input;
    EXPECT_NE(input.find("    'fixed_distance': ' 1 3 1.05000000',\n"), std::string::npos);
    EXPECT_NE(input.find("    'fixed_bend': ' 2 1 3 100.00000000',\n"), std::string::npos);
    EXPECT_EQ(input.find("fixed_dihedral"), std::string::npos);
    EngineJob single = j;
    single.words = {"HF", "6-31G*"};
    EXPECT_EQ(MakePsi4Input(single, ChooseEngineLevel(single), Psi4Limits{}, &error).find("frozen"),
              std::string::npos)
        << "a single point has nothing to hold";
}

TEST(EngineLevel, DispatchesByClassAndRefusesByName) {
    const struct {
        const char* keywords;
        int multiplicity;
        EngineKind engine;
        const char* method;     // psi4 method, MOPAC keyword, or the refusal
        const char* reference;  // psi4 reference
    } cases[] = {
        {"SOPT HF 6-31G*", 1, EngineKind::kPsi4, "scf", "rhf"},
        {"SOPT 6-31G*", 1, EngineKind::kPsi4, "scf", "rhf"},
        {"SOPT HF/6-31G*", 1, EngineKind::kPsi4, "scf", "rhf"},
        {"SOPT UHF 6-31G*", 3, EngineKind::kPsi4, "scf", "uhf"},
        {"SOPT HF 6-31G*", 3, EngineKind::kPsi4, "scf", "uhf"},
        {"SOPT RHF 6-31G*", 3, EngineKind::kPsi4, "scf", "rohf"},
        {"SOPT ROHF 6-31G*", 2, EngineKind::kPsi4, "scf", "rohf"},
        {"OPT B3LYP 6-31G*", 1, EngineKind::kPsi4, "b3lyp", "rks"},
        {"SOPT UBLYP 6-31G*", 2, EngineKind::kPsi4, "blyp", "uks"},
        {"SOPT BP 6-31G*", 1, EngineKind::kPsi4, "bp86", "rks"},
        {"SOPT SVWN 6-31G*", 1, EngineKind::kPsi4, "svwn", "rks"},
        {"SOPT MP2 CC-PVDZ", 1, EngineKind::kPsi4, "mp2", "rhf"},
        {"SOPT RIMP2 CC-PVDZ", 1, EngineKind::kPsi4, "mp2", "rhf"},
        {"SOPT UMP2 6-31G*", 2, EngineKind::kPsi4, "mp2", "uhf"},
        {"SOPT CCSD(T) CC-PVDZ", 1, EngineKind::kPsi4, "ccsd(t)", "rhf"},
        {"SOPT QCISD 6-31G*", 1, EngineKind::kPsi4, "qcisd", "rhf"},
        {"SOPT AM1", 1, EngineKind::kMopac, "AM1", ""},
        {"OPT PM3", 1, EngineKind::kMopac, "PM3", ""},
        {"SOPT MNDOD", 1, EngineKind::kMopac, "MNDOD", ""},
        {"SOPT RM1", 1, EngineKind::kMopac, "RM1", ""},
        {"SOPT EDF1 6-31G*", 1, EngineKind::kNone, "EDF1/6-31G* is not available on this system", ""},
        {"SOPT AM1D", 1, EngineKind::kNone, "AM1D is not available on this system", ""},
        {"SOPT LMP2 6-31G*", 1, EngineKind::kNone, "LMP2/6-31G* is not available on this system", ""},
        // Refused with the reason: an open shell at a level beyond MP2 (the
        // same check as before submission), a reference psi4 has not at
        // the level, a basis its library lacks.
        {"SOPT UCCSD 6-31G*", 2, EngineKind::kNone,
         "UCCSD/6-31G* is not available on this system for an open shell (multiplicity 2): psi4 runs the correlated "
         "levels beyond MP2 on closed shells only.",
         ""},
        {"SOPT CCSD(T) 3-21G", 2, EngineKind::kNone,
         "CCSD(T)/3-21G is not available on this system for an open shell (multiplicity 2): psi4 runs the correlated "
         "levels beyond MP2 on closed shells only.",
         ""},
        {"SOPT UCCSD 6-31G*", 1, EngineKind::kNone,
         "UCCSD/6-31G* is not available on this system: psi4 runs CCSD on closed shells only.", ""},
        {"SOPT HF LACVP*", 1, EngineKind::kNone,
         "LACVP* is not available on this system: psi4 here has no basis set of that name.", ""},
        {"SOPT LACVP*", 1, EngineKind::kNone,
         "LACVP* is not available on this system: psi4 here has no basis set of that name.", ""},
        {"SOPT RMP2 6-31G*", 3, EngineKind::kNone,
         "RMP2/6-31G* is not available on this system: psi4 runs MP2 on RHF and UHF references (U for open shells).",
         ""},
        {"SOPT HF DEF2-SVP", 1, EngineKind::kPsi4, "scf", "rhf"},
        {"SOPT B3LYP def2-TZVP", 1, EngineKind::kPsi4, "b3lyp", "rks"},
        // Results asked for besides the energy that no engine here gives.
        {"OPT HF 6-31G* NMR", 1, EngineKind::kNone,
         "NMR is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings.", ""},
        {"SOPT AM1 LOCALIZED", 1, EngineKind::kNone,
         "LOCALIZED is not available on this system: the engine steps here write canonical orbitals only.", ""},
        {"SOPT B3LYP 6-31G* UVVIS", 1, EngineKind::kNone,
         "UVVIS at B3LYP/6-31G* is not available on this system: psi4 here has no time-dependent DFT, and UV-vis "
         "spectra come from CIS at Hartree-Fock and semi-empirical levels only.",
         ""},
        {"SOPT HF 6-31G* UVVIS", 1, EngineKind::kPsi4, "scf", "rhf"},
        {"SOPT AM1 UVVIS", 1, EngineKind::kMopac, "AM1", ""},
        {"SOPT CIS 6-31G*", 1, EngineKind::kNone, "CIS/6-31G* is not available on this system", ""},
        {"G3", 1, EngineKind::kNone, "G3 is not available on this system", ""},
        {"SOPT G3 3-21G", 1, EngineKind::kNone, "G3 is not available on this system", ""},
        {"SOPT MMFF", 1, EngineKind::kNone, "MMFF is not available on this system", ""},
        {"SCONFANAL AM1", 1, EngineKind::kNone,
         "SCONFANAL is not available on this system: no engine step here searches conformers.", ""},
        {"SOPT", 1, EngineKind::kNone, "The job names no level of theory.", ""},
        // Words no part of the system knows: a method without an engine
        // here, never left out (the application keeps its default method
        // beside such a word).
        {"SOPT PM6", 1, EngineKind::kNone, "PM6 is not available on this system.", ""},
        {"SOPT HF 3-21G PM6", 1, EngineKind::kNone, "PM6 is not available on this system.", ""},
        {"SOPT M06 6-31G*", 1, EngineKind::kNone, "M06 is not available on this system.", ""},
        {"SOPT HF 6-31G* M06", 1, EngineKind::kNone, "M06 is not available on this system.", ""},
        // The words the command list and the task list write into a step
        // whose program honours them (KeywordsForStepProgram).
        {"OPT HF 3-21G PREOPT=MMFF PRINTLEV=0 SAVEFILES", 1, EngineKind::kPsi4, "scf", "rhf"},
        // ... and those it does not honour, given by hand.
        {"OPT HF 3-21G AVAILRAM=12582912", 1, EngineKind::kNone,
         "AVAILRAM=12582912 is not available on this system: a job's memory is set by Job memory (MB) in "
         "Preferences.",
         ""},
        {"OPT AM1 DOPROPIN NOSYMTRY CONSTRAIN PARTIAL MAXCYCLE=20 SPIN_AND_WATCH=1", 1, EngineKind::kMopac, "AM1", ""},
    };
    for (const auto& c : cases) {
        EngineLevel level = ChooseEngineLevel(job(c.keywords, c.multiplicity));
        EXPECT_EQ(level.engine, c.engine) << c.keywords;
        const std::string& got = c.engine == EngineKind::kPsi4    ? level.psi4Method
                                 : c.engine == EngineKind::kMopac ? level.mopacMethod
                                                                  : level.refusal;
        EXPECT_EQ(got, c.method) << c.keywords;
        EXPECT_EQ(level.reference, c.reference) << c.keywords;
    }
}

// UHF beside the method of a singlet was dropped: MOPAC and psi4 ran
// restricted. A reference word beside another method is that method's
// reference at either engine, never a second method; words no step
// honours are refused by name in every spelling, on a continuation line
// too.
TEST(EngineLevel, AReferenceWordBesideTheMethodIsItsReference) {
    std::string error;
    EngineJob am1 = job("SOPT AM1 UHF", 1, "t");
    const EngineLevel semi = ChooseEngineLevel(am1);
    ASSERT_EQ(semi.engine, EngineKind::kMopac) << semi.refusal;
    EXPECT_EQ(MakeMopacInput(am1, semi, &error).substr(0, 30), "AM1 1SCF CHARGE=0 UHF SINGLET ");
    const struct {
        const char* keywords;
        int multiplicity;
        const char* reference;  // psi4's, or the refusal
    } cases[] = {
        {"SOPT HF 6-31G* UHF", 1, "uhf"},
        {"SOPT HF 6-31G* uhf", 1, "uhf"},
        {"SOPT B3LYP 6-31G* UHF", 1, "uks"},
        {"SOPT MP2 6-31G* UHF", 1, "uhf"},
        {"SOPT HF 6-31G* RHF", 3, "rohf"},
        {"SOPT HF 6-31G* ROHF", 1, "rohf"},
        {"SOPT HF 6-31G* UHF RHF", 1, "The reference words UHF and RHF conflict: a job runs one reference."},
        {"C SOPT AM1\n  nmr=1", 1,
         "nmr=1 is not available on this system: neither psi4 nor MOPAC here computes NMR shieldings."},
        {"SOPT AM1 POLAR", 1, "POLAR is not available on this system: no engine step here computes polarizabilities."},
        {"SOPT AM1 UVVIS=1", 1, "UVVIS=1 is not available on this system: UVVIS is written without a value."},
    };
    for (const auto& c : cases) {
        const EngineLevel level = ChooseEngineLevel(job(c.keywords, c.multiplicity));
        EXPECT_EQ(level.engine == EngineKind::kPsi4 ? level.reference : level.refusal, c.reference) << c.keywords;
    }
}

// One method in one basis: a level written as one word means both, and
// level words that disagree are refused by name before anything runs, as
// are options that would be left out (the wrong level would run as if
// asked for).
TEST(EngineLevel, ConflictingLevelWordsAreRefusedByName) {
    const struct {
        const char* keywords;
        const char* refusal;  // "" when it runs
        const char* pretty;   // the level that runs
    } cases[] = {
        {"SOPT HF/6-31G*", "", "6-31G*"},
        {"SOPT HF 6-31G* HF/6-31G*", "", "6-31G*"},
        {"SOPT B3LYP/3-21G", "", "B3LYP/3-21G"},
        {"SOPT HF 3-21G HF/6-31G*", "The level words 3-21G and HF/6-31G* conflict: a job runs one method in one basis set.",
         ""},
        {"SOPT B3LYP HF 6-31G*", "The level words B3LYP and HF conflict: a job runs one method in one basis set.", ""},
        {"SOPT HF B3LYP 6-31G*", "The level words HF and B3LYP conflict: a job runs one method in one basis set.", ""},
        {"SOPT AM1 PM3", "The level words AM1 and PM3 conflict: a job runs one method in one basis set.", ""},
        {"SOPT HF 3-21G 6-31G*", "The level words 3-21G and 6-31G* conflict: a job runs one method in one basis set.",
         ""},
        {"SOPT MP2 B3LYP/6-31G* 6-31G*",
         "The level words MP2 and B3LYP/6-31G* conflict: a job runs one method in one basis set.", ""},
        {"SOPT AM1 6-31G*", "The level words AM1 and 6-31G* conflict: AM1 takes no basis set.", ""},
        {"SOPT HF 6-31G* METHOD=M06",
         "METHOD=M06 is not available on this system: no engine step here searches conformers.", ""},
        {"SOPT HF 6-31G* SCF_TYPE=DF", "SCF_TYPE=DF is not available on this system.", ""},
        {"SOPT RI-MP2 6-31G*", "", "RI-MP2/6-31G*"},
        {"SOPT RIMP2 6-31G*", "", "RIMP2/6-31G*"},
        {"SOPT CCSD(T) 6-31G*", "", "CCSD(T)/6-31G*"},
        {"SOPT QCISD(T) 6-31G*", "", "QCISD(T)/6-31G*"},
        {"SOPT UMP2 6-31G*", "", "MP2/6-31G*"},
        {"SOPT RM1", "", "RM1"},
    };
    for (const auto& c : cases) {
        EngineLevel level = ChooseEngineLevel(job(c.keywords));
        EXPECT_EQ(level.refusal, c.refusal) << c.keywords;
        EXPECT_EQ(level.engine == EngineKind::kNone, c.refusal[0] != '\0') << c.keywords;
        if (!c.refusal[0]) {
            EXPECT_EQ(level.pretty, c.pretty) << c.keywords;
        }
    }
    EngineLevel slash = ChooseEngineLevel(job("SOPT HF/6-31G*"));
    EXPECT_EQ(slash.psi4Basis, "6-31g*");
    EXPECT_EQ(slash.method, "HF");
}

TEST(EngineLevel, TasksAndTheCorrelatedEnergy) {
    EngineLevel opt = ChooseEngineLevel(job("OPT FREQ MP2 6-31G*"));
    EXPECT_EQ(opt.task, EngineTask::kOptimize);
    EXPECT_TRUE(opt.frequencies);
    EXPECT_TRUE(opt.correlated);
    EXPECT_EQ(opt.psi4Option, "mp2_type conv");
    EXPECT_EQ(ChooseEngineLevel(job("TSOPT HF 3-21G")).task, EngineTask::kTransitionState);
    EngineLevel dft = ChooseEngineLevel(job("SOPT B3LYP 6-31G*"));
    EXPECT_EQ(dft.task, EngineTask::kEnergy);
    EXPECT_TRUE(dft.density);
    EXPECT_FALSE(dft.correlated);
    EXPECT_EQ(ChooseEngineLevel(job("SOPT AM1")).basis, "AM1");
}

TEST(Psi4Input, BasisFilesFollowPsi4Naming) {
    EXPECT_EQ(Psi4BasisFileName("6-31G*"), "6-31gs.gbs");
    EXPECT_EQ(Psi4BasisFileName("6-311++G**"), "6-311ppgss.gbs");
    EXPECT_EQ(Psi4BasisFileName("6-31G(D,P)"), "6-31g_d_p_.gbs");
    EXPECT_EQ(Psi4BasisFileName("CC-PVDZ"), "cc-pvdz.gbs");
    EXPECT_EQ(Psi4BasisFileName("DEF2-SV(P)"), "def2-sv_p_.gbs");
    EXPECT_EQ(Psi4BasisFileName("def2-SVP"), "def2-svp.gbs");
}

// psi4's out-of-core PK reads its integrals from disk in every iteration
// on one thread (aspirin HF/3-21G, 133 functions, at the default 512 MB:
// 73 s on 8 threads against 7.6 s integral-direct).
// What psi4 allocates by algorithm, guess and threads (MB): in-core PK
// supermatrices, direct J and K (40 square matrices a thread), and on one
// thread the fitted guess, kept through the direct iterations, taken only
// where it fits the setting. HF/6-31G* of a 101-atom alkane (631
// functions) at 512 MB kept a guess of about 437 MB the estimate did not
// count, and psi4 failed; it now runs direct without it.
TEST(EngineMemory, EstimateCountsAlgorithmGuessAndThreads) {
    const struct {
        const char* name;
        long functions, settingMB;
        bool twoSpins;
        int threads;
        bool inCore, fittedGuess;
        long guessMB, budgetMB, totalMB;
    } rows[] = {
        {"5 waters in core", 95, 512, false, 1, true, false, 0, 160, 260},
        {"aspirin 3-21G direct, guess", 133, 512, false, 1, false, true, 182, 185, 291},
        // The guess as measured on benzene and cyclooctadiene (psi4's fitted
        // guess held 175 and 289 MB): 7 waters at 256 MB go without it.
        {"7 waters at 256 MB: it would not fit", 133, 256, false, 1, false, false, 0, 3, 109},
        {"8 waters at 256 MB: it would not (psi4 reached 260 MB)", 152, 256, false, 1, false, false, 0, 4, 111},
        {"9 waters at 256 MB: nor here (psi4 reached 299 MB)", 171, 256, false, 1, false, false, 0, 5, 114},
        {"9 waters on 8 threads: no guess", 171, 256, false, 8, false, false, 0, 5, 177},
        // The guess fills psi4's share of the setting and its fitting metric
        // comes beside it: caffeine HF/6-31G* held 532 MB at 512 with it.
        {"caffeine at 512 MB: the guess would pass the setting", 230, 512, false, 1, false, false, 0, 10, 126},
        {"caffeine with two spins: no room", 230, 512, true, 1, false, false, 0, 19, 152},
        {"alkane, 631 functions, one thread", 631, 512, false, 1, false, false, 0, 73, 294},
        {"alkane on 8 threads", 631, 512, false, 8, false, false, 0, 73, 1145},
        {"alkane at 4 GB keeps the guess", 631, 4096, false, 1, false, true, 3509, 3582, 3803},
        {"100 waters at 4 GB", 1900, 4096, false, 1, false, false, 0, 661, 1863},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Psi4JobParts parts;
        parts.twoSpins = r.twoSpins;
        const Psi4Memory m = Psi4MemoryMB(r.functions, r.settingMB, r.threads, parts);
        EXPECT_EQ(m.inCore, r.inCore);
        EXPECT_EQ(m.fittedGuess, r.fittedGuess);
        EXPECT_EQ(m.guessMB, r.guessMB);
        EXPECT_EQ(m.budgetMB, r.budgetMB);
        EXPECT_EQ(m.totalMB, r.totalMB);
        if (r.threads == 1) {
            EXPECT_TRUE(m.inCore || m.totalMB <= r.settingMB) << "a direct job fits its setting";
        }
    }
    // The alkane at the default 512 MB runs rather than being refused.
    const EngineJob alkane = job("SOPT HF 6-31G*", 1);
    EXPECT_EQ(Psi4ThreadsWithinSetting(631, 512, 8, Psi4JobParts()), 2);
    Psi4Limits limits{512, 1, 631};
    std::string error;
    const std::string input = MakePsi4Input(alkane, ChooseEngineLevel(alkane), limits, &error);
    EXPECT_NE(input.find("'scf_type': 'direct',\n    'df_scf_guess': False,"), std::string::npos) << input;
    EXPECT_EQ(Psi4MemoryLine(limits, Psi4JobParts(), 280),
              " Memory: integrals direct, 1 thread, about 294 MB estimated in a setting of 512 MB; psi4 held at most "
              "280 MB.\n\n");
}

// The estimate against psi4's largest resident size, measured through the
// engine step one job at a time for each kind of job the Calculations
// dialog offers at psi4 levels (energy, geometries, frequencies, UV-vis;
// Hartree-Fock, the functionals, MP2 and beyond; closed and open shells;
// integrals in core and direct) and sizes
// (tools/engine/measure_psi4_memory.py): never below what psi4 held, not
// far above it, and within the setting, with the choices the estimate made
// (integrals, guess, Hessian) those that ran. A job refused before psi4
// ran is kept with its estimate, which passes its setting. Acetaldehyde's
// B3LYP/6-31G* frequencies held 797 MB at a 512 MB setting where the
// estimate said 287; toluene's B3LYP/6-31G* energy 598 where it said 379;
// glycine's MP2/6-31G* (several heteroatoms, no symmetry) 332 where it
// said 298.
TEST(EngineMemory, EstimateHoldsOverPsi4sMeasuredPeaks) {
    std::istringstream table(slurp(std::string(OV_TEST_DATA_DIR) + "/psi4_memory.txt"));
    int measured = 0, refused = 0;
    std::map<std::string, int> kinds;
    std::set<std::string> rowNames;
    for (std::string line; std::getline(table, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '|');) f.push_back(field);
        ASSERT_EQ(f.size(), 12u) << line;
        SCOPED_TRACE(f[0]);
        rowNames.insert(f[0]);
        const int multiplicity = std::atoi(f[2].c_str());
        const EngineLevel level = ChooseEngineLevel(job(f[1], multiplicity));
        ASSERT_EQ(level.refusal, "");
        const long functions = std::atol(f[3].c_str()), setting = std::atol(f[6].c_str());
        const int threads = std::atoi(f[7].c_str());
        const std::string& choices = f[8];
        const int32_t none[1] = {0};
        Psi4JobParts parts = Psi4JobPartsOf(f[1].c_str(), multiplicity, 0, none, 1, functions, setting);
        parts.atoms = std::atol(f[4].c_str());
        parts.occupied = std::atol(f[5].c_str());
        if (choices == "refused") {
            if (parts.analyticHessian) {  // as the engine chooses with the row's atoms
                parts.analyticHessian = Psi4MemoryMB(functions, setting, 1, parts).totalMB <= setting;
                parts.hessianByGradients = !parts.analyticHessian;
            }
            EXPECT_GT(Psi4MemoryMB(functions, setting, 1, parts).totalMB, setting) << "refused, yet it fits";
            ++refused;
            continue;
        }
        const long peak = std::atol(f[10].c_str());
        parts.analyticHessian = choices.find("analytic Hessian") != std::string::npos;
        parts.hessianByGradients = choices.find("differences of gradients") != std::string::npos;
        EXPECT_EQ(parts.analyticHessian || parts.hessianByGradients,
                  level.frequencies || level.task == EngineTask::kTransitionState);
        const Psi4Memory m = Psi4MemoryMB(functions, setting, threads, parts);
        EXPECT_EQ(m.inCore, choices.find("integrals in core") == 0) << choices;
        EXPECT_EQ(m.fittedGuess, choices.find("fitted guess") != std::string::npos) << choices;
        EXPECT_GE(m.totalMB, peak) << "psi4 held more than the estimate";
        // A job run in several processes gives each as many SCFs as the
        // setting holds by the estimate, which is then near the setting.
        const bool inProcesses = choices.find(" a process") != std::string::npos;
        EXPECT_EQ(inProcesses, m.scfsPerProcess < m.jobScfs) << choices;
        if (!inProcesses) {
            EXPECT_LE(m.totalMB, peak * 3 / 2 + 64) << "the estimate is far above what psi4 held";
        }
        EXPECT_LE(m.totalMB, setting) << "a job the engine ran fits its setting";
        ++measured;
        ++kinds[(parts.excitedStates ? "uvvis " : "") +
                std::string(level.frequencies ? "freq " : parts.gradients ? "opt " : "energy ") + level.reference +
                (level.correlated ? " " + level.psi4Method : "")];
    }
    EXPECT_GE(measured, 30);
    EXPECT_GE(refused, 1);
    for (const char* kind : {"energy rhf", "opt rhf", "freq rhf", "energy uhf", "opt uhf", "freq uhf", "energy rohf",
                             "energy rks", "opt rks", "freq rks", "energy uks", "energy rhf mp2", "opt rhf mp2",
                             "freq rhf mp2", "energy uhf mp2", "energy rhf ccsd(t)", "uvvis energy rhf"})
        EXPECT_GT(kinds[kind], 0) << kind;
    for (const char* row : {"glycine_mp2_energy", "glycine_mp2_energy_256", "methyl_formate_mp2_energy"})
        EXPECT_EQ(rowNames.count(row), 1u) << row;
}

// The estimate's parts come from the job's keywords as the engine step
// reads its level: one reading for the engine step and the check before
// submission.
TEST(EngineMemory, PartsFollowTheLevelTheEngineChooses) {
    const struct {
        const char* keywords;
        int multiplicity;
    } cases[] = {
        {"SOPT HF 6-31G*", 1},       {"OPT HF 6-31G*", 2},         {"SOPT UHF 6-31G*", 1},
        {"SOPT ROHF 6-31G*", 2},     {"SOPT FREQ B3LYP 6-31G*", 1}, {"OPT UB3LYP 6-31G*", 2},
        {"SOPT MP2 6-31G*", 1},      {"SOPT UMP2 6-31G*", 2},      {"SOPT RIMP2 6-31G*", 1},
        {"SOPT CCSD(T) 6-31G*", 1},  {"TSOPT HF 3-21G", 1},         {"SOPT HF 6-31G* UVVIS", 1},
        {"SOPT 6-31G* FREQ", 1},     {"SOPT LOCAL 6-31G*", 1},      {"SOPT 6-31G* UHF", 1},
    };
    const int32_t none[1] = {0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keywords);
        const EngineLevel level = ChooseEngineLevel(job(c.keywords, c.multiplicity));
        ASSERT_EQ(level.engine, EngineKind::kPsi4) << level.refusal;
        const Psi4JobParts parts = Psi4JobPartsOf(c.keywords, c.multiplicity, 0, none, 1, 19, 4096);
        EXPECT_EQ(parts.twoSpins, level.reference != "rhf" && level.reference != "rks");
        EXPECT_EQ(parts.densityFunctional, level.density);
        EXPECT_EQ(parts.correlated, level.correlated);
        EXPECT_EQ(parts.gradients, level.task != EngineTask::kEnergy);
        EXPECT_EQ(parts.frequencies, level.frequencies);
        EXPECT_EQ(parts.transitionState, level.task == EngineTask::kTransitionState);
        EXPECT_EQ(parts.analyticHessian, (level.frequencies || parts.transitionState) && level.psi4Method == "scf" &&
                                             level.reference == "rhf");
    }
}

// In-core PK where psi4's supermatrices fit its share and the whole job
// then fits the setting, else direct; a functional's share is lowered so
// that psi4's cache of the basis functions on its grid leaves the process
// within the setting (toluene B3LYP/6-31G* held 598 MB at 512).
TEST(Psi4Input, IntegralsStayInCoreOnlyWhereTheyFitTheSetting) {
    const struct {
        const char* name;
        Psi4Limits limits;
        const char* keywords;
        const char* scfType;
        bool fittedGuess;
        const char* share;  // psi4's SCF_MEM_SAFETY_FACTOR where lowered
    } cases[] = {
        {"basis size not known", Psi4Limits{512, 8, 0}, "OPT HF 3-21G", "pk", false, nullptr},
        {"aspirin 3-21G at 512 MB", Psi4Limits{512, 8, 133}, "OPT HF 3-21G", "direct", false, nullptr},
        {"aspirin 3-21G at 512 MB on one thread", Psi4Limits{512, 1, 133}, "OPT HF 3-21G", "direct", true, nullptr},
        {"aspirin 3-21G at 1 GB", Psi4Limits{1024, 8, 133}, "OPT HF 3-21G", "pk", false, nullptr},
        {"the setting's floor of 256 MB", Psi4Limits{64, 1, 80}, "SOPT HF 6-31G*", "pk", false, nullptr},
        {"in core would pass the setting with psi4's program", Psi4Limits{256, 1, 95}, "SOPT HF 6-31G*", "direct",
         true, nullptr},
        {"two spins count the same integrals", Psi4Limits{1024, 1, 133}, "SOPT UHF 3-21G", "pk", false, nullptr},
        // The 101-atom alkane failed inside psi4 with its guess kept.
        {"631 functions at 512 MB on one thread", Psi4Limits{512, 1, 631}, "SOPT HF 6-31G*", "direct", false, nullptr},
        {"a functional's energy at 512 MB", Psi4Limits{512, 1, 19}, "SOPT B3LYP 6-31G*", "pk", false, "0.373"},
        // Each step of a functional's optimisation keeps its grid: the
        // steps of a process leave room for a smaller cache.
        {"a functional's optimisation at 256 MB", Psi4Limits{64, 1, 19}, "OPT B3LYP 6-31G*", "pk", false, "0.100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob j = job(c.keywords, std::strstr(c.keywords, "UHF") ? 3 : 1);
        const EngineLevel level = ChooseEngineLevel(j);
        ASSERT_EQ(level.refusal, "");
        std::string error;
        const std::string input = MakePsi4Input(j, level, c.limits, &error);
        EXPECT_NE(input.find(std::string("'scf_type': '") + c.scfType + "',"), std::string::npos) << input;
        // psi4's fitted guess for direct integrals, on one thread where it fits.
        EXPECT_EQ(input.find("'df_scf_guess': False,") != std::string::npos,
                  std::strcmp(c.scfType, "direct") == 0 && !c.fittedGuess);
        if (c.share)
            EXPECT_NE(input.find(std::string("'scf_mem_safety_factor': ") + c.share + ","), std::string::npos) << input;
        else
            EXPECT_EQ(input.find("scf_mem_safety_factor"), std::string::npos) << input;
        // Each psi4 process runs the SCFs its estimate counts: a
        // functional's optimisation keeps every step's grid, so its steps
        // go on in new processes.
        const Psi4Memory m = Psi4MemoryMB(c.limits.basisFunctions, Psi4MemorySettingMB(c.limits.memoryMB),
                                          c.limits.threads, Psi4JobPartsFor(j, c.limits.basisFunctions, 256));
        if (c.limits.basisFunctions > 0) {
            EXPECT_NE(input.find("\nov_scfs = " + std::to_string(m.scfsPerProcess) + "\n"), std::string::npos) << input;
        }
        const bool functionalOptimisation = level.density && level.task != EngineTask::kEnergy;
        EXPECT_EQ(m.scfsPerProcess < m.jobScfs, functionalOptimisation) << m.scfsPerProcess << " of " << m.jobScfs;
    }
}

TEST(Psi4Input, TitleIsAnEscapedStringAndNeverCode) {
    const std::string title = "x\" ); import os; os.system('touch pwned') #\\ \n}\nmemory 9 tb";
    EXPECT_EQ(PythonStringLiteral("a\"b'\\\n{#} 42"), "\"\\x61\\x22\\x62\\x27\\x5c\\x0a\\x7b\\x23\\x7d 42\"");
    EngineJob j = job("SOPT HF 6-31G*", 1, "t");
    j.title = title;
    std::string error;
    std::string input = MakePsi4Input(j, ChooseEngineLevel(j), Psi4Limits{}, &error);
    ASSERT_FALSE(input.empty()) << error;
    // The title's line is the only one that mentions it, as one literal.
    size_t at = input.find("ov_title = \"");
    ASSERT_NE(at, std::string::npos);
    std::string line = input.substr(at, input.find('\n', at) - at);
    EXPECT_EQ(line.find('\'', 0), std::string::npos);
    EXPECT_EQ(line.find('"', 12), line.size() - 1);
    std::string rest = input.substr(0, at) + input.substr(at + line.size());
    EXPECT_EQ(rest.find("import"), std::string::npos);
    EXPECT_EQ(input.find("memory 9"), std::string::npos) << input;  // psi4's own patterns see no word of it
}

TEST(Psi4Input, OnlyAllowedKeywordsWithCheckedValuesReachPsi4) {
    std::string error;
    EngineJob j = job("OPT HF 6-31G* MAXCYCLE=40 PSI4=os.system('x') SCF_TYPE=DF");
    j.propertyWords = {"TEMPERATURE=350.5"};
    // The level as the engine chooses it without the words it refuses;
    // psi4's input still takes nothing of them.
    std::string input = MakePsi4Input(j, ChooseEngineLevel(job("OPT HF 6-31G* MAXCYCLE=40")), Psi4Limits{512, 2}, &error);
    EXPECT_NE(input.find("    'geom_maxiter': 40,\n"), std::string::npos) << input;
    EXPECT_NE(input.find("    't': 350.5,\n"), std::string::npos) << input;
    EXPECT_NE(input.find("'scf_type': 'pk'"), std::string::npos);  // basis size not known
    EXPECT_EQ(input.find("os.system"), std::string::npos);
    EXPECT_EQ(input.find("DF"), std::string::npos);
    EXPECT_NE(input.find("set_memory(536870912)\nset_num_threads(2)\n"), std::string::npos);
    EXPECT_NE(input.find("ov_method = 'scf'\nov_optimise_geometry = True\n"), std::string::npos) << input;
    EXPECT_NE(input.find("ov_frequencies = False\n"), std::string::npos);
    EXPECT_NE(input.find("\n1 0.0000000000 0.7572000000 -0.4692000000\n"), std::string::npos);

    for (const char* bad : {"MAXCYCLE=0", "MAXCYCLE=4.5", "MAXCYCLE=1e9", "MAXCYCLE=x"}) {
        EngineJob k = job(std::string("OPT HF 6-31G* ") + bad);
        EXPECT_EQ(ChooseEngineLevel(k).refusal, "The value of MAXCYCLE= is not a whole number from 1 to 10000.");
        EXPECT_EQ(MakePsi4Input(k, ChooseEngineLevel(job("OPT HF 6-31G*")), Psi4Limits{}, &error), "") << bad;
        EXPECT_EQ(error, "The value of MAXCYCLE= is not a whole number from 1 to 10000.");
    }
}

TEST(Psi4Results, ReadsWhatTheEpilogueWroteAndRefusesTheRest) {
    Psi4Results r;
    EXPECT_EQ(ReadPsi4Results("ENERGY -76.0\nSCF -75.9\nDIPOLE 0 0 1.5\nMULLIKEN -0.8 0.4 0.4\n"
                              "MODE 1700.5 80.25 1 2 3 4 5 6 7 8 9\nTHERMO ZPVE 0.02\nEND\n",
                              3, &r),
              "");
    EXPECT_DOUBLE_EQ(r.energy, -76.0);
    EXPECT_DOUBLE_EQ(r.scfEnergy, -75.9);
    EXPECT_DOUBLE_EQ(r.dipole[2], 1.5);
    EXPECT_EQ(r.mulliken.size(), 3u);
    EXPECT_EQ(r.frequencies, std::vector<double>{1700.5});
    EXPECT_EQ(r.modes.size(), 9u);
    ASSERT_EQ(r.thermo.size(), 1u);
    EXPECT_EQ(r.thermo[0].first, "ZPVE");
    EXPECT_EQ(ReadPsi4Results("ENERGY -76.0\n", 3, &r), "It is cut short.");
    EXPECT_EQ(ReadPsi4Results("SCF -76.0\nEND\n", 3, &r), "It holds no energy.");
    EXPECT_EQ(ReadPsi4Results("ENERGY -76\nMULLIKEN 0.1 0.2\nEND\n", 3, &r),
              "Its Mulliken charges do not match the atoms.");
    EXPECT_EQ(ReadPsi4Results("ENERGY -76\nMODE 1 2 3 4\nEND\n", 3, &r),
              "A vibration's displacements do not match the atoms.");
    // The excited singlets of CIS (UVVIS): excitation (hartree) and strength.
    EXPECT_EQ(ReadPsi4Results("ENERGY -76\nUVVIS 0.3525232008 0.1104\nUVVIS 0.4209151589 0\nEND\n", 3, &r), "");
    EXPECT_EQ(r.excitations, (std::vector<double>{0.3525232008, 0.4209151589}));
    EXPECT_EQ(r.strengths, (std::vector<double>{0.1104, 0.0}));
    EXPECT_EQ(ReadPsi4Results("ENERGY -76\nUVVIS 0 0.1\nEND\n", 3, &r), "An excited state cannot be read.");
    EXPECT_EQ(ReadPsi4Results("ENERGY -76\nUVVIS 0.3 nan\nEND\n", 3, &r), "An excited state cannot be read.");
}

// Keyword values reach an engine only as decimal numbers in range, in
// every job of either engine (a temperature is refused without FREQ too):
// the table of job words refuses them before any input is made, in the
// words the input makers use too.
TEST(EngineKeywords, ValuesAreDecimalNumbersInRangeForBothEngines) {
    const struct {
        const char* word;
        const char* error;  // "" when taken
    } values[] = {
        {"TEMPERATURE=350.5", ""},
        {"TEMPERATURE=3.5e2", ""},
        {"TEMPERATURE=nan", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"TEMPERATURE=-NAN", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"TEMPERATURE=inf", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"TEMPERATURE=0x1p8", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"TEMPERATURE=0.5", "The value of TEMPERATURE= is not a number from 1 to 100000."},
        {"MAXCYCLE=1e400", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
        {"MAXCYCLE=40.5", "The value of MAXCYCLE= is not a whole number from 1 to 10000."},
    };
    for (const char* level : {"SOPT AM1", "OPT FREQ AM1", "SOPT HF STO-3G", "OPT FREQ HF STO-3G"})
        for (const auto& v : values) {
            const EngineJob j = job(std::string(level) + " " + v.word);
            EXPECT_EQ(ChooseEngineLevel(j).refusal, v.error) << level << " " << v.word;
            const EngineLevel chosen = ChooseEngineLevel(job(level));
            ASSERT_EQ(chosen.refusal, "") << level;
            std::string error;
            const std::string input = chosen.engine == EngineKind::kMopac ? MakeMopacInput(j, chosen, &error)
                                                                           : MakePsi4Input(j, chosen, Psi4Limits{}, &error);
            EXPECT_EQ(input.empty(), *v.error != '\0') << level << " " << v.word;
            EXPECT_EQ(error, v.error) << level << " " << v.word;
        }
}

// Every form of a number the checks take reaches each engine as that
// number (KXReadNumber, as the mechanics engine reads it too): MOPAC's
// CYCLES=, psi4's geom_maxiter and t, and the optimiser's steps that
// psi4's memory estimate counts (MAXCYCLE=1e2 was 1 step there).
TEST(EngineKeywords, EveryFormOfANumberReachesEachEngineAsThatNumber) {
    for (const char* form : {"100", "1e2", "1E2", "0100", "+100", "100.0", "1.0D2"}) {
        SCOPED_TRACE(form);
        const std::string maxcycle = std::string("MAXCYCLE=") + form;
        std::string error;
        const EngineJob mopac = job("OPT AM1 " + maxcycle);
        EXPECT_NE(MakeMopacInput(mopac, ChooseEngineLevel(mopac), &error).find(" CYCLES=100 "), std::string::npos)
            << error;
        EngineJob psi4 = job("OPT HF STO-3G " + maxcycle);
        psi4.propertyWords = {std::string("TEMPERATURE=") + form};
        const std::string input = MakePsi4Input(psi4, ChooseEngineLevel(psi4), Psi4Limits{}, &error);
        EXPECT_NE(input.find("    'geom_maxiter': 100,\n"), std::string::npos) << error;
        EXPECT_NE(input.find("    't': 100,\n"), std::string::npos);
        const int32_t none[1] = {0};
        EXPECT_EQ(Psi4JobPartsOf(psi4.keywords.c_str(), 1, 0, none, 1, 0, 256).maxSteps, 100);
    }
}

// Engines take the processors the running jobs share, never more than
// are idle.
TEST(EngineThreads, ProcessorsAreSharedAmongRunningJobsAndNeverOversubscribed) {
    const struct {
        int processors, jobs, idle, threads;
    } cases[] = {
        {8, 1, 8, 8},   // one job on an idle machine: all of them
        {8, 0, -1, 8},  // no monitor (a step run by hand), idleness unknown
        {8, 2, 8, 4},   // two jobs share them
        {8, 3, 8, 2},
        {8, 16, 8, 1},  // more jobs than processors: one each
        {8, 1, 3, 3},   // other work holds five
        {8, 1, 0, 1},   // a fully busy machine: still one
        {1, 1, 1, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EngineThreadShare(c.processors, c.jobs, c.idle), c.threads)
            << c.processors << " " << c.jobs << " " << c.idle;
}

// Only lists the monitor let run share the processors: a list waiting for
// its turn, or one whose program is gone, takes none.
TEST(EngineThreads, OnlyRunningListsOfTheMonitorShareTheProcessors) {
    JobsSandbox sandbox("ov-engine-lists");
    pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const ListPIDRec table[] = {{int32_t(getpid()), kListReleased}, {int32_t(getppid()), kListPending},
                                {int32_t(gone), kListReleased}};
    for (const ListPIDRec& r : table) ASSERT_EQ(AddListPIDRecord(r.key, r.state), 0);
    EXPECT_EQ(MonitorListsRunning(), 1);
}

// What each psi4 process of a job ran, and the output's line on how the
// job ran: a process cut short (killed before its end) is never taken for
// a finished one.
TEST(Psi4Processes, ReadsWhatEachRanAndSaysHowTheJobRan) {
    const struct {
        const char* text;
        const char* error;
        long scfs, firstStep, lastStep;
        bool more;
    } reads[] = {
        {"SCFS 2\nSTEPS 3 4\nGRADIENTS 0\nDIPOLES 0\nMORE\n", "", 2, 3, 4, true},
        {"SCFS 1\nGRADIENTS 0\nDIPOLES 0\nDONE\n", "", 1, 0, 0, false},
        {"SCFS 3\nGRADIENTS 2\n", "It is cut short.", 0, 0, 0, false},
        {"", "It is cut short.", 0, 0, 0, false},
        {"SCFS x\nDONE\n", "Its line \"SCFS x\" cannot be read.", 0, 0, 0, false},
        {"SCFS 2\nSTEPS 3\nMORE\n", "Its line \"STEPS 3\" cannot be read.", 0, 0, 0, false},
    };
    for (const auto& c : reads) {
        SCOPED_TRACE(c.text);
        Psi4Process p;
        EXPECT_EQ(ReadPsi4Process(c.text, &p), c.error);
        if (*c.error) continue;
        EXPECT_EQ(p.scfs, c.scfs);
        EXPECT_EQ(p.firstStep, c.firstStep);
        EXPECT_EQ(p.lastStep, c.lastStep);
        EXPECT_EQ(p.more, c.more);
    }

    auto process = [](long first, long last, long gradients, long dipoles) {
        Psi4Process p;
        p.firstStep = first, p.lastStep = last, p.gradients = gradients, p.dipoles = dipoles;
        return p;
    };
    const std::string why = " each (psi4 keeps memory with every SCF until its process ends)";
    const struct {
        const char* name;
        std::vector<Psi4Process> processes;
        long scfs;
        std::string line;
    } lines[] = {
        {"one process", {process(1, 4, 0, 0)}, 6, ""},
        {"an optimisation", {process(1, 2, 0, 0), process(3, 4, 0, 0), process(0, 0, 0, 0)}, 2,
         " Processes: psi4 ran the job in 3 processes of at most 2 SCFs" + why + ": geometry steps 1-2 and 3-4.\n\n"},
        {"one step a process", {process(1, 1, 0, 0), process(2, 2, 0, 0), process(3, 3, 0, 0)}, 1,
         " Processes: psi4 ran the job in 3 processes of at most 1 SCF" + why + ": geometry steps 1, 2 and 3.\n\n"},
        {"frequencies", {process(0, 0, 2, 0), process(0, 0, 3, 0), process(0, 0, 1, 2), process(0, 0, 0, 4)}, 3,
         " Processes: psi4 ran the job in 4 processes of at most 3 SCFs" + why +
             ": 6 displaced gradients in 3 processes; 6 dipole steps in 2 processes.\n\n"},
        {"a single gradient", {process(0, 0, 1, 0), process(0, 0, 0, 0)}, 1,
         " Processes: psi4 ran the job in 2 processes of at most 1 SCF" + why + ": 1 displaced gradient in 1 process.\n\n"},
    };
    for (const auto& c : lines) EXPECT_EQ(Psi4ProcessesLine(c.processes, c.scfs), c.line) << c.name;
}

// A vibration without an IR intensity ("-") leaves all intensities out:
// absent, never zero.
TEST(Psi4Results, MissingIntensitiesAreAbsentNotZero) {
    const struct {
        const char* modes;
        const char* error;
        size_t intensities;
    } cases[] = {
        {"MODE 1600 - 1 2 3 4 5 6 7 8 9\nMODE 3700 - 1 2 3 4 5 6 7 8 9\n", "", 0},
        {"MODE 1600 75.5 1 2 3 4 5 6 7 8 9\nMODE 3700 - 1 2 3 4 5 6 7 8 9\n", "", 0},
        {"MODE 1600 75.5 1 2 3 4 5 6 7 8 9\nMODE 3700 0.06 1 2 3 4 5 6 7 8 9\n", "", 2},
        {"MODE 1600 nan 1 2 3 4 5 6 7 8 9\n", "An IR intensity cannot be read.", 0},
        {"MODE 1600 -3 1 2 3 4 5 6 7 8 9\n", "An IR intensity cannot be read.", 0},
    };
    for (const auto& c : cases) {
        Psi4Results r;
        EXPECT_EQ(ReadPsi4Results(std::string("ENERGY -76\n") + c.modes + "END\n", 3, &r), c.error) << c.modes;
        if (*c.error) continue;
        EXPECT_EQ(r.frequencies.size(), 2u) << c.modes;
        EXPECT_EQ(r.intensities.size(), c.intensities) << c.modes;
    }
}

// Frequencies at every level: psi4's analytic Hessians are RHF only, so
// other SCF references take differences of gradients; the dipole steps
// that make IR intensities run only where the density is variational.
TEST(Psi4Input, FrequencyJobsChooseADerivativePsi4Has) {
    const struct {
        const char* keywords;
        int multiplicity;
        const char* dertype;  // None: psi4's own choice
        const char* dipoleSteps;
    } cases[] = {
        {"FREQ HF 6-31G*", 1, "None", "True"},   {"FREQ UHF 6-31G*", 2, "1", "True"},
        {"FREQ ROHF 6-31G*", 2, "1", "True"},    {"FREQ B3LYP 6-31G*", 1, "None", "True"},
        {"FREQ UB3LYP 6-31G*", 2, "None", "True"}, {"FREQ MP2 6-31G*", 1, "None", "False"},
    };
    for (const auto& c : cases) {
        EngineJob j = job(c.keywords, c.multiplicity);
        const EngineLevel level = ChooseEngineLevel(j);
        ASSERT_EQ(level.refusal, "") << c.keywords;
        std::string error;
        const std::string input = MakePsi4Input(j, level, Psi4Limits{512, 1, 19}, &error);
        EXPECT_NE(input.find(std::string("ov_hessian_dertype = ") + c.dertype + "\n"), std::string::npos)
            << c.keywords << "\n" << input;
        EXPECT_NE(input.find(std::string("ov_dipole_steps = ") + c.dipoleSteps + "\n"), std::string::npos) << c.keywords;
    }
    // psi4's analytic Hessian takes about 430 MB: at a 256 MB setting RHF
    // takes differences of gradients too.
    const EngineJob rhf = job("FREQ HF 6-31G*");
    std::string error;
    EXPECT_NE(MakePsi4Input(rhf, ChooseEngineLevel(rhf), Psi4Limits{256, 1, 19}, &error).find("ov_hessian_dertype = 1\n"),
              std::string::npos);
}

// psi4's own reason, from the exception that ended its input.
TEST(Psi4Output, ErrorReasonIsTheExceptionThatEndedIt) {
    const char* const frames =
        "Traceback (most recent call last):\n  File \"/usr/bin/psi4\", line 287, in <module>\n    exec(content)\n"
        "    raise ValidationError(err)\n\n";
    const struct {
        std::string output;
        const char* reason;
    } cases[] = {
        {std::string(frames) +
             "qcelemental.exceptions.ValidationError: Inconsistent or unspecified chg/mult: sys chg: None, frag "
             "chg: [0.0], sys mult: None, frag mult: [2]\n\n\nPrinting out the relevant lines\n--> x = 1\n",
         "ValidationError: Inconsistent or unspecified chg/mult: sys chg: None, frag chg: [0.0], sys mult: None, "
         "frag mult: [2]"},
        {std::string(frames) +
             "psi4.driver.qcdb.exceptions.BasisSetNotFound: BasisSet::construct: Unable to find a basis set for "
             "atom 1 for key BASIS among:\n  Shell Entries: ['XE']\n",
         "BasisSetNotFound: BasisSet::construct: Unable to find a basis set for atom 1 for key BASIS among"},
        {"an earlier one\n" + std::string(frames) + "KeyError: 'x'\n" + frames + "SCFConvergenceError: Could not "
             "converge SCF iterations in 100 iterations.\n",
         "SCFConvergenceError: Could not converge SCF iterations in 100 iterations."},
        {std::string(frames) + "MemoryError\n", "MemoryError"},
        // psi4's own errors: the message follows on the next lines.
        {std::string(frames) + "RuntimeError: \nFatal Error: DiskDFJK: not enough memory for the fitted integrals\n"
             "Error occurred in file: /build/psi4/libfock/DiskDFJK.cc on line: 312\nThe most recent 5 function "
             "calls were:\n\npsi::PsiException::PsiException\n",
         "RuntimeError: DiskDFJK: not enough memory for the fitted integrals"},
        {std::string(frames) + "RuntimeError: \nError occurred in file: x.cc on line: 3\n",
         "RuntimeError: psi4 named no reason (see the job's output)"},
        {std::string(frames) + "MemoryError\n\nPrinting out the relevant lines from the Psithon\n", "MemoryError"},
        {std::string(frames) + "RuntimeError: " + std::string(1000, 'x') + "\n",
         nullptr},  // cut to 225 characters
        {"  Psi4 stopped on: Tuesday\n*** Psi4 encountered an error.\n", ""},
    };
    for (const auto& c : cases) {
        const std::string reason = Psi4ErrorReason(c.output);
        if (c.reason) {
            EXPECT_EQ(reason, c.reason);
        } else {
            EXPECT_EQ(reason.size(), 225u);
            EXPECT_EQ(reason.compare(0, 14, "RuntimeError: "), 0);
        }
    }
}

// psi4's reason reaches the user however psi4 ended: [Cu+2] at UHF/6-31G*
// stops with psi4's SCFConvergenceError and then aborts in its clean-up
// (signal 6), where the user read only "psi4 was killed by signal 6.".
// Recorded psi4 outputs (tools/engine/make_psi4_stops.py), each with how
// the engine step saw psi4 end and psi4's own reason.
TEST(Psi4Output, FailureNamesPsi4sReasonHoweverItEnded) {
    const std::string folder = std::string(OV_TEST_DATA_DIR) + "/psi4_stops/";
    std::istringstream expected(slurp(folder + "expected.txt"));
    int recorded = 0;
    for (std::string line; std::getline(expected, line);) {
        if (line.empty() || line[0] == '#') continue;
        const size_t bar = line.find('|'), bar2 = line.find('|', bar + 1);
        const std::string name = line.substr(0, bar), ending = line.substr(bar + 1, bar2 - bar - 1),
                          reason = line.substr(bar2 + 1);
        const std::string output = slurp(folder + name + ".out");
        ASSERT_FALSE(output.empty()) << name;
        const std::string message = ending.substr(0, ending.size() - 1) + ": " + reason;
        EXPECT_EQ(Psi4FailureMessage(ending, output, ""), message) << name;
        // psi4 stopped before it wrote its output: the traceback it printed.
        EXPECT_EQ(Psi4FailureMessage(ending, "", "corrupted size vs. prev_size in fastbins\n" + output), message) << name;
        ++recorded;
    }
    EXPECT_EQ(recorded, 2);
    // An abort with nothing said keeps the plain ending; a stop is no failure of psi4's.
    EXPECT_EQ(Psi4FailureMessage("psi4 was killed by signal 11.", "  Psi4 started\n", ""), "psi4 was killed by signal 11.");
    EXPECT_EQ(Psi4FailureMessage("", slurp(folder + "cu2_uhf_not_converged.out"), ""), "");
}

// Frequencies at a geometry that is not a stationary point showed psi4's
// unprojected rotations as imaginary vibrations without a word (HF
// molecule, MP2 FREQ without OPT: -565.22, -565.22, 4290.46 cm-1).
TEST(Psi4Output, FrequenciesAwayFromAStationaryPointAreNamed) {
    const std::string line = "\n  Based on options and gradient (rms=%s), recommend %sprojecting translations and "
                             "%sprojecting rotations.\n";
    auto output = [&](const char* rms, const char* translations, const char* rotations) {
        char text[300];
        std::snprintf(text, sizeof text, line.c_str(), rms, translations, rotations);
        return std::string("  SCF iterations\n") + text + "  frequencies\n";
    };
    const std::string note = Psi4NotStationaryNote(output("4.51E-02", "", "not "));
    EXPECT_EQ(note.rfind(" The geometry is not a stationary point (psi4's gradient rms 4.51E-02 hartree/bohr; a "
                         "converged optimisation leaves at most 3.0E-04)",
                         0),
              0u)
        << note;
    EXPECT_NE(note.find("rotations"), std::string::npos);
    EXPECT_NE(note.find("imaginary one is no sign of a saddle point"), std::string::npos);
    EXPECT_NE(Psi4NotStationaryNote(output("1.0E-01", "not ", "not ")), "");
    // Ammonia at an unoptimised geometry: psi4 still projects the
    // rotations (it stops only above 1e-2), and the frequencies carried no
    // word; the gradient judges.
    const std::string ammonia = Psi4NotStationaryNote(output("5.02E-03", "", ""));
    EXPECT_EQ(ammonia.rfind(" The geometry is not a stationary point (psi4's gradient rms 5.02E-03", 0), 0u) << ammonia;
    EXPECT_NE(ammonia.find("not those of a minimum or a transition state"), std::string::npos);
    EXPECT_EQ(Psi4NotStationaryNote(output("3.1E-04", "", "")).empty(), false);
    EXPECT_EQ(Psi4NotStationaryNote(output("2.9E-04", "", "")), "") << "within the optimisers' threshold";
    EXPECT_EQ(Psi4NotStationaryNote(output("2.1E-07", "", "")), "") << "a stationary point";
    EXPECT_EQ(Psi4NotStationaryNote("  no frequency analysis\n"), "");
    // A job in several processes: a later process echoes its input, whose
    // driver holds the same words, after the first process's line.
    const std::string echo = "            '\\n  Based on options and gradient (rms={:.2E}), recommend {}projecting'\n";
    const std::string later = Psi4NotStationaryNote(output("5.02E-03", "", "") + echo);
    EXPECT_EQ(later.rfind(" The geometry is not a stationary point (psi4's gradient rms 5.02E-03", 0), 0u) << later;
}

// Progress read from the engines' output as it grows, cut anywhere.
TEST(EngineProgress, ReadsStepsFromTheEnginesOutput) {
    const struct {
        const char* output;
        const char* text;
    } cases[] = {
        {"  Nuclear repulsion = 9.1\n", ""},
        {"   @DF-RHF iter   1:   -74.91   -7.5e-01\n   @DF-RHF iter   2:   -74.96\n", "SCF iteration 2"},
        {"   @DF-RHF iter SAD:   -74.1\n   @RKS iter   0:  -76.0\n", "SCF iteration 0"},
        {"   @UHF iter   7:  -38.9\n\t\t\t OPTKING 2.0: for geometry optimizations \n", "Geometry step 1"},
        {"\t\t\t OPTKING 2.0: for geometry optimizations \n   @DF-RHF iter   3:  -74.9\n"
         "\t\t\t OPTKING 2.0: for geometry optimizations \n   @DF-RHF iter   5:  -74.9\n",
         "Geometry step 3, SCF iteration 5"},
        {" CYCLE:     1 TIME:   0.012 TIME LEFT:  2.00D  GRAD.:    39.980 HEAT: -58.65396\n"
         " CYCLE:     4 TIME:   0.000 TIME LEFT:  2.00D  GRAD.:     0.068 HEAT: -59.25069\n",
         "Cycle 4, heat of formation -59.25 kcal/mol"},
        {" CYCLE:     7 TIME:   0.000 TIME LEFT:  2.00D  GRAD.:     0.439 HEAT: -59.25059\n"
         " STEP:   1 TIME =     0.00 SECS, INTEGRAL =      0.00 TIME LEFT: 172799.99\n"
         " STEP:   7                       INTEGRAL =      0.01 TIME LEFT: 172799.99\n",
         "Force constants, step 7"},
        {" ITERATION   1 PLS= 0.100E+01 0.000E+00 ENERGY   999999.000000 DELTAE    0.0000000\n"
         " ITERATION  12 PLS= 0.175E-05 0.000E+00 ENERGY   -11931.654218 DELTAE   -0.0000006\n",
         "SCF iteration 12"},
        {" ITERATION   9 PLS= 0.231E-03 0.000E+00 ENERGY   -351.652443 DELTAE   -0.0079270\n"
         " CYCLE:     2 TIME:   0.012 TIME LEFT:  2.00D  GRAD.:    39.980 HEAT: -58.65396\n"
         " ITERATION   3 PLS= 0.231E-03 0.000E+00 ENERGY   -351.652443 DELTAE   -0.0079270\n",
         "Cycle 2, heat of formation -58.65 kcal/mol, SCF iteration 3"},
        {"   @DF-RHF iter   4:   -74.9", ""},  // a line not yet ended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EngineProgress whole, pieces;
        whole.Feed(c.output);
        EXPECT_EQ(whole.Text(), c.text);
        for (const char* p = c.output; *p; ++p) pieces.Feed(std::string(1, *p));
        EXPECT_EQ(pieces.Text(), c.text);
    }
}

}  // namespace

// What a run held is what its whole process tree held at once, every
// process's resident size added up: a child and the grandchild it started
// hold 64 MB each of their own. The peak of a psi4 job was once one
// process's size (213 MB reported for a job that held 291).
TEST(EngineMemory, AProcessTreeIsMeasuredWhole) {
    constexpr size_t kHeld = size_t(64) << 20;
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    // Only system calls and memset after the fork: the test's threads
    // may hold locks the children would wait for.
    auto holdMemory = [&]() {
        void* block = mmap(nullptr, kHeld, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) _exit(1);
        std::memset(block, 1, kHeld);
        char c = 0;
        if (write(ready[1], &c, 1) != 1) _exit(1);
        while (read(hold[0], &c, 1) > 0) {
        }
    };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(hold[1]);
        const pid_t grandchild = fork();  // before the child's block, so that it shares none of it
        if (grandchild == 0) {
            holdMemory();
            _exit(0);
        }
        holdMemory();
        waitpid(grandchild, nullptr, 0);
        _exit(0);
    }
    close(hold[0]);
    close(ready[1]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const ProcessTreeMemory memory = ProcessTreeMemoryKB(child);
    close(hold[1]);
    close(ready[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GE(memory.largestHighWaterKB, long(kHeld >> 10));
    EXPECT_GE(memory.residentKB, long(2 * kHeld >> 10));
    EXPECT_GE(memory.residentKB - memory.largestHighWaterKB, long(kHeld >> 10) * 9 / 10) << "the grandchild counted";
    EXPECT_EQ(ProcessTreeMemoryKB(child).residentKB, 0) << "a process gone holds nothing";
}
