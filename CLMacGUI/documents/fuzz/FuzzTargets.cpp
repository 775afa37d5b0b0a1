// Fuzz entry points for the compound-file reader and the card readers.
#include "CLMacGUI/documents/fuzz/FuzzTargets.h"

#include "CLMacGUI/documents/CSSFile.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/EntryFile.h"
#include "CLMacGUI/documents/ExchangeFile.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "platform/carbon/dialogs/Alerts.h"
#include "CLMacGUI/documents/Card.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/Molecule.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// Caps what Walk allocates and reads for one stream at 1,048,576 bytes, so a damaged entry
// claiming a stream of many gigabytes cannot exhaust memory.
constexpr uint32_t kMaxRead = 1 << 20;
// Walk starts at depth 0 and compares with a plain "greater than", so nine levels are visited, 0
// to 8.
constexpr int kMaxDepth = 8;
constexpr int kMaxEntries = 200;

// Walks the tree below top, reading what every stream holds.
void Walk(CSSFile& file, int32_t top, int depth, int& budget) {
    // The budget is shared by reference across the whole recursion, and it is what ends a walk
    // whose sibling links loop, because depth grows only through child links. Starting at 200, the
    // 201st visit takes it to -1 and returns. An empty link returns before the decrement and costs
    // nothing.
    if (top == kSSNoStream || depth > kMaxDepth || --budget < 0) return;
    SSDirEntry e;
    if (file.LoadDirectoryEntry(top, &e) != 1) return;
    Walk(file, e.left, depth, budget);
    if (e.type == kSSTypeStorage) Walk(file, e.child, depth + 1, budget);
    if (e.type == kSSTypeStream) {
        int64_t size = file.GetSize(top);
        // A negative size is raised to 0 before the conversion; -1 turned into size_t would ask
        // for an impossible vector.
        std::vector<uint8_t> buffer(size_t(std::min<int64_t>(std::max<int64_t>(size, 0), kMaxRead)));
        uint32_t got;
        file.Read(top, 0, buffer.data(), uint32_t(buffer.size()), &got);
        // Offset 100 lies 36 bytes into the second 64-byte mini sector, so this read starts in
        // mid-sector and can cross into the next one. In a stream shorter than 100 bytes it starts
        // past the end.
        file.Read(top, 100, buffer.data(), uint32_t(std::min<size_t>(buffer.size(), 64)), &got);
    }
    Walk(file, e.right, depth, budget);
}

// The input as a file that CSSFile can open by path, without touching disk.
struct MemoryFile {
    // The memory file lives as long as this descriptor or another open one refers to it, so the
    // object must outlive every open by path.
    int fd = memfd_create("fuzz", 0);
    std::string path;
    MemoryFile(const uint8_t* data, size_t size) {
        if (fd < 0) return;
        // A failed or partial write leaves path empty, which is how the caller learns of it; the
        // destructor still closes the descriptor.
        if (write(fd, data, size) != ssize_t(size)) return;
        // Opening this path gives a new open file with its own position, so it does not matter
        // that the write above left fd at the end.
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

// Runs two passes over one memory file: a read-only one that walks, lists and looks up, then one
// that edits it in place. Results of the lookups are ignored, since only returning at all is being
// tested.
int FuzzCompoundFile(const uint8_t* data, size_t size) {
    MemoryFile memory(data, size);
    if (memory.path.empty()) return 0;
    {
        // Scoped so that the read-only object is gone before the second one opens the same file
        // for update.
        CSSFile file;
        if (file.Open(memory.path.c_str(), "r") == 1) {
            int budget = kMaxEntries;
            Walk(file, file.RootEntry().child, 0, budget);
            std::vector<std::string> names;
            file.StreamList("/Molecules", names);
            int type;
            int32_t index, parent;
            file.FindDirectoryEntry("/Molecules/M0001/Geometry", &type, &index, &parent);
        }
    }
    // Editing a damaged file must fail cleanly too.
    CSSFile file;
    if (file.Open(memory.path.c_str(), "r+") != 1) return 0;
    CStream stream;
    if (stream.fopen("/Fuzz/Edited", "w+", &file) == 1) {
        std::vector<uint8_t> bytes(5000, 0x5A);
        stream.WriteBinary(bytes.data(), 100);
        // The first 100 bytes fit in mini sectors, while these 5000 exceed the usual 4096-byte
        // cutoff, so the stream has to move to regular sectors inside a possibly damaged file.
        stream.WriteBinary(bytes.data(), 5000);
        stream.Seek(0, 0);
        stream.ReadBinary(bytes.data(), 5000);
        stream.fclose();
    }
    file.DeleteStorage("/Molecules");
    return 0;
}

int FuzzCardReader(const uint8_t* data, size_t size) {
    CardRec* card = NewCard();
    if (!card) return 0;
    MemFileRec memory{data, data, data + size};
    uint32_t id = 0;
    // Three things end the loop: a failed read, the end-of-data record, or the cap of 1000
    // records, which bounds the time one input can take.
    for (int records = 0; records < 1000 && CardReadMemFile(card, &memory, &id) == 1 && id != kCardEndOfData;
         ++records) {
        // Read the body as each field type in turn.
        double d;
        int32_t i;
        int16_t s;
        bool b;
        char c;
        uint8_t kind;
        // Null at the start of each record, so the free below is harmless if the getter stores
        // nothing.
        char* text = nullptr;
        char fixed[16];
        CardGetDouble(card, &d);
        CardGetInteger(card, &i);
        CardGetShort(card, &s);
        CardGetBoolean(card, &b);
        CardGetCharacter(card, &c);
        CardGetReference(card, &kind, &i);
        CardGetWinStringAsMacString(card, &text);
        free(text);
        CardGetStringIntoFixedBuffer(card, fixed, sizeof fixed);
        uint8_t bytes[32];
        CardGetBinary(card, bytes, 32);
    }
    DisposeCard(&card);

    // The stdio readers of both codecs over the same bytes.
    if (FILE* f = fmemopen(const_cast<uint8_t*>(data), size ? size : 1, "rb")) {
        // An empty input was opened with a length of 1, as fmemopen may refuse 0; this uses up
        // that byte so the reader starts at end of data.
        if (size == 0) fgetc(f);
        CCard ccard;
        // The id may still hold the end marker from the first loop, but it is compared only after
        // a successful Read.
        for (int records = 0; records < 1000 && ccard.Read(f, &id) == 1 && id != kCardEndOfData; ++records) {
            std::string text;
            ccard.GetString(text);
            size_t n;
            ccard.GetSizeT(&n);
        }
        fclose(f);
    }
    return 0;
}

int FuzzOmolDocument(const uint8_t* data, size_t size) {
    // Made once per process, on the first call, and then reused for each input. The template is a
    // writable array because mkdtemp replaces the X characters in place.
    static std::string folder = [] {
        char pattern[] = "/tmp/ov_fuzz_omol.XXXXXX";
        return std::string(mkdtemp(pattern) ? pattern : "/tmp");
    }();
    std::string path = folder + "/doc.omol";
    {
        FILE* out = fopen(path.c_str(), "w");
        if (!out) return 0;
        if (size) fwrite(data, 1, size, out);
        fclose(out);
    }
    // Opened for update and not just reading, since the same stream is handed to the repair below.
    FILE* file = fopen(path.c_str(), "r+");
    if (!file) return 0;
    FileTypeFromContent(file);
    static MolEntityPools* pools = initMolEntityPools();
    _Molecule* molecule = nullptr;
    // Each step runs only if the one before it worked. When initMolecule fails the molecule
    // already exists, so the release below tests the pointer and not this result.
    if (pools && addMolecule(&molecule, pools) == 0 && initMolecule(molecule, 1) == 0) {
        HeaderSectionRec* rows = MoleculeSectionTable(molecule);
        // These functions report success with 0, unlike CSSFile, which uses 1. The repair is tried
        // only after the header parse fails, and the body is read only when one of the two
        // succeeded.
        if (rows && ParseHeaderRecordPOSIX(file, rows) == 0) {
            ReadOmolFile(molecule, file);
        } else if (rows && AutoRepairMolFilePOSIX(file, rows) == 0) {
            ReadOmolFile(molecule, file);
        }
    }
    if (molecule) freeMolecule(molecule, pools);
    fclose(file);
    unlink(path.c_str());
    return 0;
}

int FuzzExchangeFile(const uint8_t* data, size_t size) {
    // The types are registered once, before the first NewDocument call can ask for one; the pools
    // are shared by all later inputs.
    static MolEntityPools* pools = [] {
        RegisterListDocumentTypes();
        return initMolEntityPools();
    }();
    FILE* file = tmpfile();
    if (!file || !pools) return 0;
    if (size) fwrite(data, 1, size, file);
    rewind(file);
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    if (NewDocument(&doc, 'Olst', nullptr) == 0 && addMoleculeList(&list, doc, pools) == 0) {
        // The result is ignored, so a list that was only partly read goes through the writer too.
        ReadExchangeFile(file, list);
        FILE* out = tmpfile();
        if (out) {
            WriteExchangeStream(out, list);
            fclose(out);
        }
    }
    // Runs also when adding the list failed, since the document exists by then. The list is not
    // released separately.
    if (doc) DisposeDocument(&doc);
    fclose(file);
    OVClearAlerts();  // the alert log would grow with every input
    return 0;
}

int FuzzEntryFile(const uint8_t* data, size_t size) {
    static MolEntityPools* pools = [] {
        RegisterListDocumentTypes();
        return initMolEntityPools();
    }();
    FILE* file = tmpfile();
    if (!file || !pools) return 0;
    if (size) fwrite(data, 1, size, file);
    rewind(file);
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    if (NewDocument(&doc, 'Olst', nullptr) == 0 && addMoleculeList(&list, doc, pools) == 0) {
        _Molecule* m = NewListMolecule(list, pools, nullptr);
        CardRec* card = NewCard();
        // A null member or card skips the read, but the clean-up below still runs.
        if (m && card) PCStorageGetFromStream(m, card, file);
        DisposeCard(&card);
    }
    if (doc) DisposeDocument(&doc);
    fclose(file);
    OVClearAlerts();  // the alert log would grow with every input
    return 0;
}
