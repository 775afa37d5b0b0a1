// Compound file: the file as a whole, sectors, allocation tables, directory
// entry storage and stream data. Names and the directory tree are in
// CSSFileDirectory.cpp.
#include "CLMacGUI/documents/CSSFile.h"

#include "CLMacGUI/documents/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keeps named streams inside one file made of 512-byte sectors, each found through chains in
// allocation tables. Open reads the header, then the FAT, then the MiniFAT and the root entry;
// reads and writes take a stream's directory entry by index and follow its chain in the tables
// held in memory. The entry's size decides the storage: below the header's cutoff the data sits in
// 64-byte mini sectors packed into the root entry's chain, from the cutoff on in whole sectors.
// Table changes are made in memory and written through to the file within the same operation.
const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr uint32_t kEntriesPerSector = kSSSectorSize / 4;  // 128
constexpr uint32_t kDifatPerSector = kEntriesPerSector - 1;  // 127, the last links on
// The header fills its sector exactly: 76 bytes of fields plus 109 slots of 4 bytes make 512.
constexpr uint32_t kHeaderDifat = 109;
constexpr int kEntriesPerDirSector = kSSSectorSize / 128;  // 4
constexpr int kMiniPerSector = kSSSectorSize / kSSMiniSectorSize;  // 8

// Free, end-of-chain, FAT and DIFAT marks are the top values of the unsigned range, so as int32_t
// they are negative and one sign test separates them from sector numbers.
bool IsSpecial(int32_t s) { return s < 0; }

// Places each field at its fixed offset in little-endian order, so neither struct padding nor host
// byte order reaches the file. HeaderFromBytes must use the same offsets.
void HeaderToBytes(const SSHeader& h, uint8_t* b) {
    memset(b, 0, kSSSectorSize);
    memcpy(b, h.signature, 8);
    memcpy(b + 8, h.classId, 16);
    OV_Put2LE(b + 24, h.minorVersion);
    OV_Put2LE(b + 26, h.majorVersion);
    OV_Put2LE(b + 28, h.byteOrder);
    OV_Put2LE(b + 30, h.sectorShift);
    OV_Put2LE(b + 32, h.miniSectorShift);
    memcpy(b + 34, h.reserved, 6);
    OV_Put4LE(b + 40, h.numDirSectors);
    OV_Put4LE(b + 44, h.numFatSectors);
    OV_Put4LE(b + 48, uint32_t(h.firstDirSector));
    OV_Put4LE(b + 52, h.transactionSignature);
    OV_Put4LE(b + 56, h.miniStreamCutoff);
    OV_Put4LE(b + 60, uint32_t(h.firstMiniFatSector));
    OV_Put4LE(b + 64, h.numMiniFatSectors);
    OV_Put4LE(b + 68, uint32_t(h.firstDifatSector));
    OV_Put4LE(b + 72, h.numDifatSectors);
    for (uint32_t i = 0; i < kHeaderDifat; ++i) OV_Put4LE(b + 76 + 4 * i, uint32_t(h.difat[i]));
}

// Only decodes; LoadHeader judges the values. The casts to int32_t turn the special marks back
// into negative numbers.
void HeaderFromBytes(const uint8_t* b, SSHeader* h) {
    memcpy(h->signature, b, 8);
    memcpy(h->classId, b + 8, 16);
    h->minorVersion = OV_Get2LE(b + 24);
    h->majorVersion = OV_Get2LE(b + 26);
    h->byteOrder = OV_Get2LE(b + 28);
    h->sectorShift = OV_Get2LE(b + 30);
    h->miniSectorShift = OV_Get2LE(b + 32);
    memcpy(h->reserved, b + 34, 6);
    h->numDirSectors = OV_Get4LE(b + 40);
    h->numFatSectors = OV_Get4LE(b + 44);
    h->firstDirSector = int32_t(OV_Get4LE(b + 48));
    h->transactionSignature = OV_Get4LE(b + 52);
    h->miniStreamCutoff = OV_Get4LE(b + 56);
    h->firstMiniFatSector = int32_t(OV_Get4LE(b + 60));
    h->numMiniFatSectors = OV_Get4LE(b + 64);
    h->firstDifatSector = int32_t(OV_Get4LE(b + 68));
    h->numDifatSectors = OV_Get4LE(b + 72);
    for (uint32_t i = 0; i < kHeaderDifat; ++i) h->difat[i] = int32_t(OV_Get4LE(b + 76 + 4 * i));
}

// Fills exactly 128 bytes (124 + 4), so b may point into the middle of a directory sector without
// touching the neighbouring entries.
void EntryToBytes(const SSDirEntry& e, uint8_t* b) {
    memcpy(b, e.name, kSSNameBytes);
    OV_Put2LE(b + 64, e.nameLength);
    b[66] = e.type;
    b[67] = e.colour;
    OV_Put4LE(b + 68, uint32_t(e.left));
    OV_Put4LE(b + 72, uint32_t(e.right));
    OV_Put4LE(b + 76, uint32_t(e.child));
    memcpy(b + 80, e.classId, 16);
    OV_Put4LE(b + 96, e.stateBits);
    OV_Put8LE(b + 100, e.created);
    OV_Put8LE(b + 108, e.modified);
    OV_Put4LE(b + 116, uint32_t(e.start));
    OV_Put4LE(b + 120, e.size);
    OV_Put4LE(b + 124, e.sizeHigh);
}

void EntryFromBytes(const uint8_t* b, SSDirEntry* e) {
    memcpy(e->name, b, kSSNameBytes);
    e->nameLength = OV_Get2LE(b + 64);
    e->type = b[66];
    e->colour = b[67];
    e->left = int32_t(OV_Get4LE(b + 68));
    e->right = int32_t(OV_Get4LE(b + 72));
    e->child = int32_t(OV_Get4LE(b + 76));
    memcpy(e->classId, b + 80, 16);
    e->stateBits = OV_Get4LE(b + 96);
    e->created = OV_Get8LE(b + 100);
    e->modified = OV_Get8LE(b + 108);
    e->start = int32_t(OV_Get4LE(b + 116));
    e->size = OV_Get4LE(b + 120);
    e->sizeHigh = OV_Get4LE(b + 124);
}

// Encodes one sector's worth, 128 entries, and serves FAT, MiniFAT and DIFAT sectors alike. The
// pointer must be at the first entry of a sector's part of the table.
void TableToBytes(const int32_t* entries, uint8_t* b) {
    for (uint32_t i = 0; i < kEntriesPerSector; ++i) OV_Put4LE(b + 4 * i, uint32_t(entries[i]));
}

void TableFromBytes(const uint8_t* b, int32_t* entries) {
    for (uint32_t i = 0; i < kEntriesPerSector; ++i) entries[i] = int32_t(OV_Get4LE(b + 4 * i));
}

}  // namespace

CSSFile::CSSFile() = default;

// The result of closing is lost here; a caller who needs it calls Close first.
CSSFile::~CSSFile() { Close(); }

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

int CSSFile::Open(const char* path, const char* mode) {
    // An open object is refused, since loading a second file would mix its tables with those
    // already cached. The caller has to Close first.
    if (IsOpen()) return -1;
    if (!path || !mode) return -2;
    bool create = false;
    int fd;
    if (strcmp(mode, "r") == 0) {
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    } else if (strcmp(mode, "r+") == 0) {
        fd = ::open(path, O_RDWR | O_CLOEXEC);
    } else if (strcmp(mode, "w") == 0) {
        // Mode "w" keeps an existing file and its content; only when it cannot be opened is a new
        // one made. With O_EXCL the creation fails if the file exists after all, so nothing is
        // overwritten with initial records.
        fd = ::open(path, O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            fd = ::open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0) return -1;
            create = true;
        }
    } else {
        return -2;
    }
    if (fd < 0) return -3;
    fd_ = fd;
    readOnly_ = strcmp(mode, "r") == 0;
    // A new file gets its three initial sectors and then goes through the same loading as an
    // existing one.
    if (create && WriteInitialRecords() != 1) {
        Close();
        return -1;
    }
    // The order matters: the header gives the table counts and start sectors, and both the MiniFAT
    // and the directory are chains followed through the FAT.
    int status = LoadHeader();
    if (status == 1) {
        int fatStatus = LoadFatTable();
        if (fatStatus != 1) {
            // Prints what was loaded of the FAT to standard output. It has to come before Close,
            // which empties the table.
            DumpFatTable(nullptr);
            // Packs the inner status into the result: -1 from LoadFatTable becomes -107, -4
            // becomes -407.
            status = 100 * fatStatus - 7;
        } else if (LoadMiniFatTable() != 1) {
            status = -8;
        } else if (LoadDirectoryEntry(0, &root_) != 1) {
            status = -9;
        }
    }
    // After a failure nothing half loaded stays behind, and the object can be used for another
    // Open.
    if (status != 1) Close();
    return status;
}

// Also works on an object that is not open and then returns 0. Every cache is reset because some
// are only filled on demand: a dirChain_ left over, for example, would be followed as the
// directory of the next file.
int CSSFile::Close() {
    int result = 0;
    if (fd_ >= 0) result = ::close(fd_);
    fd_ = -1;
    readOnly_ = false;
    header_ = SSHeader{};
    root_ = SSDirEntry{};
    fat_.clear();
    fatSectors_.clear();
    difatSectors_.clear();
    miniFat_.clear();
    miniFatSectors_.clear();
    freeHint_ = 0;
    dirChain_.clear();
    dirSectors_.clear();
    dirLoaded_.clear();
    miniChain_.clear();
    miniFreeHint_ = 0;
    // -1 means that the block buffer holds no sector.
    miniBlockSector_ = -1;
    foundPaths_.clear();
    return result;
}

// Uses its own descriptor and leaves the object's state alone. 1 for a matching signature, 0 for
// another one, -1 when the file cannot be opened or has fewer than 8 bytes.
int CSSFile::IsSSFile(const char* path) {
    if (!path) return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    uint8_t bytes[8];
    ssize_t got = pread(fd, bytes, 8, 0);
    ::close(fd);
    if (got < 8) return -1;
    return memcmp(bytes, kSignature, 8) == 0 ? 1 : 0;
}

int CSSFile::LoadHeader() {
    uint8_t bytes[kSSSectorSize];
    if (pread(fd_, bytes, kSSSectorSize, 0) != kSSSectorSize) return -4;
    HeaderFromBytes(bytes, &header_);
    if (memcmp(header_.signature, kSignature, 8) != 0) return -5;
    // Sector sizes are compile-time constants here, so only shifts of 9 (512 bytes) and 6 (64
    // bytes) can be handled; a file with 4096-byte sectors, shift 12, ends with -6.
    if (header_.sectorShift != 9 || header_.miniSectorShift != 6) return -6;
    return 1;
}

// Written at offset 0 directly, because WriteSector counts sectors from the end of the header.
int CSSFile::WriteHeader() {
    uint8_t bytes[kSSSectorSize];
    HeaderToBytes(header_, bytes);
    return pwrite(fd_, bytes, kSSSectorSize, 0) == kSSSectorSize ? 1 : -1;
}

// Lays out the smallest valid file, 1536 bytes: the header, sector 0 with the FAT and sector 1
// with the directory.
int CSSFile::WriteInitialRecords() {
    SSHeader h{};
    memcpy(h.signature, kSignature, 8);
    h.minorVersion = 0x003E;
    h.majorVersion = 3;
    h.byteOrder = 0xFFFE;
    h.sectorShift = 9;
    h.miniSectorShift = 6;
    h.numFatSectors = 1;
    h.firstDirSector = 1;
    h.miniStreamCutoff = 4096;
    h.firstMiniFatSector = kSSEndOfChain;
    h.firstDifatSector = kSSEndOfChain;
    h.difat[0] = 0;
    for (uint32_t i = 1; i < kHeaderDifat; ++i) h.difat[i] = kSSFreeSect;
    header_ = h;
    if (WriteHeader() != 1) return -1;

    int32_t fat[kEntriesPerSector];
    std::fill(fat, fat + kEntriesPerSector, kSSFreeSect);
    // The FAT's own sector is marked so that it is not handed out as free; sector 1 is a directory
    // chain of one sector.
    fat[0] = kSSFatSect;
    fat[1] = kSSEndOfChain;
    uint8_t sector[kSSSectorSize];
    TableToBytes(fat, sector);
    if (WriteSector(0, sector) != 1) return -1;

    SSDirEntry root{};
    const char* name = "Root Entry";
    // The name is stored as UTF-16LE, so each ASCII letter goes to an even offset and the zero
    // after it is already there from the initialisation.
    for (int i = 0; name[i]; ++i) root.name[2 * i] = uint8_t(name[i]);
    // Counted in bytes with the terminating NUL: (10 + 1) * 2 = 22.
    root.nameLength = 22;
    root.type = kSSTypeRoot;
    root.colour = 0;
    root.left = root.right = root.child = kSSNoStream;
    // No mini stream exists yet; WriteMiniRange takes its first sector when it finds this mark.
    root.start = kSSEndOfChain;
    // The buffer still holds the FAT written above. Cleared, it leaves entries 1 to 3 of the
    // sector with type 0.
    memset(sector, 0, sizeof sector);
    EntryToBytes(root, sector);
    if (WriteSector(1, sector) != 1) return -1;
    return 1;
}

// ---------------------------------------------------------------------------
// Sectors and allocation tables
// ---------------------------------------------------------------------------

// A sector cut short by the end of the file reads as zeros beyond the end
// (some writers do not pad their last sector); a sector wholly beyond the
// end cannot be read.
int CSSFile::LoadSector(int32_t sector, uint8_t* bytes) {
    if (sector < 0) return -1;
    // The header takes the first 512 bytes, so sector 0 starts at 512 and sector 3 at 2048. The
    // cast comes before the addition and the product so that large sector numbers do not overflow
    // 32 bits.
    off_t offset = off_t(kSSSectorSize) * (off_t(sector) + 1);
    ssize_t got = pread(fd_, bytes, kSSSectorSize, offset);
    if (got <= 0) return -2;
    if (got < kSSSectorSize) memset(bytes + got, 0, size_t(kSSSectorSize - got));
    return 1;
}

int CSSFile::WriteSector(int32_t sector, const uint8_t* bytes) {
    if (sector < 0) return -1;
    // The cached mini-stream block would be out of date after this write. StoreMiniBlock, which
    // writes the cached block itself, sets the number again afterwards.
    if (sector == miniBlockSector_) miniBlockSector_ = -1;
    off_t offset = off_t(kSSSectorSize) * (off_t(sector) + 1);
    return pwrite(fd_, bytes, kSSSectorSize, offset) == kSSSectorSize ? 1 : -1;
}

// The mini-stream sector last read or written, as it is on disk: a stream's
// mini sectors mostly share a sector, and a run of small writes patches the
// same one, so it is read once rather than once per mini sector or write.
int CSSFile::LoadMiniBlock(int32_t sector) {
    if (sector == miniBlockSector_) return 1;
    // Cleared before reading, so that a failed read cannot leave the old number on a buffer whose
    // content is uncertain.
    miniBlockSector_ = -1;
    if (LoadSector(sector, miniBlock_.data()) != 1) return -1;
    miniBlockSector_ = sector;
    return 1;
}

int CSSFile::StoreMiniBlock(int32_t sector) {
    if (WriteSector(sector, miniBlock_.data()) != 1) return -1;
    // WriteSector may have dropped the number, but buffer and disk now agree, so the block counts
    // as cached.
    miniBlockSector_ = sector;
    return 1;
}

// fatIndex is a position within the FAT, not a sector number; fatSectors_ translates it. Entry
// 300, for example, lies in part 2, which covers 256 to 383.
int CSSFile::WriteFatSector(uint32_t fatIndex) {
    if (fatIndex >= fatSectors_.size()) return -1;
    uint8_t bytes[kSSSectorSize];
    TableToBytes(&fat_[size_t(fatIndex) * kEntriesPerSector], bytes);
    return WriteSector(fatSectors_[fatIndex], bytes);
}

int CSSFile::LoadFatTable() {
    // The size gives the number of sectors after the header, with a partial last one counted: 1536
    // bytes give 1535 / 512 = 2, 1537 bytes give 3. It bounds the allocation and the DIFAT walk
    // below.
    struct stat info;
    if (fstat(fd_, &info) != 0) return -1;
    // A FAT sector lies inside the file, so a count beyond the file's
    // sector count is damage, not a reason to allocate gigabytes.
    uint64_t fileSectors = info.st_size > kSSSectorSize ? uint64_t(info.st_size - 1) / kSSSectorSize : 0;
    uint32_t count = header_.numFatSectors;
    if (count == 0 || count > fileSectors) return -1;
    fat_.assign(size_t(count) * kEntriesPerSector, kSSFreeSect);
    fatSectors_.clear();
    difatSectors_.clear();
    uint8_t bytes[kSSSectorSize];

    // Loads one FAT sector into the next free part of fat_. The number of sectors loaded so far
    // gives the position, so the sector is appended to fatSectors_ only after its entries are in
    // place.
    auto loadFatSector = [&](int32_t sector) {
        int status = LoadSector(sector, bytes);
        // A sector beyond the end of the file, status -2, gives -201 here.
        if (status != 1) return 100 * status - 1;
        TableFromBytes(bytes, &fat_[fatSectors_.size() * kEntriesPerSector]);
        fatSectors_.push_back(sector);
        return 1;
    };
    // The first 109 FAT sectors are listed in the header itself, the others in the DIFAT chain.
    for (uint32_t i = 0; i < count && i < kHeaderDifat; ++i)
        if (loadFatSector(header_.difat[i]) != 1) return -1;

    int32_t difat = header_.firstDifatSector;
    uint64_t maxDifat = fileSectors;
    while (fatSectors_.size() < count) {
        // The chain ended before all FAT sectors were named, or it has more sectors than the file
        // and so must loop.
        if (IsSpecial(difat) || difatSectors_.size() >= maxDifat) return -4;
        int32_t slots[kEntriesPerSector];
        if (LoadSector(difat, bytes) != 1) return -2;
        TableFromBytes(bytes, slots);
        difatSectors_.push_back(difat);
        // Stops within a sector once the count is reached. For 240 FAT sectors the header names
        // 109, the first DIFAT sector 127 and the second the last 4.
        for (uint32_t j = 0; j < kDifatPerSector && fatSectors_.size() < count; ++j) {
            int status = loadFatSector(slots[j]);
            // The statuses nest: -201 gives -20103 here, which Open returns as -2010307.
            if (status != 1) return 100 * status - 3;
        }
        difat = slots[kDifatPerSector];
    }
    // Keep the whole DIFAT chain, also slots not yet used, for extensions.
    while (!IsSpecial(difat) && difatSectors_.size() < header_.numDifatSectors &&
           difatSectors_.size() < maxDifat) {
        int32_t slots[kEntriesPerSector];
        if (LoadSector(difat, bytes) != 1) return -2;
        TableFromBytes(bytes, slots);
        // ExtendFatTable finds a slot's DIFAT sector by its place in this list, so one left out
        // would be taken as missing and a new one added.
        difatSectors_.push_back(difat);
        difat = slots[kDifatPerSector];
    }
    return 1;
}

int CSSFile::LoadMiniFatTable() {
    miniFat_.clear();
    miniFatSectors_.clear();
    uint32_t count = header_.numMiniFatSectors;
    // A file without small streams has no MiniFAT, which is a success with an empty table.
    if (count == 0) return 1;
    // Bounds the allocation below: the MiniFAT cannot have more sectors than the FAT has entries.
    if (count > fat_.size()) return -1;
    miniFat_.assign(size_t(count) * kEntriesPerSector, kSSFreeSect);
    uint8_t bytes[kSSSectorSize];
    int32_t sector = header_.firstMiniFatSector;
    for (uint32_t i = 0; i < count; ++i) {
        // Also catches a chain shorter than the header's count, because its end mark is negative.
        if (sector < 0 || size_t(sector) >= fat_.size()) return -1;
        if (LoadSector(sector, bytes) != 1) return -1;
        TableFromBytes(bytes, &miniFat_[size_t(i) * kEntriesPerSector]);
        miniFatSectors_.push_back(sector);
        sector = fat_[size_t(sector)];
    }
    // The chain must end exactly where the header's count says, so a longer one is refused as
    // well.
    if (sector != kSSEndOfChain) return -1;
    return 1;
}

// Adds one FAT sector, which covers 128 more sectors and is itself the first of them. With f = 1
// the new table sector is sector 128, described by its own entry 0. No older entry covers that
// number, so no existing chain is disturbed.
int CSSFile::ExtendFatTable() {
    uint32_t f = header_.numFatSectors;
    // Keeps the numbers of all sectors the enlarged table covers within int32_t.
    if (f >= (uint32_t(INT32_MAX) / kEntriesPerSector) - 1) return -1;
    int32_t a = int32_t(f * kEntriesPerSector);
    int32_t entries[kEntriesPerSector];
    std::fill(entries, entries + kEntriesPerSector, kSSFreeSect);
    entries[0] = kSSFatSect;
    uint8_t bytes[kSSSectorSize];

    bool newDifat = false;
    if (f < kHeaderDifat) {
        header_.difat[f] = a;
    } else {
        // Finds the DIFAT sector and slot for FAT sector f: f = 240 gives 131 past the header's
        // slots, so DIFAT sector 1, slot 4.
        uint32_t k = (f - kHeaderDifat) / kDifatPerSector;
        uint32_t slot = (f - kHeaderDifat) % kDifatPerSector;
        if (k < difatSectors_.size()) {
            if (LoadSector(difatSectors_[k], bytes) != 1) return -1;
            OV_Put4LE(bytes + 4 * slot, uint32_t(a));
            if (WriteSector(difatSectors_[k], bytes) != 1) return -1;
        } else {
            // No DIFAT sector has room, so the new one takes a + 1, the second sector covered by
            // the new FAT sector, and is marked there. Earlier ones are full at this point, so the
            // new FAT sector goes into slot 0.
            newDifat = true;
            entries[1] = kSSDifSect;
            int32_t slots[kEntriesPerSector];
            std::fill(slots, slots + kEntriesPerSector, kSSFreeSect);
            slots[0] = a;
            slots[kDifatPerSector] = kSSEndOfChain;
            TableToBytes(slots, bytes);
            if (WriteSector(a + 1, bytes) != 1) return -1;
            if (difatSectors_.empty()) {
                header_.firstDifatSector = a + 1;
            } else {
                int32_t last = difatSectors_.back();
                // The former last DIFAT sector gets its link to the new one; its 127 other slots
                // are kept by reading it first.
                if (LoadSector(last, bytes) != 1) return -1;
                OV_Put4LE(bytes + 4 * kDifatPerSector, uint32_t(a + 1));
                if (WriteSector(last, bytes) != 1) return -1;
            }
            header_.numDifatSectors += 1;
        }
    }
    TableToBytes(entries, bytes);
    if (WriteSector(a, bytes) != 1) return -1;
    if (newDifat) difatSectors_.push_back(a + 1);
    // The lists and fat_ grow only after the sectors are on disk, and the header with the new
    // count is written last.
    header_.numFatSectors = f + 1;
    fatSectors_.push_back(a);
    fat_.insert(fat_.end(), entries, entries + kEntriesPerSector);
    return WriteHeader();
}

// Finds the lowest free sector and writes it filled with the 32-bit value fill. The FAT entry
// stays free: the caller must set it before the next request, or the same sector is returned
// again.
int CSSFile::NewSector(uint32_t fill, int32_t* sector) {
    for (;;) {
        for (size_t i = freeHint_; i < fat_.size(); ++i) {
            if (fat_[i] != kSSFreeSect) continue;
            freeHint_ = uint32_t(i);
            uint8_t bytes[kSSSectorSize];
            for (int j = 0; j < kSSSectorSize; j += 4) OV_Put4LE(bytes + j, fill);
            if (WriteSector(int32_t(i), bytes) != 1) return -1;
            *sector = int32_t(i);
            return 1;
        }
        // No free entry is left, so the hint moves to the end of the old table; after the
        // extension the next round searches only the new part.
        freeHint_ = uint32_t(fat_.size());
        if (ExtendFatTable() != 1) return -1;
    }
}

// Takes the sector NewSector would take and ends a chain there, in memory
// only: the caller writes the FAT sector (its number goes to *touched) and
// the sector itself.
int CSSFile::TakeSector(int32_t* sector, std::vector<uint32_t>* touched) {
    for (;;) {
        for (size_t i = freeHint_; i < fat_.size(); ++i) {
            if (fat_[i] != kSSFreeSect) continue;
            freeHint_ = uint32_t(i);
            // Marked in memory at once, so the next search passes over it although nothing has
            // been written yet.
            fat_[i] = kSSEndOfChain;
            // May name the same FAT sector several times; the caller removes duplicates before
            // writing.
            touched->push_back(uint32_t(i) / kEntriesPerSector);
            *sector = int32_t(i);
            return 1;
        }
        freeHint_ = uint32_t(fat_.size());
        if (ExtendFatTable() != 1) return -1;
    }
}

int CSSFile::SetFat(int32_t index, int32_t value) {
    if (index < 0 || size_t(index) >= fat_.size()) return -1;
    fat_[size_t(index)] = value;
    // freeHint_ must not lie above a free entry, or that sector would be missed and the file would
    // grow instead.
    if (value == kSSFreeSect && uint32_t(index) < freeHint_) freeHint_ = uint32_t(index);
    return WriteFatSector(uint32_t(index) / kEntriesPerSector);
}

// Follows the given number of links. Reaching the end early is not an error: the result is then
// the end-of-chain mark, which the caller has to check for.
int CSSFile::FatChain(int32_t start, uint32_t links, int32_t* sector) {
    int32_t current = start;
    for (uint32_t i = 0; i < links; ++i) {
        if (current == kSSEndOfChain) break;
        // A chain longer than the FAT has a cycle.
        if (current < 0 || size_t(current) >= fat_.size() || i > fat_.size()) return -1;
        current = fat_[size_t(current)];
    }
    *sector = current;
    return 1;
}

// ---------------------------------------------------------------------------
// Mini sectors
// ---------------------------------------------------------------------------

int CSSFile::ExtendMiniFatTable() {
    int32_t sector;
    // Filled with free marks, the sector describes 128 free mini sectors as soon as it is on disk.
    // Its own chain end is set before the previous last sector links to it.
    if (NewSector(uint32_t(kSSFreeSect), &sector) != 1 || SetFat(sector, kSSEndOfChain) != 1) return -1;
    if (miniFatSectors_.empty()) {
        header_.firstMiniFatSector = sector;
    } else if (SetFat(miniFatSectors_.back(), sector) != 1) {
        return -1;
    }
    // Count and chain length must grow together, since LoadMiniFatTable refuses a file where they
    // differ.
    header_.numMiniFatSectors += 1;
    miniFatSectors_.push_back(sector);
    miniFat_.insert(miniFat_.end(), kEntriesPerSector, kSSFreeSect);
    return WriteHeader();
}

// Where mini sector m lies: sector (m div 8) of the root entry's chain.
// The root chain only grows at its end, so the sectors followed so far are
// kept (miniChain_) and the walk goes on from the last of them.
int CSSFile::MiniSectorLocation(int32_t miniSector, int32_t* sector, std::vector<uint32_t>* fatTouched,
                                std::vector<int32_t>* fresh) {
    // Mini sector 21 lies in sector 21 / 8 = 2 of the root chain, at slot 21 % 8 = 5, which is
    // byte 320. Without a root chain there is no place for it.
    if (miniSector < 0 || IsSpecial(root_.start)) return -1;
    const size_t links = size_t(uint32_t(miniSector) / kMiniPerSector);
    // The kept chain is only valid for the root start it was built from.
    if (miniChain_.empty() || miniChain_.front() != root_.start) miniChain_.assign(1, root_.start);
    while (miniChain_.size() <= links) {
        const int32_t last = miniChain_.back();
        // More followed sectors than FAT entries means that the chain loops.
        if (last < 0 || size_t(last) >= fat_.size() || miniChain_.size() > fat_.size()) return -1;
        int32_t next = fat_[size_t(last)];
        if (next == kSSEndOfChain) {
            // Only a caller that passes the lists lets the mini stream grow; for a reader, a chain
            // that ends too soon is an error. TakeSector can enlarge fat_, so the entry of the
            // last sector is looked up again afterwards.
            if (!fatTouched || TakeSector(&next, fatTouched) != 1) return -1;
            fat_[size_t(last)] = next;
            fatTouched->push_back(uint32_t(last) / kEntriesPerSector);
            // Nothing is on disk for this sector yet; the caller has to write it, filled or
            // zeroed.
            fresh->push_back(next);
        }
        if (next < 0 || size_t(next) >= fat_.size()) return -1;
        miniChain_.push_back(next);
    }
    *sector = miniChain_[links];
    return 1;
}

int CSSFile::MiniFatChain(int32_t start, uint32_t links, int32_t* miniSector) {
    // Special marks are refused as a start, the end-of-chain mark too, unlike in FatChain. An
    // empty stream does not get here: Read returns before for size 0, and Write does not load old
    // data then.
    if (start <= kSSFreeSect && start >= kSSDifSect) return -1;
    int32_t current = start;
    for (uint32_t i = 0; i < links; ++i) {
        if (current == kSSEndOfChain) break;
        if (current < 0 || size_t(current) >= miniFat_.size() || i > miniFat_.size()) return -1;
        current = miniFat_[size_t(current)];
    }
    *miniSector = current;
    return 1;
}

// ---------------------------------------------------------------------------
// Stream data
// ---------------------------------------------------------------------------

int CSSFile::LoadRange(const SSDirEntry& entry, uint32_t offset, uint8_t* buffer, uint32_t count,
                       uint32_t* done) {
    *done = 0;
    // The caller has already cut count to the stream's size. If the chain ends sooner the result
    // is still 1, and *done tells how much was there.
    int32_t sector;
    if (FatChain(entry.start, offset / kSSSectorSize, &sector) != 1) return -1;
    uint32_t within = offset % kSSSectorSize;
    uint8_t bytes[kSSSectorSize];
    size_t visited = 0;
    while (*done < count && sector != kSSEndOfChain) {
        if (sector < 0 || size_t(sector) >= fat_.size() || ++visited > fat_.size()) return -1;
        // With offset 1300 and count 1000 the read starts in the chain's sector 2 at byte 276 and
        // takes 236, 512 and 252 bytes.
        uint32_t n = std::min<uint32_t>(kSSSectorSize - within, count - *done);
        if (within == 0 && n == kSSSectorSize) {
            // A run of consecutive whole sectors comes in one read.
            int32_t last = sector;
            uint32_t run = kSSSectorSize;
            // The run grows only while the FAT links each sector to the one right after it and
            // another whole sector is still wanted.
            while (count - *done - run >= uint32_t(kSSSectorSize) && fat_[size_t(last)] == last + 1 &&
                   size_t(last + 1) < fat_.size() && ++visited <= fat_.size()) {
                ++last;
                run += kSSSectorSize;
            }
            off_t at = off_t(kSSSectorSize) * (off_t(sector) + 1);
            if (pread(fd_, buffer + *done, run, at) != ssize_t(run)) {
                // Cut short by the end of the file: sector by sector, as below.
                last = sector;
                run = kSSSectorSize;
                if (LoadSector(sector, bytes) != 1) return -1;
                memcpy(buffer + *done, bytes, kSSSectorSize);
            }
            *done += run;
            // Goes on from the last sector of the run, not from its first.
            sector = fat_[size_t(last)];
            continue;
        }
        if (LoadSector(sector, bytes) != 1) return -1;
        memcpy(buffer + *done, bytes + within, n);
        *done += n;
        within = 0;
        sector = fat_[size_t(sector)];
    }
    return 1;
}

int CSSFile::LoadMiniRange(const SSDirEntry& entry, uint32_t offset, uint8_t* buffer, uint32_t count,
                           uint32_t* done) {
    *done = 0;
    // Works like LoadRange, but follows the MiniFAT and fetches every piece through the cached
    // mini-stream block.
    int32_t m;
    if (MiniFatChain(entry.start, offset / kSSMiniSectorSize, &m) != 1) return -1;
    uint32_t within = offset % kSSMiniSectorSize;
    size_t visited = 0;
    while (*done < count && m != kSSEndOfChain) {
        if (m < 0 || size_t(m) >= miniFat_.size() || ++visited > miniFat_.size()) return -1;
        int32_t sector;
        if (MiniSectorLocation(m, &sector) != 1 || LoadMiniBlock(sector) != 1) return -1;
        uint32_t n = std::min<uint32_t>(kSSMiniSectorSize - within, count - *done);
        memcpy(buffer + *done, miniBlock_.data() + kSSMiniSectorSize * (m % kMiniPerSector) + within, n);
        *done += n;
        within = 0;
        m = miniFat_[size_t(m)];
    }
    return 1;
}

// Extends chain (the sectors of a stream, in order) by count new sectors.
// The FAT entries are set in memory and each FAT sector they touch is
// written once; the new sectors themselves are left for the caller to
// write, which it does before the operation returns.
int CSSFile::AppendSectors(std::vector<int32_t>& chain, uint32_t count) {
    std::vector<uint32_t> touched;
    for (uint32_t j = 0; j < count; ++j) {
        size_t i = freeHint_;
        while (i < fat_.size() && fat_[i] != kSSFreeSect) ++i;
        if (i == fat_.size()) {
            freeHint_ = uint32_t(fat_.size());
            if (ExtendFatTable() != 1) return -1;
            // Repeats this round after the extension. At j = 0 the unsigned value wraps, and the
            // loop's increment brings it back to 0.
            --j;
            continue;
        }
        freeHint_ = uint32_t(i);
        fat_[i] = kSSEndOfChain;
        touched.push_back(uint32_t(i) / kEntriesPerSector);
        // Links the former last sector to the new one; on the first round that may be the stream's
        // existing end.
        if (!chain.empty()) {
            fat_[size_t(chain.back())] = int32_t(i);
            touched.push_back(uint32_t(chain.back()) / kEntriesPerSector);
        }
        chain.push_back(int32_t(i));
    }
    std::sort(touched.begin(), touched.end());
    touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
    for (uint32_t k : touched)
        if (WriteFatSector(k) != 1) return -1;
    return 1;
}

int CSSFile::WriteRange(int32_t index, SSDirEntry* entry, uint32_t offset, const uint8_t* bytes,
                        uint32_t count) {
    if (count == 0) return 1;
    // In 64 bits the sum cannot wrap; Write has already refused an end beyond 32 bits.
    const uint64_t end = uint64_t(offset) + count;
    // Offset 1000 and count 600 end at 1600 and need 4 sectors: 24 bytes go into sector 1, all of
    // sector 2 and 64 bytes into sector 3.
    const size_t needed = size_t((end + kSSSectorSize - 1) / kSSSectorSize);

    // The stream's sectors as far as this write reaches, extended as needed.
    std::vector<int32_t> chain;
    for (int32_t s = entry->start; !IsSpecial(s) && chain.size() < needed;) {
        if (size_t(s) >= fat_.size() || chain.size() >= fat_.size()) return -1;
        chain.push_back(s);
        s = fat_[size_t(s)];
    }
    const size_t existing = chain.size();
    if (existing < needed) {
        // The walk may stop early only at a proper chain end; at another mark the chain is damaged
        // and is not extended.
        if (existing > 0 && fat_[size_t(chain.back())] != kSSEndOfChain) return -1;
        if (AppendSectors(chain, uint32_t(needed - existing)) != 1) return -1;
        if (existing == 0) {
            // The entry is passed by pointer so that start and size stay current for a second
            // call, as Write makes when it moves a stream.
            entry->start = chain[0];
            if (WriteDirectoryEntry(index, *entry) != 1) return -1;
        }
    }

    // New sectors in a gap before the data read as zeros.
    const size_t first = offset / kSSSectorSize;
    uint8_t block[kSSSectorSize];
    memset(block, 0, sizeof block);
    for (size_t i = existing; i < first; ++i)
        if (WriteSector(chain[i], block) != 1) return -1;

    // Whole sectors go straight from the caller's bytes, contiguous runs in
    // one write; partial sectors are read (unless new), patched and written.
    for (size_t i = first; i < needed;) {
        uint64_t sectorStart = uint64_t(i) * kSSSectorSize;
        uint64_t lo = std::max<uint64_t>(offset, sectorStart);
        uint64_t hi = std::min<uint64_t>(end, sectorStart + kSSSectorSize);
        if (hi - lo == uint64_t(kSSSectorSize)) {
            size_t j = i;
            // Extends the run while the next sector follows directly on disk and is also covered
            // completely by the data.
            while (j + 1 < needed && chain[j + 1] == chain[j] + 1 &&
                   std::min<uint64_t>(end, (j + 2) * uint64_t(kSSSectorSize)) - (j + 1) * uint64_t(kSSSectorSize) ==
                       uint64_t(kSSSectorSize))
                ++j;
            size_t length = (j - i + 1) * kSSSectorSize;
            off_t at = off_t(kSSSectorSize) * (off_t(chain[i]) + 1);
            // This write bypasses WriteSector, so the cached mini-stream block has to be dropped
            // here when it lies in the run.
            if (miniBlockSector_ >= chain[i] && miniBlockSector_ <= chain[j]) miniBlockSector_ = -1;
            if (pwrite(fd_, bytes + (sectorStart - offset), length, at) != ssize_t(length)) return -1;
            i = j + 1;
            continue;
        }
        // An existing sector is read first so that its bytes outside the written range survive.
        if (i < existing) {
            if (LoadSector(chain[i], block) != 1) return -1;
        } else {
            memset(block, 0, sizeof block);
        }
        memcpy(block + (lo - sectorStart), bytes + (lo - offset), size_t(hi - lo));
        if (WriteSector(chain[i], block) != 1) return -1;
        ++i;
    }
    // A write inside the stream leaves the size alone; only one that passes the end raises it.
    if (end > entry->size) {
        entry->size = uint32_t(end);
        if (WriteDirectoryEntry(index, *entry) != 1) return -1;
    }
    return 1;
}

// The stream's mini sectors as far as the write reaches, new ones taken in
// stream order (the MiniFAT grown and the mini stream extended as each needs
// it, so sectors are placed as one at a time would place them); then every
// sector of the mini stream the write touches is patched and written once,
// new mini sectors cleared so a gap reads as zeros and never shows freed
// data of another stream; then each touched MiniFAT sector, the root entry
// and the stream's entry are written once.
int CSSFile::WriteMiniRange(int32_t index, SSDirEntry* entry, uint32_t offset, const uint8_t* bytes,
                            uint32_t count) {
    if (count == 0) return 1;
    // Cannot overflow: Write comes here only when the end lies below the cutoff.
    const uint32_t end = offset + count;
    const size_t needed = (size_t(end) + kSSMiniSectorSize - 1) / kSSMiniSectorSize;
    std::vector<int32_t> chain;
    if (!IsSpecial(entry->start)) {
        for (int32_t m = entry->start;;) {
            if (m < 0 || size_t(m) >= miniFat_.size() || chain.size() >= miniFat_.size()) return -1;
            chain.push_back(m);
            if (chain.size() == needed) break;
            m = miniFat_[size_t(m)];
            if (m == kSSEndOfChain) break;
        }
    }
    const size_t existing = chain.size();
    // Kept for comparison, so the root entry is written only if its start or size changed.
    const SSDirEntry rootBefore = root_;
    std::vector<uint32_t> touched, fatTouched;  // MiniFAT and FAT sectors to write
    std::vector<int32_t> fresh;                  // sectors new to the mini stream, not yet written
    while (chain.size() < needed) {
        size_t found = miniFreeHint_;
        while (found < miniFat_.size() && miniFat_[found] != kSSFreeSect) ++found;
        miniFreeHint_ = uint32_t(found);
        // The extension appends free entries, so the index found, equal to the old size, becomes
        // valid.
        if (found == miniFat_.size() && ExtendMiniFatTable() != 1) return -1;
        const int32_t m = int32_t(found);
        if (root_.start == kSSEndOfChain) {
            int32_t sector;
            if (TakeSector(&sector, &fatTouched) != 1) return -1;
            root_.start = sector;
            fresh.push_back(sector);
        }
        // The root's size covers the highest mini sector taken: m = 9 needs 64 * 10 = 640 bytes.
        root_.size = std::max<uint32_t>(root_.size, kSSMiniSectorSize * (uint32_t(m) + 1));
        int32_t sector;
        if (MiniSectorLocation(m, &sector, &fatTouched, &fresh) != 1) return -1;
        miniFat_[found] = kSSEndOfChain;
        touched.push_back(uint32_t(found) / kEntriesPerSector);
        if (!chain.empty()) {
            miniFat_[size_t(chain.back())] = m;
            touched.push_back(uint32_t(chain.back()) / kEntriesPerSector);
        }
        chain.push_back(m);
    }

    // Mini sectors from the first new or written one to the last written,
    // grouped by the sector that holds them.
    const size_t first = offset / kSSMiniSectorSize;
    // Starts at the first new mini sector if the data begins later, so the gap is cleared as well.
    // With 2 existing mini sectors and offset 400 the data starts in number 6, and numbers 2 to 5
    // are zeroed on the way.
    for (size_t k = std::min(existing, first); k < needed;) {
        int32_t sector;
        if (MiniSectorLocation(chain[k], &sector) != 1) return -1;
        auto isFresh = std::find(fresh.begin(), fresh.end(), sector);
        if (isFresh != fresh.end()) {
            miniBlock_.fill(0);  // a new sector starts as zeros
            fresh.erase(isFresh);
        } else if (LoadMiniBlock(sector) != 1) {
            return -1;
        }
        // Until it is stored the buffer differs from the disk, so an early return must not leave
        // it marked as cached.
        miniBlockSector_ = -1;  // patched below; back once written
        for (; k < needed; ++k) {
            int32_t here;
            if (MiniSectorLocation(chain[k], &here) != 1) return -1;
            // The next mini sector lies elsewhere: this block is stored, and the outer loop goes
            // on with the same k.
            if (here != sector) break;
            uint8_t* slot = miniBlock_.data() + kSSMiniSectorSize * (chain[k] % kMiniPerSector);
            if (k >= existing) memset(slot, 0, kSSMiniSectorSize);
            const uint64_t lo = std::max<uint64_t>(offset, uint64_t(k) * kSSMiniSectorSize);
            const uint64_t hi = std::min<uint64_t>(end, uint64_t(k + 1) * kSSMiniSectorSize);
            // For mini sectors wholly in the gap lo is not below hi, and they stay zero.
            if (lo < hi) memcpy(slot + (lo - uint64_t(k) * kSSMiniSectorSize), bytes + (lo - offset), size_t(hi - lo));
        }
        if (StoreMiniBlock(sector) != 1) return -1;
    }

    // New sectors the write did not reach (the mini stream grew past a gap).
    uint8_t block[kSSSectorSize];
    memset(block, 0, sizeof block);
    for (int32_t sector : fresh)
        if (WriteSector(sector, block) != 1) return -1;
    for (auto* sectors : {&touched, &fatTouched}) {
        std::sort(sectors->begin(), sectors->end());
        sectors->erase(std::unique(sectors->begin(), sectors->end()), sectors->end());
    }
    // The collected tables follow the data they describe, and the directory entries come last, so
    // an entry gets its new start or size only once the data is on disk.
    for (uint32_t k : touched) {
        TableToBytes(&miniFat_[size_t(k) * kEntriesPerSector], block);
        if (WriteSector(miniFatSectors_[k], block) != 1) return -1;
    }
    for (uint32_t k : fatTouched)
        if (WriteFatSector(k) != 1) return -1;
    if ((root_.start != rootBefore.start || root_.size != rootBefore.size) && WriteDirectoryEntry(0, root_) != 1)
        return -1;
    // count is not 0 here, so the chain has at least one mini sector.
    const int32_t start = chain.front();
    if (start != entry->start || end > entry->size) {
        entry->start = start;
        entry->size = std::max(entry->size, end);
        if (WriteDirectoryEntry(index, *entry) != 1) return -1;
    }
    return 1;
}

int CSSFile::Read(int32_t stream, uint32_t offset, void* buffer, uint32_t count, uint32_t* countRead) {
    if (countRead) *countRead = 0;
    if (!IsOpen()) return -1;
    // Tested before the buffer, so a null buffer is accepted when nothing is asked for.
    if (count == 0) return 1;
    if (!buffer) return -1;
    SSDirEntry entry;
    if (LoadDirectoryEntry(stream, &entry) != 1 || entry.type != kSSTypeStream) return -1;
    // Reading at or past the end succeeds with 0 bytes; this also makes the subtraction below
    // unable to wrap.
    if (offset >= entry.size) return 1;
    count = std::min(count, entry.size - offset);
    uint32_t done = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    // The size alone tells where the data lies: with a cutoff of 4096, 4095 bytes are in mini
    // sectors and 4096 in regular ones. Write and ClearStream use the same rule and must change
    // together with this one.
    int status = entry.size >= header_.miniStreamCutoff ? LoadRange(entry, offset, out, count, &done)
                                                        : LoadMiniRange(entry, offset, out, count, &done);
    // Set on failure too, to the bytes copied before the error.
    if (countRead) *countRead = done;
    return status;
}

int CSSFile::Write(int32_t stream, uint32_t offset, const void* bytes, uint32_t count,
                   uint32_t* countWritten) {
    if (countWritten) *countWritten = 0;
    if (!IsOpen() || readOnly_) return -1;
    if (count == 0) return 1;
    if (!bytes) return -1;
    SSDirEntry entry;
    if (LoadDirectoryEntry(stream, &entry) != 1 || entry.type != kSSTypeStream) return -1;
    // Stream sizes are kept in 32 bits here, so the end is computed in 64 and refused when it does
    // not fit.
    uint64_t end = uint64_t(offset) + count;
    if (end > UINT32_MAX) return -1;
    const uint32_t cutoff = header_.miniStreamCutoff;
    const auto* in = static_cast<const uint8_t*>(bytes);
    int status;
    // With a cutoff of 4096, a 4000-byte stream stays in mini sectors when the write ends at 4095
    // and moves when it ends at 4096.
    if (entry.size < cutoff && end < cutoff) {
        status = WriteMiniRange(stream, &entry, offset, in, count);
    } else if (entry.size < cutoff) {
        // Moving to regular sectors: keep what the mini stream held (never
        // more than the mini stream can hold, whatever the entry claims).
        uint32_t keep = uint32_t(std::min<uint64_t>(entry.size, uint64_t(miniFat_.size()) * kSSMiniSectorSize));
        // The old content must be copied out before ClearStream gives its mini sectors free.
        std::vector<uint8_t> old(keep);
        uint32_t got = 0;
        if (keep && LoadMiniRange(entry, 0, old.data(), keep, &got) != 1) return -1;
        // Clearing comes while the entry still has its small size, so the chain is freed in the
        // MiniFAT. The entry is then read again, because it now has no start and size 0.
        if (ClearStream(stream) != 1 || LoadDirectoryEntry(stream, &entry) != 1) return -1;
        // The old bytes go to regular sectors first, even though they are fewer than the cutoff;
        // the second write lifts the size to the cutoff or beyond, so size and storage agree
        // again.
        status = WriteRange(stream, &entry, 0, old.data(), got);
        if (status == 1) status = WriteRange(stream, &entry, offset, in, count);
    } else {
        status = WriteRange(stream, &entry, offset, in, count);
    }
    // On failure the count stays 0, although part of the data may have been written.
    if (status == 1 && countWritten) *countWritten = count;
    return status;
}

int64_t CSSFile::GetSize(int32_t stream) {
    SSDirEntry entry;
    // The 64-bit result keeps sizes above 2 GB apart from -1.
    if (!IsOpen() || LoadDirectoryEntry(stream, &entry) != 1 || entry.type != kSSTypeStream) return -1;
    return entry.size;
}

// Frees the stream's sectors but keeps its directory entry, now empty. The freed data is not
// wiped; the write functions clear or fill sectors when they are used again.
int CSSFile::ClearStream(int32_t stream) {
    if (!IsOpen() || readOnly_) return -1;
    SSDirEntry entry;
    if (LoadDirectoryEntry(stream, &entry) != 1 || entry.type != kSSTypeStream) return -1;
    if (entry.size >= header_.miniStreamCutoff) {
        // Free the chain in memory, then write each touched FAT sector once.
        std::vector<uint32_t> touched;
        int32_t sector = entry.start;
        size_t steps = 0;
        // The step limit ends a chain that loops; a mark or a number outside the table ends it as
        // well.
        while (sector >= 0 && size_t(sector) < fat_.size() && steps++ < fat_.size()) {
            // The link has to be read before the entry is overwritten.
            int32_t next = fat_[size_t(sector)];
            fat_[size_t(sector)] = kSSFreeSect;
            freeHint_ = std::min(freeHint_, uint32_t(sector));
            uint32_t k = uint32_t(sector) / kEntriesPerSector;
            if (touched.empty() || touched.back() != k) touched.push_back(k);
            sector = next;
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (uint32_t k : touched)
            if (WriteFatSector(k) != 1) return -1;
    } else {
        // The same for the MiniFAT.
        std::vector<uint32_t> touched;
        // The mini stream itself does not shrink: the freed mini sectors stay in the root's chain
        // for reuse.
        int32_t m = entry.start;
        size_t steps = 0;
        while (m >= 0 && size_t(m) < miniFat_.size() && steps++ < miniFat_.size()) {
            int32_t next = miniFat_[size_t(m)];
            miniFat_[size_t(m)] = kSSFreeSect;
            miniFreeHint_ = std::min(miniFreeHint_, uint32_t(m));
            touched.push_back(uint32_t(m) / kEntriesPerSector);
            m = next;
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        uint8_t bytes[kSSSectorSize];
        for (uint32_t k : touched) {
            TableToBytes(&miniFat_[size_t(k) * kEntriesPerSector], bytes);
            if (WriteSector(miniFatSectors_[k], bytes) != 1) return -1;
        }
    }
    // Written after the tables. The end-of-chain start makes the next write begin a new chain.
    entry.start = kSSEndOfChain;
    entry.size = 0;
    return WriteDirectoryEntry(stream, entry);
}

// ---------------------------------------------------------------------------
// Directory entries
// ---------------------------------------------------------------------------

int CSSFile::DirectorySector(int32_t index, int32_t* sector) {
    // Four entries share a sector, so index 10 is in the chain's sector 2 at slot 2, byte 256. The
    // bound stops an absurd index before the chain is followed.
    if (index < 0 || uint32_t(index) / kEntriesPerDirSector > fat_.size()) return -1;
    const size_t position = size_t(uint32_t(index) / kEntriesPerDirSector);
    if (dirChain_.empty()) {
        if (header_.firstDirSector < 0 || size_t(header_.firstDirSector) >= fat_.size()) return -1;
        dirChain_.push_back(header_.firstDirSector);
    }
    // The chain is followed from its last known sector; a chain longer than
    // the table is a damaged file.
    while (dirChain_.size() <= position) {
        int32_t next = fat_[size_t(dirChain_.back())];
        if (next < 0 || size_t(next) >= fat_.size() || dirChain_.size() > fat_.size()) return -1;
        dirChain_.push_back(next);
    }
    *sector = dirChain_[position];
    return 1;
}

// Counts slots, used or not, in steps of four. A bad link simply ends the count, and 0 means that
// the directory has no valid first sector.
uint32_t CSSFile::DirectoryCapacity() {
    // The whole chain, followed on from the sectors known already.
    int32_t sector;
    if (dirChain_.empty() && DirectorySector(0, &sector) != 1) return 0;
    while (dirChain_.size() <= fat_.size()) {
        int32_t next = fat_[size_t(dirChain_.back())];
        if (next < 0 || size_t(next) >= fat_.size()) break;
        dirChain_.push_back(next);
    }
    return uint32_t(dirChain_.size()) * kEntriesPerDirSector;
}

// The bytes of the directory's sector at a chain position, read into the
// cache the first time.
uint8_t* CSSFile::DirectorySectorBytes(size_t position) {
    // DirectorySector must have been called for the position first, since it is what extends
    // dirChain_. Callers use the pointer at once, before a later call can resize dirSectors_.
    if (position >= dirChain_.size()) return nullptr;
    if (dirLoaded_.size() < dirChain_.size()) {
        dirLoaded_.resize(dirChain_.size(), 0);
        dirSectors_.resize(dirChain_.size());
    }
    if (!dirLoaded_[position]) {
        if (LoadSector(dirChain_[position], dirSectors_[position].data()) != 1) return nullptr;
        // Set only after a successful read, so a failed one is tried again next time.
        dirLoaded_[position] = 1;
    }
    return dirSectors_[position].data();
}

// Hands out a copy: changes to it reach the file only through WriteDirectoryEntry.
int CSSFile::LoadDirectoryEntry(int32_t index, SSDirEntry* entry) {
    int32_t sector;
    if (!IsOpen() || DirectorySector(index, &sector) != 1) return -1;
    const uint8_t* bytes = DirectorySectorBytes(size_t(uint32_t(index) / kEntriesPerDirSector));
    if (!bytes) return -1;
    EntryFromBytes(bytes + 128 * (index % kEntriesPerDirSector), entry);
    return 1;
}

int CSSFile::WriteDirectoryEntry(int32_t index, const SSDirEntry& entry) {
    int32_t sector;
    if (DirectorySector(index, &sector) != 1) return -1;
    uint8_t* cached = DirectorySectorBytes(size_t(uint32_t(index) / kEntriesPerDirSector));
    if (!cached) return -1;
    // The change is made in a copy of the sector, which also carries the three neighbouring
    // entries to the file unchanged.
    uint8_t bytes[kSSSectorSize];
    memcpy(bytes, cached, kSSSectorSize);
    EntryToBytes(entry, bytes + 128 * (index % kEntriesPerDirSector));
    if (WriteSector(sector, bytes) != 1) return -1;
    memcpy(cached, bytes, kSSSectorSize);  // the cache follows only what reached the file
    // The mini-stream functions take the start and size of their chain from root_, so it has to
    // follow entry 0.
    if (index == 0) root_ = entry;
    return 1;
}

// ---------------------------------------------------------------------------
// Dumps
// ---------------------------------------------------------------------------

void CSSFile::DumpFatTable(const char* path) {
    // Without a path the table goes to standard output, which is then not closed at the end.
    FILE* out = path ? fopen(path, "w") : stdout;
    if (!out) return;
    for (size_t i = 0; i < fat_.size(); ++i) {
        int32_t v = fat_[i];
        // Each line gives the FAT part, the position in it and the sector number: entry 300 starts
        // with "0002@044 000300".
        fprintf(out, "%04zu@%03zu %06zu: 0x%08x", i / kEntriesPerSector, i % kEntriesPerSector, i, uint32_t(v));
        switch (v) {
            case kSSFreeSect: fputs(" FREESECT\n", out); break;
            case kSSEndOfChain: fputs(" ENDOFCHAIN\n", out); break;
            case kSSDifSect: fputs(" DIFSECT\n", out); break;
            case kSSFatSect: fputs(" FATSECT\n", out); break;
            default: fprintf(out, " %06d\n", v); break;
        }
    }
    if (path) fclose(out);
}

void CSSFile::DumpMiniFatTable(const char* path) {
    if (!path) return;
    int fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Once this succeeds the stream owns the descriptor and fclose closes it; on failure it has to
    // be closed directly.
    FILE* out = fdopen(fd, "r+");
    if (!out) {
        ::close(fd);
        return;
    }
    // The table grows by 128 entries at a time, so groups of four leave no remainder.
    for (size_t i = 0; i + 4 <= miniFat_.size(); i += 4)
        fprintf(out, "%05zx: %08x %08x %08x %08x\r\n", i, uint32_t(miniFat_[i]), uint32_t(miniFat_[i + 1]),
                uint32_t(miniFat_[i + 2]), uint32_t(miniFat_[i + 3]));
    fclose(out);
}
