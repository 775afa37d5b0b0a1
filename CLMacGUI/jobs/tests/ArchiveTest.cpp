/*
 * Feeds hand-built archive texts to readArchive on a three-atom water molecule and checks what
 * reaches the model: coordinates, energies with their labels, archive state and alerts. The
 * fixture loads a fresh water with known coordinates before a test, so a moved atom can be told
 * from an untouched one. Alerts are answered from a script that has to be set before the read that
 * raises them, and are recorded for checking afterwards. The later tests turn a job's return code
 * and a list's failed members into the words shown when it ends, from plain values and from a
 * package built on disk.
 */
#include "CLMacGUI/documents/Archive.h"
#include "CLMacGUI/jobs/JobEnd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/JobFolder.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

const char* kWater =
    "  SOPT HF 6-31G*\nwater\n0 1\n8 0 0 0.1173\n1 0 0.7572 -0.4692\n1 0 -0.7572 -0.4692\nENDCART\n";

// Lines 1-3 of an archive: atom count, charge 0, multiplicity 1, job state,
// method and basis words.
std::string Head(int atoms, int state, const char* level) {
    // The third line is read by column: eight fields of four characters, the multiplicity sixth
    // and the state eighth, then a blank and the level. Of the 127 characters that fit, 47 are
    // fixed, so a level past 80 would lose the newline that ends the line.
    char line[128];
    snprintf(line, sizeof line, "title\nsecond\n%4d%4d%4d%4d%4d%4d%4d%4d %s\n", atoms, 0, 0, 0, 0, 1, 0, state, level);
    return line;
}

// Coordinates are in bohr. Only the third atom can be varied, so a bad element or number is met
// after two good atoms have been read.
std::string WaterGeometry(int thirdZ = 1, const char* thirdX = "0.0") {
    std::ostringstream out;
    out << "GEOMETRY\n  8 0.0 0.0 0.5\n  1 0.0 1.5 -0.9\n  " << thirdZ << " " << thirdX << " -1.5 -0.9\n";
    return out.str();
}

// A file that can't be opened gives an empty string, not an error, so the caller has to check for
// it.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class ArchiveTest : public MoleculeFixture {
  protected:
    // The name is set because the corruption alert quotes it. Alerts are cleared last, so a test
    // counts only those raised after the molecule was read.
    void SetUp() override {
        MoleculeFixture::SetUp();
        molecule->name = strdup("water");
        ASSERT_EQ(readInput(molecule, kWater), 0);
        OVClearAlerts();
    }
    // Also called in the middle of a test, followed by SetUp, to start again from an unmoved
    // molecule.
    void TearDown() override {
        DisposeOVString(&saved);
        MoleculeFixture::TearDown();
    }
    // The text kept from an earlier read is released first, since readArchive stores a new one
    // through the same pointer.
    int read(const std::string& text, int fromDatabase = 0) {
        DisposeOVString(&saved);
        return readArchive(molecule, text.c_str(), &saved, fromDatabase);
    }
    double x(int i) const { return molecule->main->centres[i]->x; }
    double y(int i) const { return molecule->main->centres[i]->y; }
    // The structure as text from before the archive was applied; owned by the fixture and released
    // before the next read and in TearDown.
    OVString* saved = nullptr;
};

}  // namespace

TEST_F(ArchiveTest, Psi4ArchiveGivesItsGeometryAndEnergy) {
    std::string text = Slurp(std::string(OV_SOURCE_DIR) + "/graphics/numerics/tests/data/h2o_631gs/archive");
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(read(text), 0);
    // The archive holds bohr and the model angstrom: 0.2216648745 bohr is about 0.1173 angstrom.
    EXPECT_NEAR(molecule->main->centres[0]->z, 0.2216648745 / kBohrPerAngstrom, 1e-9);
    EXPECT_NEAR(y(1), 1.4309006222 / kBohrPerAngstrom, 1e-9);
    EXPECT_NEAR(y(2), -1.4309006222 / kBohrPerAngstrom, 1e-9);
    EXPECT_NEAR(GetMolEnergy(molecule, 1), -76.0105049882, 1e-10);
    EXPECT_EQ(molecule->energies->next, nullptr);  // not a correlated level
    EXPECT_STREQ(molecule->calc.archiveTheory, "Hartree-Fock");
    EXPECT_EQ(molecule->calc.archiveContents, 3u) << "geometry and its ORBITALS block";
    EXPECT_EQ(molecule->calc.archiveState, 0);
    // The structure as it was before the archive moved it.
    ASSERT_NE(saved, nullptr);
    EXPECT_NE(std::string(GetOVStringBuffer(saved)).find("0.757200000"), std::string::npos);
    EXPECT_TRUE(OVShownAlerts().empty());
}

TEST_F(ArchiveTest, LevelsEnergiesAndNames) {
    // An energy in kcal/mol has to arrive in hartree: 10.0 becomes about 0.015936. D and d
    // exponents are read as E, so -76.1D+00 is -76.1.
    struct Row {
        const char* name;
        const char* level;
        const char* energy;
        const char* theory;
        double first;
        double second;  // NAN for none
        const char* basis;
    } rows[] = {
        {"mechanics in kcal/mol", "MECH MMFF", "10.0", "Molecular Mechanics", 0.015936001, NAN, "MMFF"},
        {"AMBER also in kcal/mol", "MECH AMBER", "10.0", "Molecular Mechanics", 0.015936001, NAN, "AMBER"},
        {"semi-empirical in kcal/mol", "SEMI PM3", "-20.0", "Semi-Empirical", -20.0 * kHartreePerKcal, NAN, "PM3"},
        {"correlated: two energies, the second as written", "MP2 6-31G*", "-76.1D+00 -76.3d0", "Moller Plesset",
         -76.1, -76.3, "6-31G*"},
        {"long method word runs into the basis", "B3LYPXYZAB", "-1.0", "", -1.0, NAN, "AB"},
    };
    // The rows share one molecule, so each read has to replace the energies of the row before: the
    // last row expects a single energy right after the correlated row left two.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // There is no GEOMETRY block here, so the contents lack bit 1. In the last row the method
        // takes the first eight characters, B3LYPXYZ, and leaves AB as the basis.
        std::string text = Head(3, 2, r.level) + "ENERGY\n" + r.energy + "\nWAVEFUNC wfn7\nHESSIAN hess3\n";
        ASSERT_EQ(read(text), 0);
        EXPECT_STREQ(molecule->calc.archiveTheory, r.theory);
        ASSERT_NE(molecule->energies, nullptr);
        EXPECT_NEAR(molecule->energies->energy, r.first, 1e-12);
        EXPECT_STREQ(molecule->energies->basis, r.basis);
        // NAN compares unequal even to itself, so the mark for "no second energy" has to be tested
        // with isnan.
        if (std::isnan(r.second)) {
            EXPECT_EQ(molecule->energies->next, nullptr);
        } else {
            ASSERT_NE(molecule->energies->next, nullptr);
            EXPECT_NEAR(molecule->energies->next->energy, r.second, 1e-12);
        }
        // 6 is bit 2 for the orbitals and bit 4 for the Hessian; the archive with a geometry and
        // orbitals gives 3.
        EXPECT_EQ(molecule->calc.archiveContents, 6u);
        EXPECT_STREQ(molecule->calc.orbitalSetName, "wfn7");
        EXPECT_STREQ(molecule->calc.hessianName, "hess3");
        EXPECT_EQ(molecule->calc.archiveState, 2);
    }
    // Read as coming from the database, the archive gets the state -88 whatever its header says,
    // here 2.
    ASSERT_EQ(read(Head(3, 2, "HF 3-21G"), 1), 0);
    EXPECT_EQ(molecule->calc.archiveState, -88);
}

// The energy list names each energy by the level that made it, and the
// level's own energy comes last (the one the status bar and the properties
// palette show): the SCF energy of a correlated level is Hartree-Fock's,
// named in full, never by the basis alone.
TEST_F(ArchiveTest, EachEnergyIsNamedByTheLevelThatMadeIt) {
    const struct {
        const char* level;
        const char* energy;
        std::vector<std::string> labels;
    } rows[] = {
        {"RI-MP2 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "RI-MP2/6-31G*"}},
        {"RIMP2 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "RIMP2/6-31G*"}},
        {"MP2 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "MP2/6-31G*"}},
        {"UMP2 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "MP2/6-31G*"}},
        {"MP4 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "MP4/6-31G*"}},
        {"CCSD 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "CCSD/6-31G*"}},
        {"CCSD(T) 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "CCSD(T)/6-31G*"}},
        {"QCISD(T) 6-31G*", "-76.01 -76.19", {"HF/6-31G*", "QCISD(T)/6-31G*"}},
        // A basis longer than the record's 9-character basis field: the
        // label names the whole level.
        {"MP2 AUG-CC-PVDZ", "-76.01 -76.19", {"HF/AUG-CC-PVDZ", "MP2/AUG-CC-PVDZ"}},
        {"B3LYP 6-31G*", "-76.4", {"B3LYP/6-31G*"}},
        {"RHF 3-21G", "-75.5", {"3-21G"}},
        {"RM1 RM1", "-0.03", {"RM1"}},
        {"AM1 AM1", "-50.0", {"AM1"}},  // kcal/mol in the archive
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.level);
        ASSERT_EQ(read(Head(3, 0, r.level) + "ENERGY\n" + r.energy + "\n"), 0);
        std::vector<std::string> labels;
        // Ends on the tail of the list, where the level's own energy has to be.
        const _Energy* last = nullptr;
        for (const _Energy* e = molecule->energies; e; e = e->next) {
            labels.push_back(e->label);
            last = e;
        }
        // Comparing the whole vector catches a missing, extra or misplaced energy as well as a
        // wrong label.
        EXPECT_EQ(labels, r.labels);
        ASSERT_NE(last, nullptr);
        // Two labels mean an SCF energy followed by the correlated one, so the tail is -76.19.
        // With one label atof reads the single number.
        const double expected = r.labels.size() == 2 ? -76.19 : std::atof(r.energy);
        // AM1's -50.0 is kcal/mol and becomes about -0.0797 hartree, while RM1's -0.03 is already
        // in hartree and stays.
        EXPECT_NEAR(last->energy, r.labels[0] == "AM1" ? expected * kHartreePerKcal : expected, 1e-12);
    }
}

TEST_F(ArchiveTest, EmptyAndNullArchives) {
    // Values no read here would produce, so a field that was reset can be told from one left
    // alone.
    molecule->calc.archiveContents = 3;
    molecule->calc.archiveState = 5;
    // An atom count of 0 marks an empty archive: the geometry after it is ignored and the header's
    // state 2 isn't taken, but the contents are cleared.
    ASSERT_EQ(read(Head(0, 2, "HF 3-21G") + WaterGeometry()), 0);
    EXPECT_EQ(molecule->calc.archiveContents, 0u);
    EXPECT_EQ(molecule->calc.archiveState, 5);  // untouched
    EXPECT_NEAR(y(1), 0.7572, 1e-9);
    EXPECT_EQ(readArchive(molecule, nullptr, nullptr, 0), kArchiveNullText);
    // A text that ends before the line of counts is refused with 404.
    EXPECT_EQ(read("only one line\n"), 404);
}

TEST_F(ArchiveTest, DamagedArchivesAskWhetherToDiscard) {
    struct Row {
        const char* name;
        std::string text;
        const char* message;
    } rows[] = {
        {"atom count", Head(2, 0, "HF 3-21G") + WaterGeometry(),
         "The number of atoms in this molecule does not agree with its computational archive."},
        {"wrong element of the third atom", Head(3, 0, "HF 3-21G") + WaterGeometry(6),
         "The atomic numbers don't match their respective atoms between the molecule and the computational archive."},
        {"not a number", Head(3, 0, "HF 3-21G") + WaterGeometry(1, "nan"),
         "NANs (Not a Number) were found in this archive."},
        {"energy not a number", Head(3, 0, "HF 3-21G") + "ENERGY\n-NaN\n",
         "NANs (Not a Number) were found in this archive."},
    };
    // Each damaged text is read twice, once answering Cancel and once Discard, because the two
    // answers leave the molecule in different states.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Kept: what was read so far stays.
        OVClearAlerts();
        // The answer has to be in place before the read, which shows the alert and acts on the
        // answer before it returns. Cancel makes it return -128.
        OVScriptAlertAnswer(kAlertStdAlertCancelButton);
        EXPECT_EQ(read(r.text), -128);
        std::vector<OVAlertRecord> shown = OVShownAlerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, "The computational archive for \"water\" appears to be corrupted.");
        EXPECT_EQ(shown[0].explanation, std::string(r.message) + "  Do you want to discard the archive?");
        EXPECT_EQ(shown[0].buttons[0], "Discard Archive");
        EXPECT_EQ(shown[0].buttons[1], "Cancel");
        if (std::string(r.name) == "wrong element of the third atom") {
            // The wrong element is noticed only at the third atom, and Cancel doesn't undo the
            // moves already made: y is 1.5 bohr, about 0.794 angstrom, not 0.7572.
            EXPECT_NEAR(y(1), 1.5 / kBohrPerAngstrom, 1e-9);  // the first two atoms moved
        }

        // Discarded: the molecule as it was, without archive.
        TearDown();
        SetUp();
        OVScriptAlertAnswer(kAlertStdAlertOKButton);
        EXPECT_EQ(read(r.text), 0);
        ASSERT_EQ(molecule->main->centreCount, 3);
        EXPECT_NEAR(y(1), 0.7572, 1e-6);
        EXPECT_EQ(molecule->calc.archiveContents, 0u);
        EXPECT_STREQ(molecule->calc.archiveTheory, "");
        // The stored section is emptied too, not just the fields read from it.
        EXPECT_EQ(MoleculeSectionTable(molecule)[kSectionArchive].length, 0);
    }
}

TEST_F(ArchiveTest, OpeningADocumentReadsItsArchive) {
    EXPECT_EQ(loadArchive(molecule, nullptr), -38);
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
    // the X characters.
    char folder[] = "/tmp/ov-archive-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string path = std::string(folder) + "/water.omol";
    std::string text = Head(3, 0, "HF 3-21G") + WaterGeometry() + "ENERGY\n-75.5\nENDARCHIVE\n";
    // The archive goes in as stored text only, so the saved atoms keep y = 0.7572. The 1.5 bohr
    // found after reopening can come only from the archive being read on opening.
    ASSERT_EQ(SetOVString(&molecule->cachedSections[kSectionArchive], text.c_str()), 0);
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);

    _Molecule* back = nullptr;
    ASSERT_EQ(addMolecule(&back, pools), 0);
    ASSERT_EQ(initMolecule(back, 1), 0);
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    // The header comes first: it fills the section table of the molecule that ReadOmolFile then
    // reads.
    ASSERT_EQ(ParseHeaderRecordPOSIX(file, MoleculeSectionTable(back)), 0);
    ASSERT_EQ(ReadOmolFile(back, file), 0) << path;
    fclose(file);
    EXPECT_NEAR(back->main->centres[1]->y, 1.5 / kBohrPerAngstrom, 1e-9);
    EXPECT_NEAR(GetMolEnergy(back, 1), -75.5, 1e-12);
    EXPECT_STREQ(back->calc.archiveTheory, "Hartree-Fock");
    // Freed here because it was taken from the fixture's pools, which TearDown doesn't know it has
    // to empty of it.
    freeMolecule(back, pools);
    // After a failure the document is kept for inspection. The file goes before the folder, as
    // rmdir removes only an empty one.
    if (!HasFailure()) {
        remove(path.c_str());
        rmdir(folder);
    }
}

TEST(ArchiveField, FixedColumns) {
    EXPECT_EQ(archiveField("   3  19", 0, 4), 3);
    EXPECT_EQ(archiveField("   3  19", 4, 4), 19);
    // A column that starts at or past the end of the line counts as 0, so a short header line
    // reads as zeros.
    EXPECT_EQ(archiveField("   3", 4, 4), 0);
    EXPECT_EQ(archiveField(nullptr, 0, 4), 0);
}

TEST_F(ArchiveTest, ReturnCodeAndMessage) {
    EXPECT_EQ(GetJobRetCode(molecule, nullptr), kArchiveNullText);
    // The code is the first number of the first line and the message is the whole second line.
    ASSERT_EQ(GetJobRetCode(molecule, "125 0\nKilled by the user\nENDRETCODE\n"), 0);
    EXPECT_EQ(molecule->jobRetCode, 125);
    EXPECT_STREQ(molecule->jobMessage, "Killed by the user");
    std::string longMessage(300, 'm');
    // A new return code replaces the old one, 125 by 0, and a message of 300 characters is cut to
    // 131.
    ASSERT_EQ(GetJobRetCode(molecule, ("0 0\n" + longMessage + "\n").c_str()), 0);
    EXPECT_EQ(molecule->jobRetCode, 0);
    EXPECT_EQ(std::strlen(molecule->jobMessage), 131u);
}

TEST(ListEnd, MessagesBySituation) {
    // Named vectors, because the rows hold references to them and they have to outlive the table.
    const std::vector<FailedMember> none, one = {{"water", "SCF failed"}},
                                    two = {{"butanone", "SCF failed"}, {"furan", "psi4 ended with status 1"}};
    // A null explanation means it isn't checked. Failed members outrank status 109, a lone failure
    // is named by its member and not by the list, and the monitor's end outranks both.
    struct Row {
        int status;
        const std::vector<FailedMember>& failed;
        const char* message;
        const char* explanation;
        int sound;
    } rows[] = {
        {0, one, "Job \"water\" terminated with \"SCF failed\".", "Display the output window for details.", 5},
        // Each failed member is named with its reason, not only counted.
        {0, two, "2 molecules in list \"set\" terminated with error conditions.",
         "\"butanone\" terminated with \"SCF failed\". \"furan\" terminated with \"psi4 ended with status 1\". "
         "Display the output window for details.",
         5},
        {109, two, "2 molecules in list \"set\" terminated with error conditions.", nullptr, 5},
        {109, none, "There were no new tasks to perform for job \"set\".", "", 4},
        {3, none, "List \"set\" failed with error code [3].", "Display the output window for details.", 5},
        {0, none, "Analysis for job \"set\" has completed.", "", 4},
        // The monitor's end says so whatever old return codes the documents hold.
        {kJobMonitorEnded, one, "List \"set\" failed: the Orvanta Job Monitor ended while it ran.",
         "Submit the list again to run its calculations.", 5},
    };
    for (const Row& r : rows) {
        ListEndWords w = ListEndMessage("set", r.status, r.failed);
        EXPECT_EQ(w.message, r.message);
        if (r.explanation) {
            EXPECT_EQ(w.explanation, r.explanation) << r.message;
        }
        EXPECT_EQ(w.sound, r.sound) << r.message;
    }
}

// A list package as the run-list program leaves it: each member's return
// code merged into its document. The list's own status is 0 when its
// members' failures are written there, so the members are what tell a
// failure (a list whose one member failed was announced as completed).
TEST(ListEnd, FailedMembersAreReadFromThePackageTheJobRan) {
    char pattern[] = "/tmp/ov_listend.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string package = std::string(pattern) + "/target.olst";
    std::filesystem::create_directories(package);
    // The temporary stream creates an empty file, which serves as the second way to name the
    // package.
    std::ofstream(package + "/listoutput").flush();
    const std::string source = std::string(OV_SOURCE_DIR) + "/CLMacGUI/documents/tests/data/omol/first_save.omol";
    // member -> the return code its job left (none: never run)
    const struct {
        const char* member;
        const char* retCode;
    } members[] = {
        {"butanone", "    7 0   0 ov_engine\npsi4 ended with status 1: OptimizationConvergenceError: Could not "
                     "converge geometry optimization in 1 iterations.\n"},
        {"furan", "    0 0   0 ov_engine\nSuccessful completion\n"},
        {"pyridine", nullptr},
        {"water", "  125 0   0 ov_batcher\nThe step was stopped.\n"},
    };
    // Every member is a copy of the same document, so the names expected below come from the file
    // names.
    for (const auto& m : members) {
        const std::string document = package + "/" + m.member + ".omol";
        std::filesystem::copy_file(source, document);
        // A member that never ran keeps the document as copied and must not be counted as failed.
        if (!m.retCode) continue;
        char work[4096];
        // The working folders lie beside the package, not in it, so the package holds only its
        // documents and the list file.
        ASSERT_EQ(CreateWorkingDir((std::string(pattern) + "/" + m.member).c_str(), work, sizeof work), 0);
        // Opened for update, since the same handle is read to unpack the document and written to
        // pack it again.
        FILE* f = fopen(document.c_str(), "r+");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(UnbundleMacMol(f, work), 0);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before BundleMacMol packs the folder.
        std::ofstream(std::string(work) + "/ret_code") << m.retCode;
        ASSERT_EQ(BundleMacMol(f, work, 0, 0), 0);
        fclose(f);
    }

    // The package is found from its list file as from its folder.
    for (const std::string& path : {package + "/listoutput", package}) {
        const std::vector<FailedMember> failed = FailedListMembers(path.c_str());
        // Two of four: butanone left 7 and water 125, while furan left 0 and pyridine nothing.
        ASSERT_EQ(failed.size(), 2u) << path;
        EXPECT_EQ(failed[0].name, "butanone");
        EXPECT_EQ(failed[0].message,
                  "psi4 ended with status 1: OptimizationConvergenceError: Could not converge geometry "
                  "optimization in 1 iterations.");
        EXPECT_EQ(failed[1].name, "water");
        EXPECT_EQ(failed[1].message, "The step was stopped.");
    }
    const ListEndWords words = ListEndMessage("target", 0, FailedListMembers(package.c_str()));
    EXPECT_EQ(words.message, "2 molecules in list \"target\" terminated with error conditions.");
    EXPECT_NE(words.explanation.find("\"butanone\" terminated with"), std::string::npos) << words.explanation;
    EXPECT_NE(words.explanation.find("\"water\" terminated with"), std::string::npos) << words.explanation;
    // A package that doesn't exist gives no failures instead of an error.
    EXPECT_TRUE(FailedListMembers((std::string(pattern) + "/none.olst").c_str()).empty());
    std::filesystem::remove_all(pattern);
}

TEST(ListEnd, StatusWindowTable) {
    struct Row {
        int pid;
        int status;
        const char* message;
        int sound;
        bool keep;
    } rows[] = {
        {-12, 0, " List \"set\" has started.", 3, true},
        {0, 0, "Job \"set\" has completed.", 4, false},
        {0, 109, "There were no new tasks to perform for job \"set\".", 4, false},
        {0, 2, "Job \"set\" terminated with errors.", 5, false},
        {0, kJobMonitorEnded, "Job \"set\" failed: the Orvanta Job Monitor ended while it ran.", 5, false},
    };
    // A negative pid announces a start, the one case whose window is kept; pid 0 announces an end,
    // worded by the status. Sound 5 goes with failures and 4 with ends that aren't.
    for (const Row& r : rows) {
        JobStatusWords w = JobStatusMessage(r.pid, r.status, "set");
        EXPECT_EQ(w.words.message, r.message);
        EXPECT_EQ(w.words.sound, r.sound);
        EXPECT_EQ(w.keep, r.keep);
    }
    EXPECT_EQ(JobStatusMessage(0, 2, "set").words.explanation,
              "For more information, please reopen \"set\" and choose Output from the Display menu.");
}
