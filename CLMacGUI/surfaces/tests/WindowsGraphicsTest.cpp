// The surfaces of Windows-version documents: the Graphics storage of a
// molecule written and read back, its data streams loaded on demand and
// become ISODATA blocks, and the meta streams of volumes and slices.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "CLMacGUI/documents/BinaryIO.h"
#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/tests/WindowsDocumentFixture.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/WindowsGraphics.h"
#include "platform/carbon/dialogs/Alerts.h"

// Sends molecules with surfaces through a Windows-version document and checks what comes back. The
// tests fill a list from the exchange file or by hand, export it, list the streams under the first
// molecule's Graphics storage, and import the result. An imported record knows its request name
// and data size before its mesh is in memory; LoadPCSurfaceData then reads the mesh from the file
// that the molecule's document refers to. The tests therefore redirect that file reference to
// choose between a whole, a cut and a non-compound source.
TEST_F(WindowsDocumentTest, SurfacesOfAnExchangeListTravel) {
    // The golden exchange list, its document the exchange file itself.
    const std::string oxf = kWindowsDocumentData + "exchange/golden.oxf";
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

    // Starts nonzero, so the zero checked below must have been set by the import.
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
    // One property value belongs to each vertex, so with 4 vertices the index 3 read below is the
    // last one.
    EXPECT_EQ(s->vertexCounts[0], 4);
    ASSERT_NE(s->properties, nullptr);
    EXPECT_FLOAT_EQ(s->properties[3], 25.0f);
}

namespace {

// The stream at `path` in the compound file cut to its first `keep` bytes.
bool CutStream(const std::string& file, const std::string& path, size_t keep) {
    // The stream is read whole and the file closed before it is opened again for writing; the two
    // handles are never open together.
    CSSFile document;
    if (document.Open(file.c_str(), "r") != 1) return false;
    char* bytes = nullptr;
    int32_t length = 0;
    // A stream shorter than the cut counts as a failure, so a case cannot pass with a file that
    // was not really shortened.
    const bool read = ReadPCStream(document, path, &bytes, &length) == 0 && size_t(length) >= keep;
    document.Close();
    // The copy must be made before the buffer is freed. After a failed read it is left empty and
    // the function returns below.
    const std::string kept(bytes ? bytes : "", read ? keep : 0);
    free(bytes);
    if (!read || document.Open(file.c_str(), "r+") != 1) return false;
    CStream stream;
    bool ok = stream.fopen(path, "wb", &document) == 1 && stream.WriteBinary(kept.data(), int32_t(kept.size())) == 1;
    stream.fclose();
    // Close comes first in the condition so that the file is closed even when the write failed.
    return document.Close() == 0 && ok;
}

}  // namespace

// A surface stream is read as it comes: a stream cut short reports the step
// it was cut in, in the stream's own words, and leaves the record empty.
TEST_F(WindowsDocumentTest, ACutSurfaceStreamSaysWhereItWasCut) {
    const std::string oxf = kWindowsDocumentData + "exchange/golden.oxf";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(oxf.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &doc->file);
    FILE* f = fopen(oxf.c_str(), "rb");
    ASSERT_EQ(ReadExchangeFile(f, list), 0);
    fclose(f);
    const std::string whole = folder.File("whole.orvanta");
    ASSERT_EQ(PCOrvantaExportPath(whole.c_str(), list), 0);
    const std::string stream = "/Molecules/M0000/Graphics/Graphic1";
    const std::string error = "To regenerate this surface, Select Submit from the Setup menu.\n Error type:";
    // The cuts move forward through the stream: the header, the coordinates, the normals, then the
    // property values. The golden mesh has 4 vertices, hence 4 x 3 = 12 numbers expected for
    // coordinates and normals but 4 for the potential.
    const struct {
        size_t keep;  // 0: the whole stream
        int status;
        std::string explanation;  // its start; "" for no alert
    } cases[] = {
        {0, 0, ""},
        {152, 2, error + "Error reading the number of atoms"},
        {256, 2, error + "mesh coordinate read mismatch [12 expected, "},
        {300, 2, error + "mesh normals read mismatch [12 expected, "},
        {320, 2, error + "potential value read mismatch [4 expected, 2 read]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        const std::string path = folder.File("cut" + std::to_string(c.keep) + ".orvanta");
        // Each case cuts its own copy; the whole document stays intact for the next case and for
        // the short read after the loop.
        std::filesystem::copy_file(whole, path);
        if (c.keep) {
            ASSERT_TRUE(CutStream(path, stream, c.keep));
        }
        int status = 1;
        _Molecule* m = Import(path, &status)->molecules[0];
        ASSERT_EQ(status, 0);
        ASSERT_NE(m->isoEntities, nullptr);
        sur* s = static_cast<sur*>(m->isoEntities->hosts[0]->data);
        ASSERT_NE(s, nullptr);
        // Drops whatever was shown earlier, so the count below covers this load alone.
        OVClearAlerts();
        EXPECT_EQ(LoadPCSurfaceData(m, s), c.status);
        const std::vector<OVAlertRecord> shown = OVShownAlerts();
        if (c.explanation.empty()) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(s->vertexCounts[0], 4);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].message, "Surface \"density potential\" couldn't be displayed.");
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; two of the cases leave the number of items read open.
        EXPECT_EQ(shown[0].explanation.rfind(c.explanation, 0), 0u) << shown[0].explanation;
        EXPECT_EQ(s->vertices, nullptr) << "the record is left empty";
        EXPECT_EQ(s->vertexCounts[0], 0);
    }

    // The stream's bytes: fewer than the record's data size are a short read,
    // handed back all the same.
    int status = 1;
    // The record comes from the whole document, so its data size is the full length. Pointing the
    // document at the cut copy afterwards makes the 256 bytes there fall short of it.
    _Molecule* m = Import(whole, &status)->molecules[0];
    sur* s = static_cast<sur*>(m->isoEntities->hosts[0]->data);
    const std::string cut = folder.File("short.orvanta");
    std::filesystem::copy_file(whole, cut);
    ASSERT_TRUE(CutStream(cut, stream, 256));
    FSRef cutRef;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(cut.c_str()), &cutRef, nullptr), noErr);
    NewFSRefPtr(&cutRef, &m->doc->file);
    char* bytes = nullptr;
    int32_t length = 0;
    EXPECT_EQ(GetPCSurfaceDataBuffer(m, s->requestName, s->dataSize, &bytes, &length), kPCShortRead);
    EXPECT_EQ(length, 256);
    free(bytes);
    // No stream, and no compound file: nothing is said.
    OVClearAlerts();
    // The record's request name is heap memory, so it is freed and replaced by another heap
    // string. The document still refers to the cut copy here: a proper compound file that lacks
    // this stream.
    free(s->requestName);
    s->requestName = strdup("/Molecules/M0000/Graphics/Graphic9");
    EXPECT_EQ(LoadPCSurfaceData(m, s), kPCNoStream);
    NewFSRefPtr(&ref, &m->doc->file);  // the exchange file
    EXPECT_EQ(LoadPCSurfaceData(m, s), kPCSectionAccess);
    EXPECT_TRUE(OVShownAlerts().empty());
}

namespace {

// The one block of a molecule's ISODATA section written with its data,
// decoded; "" when the block went out pending.
std::string IsoDataBlock(_Molecule* m) {
    // The section is read as text: the digits between the first tilde and the end of that line
    // count the encoded bytes, and the data starts on the next line. With "~120" the 120 bytes
    // after the line break are decoded.
    OVString* section = nullptr;
    if (NewOVString(&section) != 0) return "";
    const int status = WriteIsoDataSection(m, nullptr, 1, &section);
    // Copied into a string of its own, because the buffer goes away with the section.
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
    // A count of 0 skips the decoding, which leaves the result empty for a pending block.
    if (count > 0 && SpoolB64DataPOSIX(in, int64_t(count), out, 0) == 0) {
        // The decoder leaves the output positioned at its end, so the position is the decoded
        // size.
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
    // Zeroed, so that no stray pointer is in the record when it is loaded or freed.
    sur copy{};
    const int status = loadSurfaceData(&copy, m, f, 1);
    fclose(f);
    // Taken before the record is freed, since freeing resets the vertex count to 0. A failed load
    // gives -1, which no mesh can have.
    const int count = status == 0 ? copy.vertexCounts[0] : -1;
    freeSurfaceData(&copy, 0);
    return count;
}

}  // namespace

TEST_F(WindowsDocumentTest, SurfacesOfExchangeAndWindowsDocumentsBecomeIsoDataBlocks) {
    // A hidden mesh of an exchange list is dumped from the exchange file and
    // released again; the Windows document's mesh is its stream.
    const std::string oxf = kWindowsDocumentData + "exchange/golden.oxf";
    FSRef ref;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8*>(oxf.c_str()), &ref, nullptr), noErr);
    NewFSRefPtr(&ref, &doc->file);
    FILE* f = fopen(oxf.c_str(), "rb");
    ASSERT_EQ(ReadExchangeFile(f, list), 0);
    fclose(f);
    _Molecule* exchanged = list->molecules[0];
    sur* fromExchange = static_cast<sur*>(exchanged->isoEntities->hosts[0]->data);
    // Empties the mesh read with the list, so the block below can get its data only from the
    // exchange file.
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
    // The raw stream is the reference: the decoded block must equal it byte for byte, not merely
    // hold the same number of vertices.
    ASSERT_EQ(GetPCSurfaceDataBuffer(imported, s->requestName, s->dataSize, &stream, &length), 0);
    const std::string streamBytes(stream, size_t(length));
    free(stream);
    const std::string block = IsoDataBlock(imported);
    EXPECT_EQ(block, streamBytes);
    EXPECT_EQ(VerticesOfSurfaceFile(imported, block), 4);
}

TEST_F(WindowsDocumentTest, SurfacesMadeFromVolumesAndSlicesTravelAsMetaStreams) {
    _Molecule* m = NewListMolecule(list, pools, nullptr);
    insertAtom(m, nullptr, 8, 4, 0, 0, 0, 0);
    // A string object rather than a literal, because insertVolume takes a writable buffer.
    std::string volumeInfo = "volume=potential resolution=high completed";
    ASSERT_NE(insertVolume(m, volumeInfo.data()), nullptr);
    // The second host names the volume inserted above by the same property and resolution; the
    // surface has no mesh of its own yet.
    const char* surfaceHosts[2] = {"surface=density property=potential resolution=high", "volume=potential resolution=high"};
    char* keywords = MakeIsoEntityString(surfaceHosts[0], "volume");
    // The keyword string is allocated for the caller, who frees it once the entity is made.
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
    // Shape, layers and display mode are set here so that the checks after the import can follow
    // these exact values through the file.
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
    // Entities are picked out by kind, so the test does not depend on their order after the
    // import; the count shows that none was lost or doubled.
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
