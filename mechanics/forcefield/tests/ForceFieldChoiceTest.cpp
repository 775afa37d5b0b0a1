/*
 * Runs the force-field dispatcher on ethane and checks which field ends up in use, what it prints
 * on the way and what it leaves in the work record. A job is built with a field code and a flag
 * word, set up through fillFF with its output captured, and then inspected. The extension flag
 * decides whether a failing field hands over to the next one or ends the job. Parameter tables,
 * ORVA_EXEC and the captured text are shared by the process, so the tests choose a folder and drop
 * loaded tables before they build jobs.
 */
#include "mechanics/forcefield/ForceFieldChoice.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/AmberSetup.h"
#include "mechanics/forcefield/CharmmSetup.h"
#include "mechanics/forcefield/ForceFieldReports.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/tests/FieldJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// With this bit set a failed field is followed by the next in the chain; without it the failure
// status is returned and the code stays as it was.
constexpr uint32_t kExtend = 0x800000u;
constexpr uint32_t kInteractive = 0x4000u;

std::string gOutput;
void capture(const char* text) { gOutput += text; }

// One job: ethane, with the force-field code and flag word given.
struct Job {
    std::vector<int32_t> elements = {6, 6, 1, 1, 1, 1, 1, 1};
    std::vector<int32_t> types = std::vector<int32_t>(8, 0);
    std::vector<double> xyz;
    std::vector<int32_t> table;
    // Held on the heap and owned by the job; pars keeps only the plain pointer, which stays valid
    // until the members are destroyed.
    std::unique_ptr<MmMolecule> mol{new MmMolecule{}};
    MerckPars pars{};
    // The value -1 means not written, which the table of chains also uses for no expectation.
    int extensions = -1;

    Job(int code, uint32_t flags) {
        xyz = fieldjob::ethaneCoords();
        fixture::BondTable bt(8, fieldjob::ethaneBonds());
        // Element 4 of the table holds its length. The copy is needed because bt goes away at the
        // end of the constructor while pars keeps pointing at the data.
        table.assign(bt.data(), bt.data() + bt.data()[4]);
        mol->options.forceField = code;
        mol->options.aromOopSum = 5.0;
        // The flag word is kept in two places, the molecule and the work record, and both must
        // agree when the job starts.
        mol->runFlags = static_cast<int32_t>(flags | kInteractive);
        pars.mol = mol.get();
        pars.nAtoms = 8;
        pars.nCoords = 24;
        pars.nBondsQ = 2 * 7 + 8 + 1;
        pars.bondTable = table.data();
        pars.atomicNumbers = elements.data();
        pars.atomTypes = types.data();
        pars.runFlags = flags | kInteractive;
        for (int k = 0; k < 10; ++k) pars.nbRanges[k] = 1e33;
        initPairList(&pars.noAnglePairs, 8, 8);
        initPairList(&pars.ligandAnglePairs, 8, 8);
    }
    ~Job() {
        // The type array belongs to the vector above, so it is taken out of the record before
        // freeMerckPars releases what the record owns.
        pars.atomTypes = nullptr;
        freeMerckPars(&pars);
    }
    // Clears the text first, so later searches see this run only. The dispatcher may change the
    // field code in mol, which the tests read afterwards.
    int fill() {
        gOutput.clear();
        OVSetOutputCB(capture);
        const int status = fillFF(mol.get(), &pars, xyz.data(), &extensions);
        OVSetOutputCB(nullptr);
        return status;
    }
};

// The variable alone would not do: fields with tables in memory would go on using them. AMBER
// tables are not dropped here, so tests that need them read afresh call freeFambers as well.
void useParams(const char* folder) {
    setenv("ORVA_EXEC", folder, 1);
    freeFmercks();   // the next MMFF94 and CHARMM jobs read their files again
    freeCharmms();
}
const std::string kResources = std::string(OV_SOURCE_DIR) + "/resources";

TEST(ForceFieldChoice, FallbackChains) {
    struct Case {
        const char* name;
        int code;
        uint32_t flags;
        bool params;          // the parameter files can be found
        int status, finalCode, extensions;
        std::vector<std::string> messages;   // in this order
        bool extendSet;
    };
    // This text carries both the hand-over to MMFF94 and the stage where AMBER stopped, so the two
    // are required to appear together.
    const std::string toMmff =
        "Fatal Error in determining Merck Atom types. Trying MMFF94\n(AMBER stopped in reading the AMBER parameter file.)";
    const std::string toSybyl = "Trying Sybyl", toX = "Trying X";
    // In the first row code 52 fails, MMFF94 and Sybyl find no files either, and the generic X
    // terms complete the job: the status is 0 and the final code is 20, since the X terms are
    // reported through extensions and not through the code. The AMBER rows stop at reading the
    // file even with the resources folder set; Amber99TypesEthane sets engineFlags to get past
    // that point.
    const Case cases[] = {
        {"AMBER, extensions, nothing readable", 52, kExtend, false, 0, 20, kExtensionsXField, {toMmff, toSybyl, toX},
         true},
        {"AMBER without extensions", 52, 0, true, 6, 52, -1, {}, false},
        {"AMBER, extensions, MMFF94 file", 52, kExtend, true, 0, 10, 0, {toMmff}, true},
        {"MMFF94 success", 10, 0, true, 0, 10, 0, {}, false},
        {"MMFF94 fails without extensions", 10, 0, false, 6, 10, -1, {}, false},
        {"MMFF94 with extensions", 10, kExtend, true, 0, 10, 0, {}, true},
        {"CHARMM types ethane", 40, kExtend, true, 0, 40, 0, {}, true},
        {"CHARMM, extensions, nothing readable", 40, kExtend, false, 0, 20, kExtensionsXField,
         {"Charmm Atom types. Trying Sybyl", toX}, true},
        {"CHARMM without extensions", 40, 0, false, 6, 40, -1, {"Error finding charmm parameters"}, false},
        {"Sybyl, every ethane term in the file", 20, 0, true, 0, 20, 0, {}, false},
        {"Sybyl without file, extensions", 20, kExtend, false, 0, 20, kExtensionsXField, {toX}, true},
        {"Sybyl without file", 20, 0, false, 6, 20, -1, {}, false},
        {"MM4 ends in X", 128, 0, true, 0, 128, kExtensionsXField, {"MM4 not implmented"}, false},
        {"XONLY runs X", 1, 0, false, 0, 1, kExtensionsXField, {}, false},
        {"unknown code", 7, kExtend, true, 4, 7, -1, {}, true},
    };
    for (const Case& c : cases) {
        // The folder is set for each case before its job, so a row does not profit from tables an
        // earlier row loaded.
        useParams(c.params ? kResources.c_str() : "/nonexistent-folder");
        Job job(c.code, c.flags);
        EXPECT_EQ(job.fill(), c.status) << c.name << "\n" << gOutput;
        EXPECT_EQ(job.mol->options.forceField, c.finalCode) << c.name;
        if (c.extensions >= 0) {
            EXPECT_EQ(job.extensions, c.extensions) << c.name;
        }
        // Each search starts where the last message was found, so the messages must appear in the
        // order of the chain and not merely somewhere in the text.
        size_t at = 0;
        for (const std::string& m : c.messages) {
            const size_t found = gOutput.find(m, at);
            EXPECT_NE(found, std::string::npos) << c.name << ": " << m << "\n" << gOutput;
            if (found != std::string::npos) at = found;
        }
        // A field that succeeds at once, or a job that ends in failure, must not announce another
        // try.
        if (c.messages.empty() || c.status != 0) {
            EXPECT_EQ(gOutput.find("Trying"), std::string::npos) << c.name;
        }
        // The fall-back must leave the caller's extension bit as it was, whichever field ends up
        // in use.
        EXPECT_EQ((static_cast<uint32_t>(job.mol->runFlags) & kExtend) != 0, c.extendSet) << c.name;
        if (c.status == 0) {
            EXPECT_GT(job.pars.nBondsH + job.pars.nBondsQ, 0) << c.name;
        }
    }
    // Leaves the resources folder set for the tests that follow, as the last row may have pointed
    // elsewhere.
    useParams(kResources.c_str());
}

TEST(ForceFieldChoice, Amber99TypesEthane) {
    useParams(kResources.c_str());
    // useParams leaves the AMBER tables alone, so they are dropped here to force a read.
    freeFambers();
    Job job(52, 0);
    job.pars.engineFlags = 0x4000u;   // AMBER99
    ASSERT_EQ(job.fill(), 0) << gOutput;
    EXPECT_EQ(job.mol->options.forceField, 52);
    EXPECT_EQ(job.extensions, 0);
    // Ethane has 7 bonds, 6 angles at each of its 2 carbons and 3 * 3 torsions about the C-C bond.
    EXPECT_EQ(job.pars.nBondsH, 7);
    EXPECT_EQ(job.pars.nAngles1, 12);
    EXPECT_EQ(job.pars.nTors, 9);
    EXPECT_NE(job.pars.polarizabilities, nullptr);
    // Charges from the file's CT-HC increment; nothing missing.
    EXPECT_NE(job.pars.charges[0], 0.0);
    // Atom 0 is a carbon and atom 2 one of its hydrogens. An increment moves charge along a bond
    // from one end to the other, so a carbon and its three equal hydrogens must cancel.
    EXPECT_NEAR(job.pars.charges[0] + 3 * job.pars.charges[2], 0.0, 1e-12);
    EXPECT_EQ(gOutput.find("Notice:"), std::string::npos) << gOutput;
    freeFambers();
}

TEST(ForceFieldChoice, AmberFallBackNamesTheStageThatFailed) {
    // params.AMBER99 without one section: the AMBER set-up stops in that
    // stage, and the fall-back to MMFF94 says which.
    std::ifstream in(kResources + "/params/params.AMBER99");
    // The file is read once into memory, and each case cuts its own section out of that text.
    std::stringstream whole;
    whole << in.rdbuf();
    // Returns the file without one section, both marker lines included. For BOND, the line "$BEGIN
    // BOND" switches skipping on before the line would be copied, and the next $END switches it
    // off only after it has been passed over. The rest of the marker line must equal the name
    // exactly.
    auto without = [&](const std::string& section) {
        std::istringstream lines(whole.str());
        std::string out, line;
        bool skipping = false;
        while (std::getline(lines, line)) {
            if (line.rfind("$BEGIN ", 0) == 0) skipping = line.substr(7) == section;
            if (!skipping) out += line + "\n";
            if (line.rfind("$END", 0) == 0) skipping = false;
        }
        return out;
    };
    const struct {
        const char* section;
        const char* message;
    } cases[] = {
        {"BOND", "Error finding parameters\nFatal Error in determining Merck Atom types. Trying MMFF94\n(AMBER stopped in determining AMBER bond parameters.)\n"},
        {"ANG", "Error finding angle parameters\nFatal Error in determining Merck Atom types. Trying MMFF94\n(AMBER stopped in determining AMBER angle parameters.)\n"},
        {"TOR", "Error finding torsion parameters\nFatal Error in determining Merck Atom types. Trying MMFF94\n(AMBER stopped in determining AMBER torsion parameters.)\n"},
    };
    for (const auto& c : cases) {
        // Without this the second case would use AMBER tables already in memory and not the file
        // cut for it.
        freeFambers();
        fieldjob::ParamFolder folder("params.AMBER99", without(c.section));
        Job job(52, kExtend);
        job.pars.engineFlags = 0x4000u;   // AMBER99
        // The status is 0 because a later field takes over, so only the message shows where AMBER
        // stopped.
        EXPECT_EQ(job.fill(), 0) << c.section;
        EXPECT_NE(gOutput.find(c.message), std::string::npos) << c.section << "\n" << gOutput;
    }
    freeFambers();
    useParams(kResources.c_str());
}

TEST(ForceFieldChoice, NullExtensionsFlagIsNeverWritten) {
    useParams(kResources.c_str());
    // fillFF is called directly because Job::fill always passes an address for the extensions. The
    // run must succeed without one.
    Job job(20, 0);
    EXPECT_EQ(fillFF(job.mol.get(), &job.pars, job.xyz.data(), nullptr), 0);
}

TEST(ForceFieldChoice, SybylAfterFailedTriesEqualsFreshSybyl) {
    // CHARMM and MMFF94, failing to type an unknown element, fall back to Sybyl.
    useParams(kResources.c_str());
    Job fresh(20, kExtend);
    // Turns the last hydrogen into an element the earlier fields cannot type. pars points at this
    // vector's data, so a change in place after construction is seen by the set-up.
    fresh.elements[7] = 110;
    ASSERT_EQ(fresh.fill(), 0);
    Job after(40, kExtend);
    after.elements[7] = 110;
    ASSERT_EQ(after.fill(), 0);
    // Proves that the CHARMM try really took place; without it the comparison could be between two
    // plain Sybyl runs.
    EXPECT_NE(gOutput.find("Charmm Atom types. Trying Sybyl"), std::string::npos) << gOutput;
    ASSERT_EQ(after.mol->options.forceField, 20);
    // Here a never saw a failed field and b did. Equal counts and values mean that the failed
    // tries left nothing behind in the lists.
    const MerckPars& a = fresh.pars;
    const MerckPars& b = after.pars;
    EXPECT_EQ(a.nBondsH, b.nBondsH);
    EXPECT_EQ(a.nAngles1, b.nAngles1);
    EXPECT_EQ(a.nTors, b.nTors);
    EXPECT_EQ(a.nOops, b.nOops);
    EXPECT_EQ(a.nVdwTypes, b.nVdwTypes);
    EXPECT_EQ(a.pairs14.count, b.pairs14.count);
    for (int k = 0; k < a.nBondsH; ++k) EXPECT_EQ(a.bondR0[k], b.bondR0[k]);
    // A failed typing may already have written to the caller's type array, so the Sybyl typing has
    // to replace all of it.
    EXPECT_EQ(fresh.types, after.types);

    // The same comparison for a chain that starts at MMFF94.
    Job mmffFirst(10, kExtend);
    mmffFirst.elements[7] = 110;   // no element MMFF94 knows: its typing fails
    Job mmffSybyl(20, kExtend);
    mmffSybyl.elements[7] = 110;
    ASSERT_EQ(mmffFirst.fill(), 0);
    ASSERT_EQ(mmffSybyl.fill(), 0);
    EXPECT_EQ(mmffFirst.mol->options.forceField, 20);
    EXPECT_EQ(mmffFirst.pars.nBondsH, mmffSybyl.pars.nBondsH);
    EXPECT_EQ(mmffFirst.pars.nAngles1, mmffSybyl.pars.nAngles1);
    EXPECT_EQ(mmffFirst.pars.nTors, mmffSybyl.pars.nTors);
    EXPECT_EQ(mmffFirst.types, mmffSybyl.types);
    // Lists that Sybyl leaves empty must be empty after the fall-back too. The constructor starts
    // nBondsQ at 23, so zero here also shows that it was reset.
    EXPECT_EQ(mmffFirst.pars.nBends, 0);
    EXPECT_EQ(mmffFirst.pars.nBondsQ, 0);
}

TEST(ForceFieldChoice, CheckFreeStanding) {
    const int32_t z[4] = {6, 1, 14, 79};
    // With a first argument of 1, zero hints are filled in by element: carbon gets 1, hydrogen 13,
    // silicon 27 and gold 32.
    int32_t hints[4] = {0, 0, 0, 0};
    check_free_standing(1, 4, hints, z);
    EXPECT_EQ(std::vector<int32_t>(hints, hints + 4), (std::vector<int32_t>{1, 13, 27, 32}));
    // With a first argument of 0, zero hints become -1 whatever the element, and 5 and 7 stay.
    int32_t mixed[4] = {5, 0, 0, 7};
    check_free_standing(0, 4, mixed, z);
    EXPECT_EQ(std::vector<int32_t>(mixed, mixed + 4), (std::vector<int32_t>{5, -1, -1, 7}));
    // Hints already set are kept even when filling by element is asked for.
    int32_t none[2] = {3, 4};
    check_free_standing(1, 2, none, z);
    EXPECT_EQ(none[0], 3);
    EXPECT_EQ(none[1], 4);
}

}  // namespace
