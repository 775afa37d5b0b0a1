// Windows-version documents: a document of another writer (tools/windoc,
// packed by libgsf) imported; a list exported and imported again with its
// ligand points, constraints, points, planes, residues and cells; twelve
// molecules as M0000-M0011; section access; a failed export leaves no file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/documents/tests/TempFolder.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/properties/PlotAxis.h"
#include "CLMacGUI/properties/PlotCurve.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace fs = std::filesystem;

namespace {

const std::string kTheirs = std::string(OV_TEST_DATA_DIR) + "/windoc/theirs.orvanta";

}  // namespace

class WindowsDocumentTest : public testing::Test {
  protected:
    void SetUp() override {
        RegisterListDocumentTypes();
        pools = initMolEntityPools();
        list = NewList(&doc);
    }
    void TearDown() override {
        for (_DocInfo*& d : extra) DisposeDocument(&d);
        DisposeDocument(&doc);
        freeMolEntityPools(pools);
    }
    _MoleculeList* NewList(_DocInfo** d) {
        EXPECT_EQ(NewDocument(d, 'Olst', nullptr), noErr);
        _MoleculeList* l = nullptr;
        EXPECT_EQ(addMoleculeList(&l, *d, pools), 0);
        return l;
    }
    _MoleculeList* Import(const std::string& path, int* status) {
        _DocInfo* d = nullptr;
        _MoleculeList* l = NewList(&d);
        extra.push_back(d);
        FSRef ref;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) == noErr)
            NewFSRefPtr(&ref, &d->file);  // the document the molecules read their data from
        *status = ReadStructuredStoragePath(l, path.c_str());
        return l;
    }
    MolEntityPools* pools = nullptr;
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    std::vector<_DocInfo*> extra;
    TempFolder folder;
};

TEST_F(WindowsDocumentTest, TheirDocumentImports) {
    int status = 1;
    _MoleculeList* l = Import(kTheirs, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(l->count, 2);  // the empty Molecule stream makes no molecule
    EXPECT_EQ(l->globalFlags & 4u, 4u);  // three shorts, the first 1
    _Molecule* a = l->molecules[0];
    EXPECT_STREQ(a->name, "ABC");
    ASSERT_EQ(l->columnCells.count, 1);
    EXPECT_STREQ(l->columnCells.cells[0].rule, "E(ABC)");
    EXPECT_EQ(a->docType, 0x50437373u);
    ASSERT_NE(a->storage, nullptr);
    EXPECT_STREQ(a->storage->path, "/Molecules/M0000");
    ASSERT_EQ(a->main->centreCount, 4);
    EXPECT_EQ(a->main->model, 2);
    EXPECT_EQ(a->main->centres[1]->model, -1);  // model bit with 0x400000: the structure's
    EXPECT_EQ(a->main->centres[2]->model, 3);
    EXPECT_EQ(a->main->centres[1]->formalCharge.numerator, 1);
    EXPECT_EQ(a->main->centres[3]->geometry, kGeometryLigandPoint);
    EXPECT_EQ(a->main->centres[3]->linkCount, 2);
    ASSERT_EQ(a->constraintCount, 3);
    EXPECT_EQ(a->constraints[0]->kind, 257);
    EXPECT_EQ(a->constraints[0]->steps, 3);
    EXPECT_DOUBLE_EQ(a->constraints[0]->endValue, 2.0);
    EXPECT_EQ(a->constraints[1]->kind, 2);
    EXPECT_EQ(a->constraints[2]->kind, 513);
    EXPECT_EQ(a->pointCount, 1);
    EXPECT_EQ(a->planeCount, 1);
    EXPECT_EQ(a->calc.multiplicity, 1);
    ASSERT_NE(a->view, nullptr);
    EXPECT_FLOAT_EQ(a->view->record->rotation[0], 1.0f);
    EXPECT_FLOAT_EQ(a->view->record->rotation[12], 0.0f);
    EXPECT_FLOAT_EQ(a->view->record->rotation[15], 1.0f);
    _Molecule* b = l->molecules[1];
    EXPECT_STREQ(b->name, "Molecule002");
    EXPECT_EQ(b->main->centreCount, 2);  // from its Input stream

    // Section access from the document again.
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(kTheirs.c_str()), &ref, nullptr), noErr);
    OVString* text = nullptr;
    EXPECT_EQ(PCStructuredStorageMakeSectionString(&ref, "/Molecules/M0000", 6, &text), 0);
    EXPECT_STREQ(text->buffer, "first line\nsecond line\nENDOUTPUT\n");
    DisposeOVString(&text);
    char* data = nullptr;
    int32_t length = 0;
    EXPECT_EQ(PCStructuredStorageGetSectionData(&ref, "/Molecules/M0000", 12, &data, &length), kPCBadSection);
    EXPECT_EQ(PCStructuredStorageGetSectionData(&ref, "/Molecules/M0000", 4, &data, &length), kPCNoStream);
    EXPECT_EQ(PCStructuredStorageGetSectionData(nullptr, "/Molecules/M0000", 1, &data, &length), kPCNoFile);
}

TEST_F(WindowsDocumentTest, ExportImportRoundTrip) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    ASSERT_EQ(MoleculeSetName(m, list, "ligand set"), 0);
    _Center* c0 = insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    _Center* c1 = insertAtom(m, nullptr, 7, 3, 0, 1.4, 0, 0);
    _Center* c2 = insertAtom(m, nullptr, 8, 1, 0, 0, 1.3, 0);
    _Center* lp = insertAtom(m, nullptr, 0, kGeometryLigandPoint, 0, 0.7, 0.6, 0);
    insertLink(m, c0, c1, 1);
    insertLink(m, c0, c2, 2);
    insertLink(m, lp, c0, 0);
    insertLink(m, lp, c1, 0);
    c1->formalCharge = CFraction(1, 1);
    insertConstraint(m, 0, 1, c0, c1, nullptr, nullptr, 1.5, 0, 0, 0);               // fixed
    insertConstraint(m, 0, 2 + 256, c1, c0, c2, nullptr, 100.0, 120.0, 5, 0.0);      // dynamic
    insertConstraint(m, 0, 513, c0, c2, nullptr, nullptr, 2.5, 0, 1, 0);             // NOE
    _Center* anchors[3] = {c0, c1, c2};
    insertPoint(m, anchors, 2);
    insertPlane(m, anchors, 3);
    _resRec* residue = insertResidue(m, "GLY");
    residue->chain = FindChainByID(m, 1);
    residue->sequence = 1;
    addSingleResidueCenter(residue, c0);
    addSingleResidueCenter(residue, c1);
    _pepRec* peptide = insertPeptide(m, 1, residue);
    peptide->ca = c0;
    peptide->n = c1;
    AddListCell(&list->columnCells, "Energy", "E(ligand set)");
    AddListCell(&list->customRowCells, "Row", "1+1");
    NPlot* plot = PlotAdd(list);
    ASSERT_NE(plot, nullptr);
    SetOVString(&plot->xAxis->data.title, "Molecule");
    PlotAxis* yAxis = PlotAxisNew(&plot->colorHints);
    SetOVString(&yAxis->data.title, "Energy");
    yAxis->from = -10;
    yAxis->to = 5;
    PlotCurve* curve = PlotAddCurve(plot, yAxis);
    ASSERT_NE(curve, nullptr);
    curve->marker = 3;
    curve->fullWidthHalfHeight = 7.5;
    plot->quadrant = 1;
    plot->matrix[12] = 0.25;
    for (int i = 1; i < 12; ++i) {
        _Molecule* more = NewListMolecule(list, pools, nullptr);
        insertAtom(more, nullptr, 6, 4, 0, i, 0, 0);
    }
    const std::string path = folder.File("set.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    // tools/windoc/make_fixtures.py --check reads a kept copy with olefile and libgsf.
    if (const char* keep = getenv("OV_WINDOC_KEEP")) fs::copy_file(path, keep, fs::copy_options::overwrite_existing);

    // Twelve storages in list order.
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "r"), 1);
    std::vector<std::string> storages;
    ASSERT_EQ(file.StorageList("/Molecules", storages), 1);
    file.Close();
    ASSERT_EQ(storages.size(), 12u);
    EXPECT_EQ(storages.front(), "M0000");
    EXPECT_EQ(storages.back(), "M0011");

    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(l->count, 12);
    _Molecule* r = l->molecules[0];
    EXPECT_STREQ(r->name, "ligand set");
    ASSERT_EQ(r->main->centreCount, 4);
    EXPECT_EQ(r->main->centres[3]->geometry, kGeometryLigandPoint);
    EXPECT_EQ(r->main->centres[3]->linkCount, 2);
    EXPECT_EQ(r->main->linkCount, 4);
    EXPECT_EQ(r->main->centres[1]->formalCharge.numerator, 1);
    ASSERT_EQ(r->constraintCount, 3);
    EXPECT_EQ(r->constraints[0]->kind, 1);
    EXPECT_DOUBLE_EQ(r->constraints[0]->value, 1.5);
    EXPECT_EQ(r->constraints[1]->kind, 2 + 256);
    EXPECT_EQ(r->constraints[1]->steps, 5);
    EXPECT_DOUBLE_EQ(r->constraints[1]->endValue, 120.0);
    EXPECT_EQ(r->constraints[2]->kind, 513);
    EXPECT_EQ(r->pointCount, 1);
    EXPECT_EQ(r->planeCount, 1);
    ASSERT_EQ(r->residueCount, 1);
    ASSERT_EQ(r->peptideCount, 1);
    EXPECT_EQ(r->peptides[0]->ca, r->main->centres[0]);
    EXPECT_EQ(r->peptides[0]->n, r->main->centres[1]);
    ASSERT_EQ(l->columnCells.count, 1);
    EXPECT_STREQ(l->columnCells.cells[0].rule, "E(ligand set)");
    ASSERT_EQ(l->customRowCells.count, 1);
    EXPECT_DOUBLE_EQ(l->molecules[11]->main->centres[0]->x, 11.0);
    ASSERT_EQ(l->plotCount, 1);
    NPlot* p = l->plots[0];
    EXPECT_STREQ(p->xAxis->data.title->buffer, "Molecule");  // written empty, read back
    ASSERT_EQ(p->curveCount, 1);
    EXPECT_STREQ(p->curves[0]->yAxis->data.title->buffer, "Energy");
    EXPECT_DOUBLE_EQ(p->curves[0]->yAxis->from, -10);
    EXPECT_DOUBLE_EQ(p->curves[0]->yAxis->to, 5);
    EXPECT_EQ(p->curves[0]->marker, 3);
    EXPECT_DOUBLE_EQ(p->curves[0]->fullWidthHalfHeight, 7.5);
    EXPECT_EQ(p->curves[0]->labelOrient, curve->labelOrient);
    EXPECT_EQ(p->quadrant, 1);
    EXPECT_DOUBLE_EQ(p->matrix[12], 0.25);
}

TEST_F(WindowsDocumentTest, FailedExportLeavesNoFileAndKeepsTheOld) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    insertAtom(m, nullptr, 6, 4, 0, 0, 0, 0);
    const std::string path = folder.File("new.orvanta");
    OVDocFileMethods failing{};
    failing.rename = [](const char*, const char*) { return -1; };
    OVDocFileMethods saved = OVDocSetFileMethods(&failing);
    EXPECT_NE(PCOrvantaExportPath(path.c_str(), list), 0);
    EXPECT_FALSE(fs::exists(path));
    WriteAll(path, {7, 7, 7});
    EXPECT_NE(PCOrvantaExportPath(path.c_str(), list), 0);
    OVDocSetFileMethods(&saved);
    EXPECT_EQ(ReadAll(path), (std::vector<unsigned char>{7, 7, 7}));
    size_t entries = 0;
    for (auto& e : fs::directory_iterator(folder.path)) (void)e, ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(WindowsDocumentTest, DamagedDocuments) {
    int status = 1;
    WriteAll(folder.File("junk.orvanta"), std::vector<unsigned char>(600, 0x41));
    Import(folder.File("junk.orvanta"), &status);
    EXPECT_EQ(status, kPCHeaderCorrupted);
    Import(folder.File("missing.orvanta"), &status);
    EXPECT_EQ(status, kPCNoPrivileges);
    CSSFile file;
    ASSERT_EQ(file.Open(folder.File("empty.orvanta").c_str(), "w"), 1);
    file.Close();
    Import(folder.File("empty.orvanta"), &status);
    EXPECT_EQ(status, kPCNoMolecules);
}

TEST_F(WindowsDocumentTest, SurfacesOfAnExchangeListTravel) {
    // The golden exchange list, its document the exchange file itself.
    const std::string oxf = std::string(OV_TEST_DATA_DIR) + "/exchange/golden.oxf";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(oxf.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &doc->file);
    FILE* f = fopen(oxf.c_str(), "rb");
    ASSERT_EQ(ReadExchangeFile(f, list), 0);
    fclose(f);
    const std::string path = folder.File("surfaces.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "r"), 1);
    std::vector<std::string> streams;
    ASSERT_EQ(file.StreamList("/Molecules/M0000/Graphics", streams), 1);
    file.Close();
    EXPECT_EQ(streams, (std::vector<std::string>{"Graphic1", "StaticGraphic1"}));

    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    _Molecule* m = l->molecules[0];
    ASSERT_NE(m->isoEntities, nullptr);
    EXPECT_EQ(m->isoEntities->disp, 0);  // written hidden
    EXPECT_EQ(m->isoEntities->pdisp, 1);
    sur* s = static_cast<sur*>(m->isoEntities->hosts[0]->data);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->status, 3);
    EXPECT_GT(s->dataSize, 150);
    EXPECT_FLOAT_EQ(s->propMin, -40.0f);
    // Loaded on demand from the document.
    ASSERT_EQ(LoadPCSurfaceData(m, s), 0);
    EXPECT_EQ(s->vertexCounts[0], 4);
    ASSERT_NE(s->properties, nullptr);
    EXPECT_FLOAT_EQ(s->properties[3], 25.0f);
}

namespace {

// The one block of a molecule's ISODATA section written with its data,
// decoded; "" when the block went out pending.
std::string IsoDataBlock(_Molecule* m) {
    OVString* section = nullptr;
    if (NewOVString(&section) != 0) return "";
    const int status = WriteIsoDataSection(m, nullptr, 1, &section);
    const std::string text = status == 0 ? GetOVStringBuffer(section) : "";
    DisposeOVString(&section);
    const size_t tilde = text.find('~');
    if (tilde == std::string::npos) return "";
    const size_t eol = text.find('\n', tilde);
    const size_t count = std::stoul(text.substr(tilde + 1, eol - tilde - 1));
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    fwrite(text.data() + eol + 1, 1, count, in);
    rewind(in);
    std::string decoded;
    if (count > 0 && SpoolB64DataPOSIX(in, int64_t(count), out, 0) == 0) {
        decoded.resize(size_t(ftell(out)));
        rewind(out);
        decoded.resize(fread(decoded.data(), 1, decoded.size(), out));
    }
    fclose(in);
    fclose(out);
    return decoded;
}

// A surface file's bytes read into a fresh record of m: its vertex count.
int VerticesOfSurfaceFile(_Molecule* m, const std::string& bytes) {
    FILE* f = tmpfile();
    fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
    sur copy{};
    const int status = loadSurfaceData(&copy, m, f, 1);
    fclose(f);
    const int count = status == 0 ? copy.vertexCounts[0] : -1;
    freeSurfaceData(&copy, 0);
    return count;
}

}  // namespace

TEST_F(WindowsDocumentTest, SurfacesOfExchangeAndWindowsDocumentsBecomeIsoDataBlocks) {
    // A hidden mesh of an exchange list is dumped from the exchange file and
    // released again; the Windows document's mesh is its stream.
    const std::string oxf = std::string(OV_TEST_DATA_DIR) + "/exchange/golden.oxf";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(oxf.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &doc->file);
    FILE* f = fopen(oxf.c_str(), "rb");
    ASSERT_EQ(ReadExchangeFile(f, list), 0);
    fclose(f);
    _Molecule* exchanged = list->molecules[0];
    sur* fromExchange = static_cast<sur*>(exchanged->isoEntities->hosts[0]->data);
    freeSurfaceData(fromExchange, 0);
    ASSERT_EQ(fromExchange->vertexCounts[0], 0);
    const std::string dump = IsoDataBlock(exchanged);
    EXPECT_EQ(VerticesOfSurfaceFile(exchanged, dump), 4);
    EXPECT_EQ(fromExchange->vertexCounts[0], 0);  // released again after the copy

    const std::string windows = folder.File("surfaces.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(windows.c_str(), list), 0);
    int status = 1;
    _Molecule* imported = Import(windows, &status)->molecules[0];
    ASSERT_EQ(status, 0);
    sur* s = static_cast<sur*>(imported->isoEntities->hosts[0]->data);
    char* stream = nullptr;
    int32_t length = 0;
    ASSERT_EQ(GetPCSurfaceDataBuffer(imported, s->requestName, &stream, &length), 0);
    const std::string streamBytes(stream, size_t(length));
    free(stream);
    const std::string block = IsoDataBlock(imported);
    EXPECT_EQ(block, streamBytes);
    EXPECT_EQ(VerticesOfSurfaceFile(imported, block), 4);
}

TEST_F(WindowsDocumentTest, AMoleculeOfTheirsSavedAsAMoleculeDocumentKeepsItsOutput) {
    int status = 1;
    _MoleculeList* l = Import(kTheirs, &status);
    ASSERT_EQ(status, 0);
    _Molecule* m = l->molecules[0];
    // The molecule's cells are kept as read and written back by an export.
    const std::string again = folder.File("again.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(again.c_str(), l), 0);
    CSSFile theirs, ours;
    ASSERT_EQ(theirs.Open(kTheirs.c_str(), "r"), 1);
    ASSERT_EQ(ours.Open(again.c_str(), "r"), 1);
    char* a = nullptr;
    char* b = nullptr;
    int32_t la = 0, lb = 0;
    ASSERT_EQ(ReadPCStream(theirs, "/Molecules/M0000/Rules", &a, &la), 0);
    ASSERT_EQ(ReadPCStream(ours, "/Molecules/M0000/Rules", &b, &lb), 0);
    EXPECT_EQ(std::string(a, size_t(la)), std::string(b, size_t(lb)));
    free(a);
    free(b);
    theirs.Close();
    ours.Close();

    const std::string path = folder.File("abc.omol");
    ASSERT_EQ(SaveOmolToPath(m, nullptr, path.c_str()), 0);
    auto bytes = ReadAll(path);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("BEGINOUTPUT\nfirst line\nsecond line\nENDOUTPUT\n"), std::string::npos);
}

TEST_F(WindowsDocumentTest, SurfacesMadeFromVolumesAndSlicesTravelAsMetaStreams) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    insertAtom(m, nullptr, 8, 4, 0, 0, 0, 0);
    std::string volumeInfo = "volume=potential resolution=high completed";
    ASSERT_NE(insertVolume(m, volumeInfo.data()), nullptr);
    const char* surfaceHosts[2] = {"surface=density property=potential resolution=high", "volume=potential resolution=high"};
    char* keywords = MakeIsoEntityString(surfaceHosts[0], "volume");
    _IsoEntity* surface = AddIsoEntity(m, keywords, surfaceHosts, 2);
    free(keywords);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->kind, kIsoEntityAdjustable);
    SetIEPropVals(surface, -20.0f, 30.0f);
    const char* sliceHosts[1] = {"slice=potential resolution=med"};
    keywords = MakeIsoEntityString(sliceHosts[0], "slice");
    _IsoEntity* slice = AddIsoEntity(m, keywords, sliceHosts, 1);
    free(keywords);
    ASSERT_NE(slice, nullptr);
    ASSERT_EQ(slice->kind, kIsoEntitySlice);
    static_cast<SliceRec*>(slice->hosts[0]->data)->shape = 2;
    static_cast<SliceRec*>(slice->hosts[0]->data)->layers = 3;
    slice->dmode = 0x40000003;

    const std::string path = folder.File("meta.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(path.c_str(), list), 0);
    CSSFile file;
    ASSERT_EQ(file.Open(path.c_str(), "r"), 1);
    std::vector<std::string> streams;
    ASSERT_EQ(file.StreamList("/Molecules/M0000/Graphics", streams), 1);
    file.Close();
    EXPECT_EQ(streams, (std::vector<std::string>{"Graphic1", "MetaGraphic1", "MetaGraphic2"}));

    int status = 1;
    _MoleculeList* l = Import(path, &status);
    ASSERT_EQ(status, 0);
    _Molecule* r = l->molecules[0];
    ASSERT_NE(r->surfaces, nullptr);
    ASSERT_NE(r->surfaces->volumes, nullptr);
    int count = 0;
    _IsoEntity* adjustable = nullptr;
    _IsoEntity* sliced = nullptr;
    for (_IsoEntity* e = r->isoEntities; e; e = e->next, ++count) {
        if (e->kind == kIsoEntityAdjustable) adjustable = e;
        if (e->kind == kIsoEntitySlice) sliced = e;
    }
    EXPECT_EQ(count, 2);
    ASSERT_NE(adjustable, nullptr);
    EXPECT_EQ(adjustable->hostCount, 2);  // its own info and the matching volume
    ASSERT_NE(sliced, nullptr);
    EXPECT_EQ(sliced->dmode, 0x40000003);
    ASSERT_EQ(sliced->hosts[0]->kind, kIsoHostSlice);
    EXPECT_EQ(static_cast<SliceRec*>(sliced->hosts[0]->data)->shape, 2);
    EXPECT_EQ(static_cast<SliceRec*>(sliced->hosts[0]->data)->layers, 3);
}
