// The ISOENTITY section, the ISODATA headers, cloning a molecule's surfaces
// and the surface request text, on the usual mix: two engine meshes, one
// adjustable entity (computed mesh, kind volume, property volume), one slice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/tests/ModelFixture.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// Adds one OVString to the molecule fixture as the output buffer of the section writers. A test
// that compares a second text exactly must call ClearOVString first, because the buffer lasts for
// the whole test.
class IsoSections : public MoleculeFixture {
  protected:
    void SetUp() override {
        MoleculeFixture::SetUp();
        ASSERT_EQ(NewOVString(&text), 0);
    }
    void TearDown() override {
        DisposeOVString(&text);
        MoleculeFixture::TearDown();
    }
    // Builds the mix; the engine meshes carry the NaN marker as isovalue.
    void buildMix(_Molecule* m) {
        // The order of the four calls matters: it sets the order of the lists and the labels
        // Surface1 to Surface3 that the expected texts spell out. A failed ASSERT in this helper
        // leaves only the helper, so the calling test still goes on with an incomplete mix.
        const char* homo[] = {"surface=HOMO value=0.032 resolution=med completed"};
        const char* dens[] = {"surface=density property=potential value=0.002 resolution=med completed"};
        const char* adjustable[] = {"surface=LUMO property=potential resolution=med",
                                    "volume=LUMO resolution=med completed",
                                    "volume=potential resolution=med pending"};
        const char* slice[] = {"slice=spin resolution=med"};
        ASSERT_NE(AddIsoEntity(m, "TYPE=HOMO~ISOVAL=0.032~DMODE=3~REZ=med~DISP=0~SWAP=0~", homo, 1), nullptr);
        ASSERT_NE(AddIsoEntity(m, "TYPE=density~PROP=potential~ISOVAL=0.002~DMODE=3~REZ=med~DISP=0~SWAP=0~", dens, 1),
                  nullptr);
        ASSERT_NE(AddIsoEntity(m, "TYPE=LUMO~PROP=potential~ISOVAL=adjustable~PREFISO=0.05~", adjustable, 3), nullptr);
        ASSERT_NE(AddIsoEntity(m, "TYPE=slice~PROP=spin~DMODE=1073741826~", slice, 1), nullptr);
        // Relies on list order: the two engine meshes were added first, so they are the first two
        // records. The mesh of the adjustable entity is the third and must not get the marker.
        m->surfaces->surfaces->isovalue = std::nanf("");
        m->surfaces->surfaces->next->isovalue = std::nanf("");
    }
    // The buffer pointer may be null, and building a std::string from null is undefined, hence the
    // fallback. The result is a copy, so it outlives a later ClearOVString.
    std::string str() { return GetOVStringBuffer(text) ? GetOVStringBuffer(text) : ""; }
    OVString* text = nullptr;
};

TEST_F(IsoSections, SectionsOfTheUsualMix) {
    buildMix(molecule);
    // The number after the tilde is the byte count of the data that follow a header. It is 0
    // throughout, since these records have only descriptions. Surfaces come before volumes,
    // whichever entity they belong to.
    ASSERT_EQ(WriteIsoDataSectionHeaders(molecule, &text), 0);
    // The computed mesh and the slice have no block.
    EXPECT_EQ(str(),
              "BEGINISODATA\n"
              "surface=HOMO value=0.032 resolution=med completed~0\n"
              "surface=density property=potential value=0.002 resolution=med completed~0\n"
              "volume=LUMO resolution=med completed~0\n"
              "volume=potential resolution=med pending~0\n"
              "ENDISODATA\n");
    ClearOVString(text);
    // The keywords are not echoed as given: the input REZ=med~DISP=0 comes out as DISP=0~REZ=med,
    // and a LABEL is appended. Surfaces and slices are numbered separately, so the fourth entity
    // is Slice1. Each host follows its entity on a line starting with @, with its status word if
    // it had one.
    ASSERT_EQ(WriteIsoEntitySection(molecule, &text), 0);
    EXPECT_EQ(str(),
              "BEGINISOENTITY\n"
              "TYPE=HOMO~ISOVAL=0.032~DMODE=3~DISP=0~REZ=med~SWAP=0~LABEL=Surface1~\n"
              "@surface=HOMO value=0.032 resolution=med completed\n"
              "TYPE=density~PROP=potential~ISOVAL=0.002~DMODE=3~DISP=0~REZ=med~SWAP=0~LABEL=Surface2~\n"
              "@surface=density property=potential value=0.002 resolution=med completed\n"
              "TYPE=LUMO~PROP=potential~ISOVAL=adjustable~PREFISO=0.05~LABEL=Surface3~\n"
              "@surface=LUMO property=potential resolution=med\n"
              "@volume=LUMO resolution=med completed\n"
              "@volume=potential resolution=med pending\n"
              "TYPE=slice~PROP=spin~DMODE=1073741826~LABEL=Slice1~\n"
              "@slice=spin resolution=med\n"
              "ENDISOENTITY\n");
}

TEST_F(IsoSections, NothingWithoutEntities) {
    char info[] = "surface=HOMO resolution=med";
    // This record has no entity. The writers go by entities, so they succeed and write nothing at
    // all, not even the BEGIN and END lines.
    insertSurface(molecule, info);
    EXPECT_EQ(WriteIsoDataSectionHeaders(molecule, &text), 0);
    EXPECT_EQ(WriteIsoEntitySection(molecule, &text), 0);
    EXPECT_EQ(composeSurfaceInfoString(molecule, &text), 0);
    EXPECT_EQ(str(), "");
}

// A surface just requested (a fixed entity's new mesh) is the engine's to
// make: the document keeps its pending header.
TEST_F(IsoSections, ARequestedSurfaceKeepsItsPendingHeader) {
    const char* infos[] = {"surface=VDW resolution=low"};
    ASSERT_NE(AddIsoEntity(molecule, "TYPE=VDW~ISOVAL=0.000~DISP=0~", infos, 1), nullptr);
    // The host was given without a status word, so the header says unknown and announces zero
    // bytes. RecordsWithTheirDataPositions reads such a header back as a pending record.
    EXPECT_EQ(WriteIsoDataSectionHeaders(molecule, &text), 0);
    EXPECT_NE(str().find("surface=VDW resolution=low unknown~0"), std::string::npos) << str();
}

TEST_F(IsoSections, CloneGivesPendingCopiesAndReplacesOldSurfaces) {
    buildMix(molecule);
    _Molecule* copy = nullptr;
    ASSERT_EQ(addMolecule(&copy, pools), 0);
    ASSERT_EQ(initMolecule(copy, 1), 0);
    // Gives the target a surface of its own, so that the count of three below proves replacement.
    // Had the clone merely added to the list, there would be four.
    const char* old[] = {"surface=VDW resolution=med"};
    AddIsoEntity(copy, "TYPE=VDW~", old, 1);

    ASSERT_EQ(CloneIsoEntityTree(molecule, copy), 0);
    MCsurface* lists = copy->surfaces;
    // Two stored meshes, then the computed one that the entity made.
    ASSERT_EQ(CountSurfaces(lists->surfaces), 3);
    // Only the description is carried over: the source said completed, but the copy loses that
    // word, is pending (2) and has no data size. The NaN marker does survive.
    EXPECT_STREQ(lists->surfaces->info, "surface=HOMO value=0.032 resolution=med");
    EXPECT_EQ(lists->surfaces->status, 2);
    EXPECT_TRUE(std::isnan(lists->surfaces->isovalue));
    EXPECT_EQ(lists->surfaces->dataSize, 0);
    // The third record is reached by position, which the asserted count of three makes valid.
    // ISOVAL=adjustable holds no number, so the isovalue has to come from another keyword.
    sur* computed = lists->surfaces->next->next;
    EXPECT_FLOAT_EQ(computed->isovalue, 0.05f);  // PREFISO of the adjustable entity
    ASSERT_NE(lists->volumes, nullptr);
    EXPECT_EQ(lists->volumes->status, 2);
    EXPECT_NE(lists->slices, nullptr);

    int entities = 0;
    // Each copy must find its source through GetSimilarIsoEntity, with the same label and number
    // of hosts. Its disp is -1 even where the source keywords say DISP=0.
    for (_IsoEntity* e = copy->isoEntities; e; e = e->next, ++entities) {
        EXPECT_EQ(e->disp, -1) << e->keywords;  // nothing is displayable until the data come
        _IsoEntity* original = GetSimilarIsoEntity(e, molecule);
        ASSERT_NE(original, nullptr) << e->keywords;
        EXPECT_EQ(e->hostCount, original->hostCount);
        EXPECT_STREQ(e->label, original->label);
    }
    // An empty list would pass the loop above without a single check, so the entities are counted.
    // Four also means that the old VDW entity is gone.
    EXPECT_EQ(entities, 4);
    // Cloning again replaces everything: no doubled records.
    ASSERT_EQ(CloneIsoEntityTree(molecule, copy), 0);
    EXPECT_EQ(CountSurfaces(copy->surfaces->surfaces), 3);
    freeMolecule(copy, pools);
}

TEST_F(IsoSections, RequestTextNamesTheRequests) {
    buildMix(molecule);
    char unowned[] = "volume=spin resolution=med";
    insertVolume(molecule, unowned);  // no entity owns it: no request
    // Each request takes two lines: the description with two spaces before its status, then the
    // request name. Numbering runs on from surfaces to volumes, so the three meshes get 1 to 3 and
    // the first volume gets 4. The slice makes no request.
    ASSERT_EQ(composeSurfaceInfoString(molecule, &text), 0);
    EXPECT_EQ(str(),
              "surface=HOMO value=0.032 resolution=med  completed\ngr_request.1\n"
              "surface=density property=potential value=0.002 resolution=med  completed\ngr_request.2\n"
              "surface=LUMO property=potential resolution=med  dependent\ngr_request.3\n"
              "volume=LUMO resolution=med  completed\ngr_request.4\n"
              "volume=potential resolution=med  pending\ngr_request.5\n");
    // The name is stored in the record as well as written to the text.
    EXPECT_STREQ(molecule->surfaces->volumes->requestName, "gr_request.4");
    // With the data still elsewhere the names stay as they are.
    ClearOVString(text);
    molecule->surfaces->dataElsewhere = 1;
    // The record owns its name as malloc memory. The pointer is cleared after the free, so that
    // the composer meets a missing name and not a dangling one.
    std::free(molecule->surfaces->surfaces->requestName);
    molecule->surfaces->surfaces->requestName = nullptr;
    ASSERT_EQ(composeSurfaceInfoString(molecule, &text), 0);
    // The missing name is not made anew but leaves an empty line. The first description and its
    // status take 50 characters, the two line ends bring that to 52, and "surf" of the next
    // request makes 56.
    EXPECT_EQ(str().substr(0, 56), "surface=HOMO value=0.032 resolution=med  completed\n\nsurf");
}

// An entity whose given label is taken shows the next free one, and that
// is the label saved: reopened, it carries the label it showed.
TEST_F(IsoSections, ARenumberedLabelIsSavedAndReopenedAsShown) {
    const char* homo[] = {"surface=HOMO value=0.032 resolution=med completed"};
    const char* lumo[] = {"surface=LUMO value=0.032 resolution=med completed"};
    _IsoEntity* first = AddIsoEntity(molecule, "TYPE=HOMO~ISOVAL=0.032~", homo, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->label, "Surface1");
    // Asks for a label that the first entity already holds, which forces the renumbering.
    _IsoEntity* second = AddIsoEntity(molecule, "TYPE=LUMO~ISOVAL=0.032~LABEL=Surface1~", lumo, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->label, "Surface2") << "Surface1 is taken";
    char saved[kIsoValueMax + 1];
    // The keyword text must change along with the label field, because the section is written from
    // the keywords. If only the field changed, the file would still say Surface1.
    EXPECT_STREQ(GetIEKeywordValue(second->keywords, saved, sizeof saved, "LABEL="), "Surface2");
    // Without the first entity nothing holds Surface1 when the file is read.
    RemoveIsoEntity(molecule, first);
    ASSERT_EQ(WriteIsoEntitySection(molecule, &text), 0);
    const std::string section = str();
    EXPECT_NE(section.find("LABEL=Surface2~"), std::string::npos) << section;
    _Molecule* back = nullptr;
    ASSERT_EQ(addMolecule(&back, pools), 0);
    ASSERT_EQ(initMolecule(back, 1), 0);
    // The reader expects the text after the BEGINISOENTITY line, so everything up to the first
    // line end is cut off. The temporary string lives until the call returns, which keeps its
    // c_str valid.
    ASSERT_EQ(readIsoEntities(back, section.substr(section.find('\n') + 1).c_str()), 0);
    ASSERT_NE(back->isoEntities, nullptr);
    EXPECT_STREQ(back->isoEntities->label, "Surface2");
    freeMolecule(back, pools);
}

TEST_F(IsoSections, EntityReaderToleratesStrayLines) {
    // Of the four candidates only LUMO may become an entity. The first host line has no TYPE
    // before it, HOMO is followed by another TYPE instead of a host, and the last pair stands
    // after the end keyword.
    const char* section =
        "@surface=orphan host\n"
        "TYPE=HOMO~\n"          // no hosts: no entity
        "TYPE=LUMO~\n"
        "@surface=LUMO resolution=med completed\n"
        "ENDISOENTITY\n"
        "TYPE=after~\n@surface=after\n";
    ASSERT_EQ(readIsoEntities(molecule, section), 0);
    ASSERT_NE(molecule->isoEntities, nullptr);
    EXPECT_EQ(molecule->isoEntities->next, nullptr);
    EXPECT_STREQ(molecule->isoEntities->hosts[0]->info, "surface=LUMO resolution=med");
    EXPECT_EQ(molecule->surfaces->surfaces->status, 0);  // hosts lose their status words
    EXPECT_EQ(readIsoEntities(molecule, ""), 0);
    // The header-only reader does not look for the 12 bytes announced, so the next line is taken
    // as a keyword and not as data. The junk line is skipped, and the new record joins LUMO to
    // make two.
    EXPECT_EQ(LoadIsoDataHeadersOnly(molecule, "junk line\nsurface=x pending~12\nENDISODATA\n"), 0);
    EXPECT_EQ(CountSurfaces(molecule->surfaces->surfaces), 2);
}

}  // namespace

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

// A new molecule of a list whose surfaces are shared takes pending copies of
// the current molecule's entities.
TEST(ListSurfaces, NewListMoleculeClonesTheCurrentEntities) {
    RegisterListDocumentTypes();
    MolEntityPools* pools = initMolEntityPools();
    ASSERT_NE(pools, nullptr);
    _DocInfo* doc = nullptr;
    ASSERT_EQ(NewDocument(&doc, 'Olst', nullptr), noErr);
    _MoleculeList* list = nullptr;
    ASSERT_EQ(addMoleculeList(&list, doc, pools), 0);
    _Molecule* first = NewListMolecule(list, pools, nullptr);
    ASSERT_NE(first, nullptr);
    const char* homo[] = {"surface=HOMO value=0.032 resolution=med completed"};
    ASSERT_NE(AddIsoEntity(first, "TYPE=HOMO~ISOVAL=0.032~", homo, 1), nullptr);
    // Marks the mesh as engine data, as buildMix does, so that the clone takes it as a stored
    // mesh.
    first->surfaces->surfaces->isovalue = std::nanf("");
    list->current = 0;
    // Clears only the sharing bit and leaves the other flags of the list alone. The second
    // molecule is the control case.
    list->globalFlags &= ~kListGlobalSurf;
    _Molecule* second = NewListMolecule(list, pools, nullptr);
    ASSERT_NE(second, nullptr);
    // Makes the first molecule current again, whatever the last call left. The second one has no
    // entities, so cloning from it would give the third none either and the test would fail for
    // the wrong reason.
    list->current = 0;
    list->globalFlags |= kListGlobalSurf;
    _Molecule* third = NewListMolecule(list, pools, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(second->isoEntities, nullptr);  // flag off: nothing shared
    ASSERT_NE(third->isoEntities, nullptr);
    // CompareIsoEntities returns 1 for a match, unlike strcmp.
    EXPECT_EQ(CompareIsoEntities(third->isoEntities->keywords, first->isoEntities->keywords), 1);
    EXPECT_EQ(third->surfaces->surfaces->status, 2);
    // The document goes before the pools, because its list and molecules were made with them.
    DisposeDocument(&doc);
    freeMolEntityPools(pools);
}

}  // namespace

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/SectionFile.h"

namespace {

// A document file whose ISODATA section starts after a preamble.
struct Document {
    // The temporary file vanishes when the destructor closes it. The preamble puts the section at
    // byte 27, since an offset of 0 in the section table means that there is no section.
    FILE* f = std::tmpfile();
    long offset = 0;
    explicit Document(const std::string& section) {
        const std::string preamble = "HEADER\nBEGININPUT\nENDINPUT\n";
        offset = static_cast<long>(preamble.size());
        std::fputs((preamble + section).c_str(), f);
        // A stream that was just written must be flushed or repositioned before it is read, and
        // the tests read through this same handle.
        std::fflush(f);
    }
    ~Document() { std::fclose(f); }
};

// The counts include the line end: "AAAA=" and its newline are 6 bytes, the eight Bs and theirs
// are 9. A header with count 0 is followed directly by the next header.
const char* kSection =
    "BEGINISODATA\n"
    "surface=HOMO value=0.032 resolution=med completed~6\nAAAA=\n"
    "surface=density resolution=med unknown~0\n"
    "volume=potential resolution=med completed~9\nBBBBBBBB\n"
    "ENDISODATA\n";

using IsoDataFile = IsoSections;

TEST_F(IsoDataFile, RecordsWithTheirDataPositions) {
    Document doc(kSection);
    molecule->sections->rows[kSectionIsoData].offset = static_cast<int32_t>(doc.offset);
    ASSERT_EQ(loadIsoData(molecule, doc.f), 0);
    sur* homo = molecule->surfaces->surfaces;
    ASSERT_NE(homo, nullptr);
    EXPECT_STREQ(homo->info, "surface=HOMO value=0.032 resolution=med");
    EXPECT_EQ(homo->status, 3);
    EXPECT_EQ(homo->dataSize, 6);
    EXPECT_TRUE(std::isnan(homo->isovalue));
    char data[7] = {};
    // dataOffset counts from the start of the file, not of the section. Here 27 bytes of preamble,
    // 13 of the BEGINISODATA line and 52 of the header put the data at byte 92.
    std::fseek(doc.f, homo->dataOffset, SEEK_SET);
    ASSERT_EQ(std::fread(data, 1, 6, doc.f), 6u);
    EXPECT_STREQ(data, "AAAA=\n");
    ASSERT_NE(homo->next, nullptr);
    EXPECT_STREQ(homo->next->info, "surface=density resolution=med unknown");  // "unknown" is no status word
    EXPECT_EQ(homo->next->status, 2);  // no data: pending
    EXPECT_EQ(homo->next->dataOffset, 0);
    _vl* v = molecule->surfaces->volumes;
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dataSize, 9);
    // Reaching the right bytes here shows that the first block was skipped by exactly its count.
    // Only six of the nine bytes are read, as the buffer holds seven.
    std::fseek(doc.f, v->dataOffset, SEEK_SET);
    ASSERT_EQ(std::fread(data, 1, 6, doc.f), 6u);
    EXPECT_EQ(std::string(data, 6), "BBBBBB");
}

TEST_F(IsoDataFile, SectionErrors) {
    Document doc(kSection);
    // Offset 0 means no section and has its own status. Offset 1 lands inside the word HEADER and
    // 1L << 30 lies far past the end, yet still fits the 32-bit field; neither finds the section
    // keyword.
    const struct {
        long offset;
        int status;
    } cases[] = {{0, kDocNoData}, {1, kDocNoHeaderKeyword}, {1L << 30, kDocNoHeaderKeyword}};
    for (const auto& c : cases) {
        molecule->sections->rows[kSectionIsoData].offset = static_cast<int32_t>(c.offset);
        EXPECT_EQ(loadIsoData(molecule, doc.f), c.status) << c.offset;
    }
    // A count past the end of the file: the reading stops, nothing is invented.
    Document lying("BEGINISODATA\nsurface=HOMO completed~99999\nAAAA\n");
    freeMoleculeSurfaceData(molecule);
    molecule->sections->rows[kSectionIsoData].offset = static_cast<int32_t>(lying.offset);
    EXPECT_EQ(loadIsoData(molecule, lying.f), -39);
    EXPECT_EQ(molecule->surfaces->surfaces, nullptr);
    // A missing file is an error for this function, whereas ReloadIsoData returns 0 for it, as the
    // next test shows.
    EXPECT_EQ(ReloadSurfaceOffsets(molecule, nullptr), -38);
}

TEST_F(IsoDataFile, ReloadRefreshesRecordsHostsAndEntities) {
    // Entities whose records are pending, as after a clone or a new request.
    const char* homo[] = {"surface=HOMO value=0.032 resolution=med"};
    const char* potential[] = {"volume=potential resolution=med"};
    _IsoEntity* a = AddIsoEntity(molecule, "TYPE=HOMO~ISOVAL=0.032~DISP=0~", homo, 1);
    _IsoEntity* b = AddIsoEntity(molecule, "TYPE=potential~ISOVAL=adjustable~DISP=0~", potential, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->disp, -1);
    Document doc(kSection);
    molecule->sections->rows[kSectionIsoData].offset = static_cast<int32_t>(doc.offset);
    ASSERT_EQ(ReloadSurfaceOffsets(molecule, doc.f), 0);
    // The host keeps its record as an untyped pointer, so the cast must follow the kind named in
    // the host text: sur for a surface, _vl for a volume.
    sur* mesh = static_cast<sur*>(a->hosts[0]->data);
    EXPECT_EQ(mesh->status, 3);
    EXPECT_EQ(mesh->dataSize, 6);
    EXPECT_GT(mesh->dataOffset, doc.offset);
    // The host holds its own copy of the status, which must be refreshed together with the record,
    // or the entity would not become displayable.
    EXPECT_EQ(a->hosts[0]->status, 3);
    EXPECT_EQ(a->disp, 0);  // displayable now
    EXPECT_EQ(b->disp, 0);

    // ReloadIsoData matches through the hosts and drops loaded data.
    _vl* v = static_cast<_vl*>(b->hosts[0]->data);
    // Fakes a loaded volume. The buffer comes from calloc because the record takes it over and the
    // reload releases it, even with a use count of 1. The size is zeroed so that the 9 found
    // afterwards must have been read from the file again.
    v->values = static_cast<float*>(std::calloc(8, sizeof(float)));
    v->useCount = 1;
    v->dataSize = 0;
    ASSERT_EQ(ReloadIsoData(molecule, doc.f), 0);
    EXPECT_EQ(v->values, nullptr);
    EXPECT_EQ(v->dataSize, 9);
    EXPECT_EQ(v->status, 3);
    EXPECT_EQ(ReloadIsoData(molecule, nullptr), 0);
}

// Base64 text of a fixture file, as a document's surface data hold it.
std::string base64Of(const std::string& fixture) {
    FILE* in = std::fopen((std::string(OV_TEST_DATA_DIR) + "/" + fixture).c_str(), "rb");
    FILE* out = std::tmpfile();
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::rewind(in);
    // EXPECT is used because a fatal ASSERT needs a function that returns void, and this one
    // returns a string.
    EXPECT_EQ(SpoolB64DataPOSIX(in, size, out, 1), 0);
    std::fclose(in);
    // The encoder leaves the output position at the end, so ftell gives the length of the text. It
    // must be asked before the rewind.
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
}

// A document's shown surfaces come back shown: their records from the
// surface data, their entities from the displayed-surfaces section, the
// meshes loaded from the document.
TEST_F(IsoDataFile, ShownEntitiesAreLoadedAndShownAgain) {
    const std::string mesh = base64Of("mo_both.surf");
    const std::string data = "BEGINISODATA\nsurface=HOMO resolution=med completed~" + std::to_string(mesh.size()) +
                             "\n" + mesh + "ENDISODATA\n";
    // Two entities with the same host description differ in ISOVAL and DISP, so the test can tell
    // that showing follows each entity's own DISP.
    const std::string entities =
        "BEGINISOENTITY\nTYPE=HOMO~ISOVAL=0.032~DISP=1~SWAP=0~\n@surface=HOMO resolution=med completed\n"
        "TYPE=HOMO~ISOVAL=0.05~DISP=0~\n@surface=HOMO resolution=med completed\nENDISOENTITY\n";
    Document doc(data + entities);
    HeaderSectionRec* rows = molecule->sections->rows;
    rows[kSectionIsoData].offset = static_cast<int32_t>(doc.offset);
    rows[kSectionIsoData].length = static_cast<int32_t>(data.size());
    // The entity section follows the data section directly, so its offset is the start of the data
    // plus their length.
    rows[kSectionIsoEntity].offset = static_cast<int32_t>(doc.offset + long(data.size()));
    rows[kSectionIsoEntity].length = static_cast<int32_t>(entities.size());
    // The surface data are read first: their records hold the file positions from which a shown
    // entity's mesh is then loaded.
    ASSERT_EQ(loadIsoData(molecule, doc.f), 0);
    ASSERT_EQ(loadIsoEntities(molecule, doc.f), 0);
    _IsoEntity* shown = molecule->isoEntities;
    ASSERT_NE(shown, nullptr);
    ASSERT_NE(shown->next, nullptr);
    EXPECT_EQ(shown->disp, 1);
    const sur* s = static_cast<const sur*>(shown->hosts[0]->data);
    // Index 0 counts the vertices of the positive mesh and index 1 those of the negative one; the
    // fixture file has both.
    EXPECT_GT(s->vertexCounts[0], 0) << "the mesh was read from the document";
    EXPECT_GT(s->vertexCounts[1], 0);
    EXPECT_EQ(shown->next->disp, 0) << "a hidden entity stays hidden";
    // Without the section: nothing, and no error.
    freeMoleculeSurfaceData(molecule);
    // An offset of 0 is no error for the entity section, whereas loadIsoData answers it with
    // kDocNoData.
    rows[kSectionIsoEntity].offset = rows[kSectionIsoEntity].length = 0;
    EXPECT_EQ(loadIsoEntities(molecule, doc.f), 0);
    EXPECT_EQ(molecule->isoEntities, nullptr);
}

}  // namespace
