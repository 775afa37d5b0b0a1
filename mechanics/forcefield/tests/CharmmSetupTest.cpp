// The CHARMM field: typing (against the CHARMM27 lipid topology and small
// molecules), the bond stage and van der Waals tables, the load states of
// fillCharmm, and whole jobs through the energy dispatcher.
#include "mechanics/forcefield/CharmmSetup.h"

#include "kx/KXOutput.h"
#include "mechanics/energy/TermTypes.h"
#include "mechanics/forcefield/CharmmParamFile.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/FieldJob.h"
#include "mechanics/forcefield/tests/MmffJob.h"
#include "mechanics/forcefield/tests/MmffSuite.h"
#include "mechanics/forcefield/tests/ResidueFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Callbacks append to this and do not clear it. CharmmJob::fill empties it before each set-up, so
// a search afterwards sees that run alone; a test that builds another kind of job has to clear it
// itself when it needs the text of one run.
std::string gText;
void capture(const char* text) { gText += text; }
const std::string kResources = std::string(OV_SOURCE_DIR) + "/resources";

// A job of the CHARMM field on a connection table (coordinates only shape
// nothing here: the typing and the bond stage need none).
struct CharmmJob : fieldjob::FieldJob {
    // One entry per atom when a test sets it. Left empty, pars.hintCodes is not touched and the
    // typing goes by its rules alone.
    std::vector<int32_t> hints;
    // Starts at -1, a value no test expects, so a check for 0 or 1 also proves that the set-up
    // wrote the flag.
    int notice = -1;
    CharmmJob(std::vector<int32_t> z, const std::vector<fixture::Bond>& bonds)
        : FieldJob(z, {}, std::vector<double>(3 * z.size(), 0.0), bonds) {}
    // Runs the CHARMM set-up on the arrays the base record owns and returns its status, where 0 is
    // success and 6 is the failure these tests expect. The results stay in pars and types for the
    // test to read.
    int fill(uint32_t flags = 0) {
        // The pointer is taken here and not in the constructor because tests fill the vector after
        // construction, which moves its storage. The vector must not be resized while pars still
        // uses it.
        if (!hints.empty()) pars.hintCodes = hints.data();
        int n = pars.nAtoms;
        gText.clear();
        OVSetOutputCB(capture);
        const int status = fillCharmm(&n, elements.data(), types.data(), table.data(), xyz.data(), &flags, &notice,
                                      &pars);
        OVSetOutputCB(nullptr);
        return status;
    }
    // Names lie packed in one character array, eight per atom, with atom counted from 0: atom 2
    // starts at offset 16. A name that fills its eight places has no terminator, so strnlen bounds
    // the read. Before any typing the array is null and the result is an empty string.
    std::string typeName(int atom) const {
        if (pars.typeSymbols == nullptr) return "";
        return std::string(pars.typeSymbols + 8 * atom, strnlen(pars.typeSymbols + 8 * atom, 8));
    }
};

// The parameter tables and ORVA_EXEC belong to the whole process, so each test starts and ends
// with the resources folder set and the tables dropped. Otherwise a test could pass on the tables
// another one had loaded.
class Charmm : public ::testing::Test {
protected:
    void SetUp() override { useFolder(kResources); }
    void TearDown() override { useFolder(kResources); }
    // The next set-up reads its file again, from this folder.
    static void useFolder(const std::string& folder) {
        // Both steps are needed: the variable says where the next read looks, and freeing the
        // tables is what makes that read happen. Text printed while freeing goes to the capture
        // buffer.
        setenv("ORVA_EXEC", folder.c_str(), 1);
        OVSetOutputCB(capture);
        freeCharmms();
        OVSetOutputCB(nullptr);
    }
};

// atomNames, expected and elements run in parallel, one entry per atom in file order. Bonds count
// atoms from 1, as the connection table fixture does.
struct Residue {
    std::string name;
    std::vector<std::string> atomNames, expected;
    std::vector<int32_t> elements;
    std::vector<fixture::Bond> bonds;
};

// Reads blocks made of a line "RESIDUE name atoms bonds", then that many atom lines and that many
// bond lines. A file that cannot be opened gives an empty list, which the size check in the
// calling test turns into a failure.
std::vector<Residue> loadLipids() {
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/charmm_lipids.txt");
    std::vector<Residue> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string word;
        s >> word;
        // Text between blocks is skipped here; a blank line leaves word empty and is skipped too.
        if (word != "RESIDUE") continue;
        Residue r;
        int atoms = 0, bonds = 0;
        s >> r.name >> atoms >> bonds;
        // The count is tested before getline, so the loop stops without consuming the first bond
        // line. With the order swapped, one line would be lost after the last atom.
        for (int a = 0; a < atoms && std::getline(in, line); ++a) {
            std::istringstream t(line);
            std::string name, element, topology, expected;
            // The third word is read only to reach the fourth, which holds the name the typing is
            // expected to give.
            t >> name >> element >> topology >> expected;
            r.atomNames.push_back(name);
            r.expected.push_back(expected);
            // Elements other than C, O and H become 0, so a residue with another element needs a
            // new branch here.
            r.elements.push_back(element == "C" ? 6 : element == "O" ? 8 : element == "H" ? 1 : 0);
        }
        for (int b = 0; b < bonds && std::getline(in, line); ++b) {
            std::istringstream t(line);
            fixture::Bond bond{};
            t >> bond.a >> bond.b >> bond.kind;
            r.bonds.push_back(bond);
        }
        out.push_back(r);
    }
    return out;
}

// The expected names come from the data file, so a changed typing rule shows up as a named atom of
// a named residue.
TEST_F(Charmm, FattyAcidsTypeAsTheLipidTopology) {
    const std::vector<Residue> lipids = loadLipids();
    // The exact count keeps the loop from passing on an empty or shortened file.
    ASSERT_EQ(lipids.size(), 4u);
    for (const Residue& r : lipids) {
        CharmmJob job(r.elements, r.bonds);
        ASSERT_EQ(job.fill(), 0) << r.name << "\n" << gText;
        for (size_t a = 0; a < r.expected.size(); ++a)
            EXPECT_EQ(job.typeName(static_cast<int>(a)), r.expected[a]) << r.name << " " << r.atomNames[a];
        EXPECT_EQ(job.notice, 0);
    }
}

// A case with type names must succeed and match them atom by atom; a case without names must fail
// with its message. Adding a molecule only takes a row in the table.
TEST_F(Charmm, SmallMolecules) {
    struct Case {
        const char* name;
        std::vector<int32_t> z;
        std::vector<fixture::Bond> bonds;
        std::vector<std::string> types;   // empty: the typing fails
        const char* message;              // of a failure
    };
    // Bonds are first atom, second atom and bond kind, with atoms counted from 1. The phosphate is
    // written twice, once with a single P=O of kind 2 and once with two P-O bonds of kind 5, and
    // both must give the same names: atom 3 is O2L even where its bond is written as single.
    const Case cases[] = {
        {"water: OT by the file's rule, its hydrogens HT", {8, 1, 1}, {{1, 2, 1}, {1, 3, 1}}, {"OT", "HT", "HT"}, ""},
        {"dimethyl phosphate written with P=O", {15, 8, 8, 8, 8, 6, 6, 1, 1, 1, 1, 1, 1},
         {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {4, 6, 1}, {5, 7, 1}, {6, 8, 1}, {6, 9, 1}, {6, 10, 1},
          {7, 11, 1}, {7, 12, 1}, {7, 13, 1}},
         {"PL", "O2L", "O2L", "OSL", "OSL", "CTL3", "CTL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3"}, ""},
        {"dimethyl phosphate delocalised", {15, 8, 8, 8, 8, 6, 6, 1, 1, 1, 1, 1, 1},
         {{1, 2, 5}, {1, 3, 5}, {1, 4, 1}, {1, 5, 1}, {4, 6, 1}, {5, 7, 1}, {6, 8, 1}, {6, 9, 1}, {6, 10, 1},
          {7, 11, 1}, {7, 12, 1}, {7, 13, 1}},
         {"PL", "O2L", "O2L", "OSL", "OSL", "CTL3", "CTL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3"}, ""},
        {"methanol", {6, 8, 1, 1, 1, 1}, {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}},
         {"CTL3", "OHL", "HOL", "HAL3", "HAL3", "HAL3"}, ""},
        {"isobutane: the methine carbon is CTL1",
         {6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1},
          {3, 11, 1}, {4, 12, 1}, {4, 13, 1}, {4, 14, 1}},
         {"CTL1", "CTL3", "CTL3", "CTL3", "HAL1", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3", "HAL3",
          "HAL3"},
         ""},
        {"ethylammonium", {7, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1},
         {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1},
          {3, 11, 1}},
         {"NH3L", "CTL2", "CTL3", "HCL", "HCL", "HCL", "HAL2", "HAL2", "HAL3", "HAL3", "HAL3"}, ""},
        {"tetramethylammonium", {7, 6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}, {2, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1},
          {3, 11, 1}, {4, 12, 1}, {4, 13, 1}, {4, 14, 1}, {5, 15, 1}, {5, 16, 1}, {5, 17, 1}},
         {"NTL", "CTL5", "CTL5", "CTL5", "CTL5", "HL", "HL", "HL", "HL", "HL", "HL", "HL", "HL", "HL", "HL", "HL",
          "HL"},
         ""},
        {"ethylene", {6, 6, 1, 1, 1, 1}, {{1, 2, 2}, {1, 3, 1}, {1, 4, 1}, {2, 5, 1}, {2, 6, 1}},
         {"CEL2", "CEL2", "HEL2", "HEL2", "HEL2", "HEL2"}, ""},
        {"ions without bonds", {11, 17, 12, 19}, {}, {"SOD", "CLA", "MG", "POT"}, ""},
        {"a silicon atom", {14, 1, 1, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {},
         "Unknown atom type Si1 (1).  Using X-type"},
        {"a quaternary carbon", {6, 6, 6, 6, 6}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}}, {},
         "Unknown atom type C1 (1)"},
    };
    for (const Case& c : cases) {
        CharmmJob job(c.z, c.bonds);
        const int status = job.fill();
        if (!c.types.empty() && c.message[0] != '\0') {
            EXPECT_EQ(status, 6) << c.name;
            EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
            for (size_t a = 0; a < c.types.size(); ++a)
                EXPECT_EQ(job.typeName(static_cast<int>(a)), c.types[a]) << c.name << " atom " << a + 1;
            continue;
        }
        // A failed typing must print two things: the line that names the first atom without a
        // type, and the general error that ends the stage. The remaining checks need names and
        // charges, so the case ends here.
        if (c.types.empty()) {
            EXPECT_EQ(status, 6) << c.name;
            EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
            EXPECT_NE(gText.find("Error in assigning types"), std::string::npos) << c.name;
            continue;
        }
        // ASSERT leaves the whole test, not only this case, because the loops below read arrays
        // that a failed set-up may not have filled.
        ASSERT_EQ(status, 0) << c.name << "\n" << gText;
        for (size_t a = 0; a < c.types.size(); ++a)
            EXPECT_EQ(job.typeName(static_cast<int>(a)), c.types[a]) << c.name << " atom " << a + 1;
        // The zero charges are announced as a notice and do not make the set-up fail, so status 0
        // and the notice are expected together.
        for (int a = 0; a < job.pars.nAtoms; ++a) EXPECT_EQ(job.pars.charges[a], 0.0) << c.name;
        EXPECT_NE(gText.find("Notice: CHARMM partial charges are all zero\n"), std::string::npos) << c.name;
    }
}

TEST_F(Charmm, WaterAgainstOpenMM) {
    // 20 TIP3P waters (tools/charmm/make_charmm_openmm_fixture.py): OT and HT
    // by the rules, bonds and van der Waals within 1e-3 kcal/mol of
    // CHARMM36's over the field's pair set (only bonded pairs left out), no
    // charges.
    std::ifstream in(std::string(OV_TEST_DATA_DIR) + "/charmm_openmm.txt");
    std::string line, word, name;
    // The first line is dropped whole before the stream is read word by word; from there on line
    // ends no longer matter.
    std::getline(in, line);
    int atoms = 0, bonds = 0;
    in >> word >> name >> atoms >> bonds;
    double bond = 0, lj = 0;
    in >> word >> bond >> lj;
    std::vector<int32_t> z;
    std::vector<std::string> classes;
    std::vector<double> xyz;
    for (int a = 0; a < atoms; ++a) {
        std::string element, cls;
        // The third coordinate is called w because z already names the list of elements.
        double x, y, w;
        in >> element >> cls >> x >> y >> w;
        z.push_back(residues::elementOf(element));
        classes.push_back(cls);
        xyz.insert(xyz.end(), {x, y, w});
    }
    // These links keep the 1-based atom numbers of the file and add a bond order, the form
    // mmffjob::Job takes.
    std::vector<mmffjob::Bond> links;
    for (int b = 0; b < bonds; ++b) {
        mmffjob::Bond l{0, 0, 1};
        in >> l.a >> l.b >> l.order;
        links.push_back(l);
    }
    // Twenty waters of three atoms make 60. The check also catches a data file that could not be
    // read, which would leave the count at 0.
    ASSERT_EQ(atoms, 60);
    OVSetOutputCB(capture);
    gText.clear();
    // The set-up runs inside the constructor, so output has to be captured around it and status is
    // ready right after. The last argument, 40, is the force-field code that selects CHARMM.
    mmffjob::Job job(z, xyz, links, 0, 0, 0, 40);
    OVSetOutputCB(nullptr);
    ASSERT_EQ(job.status, 0) << gText;
    for (int a = 0; a < atoms; ++a) {
        const MerckPars* p = job.pars();
        EXPECT_EQ(std::string(p->typeSymbols + 8 * a, strnlen(p->typeSymbols + 8 * a, 8)), classes[a]) << a + 1;
    }
    // One evaluation at the file's coordinates gives the separate terms, so a wrong bond table and
    // a wrong van der Waals table fail in different lines.
    const mmffjob::Terms t = job.evaluate();
    EXPECT_NEAR(t.stretch, bond, 1e-3);
    // The kernel's van der Waals term holds a part that the reference energy lacks; kernelExtra
    // computes that part for the same pairs and coordinates, and it is taken off before the
    // comparison.
    EXPECT_NEAR(t.vdw - mmffjob::kernelExtra(job.pars(), job.coords()), lj, 1e-3);
    // Exact equality is right here: with zero charges each product of charges is zero, so no
    // rounding enters.
    EXPECT_EQ(t.elec, 0.0);
}

TEST_F(Charmm, TypesOfTheFileCanBeNamedByItsSections) {
    // A type that only a SYMB row of the file makes (number 150) takes its
    // name, which the BONDS and NONBONDED lines then use.
    fieldjob::ParamFolder folder("params.CHARMM",
                                 "SYMB\nCX 150 C 4 4 H H H H\n\nBONDS\nCX HL 300.0 1.09\n\n"
                                 "NONBONDED\nCX 0.0 -0.08 2.06\nHL 0.0 -0.046 0.2245\n");
    // ParamFolder has already pointed ORVA_EXEC at the new folder; this call also drops the tables
    // in memory. It must come after the folder is built, since the path exists only then.
    useFolder(folder.path());
    CharmmJob methane({6, 1, 1, 1, 1}, {{1, 2, 1}, {1, 3, 1}, {1, 4, 1}, {1, 5, 1}});
    ASSERT_EQ(methane.fill(), 0) << gText;
    EXPECT_EQ(methane.typeName(0), "CX");
    // The number from the SYMB row must reach the caller's type array unchanged, not only the name
    // table.
    EXPECT_EQ(methane.types[0], 150);
    EXPECT_EQ(methane.pars.nBondsH, 4);
    // The file gives a radius per atom and the table holds the sum for a pair. Entry 0 pairs the
    // carbon's class with itself, so it is 2.06 + 2.06 = 4.12.
    EXPECT_NEAR(methane.pars.vdwR0[0], 2 * 2.06, 1e-12);
}

TEST_F(Charmm, NumericHintsAndUnknownTextHints) {
    // Propane; the middle carbon is hinted to CTL1 (type 21), an end carbon
    // to a type no row has, its hydrogens to HAL1 (type 5), another hydrogen
    // names a text hint the job does not hold.
    CharmmJob job({6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1},
                  {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1}, {3, 10, 1},
                   {3, 11, 1}});
    // Each atom gets an entry, with 1 where the test asks for no particular type; the lines below
    // overwrite five of them.
    job.hints.assign(11, 1);
    // A type hint is coded as minus the sum of 1000 and the type number: -1021 asks for type 21,
    // -1077 for 77 and -1005 for 5. The value -2003 lies in another range and refers to a text
    // hint.
    job.hints[1] = -1021;
    job.hints[0] = -1077;
    // Indices count from 0, so 6 and 7 are atoms 7 and 8, the two hydrogens bonded to the middle
    // carbon.
    job.hints[6] = -1005;
    job.hints[7] = -1005;
    job.hints[4] = -2003;
    job.pars.printLevel = 2;
    // Unusable hints are reported but are not errors, so the set-up still has to succeed.
    ASSERT_EQ(job.fill(), 0) << gText;
    EXPECT_EQ(job.typeName(1), "CTL1");
    EXPECT_EQ(job.types[1], 21);
    // The hint to type 77 was refused, and the atom falls back to the type the rules give an end
    // carbon.
    EXPECT_EQ(job.typeName(0), "CTL3");
    EXPECT_EQ(job.typeName(6), "HAL1");
    EXPECT_NE(gText.find("  Using hint '21' for atom   C2(CTL1)"), std::string::npos) << gText;
    EXPECT_NE(gText.find("  Cannot use hint '77'for C1"), std::string::npos) << gText;
    EXPECT_NE(gText.find("WARNING: unknown hint for atom H5 (5)"), std::string::npos) << gText;
}

// A small parameter file for the bond stage.
std::string paramText(const std::string& bonds, const std::string& nonbonded) {
    // The texts passed in end with their own line break, so the one added before NONBONDED makes a
    // blank line, and a blank line closes the bond section.
    return "BONDS\n" + bonds + "\nNONBONDED\n" + nonbonded;
}
// The second number of a row is the well depth with a minus sign and the third the radius of one
// atom; the tables built from them hold positive depths and summed radii.
const std::string kNonbonded = "CTL2 0.0 -0.056 2.01\nCTL3 0.0 -0.11 2.04\nHAL2 0.0 -0.028 1.34\nHAL3 0.0 -0.024 1.34\n";
// Propane (CTL3 CTL2 CTL3 and their hydrogens).
CharmmJob propane() {
    // The job has to be returned as an unnamed temporary. FieldJob can be neither copied nor
    // moved, because pars points into its own vectors, so returning a named local would not
    // compile.
    return CharmmJob({6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1},
                     {{1, 2, 1}, {2, 3, 1}, {1, 4, 1}, {1, 5, 1}, {1, 6, 1}, {2, 7, 1}, {2, 8, 1}, {3, 9, 1},
                      {3, 10, 1}, {3, 11, 1}});
}

TEST_F(Charmm, BondsAndVanDerWaalsTables) {
    // SetUp has just dropped the tables, so pointing ORVA_EXEC at this folder is enough to have
    // its file read; useFolder is not needed again.
    fieldjob::ParamFolder folder("params.CHARMM",
                                 paramText("CTL2 CTL3 222.5 1.528\nCTL3 CTL2 100.0 1.0\nCTL3 HAL3 322.0 1.111\n"
                                           "HAL2 CTL2 309.0 1.111\n",
                                           kNonbonded));
    CharmmJob job = propane();
    ASSERT_EQ(job.fill(3), 0) << gText;
    const MerckPars& p = job.pars;
    // FieldJob sets this count to the number of bonds before the run, so zero shows that the
    // set-up cleared it and put the bonds in the other list.
    EXPECT_EQ(p.nBondsQ, 0);
    // Propane has two C-C and eight C-H bonds.
    ASSERT_EQ(p.nBondsH, 10);
    // The look-up matches the atoms in the stored order only, so bond(1, 0) would return -1 here.
    const int cc = job.bond(0, 1);
    ASSERT_GE(cc, 0);
    // The pair C1-C2 is CTL3-CTL2. The first row names it in reverse as CTL2 CTL3 and still wins
    // over the later row written in the bond's own order, so 222.5 is expected and not 100. The
    // table holds the constant in other units; the factor brings it back to the file's.
    EXPECT_DOUBLE_EQ(p.bondK[cc] * kMdynAToKcalHalf, 222.5);   // the first rule of the pair
    EXPECT_EQ(p.bondR0[cc], 1.528);
    // This bond is CTL2-HAL2 while the file says HAL2 CTL2, a second check that the order of names
    // in a rule does not matter.
    EXPECT_DOUBLE_EQ(p.bondK[job.bond(1, 6)] * kMdynAToKcalHalf, 309.0);
    // Classes in order of first appearance: CTL3, CTL2, HAL3, HAL2.
    ASSERT_EQ(p.nVdwTypes, 4);
    EXPECT_EQ(p.vdwType[0], 0);
    EXPECT_EQ(p.vdwType[1], 1);
    EXPECT_EQ(p.vdwType[2], 0);
    // The tables are square with one row per class, so 0 * 4 + 1 is row CTL3, column CTL2. Depths
    // combine as the geometric mean, sqrt(0.056 * 0.11) = 0.07849, and radii as the sum, 2.04 +
    // 2.01 = 4.05. The printed row checked below shows the same two numbers.
    EXPECT_DOUBLE_EQ(p.vdwEps[0 * 4 + 1], std::sqrt(0.056 * 0.11));
    EXPECT_DOUBLE_EQ(p.vdwR0[0 * 4 + 1], 2.04 + 2.01);
    // The listing counts bonds and atoms from 1 and shows the constant in the file's units.
    EXPECT_NE(gText.find("    1 :   C1 -  C2 ( 1) -> 222.5000 * (Rij -   1.5280)^2"), std::string::npos) << gText;
    // This line names the classes by type number, 23 for CTL3 and 22 for CTL2.
    EXPECT_NE(gText.find("    2 :  23 - 22 =>    0.07849 ,   4.0500 A"), std::string::npos) << gText;
}

TEST_F(Charmm, BondStageFailures) {
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    // Each text differs from a working file in one place. In the first, the blank line ends the
    // section, so the HAL2 CTL2 rule behind it is not seen and the bond from the middle carbon to
    // its hydrogen has no parameters.
    const Case cases[] = {
        {"a blank line hides the rules after it",
         paramText("CTL2 CTL3 222.5 1.528\nCTL3 HAL3 322.0 1.111\n\nHAL2 CTL2 309.0 1.111\n", kNonbonded),
         "WARNING: no parameters for bond 'CTL2'-'HAL2'"},
        {"an unknown type name", paramText("CTL2 CTL3 222.5 1.528\nCTL9 HAL3 322.0 1.111\n", kNonbonded),
         "Couldn't parse line in BOND section.\n>> CTL9 HAL3 322.0 1.111"},
        {"a short rule", paramText("CTL2 CTL3 222.5\n", kNonbonded), "Couldn't parse line in BOND section."},
        {"a type without van der Waals values",
         paramText("CTL2 CTL3 222.5 1.528\nCTL3 HAL3 322.0 1.111\nHAL2 CTL2 309.0 1.111\n",
                   "CTL2 0.0 -0.056 2.01\nCTL3 0.0 -0.11 2.04\nHAL3 0.0 -0.024 1.34\n"),
         "WARNING: no van der Waals parameters for type 'HAL2' (6)"},
    };
    for (const Case& c : cases) {
        // This must precede ParamFolder. It drops the tables but also points ORVA_EXEC at the
        // resources, and called afterwards it would hide the file of the case.
        useFolder(kResources);
        fieldjob::ParamFolder folder("params.CHARMM", c.text);
        CharmmJob job = propane();
        EXPECT_EQ(job.fill(), 6) << c.name;
        EXPECT_NE(gText.find(c.message), std::string::npos) << c.name << "\n" << gText;
        // Parse errors and missing values end in the same general line, so a caller's text does
        // not depend on which of them occurred.
        EXPECT_NE(gText.find("Error finding parameters"), std::string::npos) << c.name;
        // Nothing half-read stays: the next set-up reads the file again.
        EXPECT_EQ(gCharmmParamFile.loadState, kMerckNotLoaded) << c.name;
    }
}

TEST_F(Charmm, LoadStates) {
    // No file: the notice flag, status 6, and the field is still "not loaded".
    useFolder("/nonexistent-folder");
    // The same molecule serves all three set-ups in this test, so only the state of the tables and
    // the folder differ between them.
    CharmmJob missing = propane();
    EXPECT_EQ(missing.fill(), 6);
    EXPECT_EQ(missing.notice, 1);
    EXPECT_NE(gText.find("Error opening CHARMM parameter file\nError finding charmm parameters\n"),
              std::string::npos)
        << gText;
    EXPECT_EQ(gCharmmParamFile.loadState, kMerckNotLoaded);

    // The file found later is read by the next set-up; the one after it uses
    // the tables in memory.
    setenv("ORVA_EXEC", kResources.c_str(), 1);
    // Only the variable was changed and nothing was freed, so this run shows that a failed open by
    // itself leaves the way clear for another try.
    CharmmJob first = propane();
    ASSERT_EQ(first.fill(6), 0) << gText;
    // The number is the count of bond rules in the resources file, so it has to be updated when
    // rules are added there.
    EXPECT_NE(gText.find("   Reading in 43 bond-stretch rules"), std::string::npos) << gText;
    EXPECT_EQ(gCharmmParamFile.loadState, kMerckLoaded);
    // Once the tables are filled the file is closed and its pointer cleared; later set-ups must
    // not rely on it.
    EXPECT_EQ(gCharmmParamFile.file, nullptr);
    // With the folder now out of reach, the second set-up can succeed only from the tables in
    // memory.
    setenv("ORVA_EXEC", "/nonexistent-folder", 1);
    CharmmJob second = propane();
    ASSERT_EQ(second.fill(6), 0) << gText;
    EXPECT_EQ(gText.find("Reading in"), std::string::npos) << gText;
    EXPECT_EQ(second.pars.nBondsH, first.pars.nBondsH);
    // Equal counts alone could hide damaged tables, so a value taken from them is compared as
    // well.
    EXPECT_EQ(second.pars.bondK[0], first.pars.bondK[0]);
}

// Whole CHARMM jobs on the suite molecules it can type: the gradient
// follows the energy, and the stretch energy is the CHARMM form.
TEST_F(Charmm, JobsFollowTheEnergy) {
    const std::vector<suite::SuiteMolecule> mols =
        suite::loadSuite(std::string(OV_TEST_DATA_DIR) + "/mmff94_suite.txt.gz");
    // Counts the molecules that could be typed, not those tried. The loop ends after four, which
    // limits the run time, since each coordinate costs two evaluations.
    int tested = 0;
    const double h = 1e-5;
    for (size_t m = 0; m < mols.size() && tested < 4; ++m) {
        std::vector<mmffjob::Bond> bonds;
        for (const suite::SuiteBond& b : mols[m].bonds[0]) bonds.push_back({b.a, b.b, b.order});
        OVSetOutputCB(capture);
        mmffjob::Job job(mols[m].elements, mols[m].coords, bonds, 0, 0, 0, 40);
        OVSetOutputCB(nullptr);
        // A failed set-up is allowed here, because the suite was made for MMFF94 and many kinds of
        // atom have no CHARMM rule; the count at the end keeps the test from skipping everything.
        if (job.status != 0) continue;   // not typeable by the CHARMM rules
        ++tested;
        std::vector<double> g;
        // Passing a vector asks for the gradient too, at the job's own coordinates.
        const mmffjob::Terms t = job.evaluate(&g);
        ASSERT_TRUE(std::isfinite(t.total)) << mols[m].name;
        // The set-up makes no angle or torsion terms and leaves charges at zero, so these sums
        // must be exactly zero.
        EXPECT_EQ(t.bend, 0.0) << mols[m].name;
        EXPECT_EQ(t.torsion, 0.0) << mols[m].name;
        EXPECT_EQ(t.elec, 0.0) << mols[m].name;
        const MerckPars* p = job.pars();
        double stretch = 0.0;
        const std::vector<double>& x = job.coords();
        // Adds up K * (r - r0)^2 over the bond list independently of the energy code. The atom
        // indices in it count from 0, so atom i starts at 3 * i in the coordinates.
        for (int b = 0; b < p->nBondsH; ++b) {
            const int i = p->bondAtoms[b].i, j = p->bondAtoms[b].j;
            const double r = std::sqrt(std::pow(x[3 * i] - x[3 * j], 2) + std::pow(x[3 * i + 1] - x[3 * j + 1], 2) +
                                       std::pow(x[3 * i + 2] - x[3 * j + 2], 2));
            stretch += p->bondK[b] * kMdynAToKcalHalf * (r - p->bondR0[b]) * (r - p->bondR0[b]);
        }
        // The tolerance is relative for energies above 1 and absolute below, so a nearly relaxed
        // molecule does not ask for impossible precision.
        EXPECT_NEAR(t.stretch, stretch, 1e-9 * std::fmax(1.0, stretch)) << mols[m].name;
        double worst = 0.0;
        std::vector<double> xc = job.coords();
        for (size_t c = 0; c < xc.size(); ++c) {
            // Fresh copies for each coordinate keep the shifts from adding up.
            std::vector<double> xp = xc, xm = xc;
            xp[c] += h;
            xm[c] -= h;
            const double d = (job.evaluate(nullptr, xp.data()).total - job.evaluate(nullptr, xm.data()).total) / (2 * h);
            // Small derivatives are compared absolutely and large ones relatively: an error of
            // 0.002 on a derivative of 200 counts as 1e-5 and passes.
            worst = std::fmax(worst, std::fabs(d - g[c]) / std::fmax(1.0, std::fabs(d)));
        }
        EXPECT_LT(worst, 5e-5) << mols[m].name;
    }
    // Without this floor the test would pass when no molecule could be typed.
    EXPECT_GE(tested, 2);
}

}  // namespace
