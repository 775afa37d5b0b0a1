// Exchange files: golden files written by an independent writer
// (tools/exchange/make_fixtures.py) read and written back byte for byte, a
// list round trip with every kind of record, the cases of damaged and
// hostile files, the surface meshes and the surface dump.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/ByteOrder.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/tests/ExchangeFixture.h"
#include "CLMacGUI/documents/tests/StaleResultsCases.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/tests/support/ProgressRecorder.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/dialogs/Alerts.h"

// Without the surfaces (the results layer) the frames read whole: their
// surface records are passed over.
TEST_F(ExchangeTest, GoldenFileReadsWithoutItsSurfaces) {
    int status = 1;
    _MoleculeList* l = Read(Fixture("golden.oxf"), &status);
    ASSERT_EQ(status, 0) << testing::PrintToString(AlertMessages());
    ASSERT_NO_FATAL_FAILURE(ExpectGoldenMolecules(l));
    _Molecule* water = l->molecules[0];
    EXPECT_EQ(water->isoEntities, nullptr);
    EXPECT_STREQ(l->molecules[1]->name, "methane");
    EXPECT_EQ(l->molecules[1]->energies, nullptr);

}

TEST_F(ExchangeTest, GarbageBetweenRecordsIsPassedOver) {
    int status = 1;
    _MoleculeList* l = Read(Fixture("garbage.oxf"), &status);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(l->molecules[1]->main->centreCount, 5);
}

TEST_F(ExchangeTest, FramingHelpers) {
    const std::string path = folder.File("frame.bin");
    FILE* f = fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    int64_t offset = 0;
    int32_t bytes = 0;
    ASSERT_EQ(WriteRecKeyIDLen(f, 9, &offset, &bytes), 0);
    EXPECT_EQ(offset, 8);
    EXPECT_EQ(bytes, 12);
    fwrite("abc", 1, 3, f);
    EXPECT_EQ(WriteRecordLength(f, 4, offset), kXchgLength);  // 3 bytes written, not 4
    EXPECT_EQ(WriteRecordLength(f, 3, offset), 0);
    fwrite("\x12\xfe\xed", 1, 3, f);  // junk holding a partial magic
    WriteRecKeyIDLen(f, 4, &offset, nullptr);
    WriteRecordLength(f, 0, offset);
    rewind(f);
    EXPECT_EQ(GetNextRecID(f), 9);
    EXPECT_EQ(SkipRecord(f), 0);
    EXPECT_EQ(GetNextRecID(f), 4);
    EXPECT_EQ(UnreadRecID(f), 0);
    EXPECT_EQ(GetNextRecID(f), 4);
    EXPECT_EQ(SkipRecord(f), 0);
    EXPECT_EQ(GetNextRecID(f), -1);
    fclose(f);

    // A long run of records with negative ids is passed over without
    // growing the stack.
    f = fopen(path.c_str(), "w+b");
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < 100000; ++i) {
        PfwriteInt(f, int32_t(kExchangeMagic));
        PfwriteInt(f, -5);
    }
    WriteRecKeyIDLen(f, 7, &offset, nullptr);
    WriteRecordLength(f, 0, offset);
    rewind(f);
    EXPECT_EQ(GetNextRecID(f), 7);
    fclose(f);
}

// Cases of damaged, unusual and hostile files: status, molecules, messages.
TEST_F(ExchangeTest, CasesOfDamagedAndHostileFiles) {
    struct Case {
        const char* file;
        int status;
        int molecules;
        const char* message;  // one of the alerts shown, or null
    };
    const Case cases[] = {
        {"only_info.oxf", kXchgNoGeometry, 0, "Unable to find required data in Orvanta Exchange file."},
        {"wrong_version.oxf", kXchgWrongVersion, 0,
         "This version of OrvantaModel cannot read this version of the Orvanta Exchange file."},
        {"labels_first.oxf", kXchgOrder, 1, "Must read Geometry before reading labels."},
        {"gap.oxf", 0, 3, nullptr},
        {"hostile_atoms.oxf", kXchgLength, 0, "Error while reading frame record info in Orvanta Exchange file."},
        {"hostile_frame.oxf", kXchgLength, 0, "Error while reading frame record info in Orvanta Exchange file."},
        {"hostile_bonds.oxf", kXchgBadAtomIndex, 1, nullptr},
        {"hostile_count.oxf", kXchgLength, 1, nullptr},
        {"hostile_mesh.oxf", 0, 1, nullptr},  // its meshes are the surfaces' (ExchangeSurfacesTest)
        {"hostile_names.oxf", kXchgDamaged, 3, nullptr},
        {"freevalence.oxf", 0, 1, nullptr},  // record 21 results do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        OVClearAlerts();
        int status = 1;
        _MoleculeList* l = Read(Fixture(c.file), &status);
        EXPECT_EQ(status, c.status) << testing::PrintToString(AlertMessages());
        EXPECT_EQ(l->count, c.molecules);
        if (c.message) {
            EXPECT_TRUE(Shown(c.message)) << testing::PrintToString(AlertMessages());
        }
    }
}

TEST_F(ExchangeTest, DetailsOfUnusualFiles) {
    int status = 1;
    // Frame 3 into an empty list: the first two stay empty; a formula name
    // becomes a default name.
    _MoleculeList* gap = Read(Fixture("gap.oxf"), &status);
    ASSERT_EQ(gap->count, 3);
    EXPECT_EQ(gap->molecules[0]->main->centreCount, 0);
    EXPECT_EQ(gap->molecules[2]->main->centreCount, 3);
    EXPECT_STREQ(gap->molecules[2]->name, "Molecule 3");

    // Labels before atoms: the atoms that follow are still read.
    _MoleculeList* order = Read(Fixture("labels_first.oxf"), &status);
    ASSERT_EQ(order->count, 1);
    EXPECT_EQ(order->molecules[0]->main->centreCount, 3);
    EXPECT_EQ(order->molecules[0]->main->linkCount, 2);

    // Bad bond indices are refused, the good bond kept.
    _MoleculeList* bonds = Read(Fixture("hostile_bonds.oxf"), &status);
    EXPECT_EQ(bonds->molecules[0]->main->linkCount, 1);

    // Names: sanitised, and a name taken gets the next free label.
    _MoleculeList* names = Read(Fixture("hostile_names.oxf"), &status);
    ASSERT_EQ(names->count, 3);
    EXPECT_STREQ(names->molecules[0]->name, "a_b_c");
    EXPECT_STRNE(names->molecules[1]->name, "a_b_c");
    EXPECT_STRNE(names->molecules[2]->name, "a_b_c");
    EXPECT_STRNE(names->molecules[1]->name, names->molecules[2]->name);

    // Record 21: the named atom gets the free-valence flag.
    _MoleculeList* fv = Read(Fixture("freevalence.oxf"), &status);
    EXPECT_TRUE(fv->molecules[0]->main->centres[1]->flags & kCenterFreeValence);

    // A header whose mesh is damaged: the molecule stays.
    _MoleculeList* mesh = Read(Fixture("hostile_mesh.oxf"), &status);
    ASSERT_EQ(mesh->count, 1);
    EXPECT_GT(mesh->molecules[0]->main->centreCount, 0);
}

TEST_F(ExchangeTest, ListRoundTripKeepsEverything) {
    MoleculeListCopyName(list, "Round trip");
    _Molecule* a = Add(list, "benzene");
    _Molecule* empty = Add(list, "nothing");
    (void)empty;
    _Molecule* b = Add(list, "toluene");
    for (int i = 0; i < 6; ++i) insertAtom(a, nullptr, 6, kGeometryTrigonal, 0, cos(i * 1.047) * 1.4, sin(i * 1.047) * 1.4, 0);
    for (int i = 0; i < 6; ++i) insertLink(a, a->main->centres[i], a->main->centres[(i + 1) % 6], i % 2 ? 2 : 1);
    SetCenterLabel(a, a->main->centres[0], std::string(2000, 'L').c_str());
    addChargeProperty(a->main->centres[1], -0.125, 1);
    _Energy* e = NewEnergy(a);
    e->energy = -230.5;
    snprintf(a->calc.theory, sizeof a->calc.theory, "Semi-Empirical");
    snprintf(a->calc.method, sizeof a->calc.method, "AM1");
    a->calc.basis[0] = 0;
    a->archive.dipolePresent = 1;
    a->archive.dipole[2] = 0.5;
    a->vibration.present = 1;
    a->vibration.modeCount = 1;
    a->vibration.vectors = static_cast<float*>(calloc(18, sizeof(float)));
    a->vibration.vectors[17] = 0.25f;
    double* freq = static_cast<double*>(malloc(sizeof(double)));
    *freq = -1500.4;
    char** lab = static_cast<char**>(calloc(1, sizeof(char*)));
    lab[0] = strdup(" A1 ");
    propDeclareValue(&a->properties, "FREQ_VAL", 1, 1, freq);
    propDeclareString(&a->properties, "FREQ_LAB", 1, 1, lab);
    insertAtom(b, nullptr, 7, kGeometryTetrahedral, 0, 0, 0, 0);

    const std::string path = folder.File("list.oxf");
    ASSERT_EQ(SaveExchangeFile(list, path.c_str()), 0) << testing::PrintToString(AlertMessages());
    int status = 1;
    _MoleculeList* l = Read(path, &status);
    ASSERT_EQ(status, 0) << testing::PrintToString(AlertMessages());
    ASSERT_EQ(l->count, 2);  // the empty molecule leaves no gap
    EXPECT_STREQ(l->name, "Round trip");
    _Molecule* r = l->molecules[0];
    EXPECT_STREQ(r->name, "benzene");
    EXPECT_STREQ(l->molecules[1]->name, "toluene");
    ASSERT_EQ(r->main->centreCount, 6);
    EXPECT_EQ(r->main->linkCount, 6);
    EXPECT_EQ(strlen(r->main->centres[0]->label), 1023u);
    ASSERT_NE(r->main->centres[1]->chargeProps[1], nullptr);
    EXPECT_DOUBLE_EQ(r->main->centres[1]->chargeProps[1]->values[0], -0.125);
    EXPECT_EQ(r->main->centres[1]->chargeProps[0], nullptr);
    ASSERT_NE(r->energies, nullptr);
    EXPECT_DOUBLE_EQ(r->energies->energy, -230.5);
    EXPECT_EQ(r->energies->next, nullptr);  // the marker is never taken
    EXPECT_STREQ(r->calc.theory, "Semi-Empirical");
    EXPECT_DOUBLE_EQ(r->archive.dipole[2], 0.5);
    EXPECT_EQ(r->vibration.present, 1);
    EXPECT_DOUBLE_EQ(*propGetValue(r->properties, "FREQ_VAL", 1, 1), -1500.0);
    EXPECT_STREQ(propGetString(r->properties, "FREQ_LAB", 1, 1), " A1 ");
    EXPECT_FLOAT_EQ(r->vibration.vectors[17], 0.25f);
}

TEST_F(ExchangeTest, ListWithoutAtomsFailsAndLeavesNoFile) {
    Add(list, "empty");
    const std::string path = folder.File("none.oxf");
    EXPECT_EQ(SaveExchangeFile(list, path.c_str()), kXchgNoData);
    EXPECT_TRUE(Shown("Unable to find required molecule data to write a valid Orvanta Exchange file."));
    EXPECT_FALSE(std::filesystem::exists(path));

    // An existing file of that name stays as it was.
    WriteAll(path, {1, 2, 3});
    EXPECT_EQ(SaveExchangeFile(list, path.c_str()), kXchgNoData);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{1, 2, 3}));
}

TEST_F(ExchangeTest, FailedWriteLeavesThePreviousFile) {
    _Molecule* m = Add(list, "one");
    insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    const std::string path = folder.File("kept.oxf");
    WriteAll(path, {9, 9});
    OVDocFileMethods failing{};
    failing.rename = [](const char*, const char*) { return -1; };
    OVDocFileMethods saved = OVDocSetFileMethods(&failing);
    EXPECT_NE(SaveExchangeFile(list, path.c_str()), 0);
    OVDocSetFileMethods(&saved);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{9, 9}));
    EXPECT_EQ(SaveExchangeFile(list, path.c_str()), 0);
    EXPECT_GT(ReadAll(path).size(), 100u);
}

// Writing reports a line for each molecule and cannot be stopped; reading
// reports the position in the file, and Stop at any point ends the read
// between records: the molecules read are the file's first ones, whole.
TEST_F(ExchangeTest, ProgressAndStopKeepTheMoleculesRead) {
    int status = 1;
    _MoleculeList* golden = Read(Fixture("golden.oxf"), &status);
    ASSERT_EQ(status, 0);
    const std::string path = folder.File("again.oxf");
    {
        ProgressRecorder progress;
        ASSERT_EQ(SaveExchangeFile(golden, path.c_str()), 0);
        ASSERT_FALSE(progress.reports.empty());
        EXPECT_EQ(progress.reports.front().verb + " " + progress.reports.front().noun + " " +
                      progress.reports.front().name,
                  "Writing Exchange File Test set");
        EXPECT_EQ(progress.reports.front().canStop, 0);
        EXPECT_EQ(progress.Messages(), (std::vector<std::string>{"Writing \"water\"", "Writing \"methane\""}));
    }
    int steps = 0;
    {
        ProgressRecorder progress;
        _MoleculeList* l = Read(path, &status);
        ASSERT_EQ(status, 0);
        EXPECT_EQ(l->count, 2);
        EXPECT_EQ(progress.reports.front().verb + " " + progress.reports.front().noun, "Reading Exchange File");
        EXPECT_EQ(progress.reports.front().maximum, int64_t(std::filesystem::file_size(path)));
        EXPECT_EQ(progress.reports[1].canStop, 1);
        steps = progress.Steps();
    }
    int32_t before = 0;
    bool sawOne = false;
    for (int stopAt = 1; stopAt <= steps; ++stopAt) {
        SCOPED_TRACE("stop at step " + std::to_string(stopAt));
        ProgressRecorder progress;
        progress.stopAtStep = stopAt;
        _MoleculeList* l = Read(path, &status);
        EXPECT_GE(l->count, before);
        before = l->count;
        if (l->count == 0) continue;
        EXPECT_EQ(status, 0);
        EXPECT_STREQ(l->molecules[0]->name, "water");
        EXPECT_EQ(l->molecules[0]->main->centreCount, 3);
        if (l->count == 1) sawOne = true;
    }
    EXPECT_TRUE(sawOne) << "a stop between the two frames keeps the first";
}

// A list read from an exchange file and written again keeps its results
// through the edits they do not depend on and drops them after those that
// make them stale, by the rule every document's save follows: constraints
// edited on a CONSTRAIN job and frozen atoms changed on a PARTIAL one kept
// their energies in the exchange file while a molecule document dropped
// them.
TEST_F(ExchangeTest, ResultsWrittenAgainFollowTheOneRuleOfStaleResults) {
    for (const StaleResultsCase& row : kStaleResultsCases) {
        SCOPED_TRACE(row.name);
        int status = 1;
        _MoleculeList* l = Read(Fixture("golden.oxf"), &status);
        ASSERT_EQ(status, 0);
        _Molecule* water = l->molecules[0];
        water->editFlags = row.flags;
        water->calc.constrain = row.constrain;
        water->calc.partial = row.partial;
        EXPECT_EQ(editsInvalidateResults(water) == 0, row.stand) << "the rule of every save";
        const std::string path = folder.File("again.oxf");
        ASSERT_EQ(SaveExchangeFile(l, path.c_str()), 0) << testing::PrintToString(AlertMessages());
        _MoleculeList* back = Read(path, &status);
        ASSERT_EQ(status, 0);
        _Molecule* read = back->molecules[0];
        EXPECT_EQ(read->energies != nullptr && read->energies->energy == -75.5, row.stand);
        EXPECT_EQ(read->archive.dipolePresent == 1, row.stand);
    }
}
