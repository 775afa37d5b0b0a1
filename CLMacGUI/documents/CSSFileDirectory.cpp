// Compound file: path syntax, the directory tree of storages and streams,
// finding, creating, listing and deleting entries, and opening streams.
//
// The children of a storage form a binary search tree ordered by Compare
// (length first, then bytes, case-sensitive). New entries are black leaves;
// the tree is never rebalanced. Files made by other writers order their
// trees case-insensitively, so a lookup that misses in the tree order falls
// back to visiting the whole sibling tree.
#include "CLMacGUI/documents/CSSFile.h"

#include <string>

#include <algorithm>
#include <cstring>

namespace {

// In a 64-byte name field, 31 two-byte units take 62 bytes and the terminating unit takes the last
// two.
constexpr int kMaxComponent = 31;
// Bounds the recursion of DeleteStorageAt, so storages that link back to one another in a damaged
// file end in an error instead of exhausting the call stack.
constexpr int kMaxStorageDepth = 256;

// Counts units up to the first zero unit, or 32 when there is no terminator. If low is given it
// must have room for 32 bytes; it receives the low byte of each unit and no terminator.
int NameUnits(const uint8_t* name, uint8_t* low) {
    int n = 0;
    while (n < 32 && (name[2 * n] | name[2 * n + 1])) {
        if (low) low[n] = name[2 * n];
        ++n;
    }
    return n;
}

std::string EntryName(const SSDirEntry& e) {
    std::string name;
    // The stored length includes the terminator, so for "abc" it is 8 and gives 4 units; the zero
    // check ends the loop at the fourth. The cap of 32 keeps a bad length from reading past the
    // name field.
    int units = std::min(32, int(e.nameLength / 2));
    for (int i = 0; i < units; ++i) {
        if (!(e.name[2 * i] | e.name[2 * i + 1])) break;
        name += char(e.name[2 * i]);
    }
    return name;
}

}  // namespace

// Accepts absolute paths such as "/a/b" and refuses "a", "//a" and "/a/". A lone "/" is refused
// too, so the root cannot be named by a path. Lengths are counted in bytes, and the 32nd byte of a
// component fails.
int CSSFile::VerifyPath(const char* path) {
    if (!path || path[0] != '/') return -1;
    int component = 0;
    for (const char* p = path + 1;; ++p) {
        if (*p == '/' || *p == '\0') {
            if (component == 0) return -1;  // "//", or a trailing "/"
            if (*p == '\0') return 1;
            component = 0;
        } else if (++component > kMaxComponent) {
            return -1;
        }
    }
}

// Components count from 1. The result is 2 when another component follows, 1 for the last, 0 when
// there is no such component and -1 for a path that is not absolute. For "/a/bc", component 1
// gives "a" and 2, component 2 gives "bc" and 1, component 3 gives 0.
int CSSFile::ParsePath(const char* path, int component, uint8_t name[kSSNameBytes]) {
    memset(name, 0, kSSNameBytes);
    if (!path || path[0] != '/') return -1;
    int slashes = 0;
    const char* p = path;
    for (; *p; ++p) {
        if (*p == '/' && ++slashes == component) break;
    }
    if (slashes < component || component < 1) return 0;
    ++p;
    int n = 0;
    // Bytes beyond the 31st are dropped, but the scan goes on to the end of the component so that
    // the result still tells whether more follows. The cleared buffer already holds the high bytes
    // and the terminator.
    for (; *p && *p != '/'; ++p)
        if (n < kMaxComponent) name[2 * n++] = uint8_t(*p);
    return *p == '/' ? 2 : 1;
}

int CSSFile::ParseMode(const char* mode, int* flags) {
    // The flags are sums of the access bits: 7 is truncate, create and write (1 + 2 + 4), 12 is
    // write and read (4 + 8), and 15 is all four. The mode must match an entry exactly; otherwise
    // the flags stay 0.
    static const struct {
        const char* mode;
        int flags;
    } kModes[] = {{"r", 8}, {"rb", 8}, {"r+", 12}, {"rb+", 12}, {"w", 7}, {"wb", 7}, {"w+", 15}, {"wb+", 15}};
    *flags = 0;
    if (!mode) return -1;
    for (const auto& m : kModes)
        if (strcmp(mode, m.mode) == 0) {
            *flags = m.flags;
            return 1;
        }
    return -1;
}

int CSSFile::Compare(const uint8_t* a, const uint8_t* b) {
    uint8_t la[32], lb[32];
    int na = NameUnits(a, la), nb = NameUnits(b, lb);
    // Length decides before content, so "z" sorts before "aa". Insertion and lookup must share
    // this order, or new leaves would land where the ordered walk does not look.
    if (na != nb) return na < nb ? -1 : 1;
    int c = memcmp(la, lb, size_t(na));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Finds name among the siblings whose tree starts at top; holder is the
// entry whose child link is top. parent gets the entry whose link leads to
// the one found.
int CSSFile::FindInTree(int32_t top, int32_t holder, const uint8_t* name, int32_t* index, int32_t* parent) {
    // Siblings that link in a circle would keep the walk going forever; the directory's capacity
    // caps the number of steps.
    const uint32_t limit = DirectoryCapacity();
    SSDirEntry e;
    // A match at the top of the tree is linked from the storage's child field, so the storage
    // itself is the first candidate for parent.
    int32_t current = top, previous = holder;
    for (uint32_t steps = 0; current != kSSNoStream && steps <= limit; ++steps) {
        if (LoadDirectoryEntry(current, &e) != 1) break;
        int c = Compare(name, e.name);
        if (c == 0) {
            *index = current;
            *parent = previous;
            return 1;
        }
        previous = current;
        current = c < 0 ? e.left : e.right;
    }
    // Whole-tree visit, for trees ordered by another writer's comparison.
    std::vector<std::pair<int32_t, int32_t>> pending{{top, holder}};
    for (uint32_t visited = 0; !pending.empty() && visited <= limit; ++visited) {
        auto [at, from] = pending.back();
        pending.pop_back();
        if (at == kSSNoStream || LoadDirectoryEntry(at, &e) != 1) continue;
        if (Compare(name, e.name) == 0) {
            *index = at;
            *parent = from;
            return 1;
        }
        pending.push_back({e.left, at});
        pending.push_back({e.right, at});
    }
    return -1;
}

// The prefix of path up to and including its component-th component.
static std::string PathPrefix(const char* path, int component) {
    // Stops at the slash after the wanted component or at the end of the string: "/a/b/c" with
    // component 2 gives "/a/b".
    const char* p = path;
    for (int seen = 0; *p; ++p)
        if (*p == '/' && ++seen == component + 1) break;
    return std::string(path, size_t(p - path));
}

// FindInTree through the cache of entries found or made by path; the cache
// holds only what is in the file and is emptied by every deletion.
int CSSFile::FindCached(const std::string& prefix, int32_t top, int32_t holder, const uint8_t* name, int32_t* index,
                        int32_t* parent) {
    // The key is the full path prefix, so equal names in different storages stay apart. A hit uses
    // neither top nor holder.
    auto hit = foundPaths_.find(prefix);
    if (hit != foundPaths_.end()) {
        *index = hit->second.first;
        *parent = hit->second.second;
        return 1;
    }
    if (FindInTree(top, holder, name, index, parent) != 1) return -1;
    // Adding a leaf leaves the links to existing entries as they are, so stored pairs survive
    // insertions. Misses are not stored, because a later creation would make them wrong.
    foundPaths_[prefix] = {*index, *parent};
    return 1;
}

// Descends one component at a time, searching the sibling tree under each storage found. The
// parent returned is the entry whose link leads to the result, which may be a sibling rather than
// the containing storage; DeleteDirectoryEntry relies on that. Null output pointers are skipped.
int CSSFile::FindDirectoryEntry(const char* path, int* type, int32_t* index, int32_t* parent) {
    if (!IsOpen() || VerifyPath(path) != 1) return -1;
    uint8_t name[kSSNameBytes];
    int32_t holder = 0, top = root_.child;
    for (int component = 1;; ++component) {
        int more = ParsePath(path, component, name);
        int32_t found, from;
        if (more <= 0 || FindCached(PathPrefix(path, component), top, holder, name, &found, &from) != 1) return -1;
        SSDirEntry e;
        if (LoadDirectoryEntry(found, &e) != 1) return -1;
        if (more == 1) {
            if (type) *type = e.type;
            if (index) *index = found;
            if (parent) *parent = from;
            return 1;
        }
        holder = found;
        top = e.child;
    }
}

// Writes a new entry without linking it to anything; the caller must then store the index in a
// child, left or right link.
int CSSFile::InsertDirectoryEntry(const uint8_t name[kSSNameBytes], int type, int32_t* index) {
    if (!IsOpen() || readOnly_) return -1;
    // The last sector of the directory chain (which must end the chain) and
    // its position in it, from the chain and sectors read so far.
    if (DirectoryCapacity() == 0) return -1;
    int32_t sector = dirChain_.back();
    uint32_t position = uint32_t(dirChain_.size() - 1);
    if (position > fat_.size() || fat_[size_t(sector)] != kSSEndOfChain) return -1;
    const uint8_t* bytes = DirectorySectorBytes(position);
    if (!bytes) return -1;
    int slot = 0;
    // Scans from the top for the last slot with a nonzero byte and takes the one after it. With
    // slots 0 and 2 in use the result is 3, and the gap at 1 stays; with slot 3 in use the result
    // is 4, meaning the sector is full.
    for (int s = 3; s >= 0; --s) {
        const uint8_t* b = bytes + 128 * s;
        bool used = false;
        for (int i = 0; i < 128 && !used; ++i) used = b[i] != 0;
        if (used) {
            slot = s + 1;
            break;
        }
    }
    if (slot == 4) {
        int32_t next;
        // The new sector is marked as the end of the chain before the old last sector points to
        // it, so the chain never leads into an entry still marked free.
        if (NewSector(0, &next) != 1 || SetFat(next, kSSEndOfChain) != 1 || SetFat(sector, next) != 1) return -1;
        sector = next;
        ++position;
        slot = 0;
    }
    // Keeps the index within int32_t: the largest position allowed, 536870910, gives at most 4 *
    // 536870910 + 3 = 2147483643.
    if (position >= uint32_t(INT32_MAX) / 4) return -1;
    SSDirEntry e{};
    memcpy(e.name, name, kSSNameBytes);
    // Forces a terminator into the last unit, so the length computed next is at most 64. A name of
    // two characters gets 2 * 2 + 2 = 6.
    e.name[62] = e.name[63] = 0;
    e.nameLength = uint16_t(2 * NameUnits(e.name, nullptr) + 2);
    e.type = uint8_t(type);
    e.colour = 1;
    // Zero is the index of the root entry, so the cleared links must be set to "none" explicitly.
    e.left = e.right = e.child = kSSNoStream;
    e.start = kSSEndOfChain;
    int32_t newIndex = int32_t(4 * position) + slot;
    if (WriteDirectoryEntry(newIndex, e) != 1) return -1;
    *index = newIndex;
    return 1;
}

// Creates the last component and also any storages missing on the way to it. Success returns the
// entry's index, not 1. An entry that already exists is returned as it is if its type matches;
// another type is an error.
int CSSFile::CreateDirectoryEntry(const char* path, int type, int32_t* index) {
    if (!IsOpen() || readOnly_ || VerifyPath(path) != 1) return -1;
    uint8_t name[kSSNameBytes];
    int32_t holder = 0;
    SSDirEntry holderEntry = root_;
    const uint32_t limit = DirectoryCapacity();
    for (int component = 1;; ++component) {
        int more = ParsePath(path, component, name);
        if (more <= 0) return -1;
        int expected = more == 1 ? type : kSSTypeStorage;
        int32_t found = kSSNoStream, from;
        if (holderEntry.child == kSSNoStream) {
            // The entry is written before the storage links to it, so a failure in between leaves
            // an unlinked entry rather than a link to an empty slot.
            if (InsertDirectoryEntry(name, expected, &found) != 1) return -1;
            holderEntry.child = found;
            if (WriteDirectoryEntry(holder, holderEntry) != 1) return -1;
        } else if (FindCached(PathPrefix(path, component), holderEntry.child, holder, name, &found, &from) == 1) {
            SSDirEntry e;
            if (LoadDirectoryEntry(found, &e) != 1 || e.type != expected) return -1;
        } else {
            // Add a leaf where the tree order puts the name.
            int32_t current = holderEntry.child;
            for (uint32_t steps = 0;; ++steps) {
                SSDirEntry e;
                if (steps > limit || LoadDirectoryEntry(current, &e) != 1) return -1;
                int c = Compare(name, e.name);
                // The search before this walk missed, so meeting the name here means the two
                // disagree; failing avoids a duplicate.
                if (c == 0) return -1;
                // The reference points into the local copy e, so assigning to it below changes the
                // copy that is then written back as the new leaf's parent.
                int32_t& link = c < 0 ? e.left : e.right;
                if (link != kSSNoStream) {
                    current = link;
                    continue;
                }
                if (InsertDirectoryEntry(name, expected, &found) != 1) return -1;
                link = found;
                if (WriteDirectoryEntry(current, e) != 1) return -1;
                break;
            }
        }
        if (more == 1) {
            if (index) *index = found;
            return found;
        }
        if (LoadDirectoryEntry(found, &holderEntry) != 1) return -1;
        holder = found;
    }
}

// Returns the directory index of the stream, or a negative code that tells the cause: -1 not open,
// -2 writing to a read-only file, -4 bad path, -5 missing and not to be created, -6 not a stream,
// -7 clearing failed, -8 creation failed.
int CSSFile::OpenStream(const char* path, int flags) {
    if (!IsOpen()) return -1;
    if ((flags & kSSWrite) && readOnly_) return -2;
    if (VerifyPath(path) != 1) return -4;
    int type;
    int32_t index, parent;
    if (FindDirectoryEntry(path, &type, &index, &parent) == 1) {
        if (type != kSSTypeStream) return -6;
        if ((flags & kSSTruncate) && ClearStream(index) != 1) return -7;
        return index;
    }
    // Mode "r+" (12) lacks the create bit, so a missing stream ends here, while "w" (7) goes on to
    // create it.
    if (!(flags & kSSCreate) || readOnly_) return -5;
    if (CreateDirectoryEntry(path, kSSTypeStream, &index) < 0) return -8;
    return index;
}

// Also succeeds when the storage already exists.
int CSSFile::CreateStorage(const std::string& path) {
    int32_t index;
    return CreateDirectoryEntry(path.c_str(), kSSTypeStorage, &index) < 0 ? -1 : 1;
}

int CSSFile::DeleteStream(const std::string& path) {
    if (!IsOpen() || readOnly_ || VerifyPath(path.c_str()) != 1) return -1;
    int type;
    int32_t index, parent;
    if (FindDirectoryEntry(path.c_str(), &type, &index, &parent) != 1 || type != kSSTypeStream) return -1;
    // The data must be cleared while the entry still exists, since deleting the entry wipes the
    // start sector recorded in it.
    if (ClearStream(index) != 1) return -1;
    return DeleteDirectoryEntry(path.c_str());
}

// Unlinks one entry from its sibling tree and empties its slot. It touches neither stream data nor
// a storage's children, so callers must remove those first.
int CSSFile::DeleteDirectoryEntry(const char* path) {
    if (!IsOpen() || readOnly_ || VerifyPath(path) != 1) return -1;
    int type;
    int32_t index, parent;
    if (FindDirectoryEntry(path, &type, &index, &parent) != 1) return -1;
    // Links change and slots are freed: nothing found before stays known.
    foundPaths_.clear();
    SSDirEntry e, p;
    if (LoadDirectoryEntry(index, &e) != 1 || LoadDirectoryEntry(parent, &p) != 1) return -1;
    // The left subtree moves up if there is one, otherwise the right; for a leaf both are missing
    // and the link becomes "none".
    int32_t replacement = e.left != kSSNoStream ? e.left : e.right;
    if (p.left == index) {
        p.left = replacement;
    } else if (p.child == index) {
        p.child = replacement;
    } else if (p.right == index) {
        p.right = replacement;
    } else {
        return -1;
    }
    if (WriteDirectoryEntry(parent, p) != 1) return -1;
    // Every name in the left subtree sorts before every name in the right one, so the right can
    // hang below the left's largest entry. If e has left L, whose right is M, and right R, then L
    // takes e's place and R becomes the right link of M.
    if (e.left != kSSNoStream && e.right != kSSNoStream) {
        // The right subtree hangs under the largest entry of the left one.
        int32_t current = e.left;
        SSDirEntry x;
        const uint32_t limit = DirectoryCapacity();
        for (uint32_t steps = 0;; ++steps) {
            if (steps > limit || LoadDirectoryEntry(current, &x) != 1) return -1;
            if (x.right == kSSNoStream) break;
            current = x.right;
        }
        x.right = e.right;
        if (WriteDirectoryEntry(current, x) != 1) return -1;
    }
    // An all-zero entry has the empty type and is what InsertDirectoryEntry recognises as an
    // unused slot.
    return WriteDirectoryEntry(index, SSDirEntry{});
}

int CSSFile::DeleteStorageAt(const std::string& path, int depth) {
    if (!IsOpen() || readOnly_ || VerifyPath(path.c_str()) != 1) return -1;
    int type;
    int32_t index, parent;
    // A path that is not found counts as already deleted and reports success.
    if (FindDirectoryEntry(path.c_str(), &type, &index, &parent) != 1) return 1;
    if (type != kSSTypeStorage || depth > kMaxStorageDepth) return -1;
    std::vector<std::string> storages, streams;
    // The names are collected before anything is deleted, because each deletion relinks the tree
    // being listed.
    if (StorageList(path, storages) != 1) return -1;
    for (const std::string& name : storages)
        if (DeleteStorageAt(path + "/" + name, depth + 1) != 1) return -1;
    // StreamList would lock lock_ again, and a std::mutex already held by the caller cannot be
    // taken twice by the same thread, so the unlocked helper is used.
    if (ListChildren(path, kSSTypeStream, streams) != 1) return -1;
    for (const std::string& name : streams)
        if (DeleteStream(path + "/" + name) != 1) return -1;
    return DeleteDirectoryEntry(path.c_str());
}

int CSSFile::DeleteStorage(const std::string& path) { return DeleteStorageAt(path, 0); }

// Appends the names of the children of the given type in tree order and, as a side effect, enters
// children of every type into foundPaths_, which spares later lookups their search. On an error,
// names may already hold part of the list.
int CSSFile::ListChildren(const std::string& path, uint8_t type, std::vector<std::string>& names) {
    int found;
    int32_t index, parent;
    if (FindDirectoryEntry(path.c_str(), &found, &index, &parent) != 1 || found != kSSTypeStorage) return -1;
    SSDirEntry storage;
    if (LoadDirectoryEntry(index, &storage) != 1) return -1;
    // In-order walk (left, entry, right) with an explicit stack of entries
    // and the entries linking to them.
    const uint32_t limit = DirectoryCapacity();
    std::vector<std::pair<int32_t, int32_t>> stack;
    std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> children;
    int32_t current = storage.child, from = index;
    uint32_t steps = 0;
    SSDirEntry e;
    while (current != kSSNoStream || !stack.empty()) {
        while (current != kSSNoStream) {
            // Each entry should be pushed once, so more pushes than the directory has entries
            // means the links form a loop.
            if (++steps > limit || LoadDirectoryEntry(current, &e) != 1) return -1;
            stack.push_back({current, from});
            from = current;
            current = e.left;
        }
        const auto [at, linker] = stack.back();
        stack.pop_back();
        // The descent to the left has reused e for other entries, so the popped one is loaded
        // again.
        if (LoadDirectoryEntry(at, &e) != 1) return -1;
        std::string name = EntryName(e);
        if (e.type == type) names.push_back(name);
        // Only a name a path can spell and a search would match exactly.
        if (!name.empty() && name.size() <= size_t(kMaxComponent) &&
            name.find_first_of(std::string("/\0", 2)) == std::string::npos &&
            size_t(NameUnits(e.name, nullptr)) == name.size())
            children.push_back({std::move(name), {at, linker}});
        from = at;
        current = e.right;
    }
    // The children are now known by path, as a search would find them; a name
    // met twice (a damaged tree) is left to the search.
    std::sort(children.begin(), children.end());
    // Sorting has put equal names next to each other, so comparing with both neighbours finds
    // every repeat.
    for (size_t i = 0; i < children.size(); ++i) {
        const bool twice = (i > 0 && children[i - 1].first == children[i].first) ||
                           (i + 1 < children.size() && children[i + 1].first == children[i].first);
        // emplace keeps a pair that is already known for the path.
        if (!twice) foundPaths_.emplace(path + "/" + children[i].first, children[i].second);
    }
    return 1;
}

int CSSFile::StreamList(const std::string& path, std::vector<std::string>& names) {
    std::lock_guard<std::mutex> guard(lock_);
    return ListChildren(path, kSSTypeStream, names);
}

// Takes no lock, which lets DeleteStorageAt call it while its caller holds one.
int CSSFile::StorageList(const std::string& path, std::vector<std::string>& names) {
    return ListChildren(path, kSSTypeStorage, names);
}
