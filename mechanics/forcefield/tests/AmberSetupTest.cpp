// The AMBER field: typing by the built-in rules, the term stages on small
// hand-written parameter files, the load states of fillAmber, energies of
// two peptides against OpenMM (tools/forcefield/make_amber_openmm_fixture.py)
// and whole jobs through the energy dispatcher.
#include "mechanics/forcefield/AmberSetup.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/energy/TermTypes.h"
#include "mechanics/forcefield/AmberParamFile.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/FieldJob.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/ResidueFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string gText;
void capture(const char* text) { gText += text; }
const std::string kResources = std::string(OV_SOURCE_DIR) + "/resources";
constexpr uint32_t k99 = 0x4000u;

// A job of the AMBER field on a connection table, run through fillAmber.
struct AmberJob : fieldjob::FieldJob {
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    int notice = -1;
    AmberJob(std::vector<int32_t> z, std::vector<double> x, const std::vector<fixture::Bond>& bonds, int code = 50)
        : FieldJob(z, {}, std::move(x), bonds) {
        mol->options.forceField = code;
        mol->coords = xyz.data();
        pars.mol = mol.get();
        pars.engineFlags = k99;
        pars.nBondsQ = 2 * static_cast<int>(bonds.size()) + 2;
    }
    ~AmberJob() { mol->coords = nullptr; }
    int fill(uint32_t flags = 0) {
        pars.runFlags = flags;
        int n = pars.nAtoms;
        gText.clear();
        OVSetOutputCB(capture);
        const int status =
            fillAmber(&n, elements.data(), types.data(), table.data(), xyz.data(), &flags, &notice, &pars);
        OVSetOutputCB(nullptr);
        return status;
    }
    std::string typeName(int atom) const {
        if (pars.typeSymbols == nullptr) return "";
        return std::string(pars.typeSymbols + 8 * atom, strnlen(pars.typeSymbols + 8 * atom, 8));
    }
};

class Amber : public ::testing::Test {
protected:
    void SetUp() override { useFolder(kResources); }
    void TearDown() override { useFolder(kResources); }
    static void useFolder(const std::string& folder) {
        setenv("ORVA_EXEC", folder.c_str(), 1);
        freeFambers();
    }
};

// Staggered ethane coordinates for n atoms of a small molecule are not
// needed by the typing; a line of atoms keeps every distance non-zero.
std::vector<double> line(size_t n) {
    std::vector<double> x;
    for (size_t a = 0; a < n; ++a) x.insert(x.end(), {1.1 * a, 0.3 * (a % 2), 0.0});
    return x;
}

// A parameter file's text without the named sections.
std::string withoutSections(const std::string& text, const std::vector<std::string>& names) {
    std::istringstream in(text);
    std::string out, line;
    bool skipping = false;
    while (std::getline(in, line)) {
        if (line.rfind("$BEGIN ", 0) == 0)
            skipping = std::find(names.begin(), names.end(), line.substr(7)) != names.end();
        if (!skipping) out += line + "\n";
        if (line.rfind("$END", 0) == 0) skipping = false;
    }
    return out;
}

std::string fileText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A parameter folder with params.AMBER99.
struct Params : fieldjob::ParamFolder {
    explicit Params(const std::string& text) : ParamFolder("params.AMBER99", text) { freeFambers(); }
};

TEST_F(Amber, TypingByTheBuiltInRules) {
    // The committed parameters without the file's own typing rules.
    Params builtInOnly(withoutSections(fileText(kResources + "/params/params.AMBER99"), {"SYMB", "HDEF"}));
    struct Case {
        const char* name;
        std::vector<int32_t> z;
        std::vector<fixture::Bond> bonds;
        std::vector<std::string> types;
    };
    const Case cases[] = {
        {"methanol: the methyl hydrogens end as HC (row 14)", {6, 8, 1, 1, 1, 1},
         {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}}, {"CT", "OH", "HO", "HC", "HC", "HC"}},
        {"water", {8, 1, 1}, {{1, 2, 1}, {1, 3, 1}}, {"OW", "HW", "HW"}},
        {"dimethyl ether", {6, 8, 6, 1, 1, 1, 1, 1, 1},
         {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {3, 7, 1}, {3, 8, 1}, {3, 9, 1}},
         {"CT", "OS", "CT", "H1", "H1", "H1", "H1", "H1", "H1"}},
        {"formaldehyde: the carbonyl carbon fits rows 1, 3 and 4 and ends CA", {6, 8, 1, 1},
         {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}}, {"CA", "O", "HC", "HC"}},
        {"a chloride ion and a chlorine", {17, 17, 6, 1, 1, 1}, {{2, 3, 1}, {3, 4, 1}, {3, 5, 1}, {3, 6, 1}},
         {"IM", "CL", "CT", "H1", "H1", "H1"}},
    };
    for (const Case& c : cases) {
        AmberJob job(c.z, line(c.z.size()), c.bonds);
        job.fill(0x400u);   // DEFZERO: rules the file lacks do not stop the set-up
        for (size_t a = 0; a < c.types.size(); ++a)
            EXPECT_EQ(job.typeName(static_cast<int>(a)), c.types[a]) << c.name << " atom " << a + 1 << "\n" << gText;
    }
    // Silicon: no rule, an X type, reported at flag print level 3.
    AmberJob si({14, 1, 1, 1, 1}, line(5), {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
    si.fill(0x400u | 3u);
    EXPECT_NE(gText.find("  Unknown atom type Si1 (1).  Using X-type"), std::string::npos) << gText;
    EXPECT_GE(si.types[0], 100);
}

const std::string kWaterAndEthane =
    "$BEGIN BOND\nOW-HW 553.0 0.9572\nHW-HW 553.0 1.5136\nCT-CT 310.0 1.526\nCT-HC 340.0 1.09\n$END\n"
    "$BEGIN ANG\nHW-OW-HW -38.0 1.5136\nCT-CT-HC 50.0 109.5\nHC-CT-HC 35.0 109.5\n$END\n"
    "$BEGIN TOR\nX-CT-CT-X 9 1.4 0.0 3\n$END\n"
    "$BEGIN VDW\nOW 1.7683 0.1520\nHW 0.0 0.0\nCT 1.908 0.1094\nHC 1.487 0.0157\n$END\n";

TEST_F(Amber, TermsOfWaterAndEthane) {
    Params folder(kWaterAndEthane);
    AmberJob water({8, 1, 1}, {0, 0, 0, 0.9572, 0, 0, -0.24, 0.927, 0}, {{1, 2, 1}, {1, 3, 1}});
    ASSERT_EQ(water.fill(3), 0) << gText;
    // The negative angle constant: no angle, a 1-3 distance term instead.
    EXPECT_EQ(water.pars.nAngles1, 0);
    ASSERT_EQ(water.pars.nBondsH, 3);
    EXPECT_EQ(water.pars.bondAtoms[2].i, 1);
    EXPECT_EQ(water.pars.bondAtoms[2].j, 2);
    EXPECT_NEAR(water.pars.bondK[2], 38.0 / 71.96625, 1e-12);
    EXPECT_EQ(water.pars.bondR0[2], 1.5136);
    EXPECT_NEAR(water.pars.bondK[0] * 71.96625, 553.0, 1e-9);

    AmberJob ethane(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    ASSERT_EQ(ethane.fill(), 0) << gText;
    const MerckPars& p = ethane.pars;
    EXPECT_EQ(p.nBondsH, 7);
    EXPECT_EQ(p.nAngles1, 12);
    EXPECT_EQ(p.nTors, 9);
    EXPECT_EQ(p.pairs14.count, 9);
    EXPECT_NEAR(p.torsionPar[2], 2.0 * 1.4 / 9.0, 1e-12);   // V3
    EXPECT_EQ(p.torsEnergyOffset, 0.0);
    EXPECT_NEAR(p.angle1Par[0].theta0, 109.5 * 0.01745329252, 1e-12);
    EXPECT_EQ(p.nVdwTypes, 2);
    EXPECT_NEAR(p.vdwEps[1], std::sqrt(0.1094 * 0.0157), 1e-12);
    EXPECT_NEAR(p.vdwR0[1], 1.908 + 1.487, 1e-12);
    for (int a = 0; a < 8; ++a) EXPECT_EQ(p.charges[a], 0.0);
}

TEST_F(Amber, ChargesFromIncrementsAndTypeCharges) {
    // CT-HC increment 0.1: each hydrogen gives its carbon -0.1; a CHG value
    // adds to every atom of the type and is its formal charge.
    Params folder(kWaterAndEthane + "$BEGIN PBCI\nCT-HC 0 0.1\n$END\n$BEGIN CHG\nHC 0.05\n$END\n");
    AmberJob ethane(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    ASSERT_EQ(ethane.fill(), 0) << gText;
    EXPECT_NEAR(ethane.pars.charges[0], -0.3, 1e-12);
    EXPECT_NEAR(ethane.pars.charges[2], 0.15, 1e-12);
    EXPECT_EQ(ethane.pars.formalCharges[2], 0.05);
    EXPECT_EQ(ethane.pars.formalCharges[0], 0.0);
    EXPECT_EQ(gText.find("partial charges are all zero"), std::string::npos) << gText;
    // The rule written the other way round gives the opposite charges.
    Params reversed(kWaterAndEthane + "$BEGIN PBCI\nHC-CT 0 0.1\n$END\n");
    AmberJob other(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    ASSERT_EQ(other.fill(), 0) << gText;
    EXPECT_NEAR(other.pars.charges[0], 0.3, 1e-12);
    EXPECT_NEAR(other.pars.charges[2], -0.1, 1e-12);
}

TEST_F(Amber, TorsionRules) {
    // Periodicities and phases into V1..V4 and the constant each sign drops.
    struct Case {
        const char* name;
        std::string lines;
        double v[4], offset;
    };
    const double k = 2.0 * 1.4 / 9.0;
    const Case cases[] = {
        {"n 3, phase 0", "X-CT-CT-X 9 1.4 0.0 3\n", {0, 0, k, 0}, 0.0},
        {"n 2, phase 180", "X-CT-CT-X 9 1.4 180.0 2\n", {0, k, 0, 0}, 0.0},
        {"n 1, phase 180", "X-CT-CT-X 9 1.4 180.0 1\n", {-k, 0, 0, 0}, 2 * k},
        {"n 2, phase 0", "X-CT-CT-X 9 1.4 0.0 2\n", {0, -k, 0, 0}, 2 * k},
        {"two lines of one quadruple", "X-CT-CT-X 9 1.4 0.0 -3\nX-CT-CT-X 9 1.4 0.0 1\n", {k, 0, k, 0}, 0.0},
    };
    for (const Case& c : cases) {
        std::string text = kWaterAndEthane;
        text.replace(text.find("$BEGIN TOR\n") + 11, std::string("X-CT-CT-X 9 1.4 0.0 3\n").size(), c.lines);
        Params folder(text);
        AmberJob ethane(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
        ASSERT_EQ(ethane.fill(), 0) << c.name << "\n" << gText;
        ASSERT_EQ(ethane.pars.nTors, 9) << c.name;
        for (int q = 0; q < 4; ++q) EXPECT_NEAR(ethane.pars.torsionPar[q], c.v[q], 1e-12) << c.name << " V" << q + 1;
        EXPECT_NEAR(ethane.pars.torsEnergyOffset, 9 * c.offset, 1e-12) << c.name;
    }
}

TEST_F(Amber, TorsionRuleWrittenBackwardsIsFound) {
    // Equal middle types and the first type above the fourth (HC 54, HO 43):
    // the rule is put in canonical order when it is read.
    std::string text = kWaterAndEthane;
    text.replace(text.find("X-CT-CT-X 9 1.4 0.0 3\n"), 22, "HC-CT-CT-HO 9 1.4 0.0 3\nX-CT-CT-X 1 0.0 0.0 3\n");
    text.replace(text.find("CT-HC 340.0 1.09\n"), 17, "CT-HC 340.0 1.09\nCT-HO 340.0 1.09\n");
    text.replace(text.find("HC-CT-HC 35.0 109.5\n"), 20, "HC-CT-HC 35.0 109.5\nHC-CT-HO 35.0 109.5\nCT-CT-HO 50.0 109.5\n");
    Params folder(text + "$BEGIN VDW\nHO 0.0 0.0\n$END\n");
    AmberJob ethane(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    std::vector<int32_t> hints(8, 1);
    hints[2] = -1043;   // the first hydrogen as HO
    ethane.pars.hintCodes = hints.data();
    ASSERT_EQ(ethane.fill(), 0) << gText;
    EXPECT_EQ(ethane.typeName(2), "HO");
    ASSERT_EQ(ethane.pars.nTors, 3);   // HO-C-C-H; the others have only zero terms
    EXPECT_NEAR(ethane.pars.torsionPar[2], 2.0 * 1.4 / 9.0, 1e-12);
}

TEST_F(Amber, StageFailures) {
    struct Case {
        const char* name;
        std::string from, to;   // a change of the ethane file
        uint32_t flags;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"a missing bond rule", "CT-HC 340.0 1.09\n", "", 0, 6,
         "WARNING: No parameters for bond 'CT'-'HC' (1-54)a\nError finding parameters\n"},
        {"a missing bond under FMISSING", "CT-HC 340.0 1.09\n", "", 0x1000u, 0, ""},
        {"a missing angle rule", "HC-CT-HC 35.0 109.5\n", "", 0, 6,
         "Unable to find angle rule for HC-CT-HC (54,1,54)\nError finding angle parameters\n"},
        {"a missing angle under DEFZERO", "HC-CT-HC 35.0 109.5\n", "", 0x400u, 0, ""},
        {"a missing torsion rule", "X-CT-CT-X 9 1.4 0.0 3\n", "", 0, 6,
         " Unable to find torsion parameter for HC-CT-CT-HC\nError finding torsion parameters\n"},
        {"a torsion phase of 90", "0.0 3\n$END", "90.0 3\n$END", 0, 6,
         "Torsions offsets of 0 and 180 are not (yet) implemented.\n"},
        {"periodicity 5", "0.0 3\n$END", "0.0 5\n$END", 0, 6, "Torsion periodicity 5 is outside 1 to 4."},
        {"angle rules of one centre apart", "HC-CT-HC 35.0 109.5\n", "HC-CT-HC 35.0 109.5\nHW-OW-HW 100 104\nHC-CT-CT 1 1\n",
         0, 6, "  All Angle Terms with same Central atom\n  ..must occur consecutively.\n"},
        {"an unknown bond type", "CT-CT 310.0", "CT-QQ 310.0", 0, 6, "Couldn't parse line in BOND section.\n>> CT-QQ"},
    };
    for (const Case& c : cases) {
        std::string text = kWaterAndEthane;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, c.from.size(), c.to);
        Params folder(text);
        AmberJob ethane(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
        EXPECT_EQ(ethane.fill(c.flags), c.status) << c.name << "\n" << gText;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
        if (c.status != 0) {
            EXPECT_EQ(gAmberParamFile.loadState, kMerckNotLoaded) << c.name;
        }
    }
}

TEST_F(Amber, LoadStatesAndReloads) {
    // AMBER98 is not shipped: status 6 and the notice; nothing stays loaded.
    AmberJob old(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    old.pars.engineFlags = 0;
    EXPECT_EQ(old.fill(), 6);
    EXPECT_EQ(old.notice, 1);
    EXPECT_NE(gText.find("Error opening AMBER parameter file (0)\nError finding parameters\n"), std::string::npos)
        << gText;
    EXPECT_EQ(gAmberParamFile.loadState, kMerckNotLoaded);

    AmberJob first(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    ASSERT_EQ(first.fill(6), 0) << gText;
    EXPECT_NE(gText.find("Reading in"), std::string::npos);
    EXPECT_EQ(gAmberParamFile.loadState, kMerckLoaded);
    EXPECT_EQ(gAmberParamFile.files[0], nullptr);
    AmberJob second(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    ASSERT_EQ(second.fill(6), 0) << gText;
    EXPECT_EQ(gText.find("Reading in"), std::string::npos) << gText;   // the tables in memory
    AmberJob variant(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    std::snprintf(variant.mol->options.amberVariant, sizeof variant.mol->options.amberVariant, "99SB");
    ASSERT_EQ(variant.fill(6), 0) << gText;
    EXPECT_NE(gText.find("Reading in"), std::string::npos) << gText;   // another set: read again
    EXPECT_STREQ(loadedAmberSet(), "AMBER99=99SB");
    AmberJob bad(fieldjob::ethaneElements(), fieldjob::ethaneCoords(), fieldjob::ethaneBonds());
    std::snprintf(bad.mol->options.amberVariant, sizeof bad.mol->options.amberVariant, "../x");
    EXPECT_EQ(bad.fill(), 6);
    EXPECT_NE(gText.find("Bad AMBER parameter variant '../x'"), std::string::npos) << gText;
}


std::string typeNameOf(const MerckPars* p, int atom) {
    if (p == nullptr || p->typeSymbols == nullptr) return "";
    return std::string(p->typeSymbols + 8 * atom, strnlen(p->typeSymbols + 8 * atom, 8));
}

// Our name of a template class: the charged copies carry their own types.
std::string baseClass(const std::string& type) {
    if (type == "N2+" || type == "NA+" || type == "CA+") return type.substr(0, 2);
    return type;
}

// Where our typing differs from the templates on purpose: parm99 types a
// neutral amine NT (N3 is the charged one, which carries the +1), so the
// neutral lysine's NZ is NT and the hydrogens of its CE are H1, not HP.
struct TemplateDifference {
    const char* molecule;
    int atom;   // 1-based
    const char* ours;
};
const TemplateDifference kTemplateDifferences[] = {
    {"GKG-LYN", 28, "NT"},
    {"GKG-LYN", 26, "H1"},
    {"GKG-LYN", 27, "H1"},
};

TEST_F(Amber, ResiduesTypedAsTheTemplatesTypeThem) {
    // Peptides of every amino acid (histidine's three forms, termini,
    // disulfide), with all rings delocalised or as the application's
    // residue readers write them, water and ions, typed by the rules of
    // params.AMBER99 alone: the classes of AMBER99SB's residue templates,
    // every parameter found, and charges from the type charges and bond
    // increments near the templates' (the increments are fitted to them).
    const std::vector<residues::Molecule> mols = residues::load(std::string(OV_TEST_DATA_DIR) + "/residue_types.txt");
    ASSERT_EQ(mols.size(), 24u);
    double sumSq = 0.0;
    int atoms = 0;
    for (const residues::Molecule& m : mols) {
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(m.z, m.xyz, m.bonds, k99, 0, 0, 52, {}, "99SB");
        OVSetOutputCB(nullptr);
        EXPECT_EQ(job.status, 0) << m.name << "\n" << gText;
        double net = 0.0, templateNet = 0.0;
        for (size_t a = 0; a < m.z.size(); ++a) {
            const std::string got = typeNameOf(job.pars(), static_cast<int>(a));
            std::string want = m.amber[a];
            for (const TemplateDifference& d : kTemplateDifferences)
                if (m.name == d.molecule && static_cast<int>(a) + 1 == d.atom) want = d.ours;
            EXPECT_EQ(baseClass(got), want) << m.name << " atom " << a + 1;
            if (job.status != 0) continue;
            const double q = job.pars()->charges[a];
            sumSq += (q - m.charges[a]) * (q - m.charges[a]);
            ++atoms;
            net += q;
            templateNet += m.charges[a];
        }
        // Delocalised imidazolium: both N-H alike, so no type carries its
        // charge (its Kekule form does).
        if (m.name != "GHG-HIP") {
            EXPECT_NEAR(net, templateNet, 1e-3) << m.name;
        }
    }
    EXPECT_LT(std::sqrt(sumSq / atoms), 0.14);
}

TEST_F(Amber, DrugLikeMolecules) {
    // Ten drug-like molecules in the SMILES reader's Kekule form: every atom
    // gets a parm99 type (no X type). parm99 holds biomolecular parameters
    // only, so each set-up stops at the first parameter it lacks unless
    // FMISSING and DEFZERO stand in; bonds of type pairs without a charge
    // increment are named in a notice (their increment is 0).
    const std::vector<residues::Molecule> mols = residues::loadPlain(std::string(OV_TEST_DATA_DIR) + "/drug_molecules.txt");
    ASSERT_EQ(mols.size(), 10u);
    for (const residues::Molecule& m : mols) {
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(m.z, m.xyz, m.bonds, k99, 0x1000u | 0x400u, 0, 52, {}, "99SB");
        OVSetOutputCB(nullptr);
        ASSERT_EQ(job.status, 0) << m.name << "\n" << gText;
        for (size_t a = 0; a < m.z.size(); ++a) {
            EXPECT_LE(job.pars()->atomTypes[a], lastAmberType()) << m.name << " atom " << a + 1;
        }
        if (m.name == "aspirin") {
            EXPECT_NE(gText.find("Notice: no AMBER charge increment for 'C'-'OS', 'CA'-'OS'; their increments are 0\n"),
                      std::string::npos)
                << gText;
        }
    }
    OVSetOutputCB(capture);
    gText.clear();
    mmffjob::Job strict(mols[0].z, mols[0].xyz, mols[0].bonds, k99, 0, 0, 52, {}, "99SB");
    OVSetOutputCB(nullptr);
    EXPECT_EQ(strict.status, 6);
    EXPECT_NE(gText.find("WARNING: No parameters for bond 'OS'-'CA' (15-3)a\nError finding parameters\n"), std::string::npos)
        << gText;
}

struct Reference {
    std::string name;
    double bond, angle, proper, improper, lj, coulomb;
    std::vector<int32_t> z;
    std::vector<std::string> classes;
    std::vector<double> charges, xyz;
    std::vector<mmffjob::Bond> bonds;
};

// tests/data/amber_openmm.txt (tools/forcefield/make_amber_openmm_fixture.py).
// The next `count` lines of a reference file as bonds: first atom, second
// atom, order.
void readBonds(std::istream& in, int count, std::vector<mmffjob::Bond>* bonds) {
    std::string text;
    for (int b = 0; b < count && std::getline(in, text); ++b) {
        std::istringstream t(text);
        mmffjob::Bond bond{0, 0, 1};
        t >> bond.a >> bond.b >> bond.order;
        bonds->push_back(bond);
    }
}

std::vector<Reference> loadReferences() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/amber_openmm.txt");
    std::vector<Reference> out;
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream s(text);
        std::string word;
        s >> word;
        if (word != "MOLECULE") continue;
        Reference r;
        int atoms = 0, bonds = 0;
        s >> r.name >> atoms >> bonds;
        std::getline(in, text);
        std::istringstream e(text);
        e >> word >> r.bond >> r.angle >> r.proper >> r.improper >> r.lj >> r.coulomb;
        for (int a = 0; a < atoms && std::getline(in, text); ++a) {
            std::istringstream t(text);
            std::string element, cls;
            double q = 0, x = 0, y = 0, zz = 0;
            t >> element >> cls >> q >> x >> y >> zz;
            r.z.push_back(residues::elementOf(element));
            r.classes.push_back(cls);
            r.charges.push_back(q);
            r.xyz.insert(r.xyz.end(), {x, y, zz});
        }
        readBonds(in, bonds, &r.bonds);
        out.push_back(r);
    }
    return out;
}

TEST_F(Amber, PeptideAndWaterAgainstOpenMM) {
    // Typed by the rules alone, charges from the file's type charges and
    // increments (OpenMM was given the same): every term but the impropers
    // within 1e-3 kcal/mol of OpenMM's AMBER99SB. (The engine's impropers
    // are three torsion-form entries per trigonal centre, not AMBER's one,
    // and are not compared.) 1-4 pairs of five-rings with an exocyclic end
    // atom are scaled as AMBER scales them.
    const std::vector<Reference> refs = loadReferences();
    ASSERT_EQ(refs.size(), 2u);
    for (const Reference& r : refs) {
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(r.z, r.xyz, r.bonds, k99, 0, 0, 52, {}, "99SB");
        OVSetOutputCB(nullptr);
        ASSERT_EQ(job.status, 0) << r.name << "\n" << gText;
        for (size_t a = 0; a < r.classes.size(); ++a) {
            EXPECT_EQ(baseClass(typeNameOf(job.pars(), static_cast<int>(a))), r.classes[a]) << r.name << " atom " << a + 1;
            EXPECT_NEAR(job.pars()->charges[a], r.charges[a], 1e-6) << r.name << " atom " << a + 1;
        }
        const mmffjob::Terms t = job.evaluate();
        EXPECT_NEAR(t.stretch, r.bond, 1e-3) << r.name;
        EXPECT_NEAR(t.bend, r.angle, 1e-3) << r.name;
        EXPECT_NEAR(t.torsion, r.proper, 1e-3) << r.name;
        EXPECT_NEAR(t.vdw - mmffjob::kernelExtra(job.pars(), job.coords()), r.lj, 1e-3) << r.name;
        EXPECT_NEAR(t.elec, r.coulomb, 1e-3) << r.name;
    }
}

TEST_F(Amber, JobsFollowTheEnergy) {
    const std::vector<Reference> refs = loadReferences();
    ASSERT_FALSE(refs.empty());
    const Reference& pep = refs[0];
    for (int code : {50, 52}) {
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(pep.z, pep.xyz, pep.bonds, k99, 0, 0, code);
        OVSetOutputCB(nullptr);
        ASSERT_EQ(job.status, 0) << code << "\n" << gText;
        EXPECT_EQ(job.pars()->polarizabilities != nullptr, code == 52);
        std::vector<double> g;
        job.evaluate(&g);
        std::vector<double> x = job.coords();
        const double h = 1e-5;
        double worst = 0.0;
        for (size_t c = 0; c < x.size(); ++c) {
            std::vector<double> xp = x, xm = x;
            xp[c] += h;
            xm[c] -= h;
            const double d = (job.evaluate(nullptr, xp.data()).total - job.evaluate(nullptr, xm.data()).total) / (2 * h);
            worst = std::fmax(worst, std::fabs(d - g[c]) / std::fmax(1.0, std::fabs(d)));
        }
        EXPECT_LT(worst, 5e-5) << code;
    }
}

// tests/data/capped_openmm.txt (tools/forcefield/make_capped_openmm_fixture.py):
// one molecule in one bond form with OpenMM's classes and bonded energies.
struct CappedReference {
    std::string name, form;
    double bond = 0, angle = 0, proper = 0, improper = 0, improper3 = 0, charge = 0;
    std::vector<int32_t> z;
    std::vector<std::string> classes;
    std::vector<double> xyz;
    std::vector<mmffjob::Bond> bonds;
};

std::vector<CappedReference> loadCapped() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/capped_openmm.txt");
    std::vector<CappedReference> out;
    std::string text, word;
    while (std::getline(in, text)) {
        std::istringstream s(text);
        s >> word;
        if (word != "MOLECULE") continue;
        CappedReference r;
        int atoms = 0, bonds = 0;
        s >> r.name >> r.form >> atoms >> bonds;
        std::getline(in, text);
        std::istringstream e(text);
        e >> word >> r.bond >> r.angle >> r.proper >> r.improper >> r.improper3 >> r.charge;
        for (int a = 0; a < atoms && std::getline(in, text); ++a) {
            std::istringstream t(text);
            std::string element, cls;
            double x = 0, y = 0, zz = 0;
            t >> element >> cls >> x >> y >> zz;
            r.z.push_back(residues::elementOf(element));
            r.classes.push_back(cls);
            r.xyz.insert(r.xyz.end(), {x, y, zz});
        }
        readBonds(in, bonds, &r.bonds);
        out.push_back(r);
    }
    return out;
}

TEST_F(Amber, CappedAminoAcidsTypeAlikeInEveryBondForm) {
    // Twelve ACE-X-NME (histidine as HIE), HID, HIP and a Gly-Ala zwitterion
    // at OpenMM's minimum, each with rings and carboxylates delocalised, as
    // the application writes them, and fully Kekule: OpenMM's AMBER99SB
    // classes and net charge in every form, the same types in every form,
    // and bonds, angles and proper torsions within 1e-3 kcal/mol of
    // OpenMM's. The impropers are three torsion entries per trigonal centre,
    // each AMBER's term, so they are held against OpenMM evaluating those
    // three entries (AMBER's one ordered term is about a third of it).
    const std::vector<CappedReference> refs = loadCapped();
    ASSERT_EQ(refs.size(), 45u);
    std::map<std::string, std::vector<std::string>> typesOfName;  // types of the first form read
    for (const CappedReference& r : refs) {
        const std::string what = r.name + " (" + r.form + ")";
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(r.z, r.xyz, r.bonds, k99, 0, 0, 52, {}, "99SB");
        OVSetOutputCB(nullptr);
        ASSERT_EQ(job.status, 0) << what << "\n" << gText;
        for (size_t a = 0; a < r.classes.size(); ++a)
            EXPECT_EQ(baseClass(typeNameOf(job.pars(), static_cast<int>(a))), r.classes[a]) << what << " atom " << a + 1;
        std::vector<std::string> types;
        double charge = 0;
        for (size_t a = 0; a < r.z.size(); ++a) {
            types.push_back(typeNameOf(job.pars(), static_cast<int>(a)));
            charge += job.pars()->charges[a];
        }
        EXPECT_NEAR(charge, r.charge, 1e-6) << what;
        const auto first = typesOfName.emplace(r.name, types).first;
        EXPECT_EQ(types, first->second) << what << " types as its first form";
        const mmffjob::Terms t = job.evaluate();
        EXPECT_NEAR(t.stretch, r.bond, 1e-3) << what;
        EXPECT_NEAR(t.bend, r.angle, 1e-3) << what;
        EXPECT_NEAR(t.torsion, r.proper, 1e-3) << what;
        EXPECT_NEAR(t.oop, r.improper3, 1e-3) << what;
    }
}

// Atoms and bonds of the molecules of an SD file (V2000), formal charges
// left to the connection table.
std::vector<residues::Molecule> readSdFile(const std::string& path) {
    std::ifstream in(path);
    std::vector<residues::Molecule> out;
    std::string title;
    while (std::getline(in, title)) {
        residues::Molecule m;
        m.name = title;
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        std::getline(in, line);
        const int atoms = std::stoi(line.substr(0, 3)), bonds = std::stoi(line.substr(3, 3));
        for (int a = 0; a < atoms && std::getline(in, line); ++a) {
            std::istringstream s(line);
            double x = 0, y = 0, zz = 0;
            std::string element;
            s >> x >> y >> zz >> element;
            m.z.push_back(residues::elementOf(element));
            m.xyz.insert(m.xyz.end(), {x, y, zz});
        }
        for (int b = 0; b < bonds && std::getline(in, line); ++b)
            m.bonds.push_back({std::stoi(line.substr(0, 3)), std::stoi(line.substr(3, 3)), std::stoi(line.substr(6, 3))});
        while (std::getline(in, line) && line != "$$$$") {
        }
        out.push_back(m);
    }
    return out;
}

TEST_F(Amber, KekuleCarboxylateAndIndoleOfAnSdFile) {
    // An SD file writes the carboxylate C(=O)O- and every ring Kekule: the
    // aspartate and tryptophan type as OpenMM's templates and every term
    // finds its parameters.
    const std::vector<residues::Molecule> mols = readSdFile(std::string(OV_TEST_DATA_DIR) + "/capped_kekule.sdf");
    ASSERT_EQ(mols.size(), 2u);
    const std::vector<CappedReference> refs = loadCapped();
    for (const residues::Molecule& m : mols) {
        const auto ref = std::find_if(refs.begin(), refs.end(), [&](const CappedReference& r) { return r.name == m.name; });
        ASSERT_NE(ref, refs.end()) << m.name;
        ASSERT_EQ(m.z, ref->z) << m.name;
        OVSetOutputCB(capture);
        gText.clear();
        mmffjob::Job job(m.z, m.xyz, m.bonds, k99, 0, 0, 52, {}, "99SB");
        OVSetOutputCB(nullptr);
        ASSERT_EQ(job.status, 0) << m.name << "\n" << gText;
        for (size_t a = 0; a < m.z.size(); ++a)
            EXPECT_EQ(baseClass(typeNameOf(job.pars(), static_cast<int>(a))), ref->classes[a]) << m.name << " atom " << a + 1;
    }
}

}  // namespace
