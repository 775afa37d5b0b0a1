// Records of the reaction database: one molecule in its transition-state
// geometry with its arrows and its reaction key per in-use block.
// Outside data: every length is checked against the bytes left, every
// index against the atom count, and elements against 0-118.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/builder/tslib/TsDatabase.h"

namespace {

// Stores molecules as records in the blocks of a database file and finds them again by name or
// key. Writing computes the record size, reserves a block with Fmalloc and fills it field by field
// from the position Fmalloc leaves. Reading walks the in-use blocks with nextInUse, checks a whole
// payload in decode and only then lets build create a molecule. The stream position is the shared
// state: nextInUse stops at the start of a payload, and its caller must move on to the next block.
constexpr int kMaxElement = 118;

// Counts the terminating 0 as well: {5, -1, 0} gives 3. A key without a terminator would be read
// past its end.
int keyEntries(const int* key) {
    int k = 0;
    while (key[k] != 0) ++k;
    return k + 1;
}

// Restores the position, so a reader can ask for the size in the middle of a search. Returns -1
// when the end cannot be reached.
long fileSizeOf(FILE* file) {
    const long here = std::ftell(file);
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long size = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    return size;
}

// Only 0xFFFF turns negative; every other value stays in 0 to 65534.
int signedEntry(unsigned v) { return v == 0xFFFF ? -1 : static_cast<int>(v); }

// A key entry as it reads back from the file (its low 16 bits).
int storedEntry(int v) { return signedEntry(static_cast<unsigned>(v) & 0xFFFF); }

// A decoded record; empty when the payload is damaged.
struct Record {
    bool valid = false;
    std::string name;
    std::vector<int> key;
    int atoms = 0, bonds = 0, transitions = 0;
    // These three point into the payload passed to decode, so a Record can be used only as long as
    // that buffer lives.
    const uint8_t* atomData = nullptr;
    const uint8_t* bondData = nullptr;
    const uint8_t* transitionData = nullptr;
};

// Checks in stages, each making sure that the bytes the next reads need are there. The flag valid
// is set last, so every early return reports a damaged record.
Record decode(const std::vector<uint8_t>& payload) {
    Record r;
    const uint8_t* cursor = payload.data();
    const uint64_t L = payload.size();
    if (L < 2) return r;
    const unsigned N = Bread2cF(&cursor);
    // Covers the name length, the name and the key count that follows it.
    if (N < 1 || 2 + static_cast<uint64_t>(N) + 2 > L) return r;
    const char* name = reinterpret_cast<const char*>(cursor);
    if (name[N - 1] != '\0') return r;
    // Stops at the first zero byte, which may come before the final one at N - 1.
    r.name.assign(name, std::strlen(name));
    cursor += N;
    const unsigned K = Bread2cF(&cursor);
    // The 10 stands for the five 16-bit counts, so this covers the key and the three counts after
    // it.
    if (static_cast<uint64_t>(N) + 2ull * K + 10 > L) return r;
    for (unsigned i = 0; i < K; ++i) r.key.push_back(signedEntry(Bread2cF(&cursor)));
    r.atoms = static_cast<int>(Bread2cF(&cursor));
    r.bonds = static_cast<int>(Bread2cF(&cursor));
    r.transitions = static_cast<int>(Bread2cF(&cursor));
    const uint64_t need = N + 2ull * K + 14ull * r.atoms + 6ull * r.bonds + 8ull * r.transitions + 10;
    // A longer payload is accepted because a reused block keeps its old length. With N = 4, K = 3,
    // two atoms and one bond, need is 4 + 6 + 28 + 6 + 10 = 54. K < 1 must be tested before
    // back(), which an empty key does not allow.
    if (need > L || K < 1 || r.key.back() != 0) return r;
    r.atomData = cursor;
    r.bondData = r.atomData + 14 * r.atoms;
    r.transitionData = r.bondData + 6 * r.bonds;
    const uint8_t* c = r.atomData;
    for (int i = 0; i < r.atoms; ++i) {
        // Skips the three coordinates to reach the element.
        c += 12;
        if (Bread2cF(&c) > kMaxElement) return r;
    }
    c = r.bondData;
    for (int i = 0; i < r.bonds; ++i) {
        const unsigned a = Bread2cF(&c), b = Bread2cF(&c);
        Bread2cF(&c);
        // build passes these indexes on unchecked, so they are refused here. Transition indexes
        // need no such test, since build maps those out of range to -1.
        if (a >= static_cast<unsigned>(r.atoms) || b >= static_cast<unsigned>(r.atoms)) return r;
    }
    r.valid = true;
    return r;
}

// Expects a record that decode found valid; it reads through the data pointers without further
// length checks.
CMol* build(const Record& r) {
    CMol* mol = C_createMolecule(r.atoms, r.bonds, 0, r.transitions);
    if (!mol) return nullptr;
    C_setName(mol, r.name.c_str());
    const uint8_t* c = r.atomData;
    for (int i = 0; i < r.atoms; ++i) {
        // Separate declarators are evaluated from left to right, which fixes the order of the
        // reads. As arguments of a single call their order would be unspecified.
        const double x = Bread4fF(&c), y = Bread4fF(&c), z = Bread4fF(&c);
        const int element = static_cast<int>(Bread2cF(&c));
        C_setAtom(mol, i, element, 0, nullptr, x, y, z);
    }
    c = r.bondData;
    for (int i = 0; i < r.bonds; ++i) {
        const int a = static_cast<int>(Bread2cF(&c)), b = static_cast<int>(Bread2cF(&c));
        C_setBond(mol, i, a, b, static_cast<int>(Bread2cF(&c)));
    }
    c = r.transitionData;
    for (int i = 0; i < r.transitions; ++i) {
        int t[4];
        for (int& v : t) {
            const unsigned raw = Bread2cF(&c);
            // In a record of 5 atoms, 4 stays 4, while 7 and 0xFFFF both become -1.
            v = raw >= static_cast<unsigned>(r.atoms) ? -1 : static_cast<int>(raw);
        }
        C_setTransition(mol, i, t[0], t[1], t[2], t[3]);
    }
    return mol;
}

// The payload of the next in-use block from the current position; false
// at the end or where a length runs past the end of the file.
bool nextInUse(FILE* file, long size, long* payloadOffset, uint32_t* length) {
    FileBlockHeader header{};
    while (ReadHeader(&header, file)) {
        const long payload = std::ftell(file);
        // The length comes from the file, so it is compared with the bytes left before anyone
        // allocates or seeks by it.
        if (payload < 0 || static_cast<uint64_t>(header.length) > static_cast<uint64_t>(size - payload)) return false;
        if (header.inUse) {
            *payloadOffset = payload;
            *length = header.length;
            return true;
        }
        // Free blocks are stepped over by their stored length.
        if (std::fseek(file, payload + static_cast<long>(header.length), SEEK_SET) != 0) return false;
    }
    return false;
}

}  // namespace

int writeDB(FILE* file, char* name, const int* key, const CMol* mol) {
    const std::string text = name ? name : "";
    // Released right after copying, so every return path has taken over the name. It must come
    // from malloc or strdup.
    std::free(name);
    // A null key is stored as the terminating 0 alone, hence one entry.
    const int K = key ? keyEntries(key) : 1;
    const uint64_t N = text.size() + 1;
    const uint64_t size = N + 2ull * K + 14ull * mol->atomCount + 6ull * mol->bondCount + 8ull * mol->transitionCount + 10;
    // All limits are tested before Fmalloc, so a refused record leaves the file unchanged.
    if (text.size() > static_cast<size_t>(kTsNameMax) || size > kTsRecordBuffer || mol->atomCount > 0xFFFE) return 0;
    if (!Fmalloc(static_cast<uint32_t>(size), file)) return 0;
    // Fmalloc leaves the stream right behind the new header, so the fields can follow without a
    // seek. Their order must match decode.
    int ok = Fwrite2cF(static_cast<int>(N), file) && Fwrite1cBuf(text.c_str(), N, file) && Fwrite2cF(K, file);
    for (int i = 0; i < K && ok; ++i) ok = Fwrite2cF(key ? key[i] : 0, file);
    ok = ok && Fwrite2cF(mol->atomCount, file) && Fwrite2cF(mol->bondCount, file) &&
         Fwrite2cF(mol->transitionCount, file);
    for (int i = 0; i < mol->atomCount && ok; ++i) {
        const CMolAtom& a = mol->atoms[i];
        ok = Fwrite4fF(a.x, file) && Fwrite4fF(a.y, file) && Fwrite4fF(a.z, file) && Fwrite2cF(a.element, file);
    }
    for (int i = 0; i < mol->bondCount && ok; ++i) {
        const CMolBond* b = mol->bonds[i];
        ok = Fwrite2cF(b->atom1, file) && Fwrite2cF(b->atom2, file) && Fwrite2cF(b->order, file);
    }
    for (int i = 0; i < mol->transitionCount && ok; ++i) {
        const CMolTransition& t = mol->transitions[i];
        ok = Fwrite2cF(t.atom1, file) && Fwrite2cF(t.atom2, file) && Fwrite2cF(t.atom3, file) &&
             Fwrite2cF(t.atom4, file);
    }
    // Flushing brings out write errors still hidden in the stream buffer; the file stays open for
    // the caller.
    return ok && std::fflush(file) == 0 ? 1 : 0;
}

int insertDB(const char* path, const char* name, const int* key, const CMol* mol) {
    FILE* file = std::fopen(path, "r+b");
    if (!file) return 0;
    // writeDB frees the name it is given, so it gets a copy and the caller keeps the original.
    char* copy = name ? strdup(name) : nullptr;
    const int result = writeDB(file, copy, key, mol);
    // A failed close also counts as a failed insert, since buffered data may not have reached the
    // file.
    return std::fclose(file) == 0 ? result : 0;
}

int removeDB(const char* path, int n) {
    FILE* file = std::fopen(path, "r+b");
    if (!file) return 0;
    const long size = fileSizeOf(file);
    long payload = 0;
    uint32_t length = 0;
    int index = 0, result = 0;
    // A negative n matches nothing and gives 0. Blocks are counted by their in-use flag alone,
    // without decoding them.
    while (n >= 0 && nextInUse(file, size, &payload, &length)) {
        if (index++ == n) {
            result = Ffree(payload, file);
            break;
        }
        if (std::fseek(file, payload + static_cast<long>(length), SEEK_SET) != 0) break;
    }
    std::fclose(file);
    return result;
}

CMol* readDB(FILE* file, const char* name, const int* key) {
    // At least one criterion is required, and an empty key is refused.
    if ((!name && !key) || (key && key[0] == 0)) return nullptr;
    const long size = fileSizeOf(file);
    long payload = 0;
    uint32_t length = 0;
    while (nextInUse(file, size, &payload, &length)) {
        const long next = payload + static_cast<long>(length);
        // Blocks larger than any record the writer makes are skipped.
        std::vector<uint8_t> buffer;
        bool read = false;
        if (length <= kTsRecordBuffer) {
            buffer.resize(length);
            read = length == 0 || std::fread(buffer.data(), 1, length, file) == length;
        }
        // Moving on before decoding leaves the stream at the next block whether the record is
        // skipped or returned. Repeated calls, as in filterDB, depend on this.
        if (std::fseek(file, next, SEEK_SET) != 0) return nullptr;
        if (!read) continue;
        const Record r = decode(buffer);
        if (!r.valid) continue;
        if (name && r.name != name) continue;
        if (key) {
            const int K = keyEntries(key);
            // Both counts include the terminator, so a key that is merely a prefix of the other
            // does not match.
            if (static_cast<int>(r.key.size()) != K) continue;
            bool same = true;
            // The file holds only 16 bits per entry, so the wanted key is reduced in the same way:
            // -2 is compared as 65534 and 70000 as 4464.
            for (int i = 0; i < K && same; ++i) same = r.key[i] == storedEntry(key[i]);
            if (!same) continue;
        }
        return build(r);
    }
    return nullptr;
}

int filterDB(const char* path, const int* key, CMol*** list) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    std::vector<CMol*> found;
    while (CMol* mol = readDB(file, nullptr, key)) found.push_back(mol);
    std::fclose(file);
    // The list grows in steps of 100 entries.
    const size_t capacity = (found.size() / 100 + 1) * 100;
    *list = static_cast<CMol**>(std::calloc(capacity, sizeof(CMol*)));
    if (!*list) {
        // Without an array the caller could not reach the molecules, so they are released here.
        for (CMol* m : found) freeMol(m);
        return 0;
    }
    // The capacity always exceeds the count: 99 entries get 100 slots and 100 get 200. With
    // calloc, at least one null pointer follows the last entry.
    for (size_t i = 0; i < found.size(); ++i) (*list)[i] = found[i];
    return static_cast<int>(found.size());
}

// Checks only the name field, not the rest of the record, and allows payloads above the limit that
// readDB applies.
int listDB(const char* path, char*** names) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return 0;
    const long size = fileSizeOf(file);
    std::vector<char*> found;
    long payload = 0;
    uint32_t length = 0;
    while (nextInUse(file, size, &payload, &length)) {
        std::vector<uint8_t> buffer(length);
        const bool read = length == 0 || std::fread(buffer.data(), 1, length, file) == length;
        if (std::fseek(file, payload + static_cast<long>(length), SEEK_SET) != 0) break;
        // Three bytes are the least that can hold the name length and an empty name with its zero.
        if (!read || length < 3) continue;
        const unsigned N = buffer[0] | (buffer[1] << 8);
        // The name starts at byte 2, so its last byte is at 1 + N: for N = 4 it fills bytes 2 to
        // 5. The zero there keeps strdup inside the buffer.
        if (N < 1 || 2ull + N > length || buffer[1 + N] != 0) continue;
        found.push_back(strdup(reinterpret_cast<const char*>(buffer.data() + 2)));
    }
    std::fclose(file);
    *names = static_cast<char**>(std::calloc((found.size() / 100 + 1) * 100, sizeof(char*)));
    if (!*names) {
        for (char* s : found) std::free(s);
        return 0;
    }
    for (size_t i = 0; i < found.size(); ++i) (*names)[i] = found[i];
    return static_cast<int>(found.size());
}
