// The job planner deciding what a saved molecule document keeps: results
// that no longer fit the molecule are dropped, those that fit go with it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/tests/OmolFileFixture.h"
#include "CLMacGUI/documents/tests/WindowsDocumentFixture.h"
#include "CLMacGUI/documents/tests/support/MainPools.h"
#include "CLMacGUI/surfaces/SurfaceChanges.h"
#include "CLMacGUI/surfaces/SurfaceRequests.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/surfaces/Surfaces.h"

TEST_F(OmolFileTest, AChargeThatNoLongerFitsDropsTheResultsOnSave) {
    // The archive stays for its Hessian, from which the new run may start.
    cacheAllSections(molecule);
    molecule->calc.charge = 1;
    std::string path = folder.File("charged.omol");
    ASSERT_EQ(SaveOmolToPath(molecule, nullptr, path.c_str()), 0);
    std::string text = Text(ReadAll(path));
    EXPECT_NE(text.find("BEGINARCHIVE"), std::string::npos);
    EXPECT_EQ(text.find("BEGINOUTPUT"), std::string::npos);
    EXPECT_EQ(text.find("BEGINISODATA"), std::string::npos);
}

// ------------------------------------------------ molecule directory, Save As

namespace {

// A document opened from a file as the application opens one: its own
// molecule, document record and stream.
struct OpenedDocument {
    _Molecule* molecule = nullptr;
    _DocInfo doc{};
};

std::string Slurp(const std::string& path) { return Text(ReadAll(path)); }

// What a reader of the document is shown of its surfaces: every entity's
// keywords (style, iso value, range) with each host's request and status.
std::vector<std::string> SurfaceSummary(const _Molecule* m) {
    std::vector<std::string> rows;
    for (const _IsoEntity* e = m->isoEntities; e; e = e->next) {
        std::string row = e->keywords ? e->keywords : "";
        for (int i = 0; i < e->hostCount; ++i)
            row += std::string(" | ") + (e->hosts[i]->info ? e->hosts[i]->info : "") + " #" +
                   std::to_string(e->hosts[i]->status);
        rows.push_back(row);
    }
    return rows;
}

_IsoEntity* EntityOfType(_Molecule* m, const char* type) {
    const std::string item = std::string("TYPE=") + type + "~";
    for (_IsoEntity* e = m->isoEntities; e; e = e->next)
        if (std::strncmp(e->keywords, item.c_str(), item.size()) == 0) return e;
    return nullptr;
}

// A HOMO the engine finished for m: its data file in `work`, the
// molecule's work folder. False when the surface could not be made.
bool AddFinishedHomo(_Molecule* m, const std::string& work) {
    std::filesystem::create_directories(work);
    std::filesystem::copy_file(std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/tests/data/mo_both.surf",
                               work + "/gr_request.7");
    m->surfaces->workFolder = strdup(work.c_str());
    const char* homoInfo[] = {"surface=HOMO value=0.032 resolution=med"};
    _IsoEntity* homo = AddIsoEntity(m, "TYPE=HOMO~ISOVAL=0.032~DMODE=3~REZ=med~DISP=0~", homoInfo, 1);
    if (!homo || !homo->hosts[0]->data) return false;
    sur* mesh = static_cast<sur*>(homo->hosts[0]->data);
    mesh->requestName = strdup("gr_request.7");
    mesh->status = homo->hosts[0]->status = 3;
    SetIsoEntityStatus(homo);
    return true;
}

}  // namespace

// A molecule directory with computed results: a whole archive from the
// engine, a HOMO the engine made (its data file in the folder) and a density
// mapped with the potential that waits for the engine. It is opened as the
// application opens one and saved under a new name, as a directory and as a
// single-file document; each copy opens with the same results and surfaces.
class DirectorySaveAs : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        const std::string source = std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/windows/tests/data/water.omol";
        std::filesystem::copy_file(source, folder.File("water.omol"));
        _Molecule* m = open(folder.File("water.omol"));
        ASSERT_NE(m->energies, nullptr) << "the fixture's archive";
        ASSERT_TRUE(AddFinishedHomo(m, folder.File("work")));
        SurfaceRequestChoice density;
        density.kind = "density";
        density.property = "potential";
        ASSERT_NE(makeSurfaceEntry(m, SurfaceRequestKeywords(density).c_str(), SurfaceRequestInfos(density)), nullptr);
        FILE* previous = std::fopen(folder.File("water.omol").c_str(), "r");
        ASSERT_NE(previous, nullptr);
        ASSERT_EQ(SaveORVANTAMol(m, previous, "water", folder.path.c_str()), 0);
        std::fclose(previous);
        directory = folder.File("water");
        ASSERT_TRUE(std::filesystem::exists(directory + "/gr_request.1"));
    }
    void TearDown() override {
        for (auto& d : documents) {
            if (d->doc.stream) std::fclose(d->doc.stream);
            std::free(d->doc.file);
            std::free(d->doc.openFile);
            d->molecule->doc = nullptr;
            freeMolecule(d->molecule, pools);
        }
        MoleculeFixture::TearDown();
    }
    _Molecule* open(const std::string& path) {
        documents.push_back(std::make_unique<OpenedDocument>());
        OpenedDocument& d = *documents.back();
        EXPECT_EQ(addMolecule(&d.molecule, pools), 0);
        EXPECT_EQ(initMolecule(d.molecule, 1), 0);
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        NewFSRefPtr(&ref, &d.doc.file);
        d.doc.fd = -1;
        d.doc.data = d.molecule;
        d.doc.stream = std::fopen(path.c_str(), "r+");
        d.molecule->doc = &d.doc;
        EXPECT_EQ(ProcessDataFile(&d.doc), 0) << path;
        return d.molecule;
    }
    // Save As of the molecule of an opened document to a single file.
    int saveAs(_Molecule* m, const std::string& path) {
        WriteText(path, "");
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        NewFSRefPtr(&ref, &m->doc->openFile);
        m->doc->operation = 'svas';
        const int s = SaveMacOrvantaFile(m->doc);
        m->doc->operation = 0;
        return s;
    }
    TempFolder folder;
    std::string directory;
    std::vector<std::unique_ptr<OpenedDocument>> documents;
};

TEST_F(DirectorySaveAs, SurfacesAndResultsGoWithTheNewName) {
    _Molecule* opened = open(directory + "/input");
    ASSERT_EQ(opened->docType, kDocTypeDirectory);
    ASSERT_NE(opened->energies, nullptr);
    const std::vector<std::string> surfaces = SurfaceSummary(opened);
    ASSERT_EQ(surfaces.size(), 2u);
    const std::string archive = Slurp(directory + "/archive");
    ASSERT_FALSE(archive.empty());

    // As a directory, in a fresh folder.
    const std::string elsewhere = folder.File("elsewhere");
    std::filesystem::create_directories(elsewhere);
    ASSERT_EQ(SaveORVANTAMol(opened, nullptr, "copy", elsewhere.c_str()), 0);
    const std::string copy = elsewhere + "/copy";
    EXPECT_EQ(Slurp(copy + "/archive"), archive) << "the engine's archive, as it was";
    EXPECT_EQ(Slurp(copy + "/info"), Slurp(directory + "/info"));
    EXPECT_EQ(Slurp(copy + "/gr_request.1"), Slurp(directory + "/gr_request.1"));
    _Molecule* fromCopy = open(copy + "/input");
    EXPECT_NE(fromCopy->energies, nullptr);
    EXPECT_EQ(SurfaceSummary(fromCopy), surfaces);

    // As a single file, with a style changed before the save.
    SurfSetDisplayMode(opened, EntityOfType(opened, "HOMO"), 2);
    const std::vector<std::string> restyled = SurfaceSummary(opened);
    ASSERT_NE(restyled, surfaces);
    const std::string single = folder.File("single.omol");
    ASSERT_EQ(saveAs(opened, single), 0);
    EXPECT_EQ(opened->docType, kDocTypeMolecule);
    const std::string text = Slurp(single);
    EXPECT_NE(text.find("BEGINARCHIVE\n" + archive), std::string::npos) << "the archive, unchanged";
    _Molecule* fromSingle = open(single);
    EXPECT_NE(fromSingle->energies, nullptr);
    EXPECT_EQ(SurfaceSummary(fromSingle), restyled);
    _IsoEntity* homo = EntityOfType(fromSingle, "HOMO");
    ASSERT_NE(homo, nullptr);
    ASSERT_EQ(DisplayProEntity(fromSingle, homo), 0);
    EXPECT_GT(static_cast<sur*>(homo->hosts[0]->data)->vertexCounts[0], 0) << "its data in the new file";
}

// A structure edit of a document with results, undone, redone and undone
// again: the results shown always belong to the structure shown. Those of
// the saved structure (energies, properties, the HOMO's mesh in the
// document) come back with it; after the edit they are gone and the HOMO
// waits to be made again.
TEST_F(DirectorySaveAs, UndoAndRedoShowOnlyTheResultsOfTheStructureShown) {
    _Molecule* m = documents.front()->molecule;
    ASSERT_EQ(SetOVString(&m->cachedSections[kSectionPropArchive],
                          " Orvanta Properties Archive 117\n    \nPROP VALUE WEIGHT = 18.5\nENDPROPARC\n"),
              0);
    const std::string path = folder.File("results.omol");
    FILE* previous = std::fopen(folder.File("water.omol").c_str(), "r");
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(SaveOmolToPath(m, previous, path.c_str()), 0);
    std::fclose(previous);
    _Molecule* doc = open(path);
    ASSERT_EQ(doc->docType, kDocTypeMolecule);
    auto homo = [&]() { return EntityOfType(doc, "HOMO"); };
    auto check = [&](const char* step, bool results) {
        SCOPED_TRACE(step);
        EXPECT_EQ(doc->energies != nullptr, results);
        EXPECT_EQ(MolecularWeight(doc) == 18.5, results) << MolecularWeight(doc);
        ASSERT_NE(homo(), nullptr) << "the surface stays listed";
        EXPECT_EQ(homo()->hosts[0]->status, results ? 3 : 2);
        if (results) {
            ASSERT_EQ(DisplayProEntity(doc, homo()), 0);
            EXPECT_GT(static_cast<sur*>(homo()->hosts[0]->data)->vertexCounts[0], 0);
        } else {
            EXPECT_EQ(homo()->disp, -1);
        }
    };
    check("opened", true);
    ASSERT_EQ(saveUndoGeometry(doc), 0);
    doc->main->centres[0]->z += 0.25;
    doc->editFlags |= kEditStructure;
    GeometryChange(doc, "Undo Move");
    check("edited", false);
    const double edited = doc->main->centres[0]->z;
    ASSERT_EQ(UndoStructure(doc), 0);
    check("undone", true);
    ASSERT_EQ(UndoStructure(doc), 0);
    EXPECT_NEAR(doc->main->centres[0]->z, edited, 1e-6);
    check("redone", false);
    ASSERT_EQ(UndoStructure(doc), 0);
    check("undone again", true);
}

// ------------------------------------------------ Windows-version document, Save As

// Water with results (the engine's whole archive, energies) and a HOMO the
// engine made, written into a Windows-version document and imported from
// it, as the application opens one.
class WindowsSaveAs : public WindowsDocumentTest {
  protected:
    void SetUp() override {
        WindowsDocumentTest::SetUp();
        // The molecule as a finished job leaves it, saved with its mesh.
        _DocInfo* staging = nullptr;
        _MoleculeList* made = NewList(&staging);
        extra.push_back(staging);
        _Molecule* m = NewListMolecule(made, pools, nullptr);
        ASSERT_NE(m, nullptr);
        const std::string source = std::string(OV_SOURCE_DIR) + "/CLMacGUI/surfaces/windows/tests/data/water.omol";
        ASSERT_EQ(read(m, source), 0);
        ASSERT_NE(m->energies, nullptr) << "the fixture's archive";
        ASSERT_TRUE(AddFinishedHomo(m, folder.File("work")));
        const std::string results = folder.File("results.omol");
        FILE* previous = std::fopen(source.c_str(), "r");
        ASSERT_NE(previous, nullptr);
        ASSERT_EQ(SaveOmolToPath(m, previous, results.c_str()), 0);
        std::fclose(previous);

        _Molecule* w = NewListMolecule(list, pools, nullptr);
        ASSERT_EQ(MoleculeSetName(w, list, "water"), 0);
        ASSERT_EQ(read(w, results), 0);
        ASSERT_EQ(SurfaceSummary(w).size(), 1u);
        energy = w->energies->energy;
        const std::string stored = Slurp(source);
        const size_t from = stored.find("BEGINARCHIVE\n"), to = stored.find("ENDARCHIVE\n");
        ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
        archive = stored.substr(from, to - from);
        windows = folder.File("water.orvanta");
        ASSERT_EQ(PCOrvantaExportPath(windows.c_str(), list), 0);
    }
    // Reads a molecule file into a new molecule's document, as the
    // application reads a list member.
    int read(_Molecule* m, const std::string& path) {
        FSRef ref;
        EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr), noErr);
        NewFSRefPtr(&ref, &m->doc->file);
        m->doc->stream = std::fopen(path.c_str(), "r");
        const int s = ProcessDataFile(m->doc);
        std::fclose(m->doc->stream);
        m->doc->stream = nullptr;
        return s;
    }
    double energy = 0;
    std::string archive, windows;
};

TEST_F(WindowsSaveAs, ResultsAndSurfacesGoWithTheNewFile) {
    ScopedMainPools live(pools);
    int status = 1;
    _Molecule* imported = Import(windows, &status)->molecules[0];
    ASSERT_EQ(status, 0);
    ASSERT_EQ(imported->docType, kDocTypeWindows);
    ASSERT_NE(imported->energies, nullptr);
    // The import adds the display keywords the document stores.
    const std::vector<std::string> shown = SurfaceSummary(imported);
    ASSERT_EQ(shown.size(), 1u);
    ASSERT_NE(shown[0].find("#3"), std::string::npos) << "made: " << shown[0];

    const std::string single = folder.File("single.omol");
    WriteText(single, "");
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(single.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &imported->doc->openFile);
    imported->doc->operation = 'svas';
    ASSERT_EQ(SaveMacOrvantaFile(imported->doc), 0);
    imported->doc->operation = 0;
    EXPECT_EQ(imported->docType, kDocTypeMolecule);
    const std::string text = Slurp(single);
    EXPECT_NE(text.find(archive + "ENDARCHIVE\n"), std::string::npos) << "the archive, its state unchanged";

    _DocInfo* other = nullptr;
    _MoleculeList* alone = NewList(&other);
    extra.push_back(other);
    _Molecule* reopened = NewListMolecule(alone, pools, nullptr);
    ASSERT_EQ(read(reopened, single), 0);
    ASSERT_NE(reopened->energies, nullptr);
    EXPECT_DOUBLE_EQ(reopened->energies->energy, energy);
    EXPECT_EQ(SurfaceSummary(reopened), shown);
    _IsoEntity* homo = EntityOfType(reopened, "HOMO");
    ASSERT_NE(homo, nullptr);
    ASSERT_EQ(DisplayProEntity(reopened, homo), 0);
    EXPECT_GT(static_cast<sur*>(homo->hosts[0]->data)->vertexCounts[0], 0) << "its data in the new file";
}
