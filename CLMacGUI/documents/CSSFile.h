// CSSFile: reader and writer of compound files (Compound File Binary format,
// version 3: 512-byte sectors, 64-byte mini sectors), the container of the
// Windows version's documents. Works on the file descriptor sector by
// sector and writes every change of the allocation tables and directory
// through at once, so an open file is always consistent on disk.
//
// On-disk layout (all integers little-endian):
//   OFFSET SIZE  HEADER FIELD
//        0    8  signature D0 CF 11 E0 A1 B1 1A E1
//        8   16  class id (zeros)
//       24    2  minor version 0x003E          26 2 major version 3
//       28    2  byte order mark 0xFFFE        30 2 sector shift 9
//       32    2  mini sector shift 6           34 6 reserved
//       40    4  directory sector count (0)    44 4 FAT sector count
//       48    4  first directory sector        52 4 transaction signature
//       56    4  mini-stream cutoff (4096)     60 4 first MiniFAT sector
//       64    4  MiniFAT sector count          68 4 first DIFAT sector
//       72    4  DIFAT sector count            76 436 first 109 FAT sector numbers
//   Sector s occupies bytes 512*(s+1) .. 512*(s+1)+511.
//
//   OFFSET SIZE  DIRECTORY ENTRY (128 bytes, four per directory sector)
//        0   64  name, UTF-16LE, NUL-terminated (each name byte one unit)
//       64    2  name length in bytes, terminator included
//       66    1  type: 0 empty, 1 storage, 2 stream, 5 root
//       67    1  colour: 0 red, 1 black
//       68    4  left sibling      72 4 right sibling     76 4 child
//       80   16  class id          96 4 state bits
//      100    8  creation time    108 8 modification time
//      116    4  start sector     120 4 size             124 4 size, high part
//
// Streams smaller than the cutoff live in mini sectors (MiniFAT chains
// inside the root entry's mini stream); streams of the cutoff (4096) and
// more live in regular sectors (FAT), as every other reader expects.
// The children of a storage form a binary search tree ordered by Compare.
//
// Every walk over a chain or the directory tree is bounded by the size of
// the table it walks, so a damaged file yields an error, never a loop.
// Locking: operations expect the caller (CStream) to hold Lock(), except
// StreamList, which takes it itself.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Special sector numbers.
constexpr int32_t kSSFreeSect = -1;
constexpr int32_t kSSEndOfChain = -2;
constexpr int32_t kSSFatSect = -3;
constexpr int32_t kSSDifSect = -4;
constexpr int32_t kSSNoStream = -1;  // missing directory index

// Directory entry types.
enum : uint8_t { kSSTypeEmpty = 0, kSSTypeStorage = 1, kSSTypeStream = 2, kSSTypeRoot = 5 };

// Stream access flags (ParseMode).
enum : int { kSSTruncate = 1, kSSCreate = 2, kSSWrite = 4, kSSRead = 8 };

constexpr int kSSSectorSize = 512;
constexpr int kSSMiniSectorSize = 64;
constexpr int kSSNameBytes = 64;

struct SSHeader {
    uint8_t signature[8];
    uint8_t classId[16];
    uint16_t minorVersion, majorVersion, byteOrder, sectorShift, miniSectorShift;
    uint8_t reserved[6];
    uint32_t numDirSectors, numFatSectors;
    int32_t firstDirSector;
    uint32_t transactionSignature, miniStreamCutoff;
    int32_t firstMiniFatSector;
    uint32_t numMiniFatSectors;
    int32_t firstDifatSector;
    uint32_t numDifatSectors;
    int32_t difat[109];
};

struct SSDirEntry {
    uint8_t name[kSSNameBytes];  // UTF-16LE as stored
    uint16_t nameLength;         // bytes, terminator included
    uint8_t type;
    uint8_t colour;
    int32_t left, right, child;
    uint8_t classId[16];
    uint32_t stateBits;
    uint64_t created, modified;
    int32_t start;
    uint32_t size;
    uint32_t sizeHigh;
};

class CSSFile {
public:
    CSSFile();
    ~CSSFile();
    CSSFile(const CSSFile&) = delete;
    CSSFile& operator=(const CSSFile&) = delete;

    // --- file as a whole -------------------------------------------------
    int Open(const char* path, const char* mode);  // 1, or a negative code
    int Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool IsReadOnly() const { return readOnly_; }
    static int IsSSFile(const char* path);  // 1 yes, 0 no, -1 unreadable or < 8 bytes

    // --- stream data (index = directory index of a stream) ----------------
    int Read(int32_t stream, uint32_t offset, void* buffer, uint32_t count, uint32_t* countRead);
    int Write(int32_t stream, uint32_t offset, const void* bytes, uint32_t count, uint32_t* countWritten);
    int64_t GetSize(int32_t stream);
    int ClearStream(int32_t stream);

    void Lock() { lock_.lock(); }
    void Unlock() { lock_.unlock(); }

    void DumpFatTable(const char* path = nullptr);
    void DumpMiniFatTable(const char* path);

    // --- names, paths and the directory tree ------------------------------
    static int VerifyPath(const char* path);
    static int ParsePath(const char* path, int component, uint8_t name[kSSNameBytes]);
    static int ParseMode(const char* mode, int* flags);
    static int Compare(const uint8_t* a, const uint8_t* b);

    int FindDirectoryEntry(const char* path, int* type, int32_t* index, int32_t* parent);
    int CreateDirectoryEntry(const char* path, int type, int32_t* index);
    int InsertDirectoryEntry(const uint8_t name[kSSNameBytes], int type, int32_t* index);
    int OpenStream(const char* path, int flags);
    int OpenStream(const std::string& path, int flags) { return OpenStream(path.c_str(), flags); }
    int CreateStorage(const std::string& path);
    int DeleteStream(const std::string& path);
    int DeleteDirectoryEntry(const char* path);
    int DeleteStorage(const std::string& path);
    int StreamList(const std::string& path, std::vector<std::string>& names);
    int StorageList(const std::string& path, std::vector<std::string>& names);

    // Read access for tests and tools.
    const SSHeader& Header() const { return header_; }
    const SSDirEntry& RootEntry() const { return root_; }
    int LoadDirectoryEntry(int32_t index, SSDirEntry* entry);

private:
    int LoadHeader();
    int WriteHeader();
    int WriteInitialRecords();
    int LoadSector(int32_t sector, uint8_t* bytes);
    int WriteSector(int32_t sector, const uint8_t* bytes);
    int WriteFatSector(uint32_t fatIndex);
    int LoadFatTable();
    int LoadMiniFatTable();
    int ExtendFatTable();
    int ExtendMiniFatTable();
    int NewSector(uint32_t fill, int32_t* sector);
    int SetFat(int32_t index, int32_t value);
    int FatChain(int32_t start, uint32_t links, int32_t* sector);
    int AppendSectors(std::vector<int32_t>& chain, uint32_t count);
    int MiniFatChain(int32_t start, uint32_t links, int32_t* miniSector);
    int LoadMiniBlock(int32_t sector);
    int StoreMiniBlock(int32_t sector);
    // Extends the mini stream when fatTouched is given (see TakeSector); new
    // sectors go to *fresh.
    int MiniSectorLocation(int32_t miniSector, int32_t* sector, std::vector<uint32_t>* fatTouched = nullptr,
                           std::vector<int32_t>* fresh = nullptr);
    int TakeSector(int32_t* sector, std::vector<uint32_t>* touched);
    int LoadRange(const SSDirEntry& entry, uint32_t offset, uint8_t* buffer, uint32_t count, uint32_t* done);
    int WriteRange(int32_t index, SSDirEntry* entry, uint32_t offset, const uint8_t* bytes, uint32_t count);
    int LoadMiniRange(const SSDirEntry& entry, uint32_t offset, uint8_t* buffer, uint32_t count,
                      uint32_t* done);
    int WriteMiniRange(int32_t index, SSDirEntry* entry, uint32_t offset, const uint8_t* bytes,
                       uint32_t count);
    int WriteDirectoryEntry(int32_t index, const SSDirEntry& entry);
    int DirectorySector(int32_t index, int32_t* sector);
    uint8_t* DirectorySectorBytes(size_t position);
    int FindCached(const std::string& prefix, int32_t top, int32_t holder, const uint8_t* name, int32_t* index,
                   int32_t* parent);
    uint32_t DirectoryCapacity();
    int FindInTree(int32_t top, int32_t holder, const uint8_t* name, int32_t* index, int32_t* parent);
    int ListChildren(const std::string& path, uint8_t type, std::vector<std::string>& names);
    int DeleteStorageAt(const std::string& path, int depth);

    int fd_ = -1;
    bool readOnly_ = false;
    SSHeader header_{};
    SSDirEntry root_{};
    std::vector<int32_t> fat_;             // whole FAT, 128 entries per FAT sector
    std::vector<int32_t> fatSectors_;      // sector number of each FAT sector, in order
    std::vector<int32_t> difatSectors_;    // DIFAT chain sectors, in order
    std::vector<int32_t> miniFat_;         // whole MiniFAT
    std::vector<int32_t> miniFatSectors_;  // sector number of each MiniFAT sector
    uint32_t freeHint_ = 0;                // no free FAT entry below this index
    // Read caches of the directory (written through like everything else):
    // the sectors of its chain in order, which only ever grows at its end,
    // and the contents of directory sectors read so far, updated by every
    // entry written. Directory sectors are never freed, so neither goes stale.
    std::vector<int32_t> dirChain_;
    // Entries found or made, by path prefix: index and the entry linking to it.
    std::unordered_map<std::string, std::pair<int32_t, int32_t>> foundPaths_;
    std::vector<int32_t> miniChain_;       // the root entry's chain (mini stream) followed so far
    // One sector of the mini stream as it is on disk (miniBlock_), valid while
    // miniBlockSector_ >= 0; every write of that sector updates or drops it.
    int32_t miniBlockSector_ = -1;
    std::array<uint8_t, 512> miniBlock_{};
    uint32_t miniFreeHint_ = 0;            // no free MiniFAT entry below this index
    std::vector<std::array<uint8_t, 512>> dirSectors_;  // by chain position
    std::vector<uint8_t> dirLoaded_;                     // 1 once read
    std::mutex lock_;
};
