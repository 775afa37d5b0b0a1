// The free-label register (see FreeLabel.h).
#include "CLMacGUI/model/FreeLabel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/model/Elements.h"

namespace {

// Hands out, reserves and takes back label numbers by editing sorted linked lists of free ranges.
// Each request passes through parseLabel, which splits the text and finds the chain: an element
// slot for labels such as C7, otherwise a hash entry keyed by the prefix. Reserving cuts a number
// out of a range, releasing puts it back, and nextFreeRec takes the first number of the head
// range. A chain always ends in an open range, so it never runs empty. The FreeLabelList owns all
// of this memory, and addFreeLabelList must set it up before any other call.
constexpr long kMaxLabelNumber = 999999999;

// A label split into prefix and number (-1 when it has none).
struct LabelSyntax {
    int prefixLength;
    long number;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Scans for the last non-digit, so only the trailing digits can be the number: C7 gives prefix
// length 1 and number 7, and A1B12 gives 3 and 12. Zeros that lead the number stay with the
// prefix, so C07 gives length 2 and number 7. With no usable number the whole text is the prefix.
LabelSyntax splitLabel(const char* label) {
    int length = static_cast<int>(std::strlen(label));
    int lastNonDigit = -1;
    for (int i = 0; i < length; ++i)
        if (!isDigit(label[i])) lastNonDigit = i;
    if (lastNonDigit < 0) return {length, -1};  // digits only: the whole text
    int p = lastNonDigit + 1;
    while (p < length && label[p] == '0') ++p;
    // Only zeros after the prefix (C0), or more than nine digits, count as no number. Nine digits
    // always fit an int, which lets parseLabel narrow the result.
    if (p == length || length - p > 9) return {length, -1};
    long n = std::strtol(label + p, nullptr, 10);
    if (n < 1 || n > kMaxLabelNumber) return {length, -1};
    return {p, n};
}

// Atomic number when the prefix is an element prefix (at most two
// characters whose leading letters are an element symbol), else 0.
int elementOfPrefix(const char* label, int prefixLength) {
    if (prefixLength < 1 || prefixLength > 2) return 0;
    char symbol[3] = {0, 0, 0};
    int n = 0;
    // Stops at a digit so that the zero kept in the prefix of C07 is dropped and the symbol looked
    // up is C. C07 and C7 therefore share one chain, while C007 has a prefix of three characters
    // and goes to the hash table.
    while (n < prefixLength && !isDigit(label[n])) {
        symbol[n] = label[n];
        ++n;
    }
    return n > 0 ? atomName2Num(symbol) : 0;
}

// Case-insensitive (FNV-1a over lower-case bytes), as prefixes compare.
uint32_t prefixHash(const char* prefix, int length) {
    uint32_t h = 2166136261u;
    for (int i = 0; i < length; ++i) {
        h ^= static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(prefix[i])));
        h *= 16777619u;
    }
    return h;
}

// Moves every entry into a table four times larger; the table stays as it
// was when memory runs out.
void growBuckets(FreeLabelList* list) {
    // Bounds the size so that the multiplication by four stays within int. At the bound, or when
    // calloc fails, the chains just get longer and lookups still work.
    if (list->bucketCount > (1 << 24)) return;
    const int count = list->bucketCount * 4;
    FreeString** grown = static_cast<FreeString**>(std::calloc(static_cast<size_t>(count), sizeof(FreeString*)));
    if (!grown) return;
    for (int b = 0; b < list->bucketCount; ++b)
        for (FreeString* entry = list->buckets[b]; entry;) {
            // The successor is read first because relinking the entry overwrites its next pointer.
            FreeString* next = entry->next;
            // The mask picks a bucket only because the count is a power of two: 64 times 4 gives
            // 256, mask 255.
            const uint32_t slot = prefixHash(entry->prefix, entry->length) & static_cast<uint32_t>(count - 1);
            entry->next = grown[slot];
            grown[slot] = entry;
            entry = next;
        }
    std::free(list->buckets);
    list->buckets = grown;
    list->bucketCount = count;
}

bool samePrefix(const FreeString* entry, const char* prefix, int length) {
    if (entry->length != length) return false;
    for (int i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(entry->prefix[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

void freeChain(FreeLabel* range) {
    while (range) {
        FreeLabel* next = range->next;
        std::free(range);
        range = next;
    }
}

// Where the head of the chain that parseLabel found is stored, so a range
// can be unlinked from the head.
FreeLabel** chainHead(FreeLabelList* list, int slot, FreeString* entry) {
    if (entry) return &entry->ranges;
    return &list->elementSlots[slot];
}

}  // namespace

// The memory is not initialised; the caller must set all three fields, and gets null when memory
// runs out.
FreeLabel* newFreeLabel() { return static_cast<FreeLabel*>(std::malloc(sizeof(FreeLabel))); }

FreeString* newFreeString() {
    // calloc leaves prefix, length, used and next at zero; parseLabel fills in the prefix and
    // links the entry into its bucket.
    FreeString* entry = static_cast<FreeString*>(std::calloc(1, sizeof(FreeString)));
    if (!entry) return nullptr;
    entry->ranges = newFreeLabel();
    if (!entry->ranges) {
        std::free(entry);
        return nullptr;
    }
    *entry->ranges = {1, 1, nullptr};
    return entry;
}

int addFreeLabelList(FreeLabelList* list, int elementSlots) {
    // All fields are cleared before the first allocation, so a failure at any point leaves a list
    // that freeFreeLabelList can handle.
    list->elementSlotCount = 0;
    list->elementSlots = nullptr;
    list->buckets = nullptr;
    list->bucketCount = 0;
    list->entryCount = 0;
    if (elementSlots > 0) {
        // The chains are made as elements are first met (elementChain).
        list->elementSlots = static_cast<FreeLabel**>(std::calloc(elementSlots, sizeof(FreeLabel*)));
        if (!list->elementSlots) return 0;
        list->elementSlotCount = elementSlots;
    }
    list->buckets = static_cast<FreeString**>(std::calloc(kFreeLabelBuckets, sizeof(FreeString*)));
    if (!list->buckets) {
        // Gives back the element slots made just above and clears the fields again.
        freeFreeLabelList(list);
        return 0;
    }
    list->bucketCount = kFreeLabelBuckets;
    return 1;
}

namespace {

// Frees every prefix entry of the buckets and leaves the buckets empty.
void emptyBuckets(FreeLabelList* list) {
    for (int b = 0; list->buckets && b < list->bucketCount; ++b) {
        FreeString* entry = list->buckets[b];
        while (entry) {
            FreeString* next = entry->next;
            std::free(entry->prefix);
            freeChain(entry->ranges);
            std::free(entry);
            entry = next;
        }
        list->buckets[b] = nullptr;
    }
}

}  // namespace

void freeFreeLabelList(FreeLabelList* list) {
    if (!list) return;
    for (int i = 0; i < list->elementSlotCount; ++i) freeChain(list->elementSlots[i]);
    std::free(list->elementSlots);
    emptyBuckets(list);
    std::free(list->buckets);
    list->elementSlotCount = 0;
    list->elementSlots = nullptr;
    list->buckets = nullptr;
    list->bucketCount = 0;
    list->entryCount = 0;
}

void resetFreeLabelList(FreeLabelList* list) {
    if (!list) return;
    for (int i = 0; i < list->elementSlotCount; ++i) {
        FreeLabel* head = list->elementSlots[i];
        if (!head) continue;
        // Only the ranges after the head are freed; the head is then rewritten as the open range
        // from 1, so a slot once used needs no new allocation.
        freeChain(head->next);
        *head = {1, 1, nullptr};
    }
    emptyBuckets(list);
    list->entryCount = 0;
}

FreeLabel* elementChain(FreeLabelList* list, int slot) {
    if (slot < 0 || slot >= list->elementSlotCount) return nullptr;
    // A reference into the slot array, so the chain made below is stored in the register and not
    // just returned.
    FreeLabel*& head = list->elementSlots[slot];
    if (!head) {
        head = newFreeLabel();
        if (head) *head = {1, 1, nullptr};
    }
    return head;
}

int parseLabel(FreeLabelList* list, const char* label, int* slot, FreeLabel** ranges, FreeString** entry) {
    LabelSyntax syntax = splitLabel(label);
    *slot = 0;
    *ranges = nullptr;
    *entry = nullptr;
    // Only numbered labels use the element slots. A bare C goes to the hash table, because the
    // used flag that marks a bare label exists only in a FreeString. A register without element
    // slots sends every label there.
    if (syntax.number > 0 && list->elementSlotCount > 0) {
        int z = elementOfPrefix(label, syntax.prefixLength);
        if (z > 0 && z < list->elementSlotCount) {
            *ranges = elementChain(list, z);
            if (!*ranges) return 0;
            *slot = z;
            return static_cast<int>(syntax.number);
        }
    }
    if (!list->buckets) return 0;
    const uint32_t hash = prefixHash(label, syntax.prefixLength);
    FreeString* found = list->buckets[hash & static_cast<uint32_t>(list->bucketCount - 1)];
    while (found && !samePrefix(found, label, syntax.prefixLength)) found = found->next;
    if (!found) {
        found = newFreeString();
        if (!found) return 0;
        found->prefix = static_cast<char*>(std::malloc(syntax.prefixLength + 1));
        if (!found->prefix) {
            freeChain(found->ranges);
            std::free(found);
            return 0;
        }
        std::memcpy(found->prefix, label, syntax.prefixLength);
        found->prefix[syntax.prefixLength] = 0;
        found->length = syntax.prefixLength;
        // Grows when entries exceed twice the buckets: the 129th entry takes 64 buckets to 256.
        // The new entry is not linked yet, so growBuckets does not move it.
        if (++list->entryCount > 2 * list->bucketCount) growBuckets(list);
        // The bucket is worked out again here because growth changes the mask.
        FreeString** head = &list->buckets[hash & static_cast<uint32_t>(list->bucketCount - 1)];
        found->next = *head;
        *head = found;
    }
    *entry = found;
    *ranges = found->ranges;
    return static_cast<int>(syntax.number);
}

// Walks the sorted chain to the range that holds the number and cuts it out. A number that falls
// before a range, in a gap, is already taken. When memory runs out it answers 1 although the
// number may not be recorded.
int reserveLabel(FreeLabelList* list, const char* label) {
    int slot;
    FreeLabel* range;
    FreeString* entry;
    int a = parseLabel(list, label, &slot, &range, &entry);
    if (a < 0) {
        if (!entry) return 1;
        if (entry->used) return 0;
        entry->used = 1;
        return 1;
    }
    if (!range) return 1;  // the register could not record it
    // Tracks the pointer that leads to the current range, so the range can be unlinked whether it
    // is the head or a later one.
    FreeLabel** link = chainHead(list, slot, entry);
    while (range) {
        if (range->next == nullptr) {  // the open-ended last range
            if (a == range->first) {
                range->first = range->last = a + 1;
                return 1;
            }
            if (a < range->first) return 0;
            // Reserving 5 from an open range at 1 leaves 1 to 4 closed and a new open range from
            // 6. The tail is allocated before the old range changes, so a failure leaves the chain
            // whole.
            FreeLabel* tail = newFreeLabel();
            if (!tail) return 1;
            *tail = {a + 1, a + 1, nullptr};
            range->last = a - 1;
            range->next = tail;
            return 1;
        }
        if (a < range->first) return 0;
        if (a <= range->last) {
            if (a == range->first && a == range->last) {
                *link = range->next;
                std::free(range);
            } else if (a == range->first) {
                range->first = a + 1;
            } else if (a == range->last) {
                range->last = a - 1;
            } else {
                // A number strictly inside splits the range: taking 5 from 1 to 9 leaves 1 to 4
                // and 6 to 9.
                FreeLabel* split = newFreeLabel();
                if (!split) return 1;
                *split = {a + 1, range->last, range->next};
                range->last = a - 1;
                range->next = split;
            }
            return 1;
        }
        link = &range->next;
        range = range->next;
    }
    return 0;
}

// Puts the number back by extending a neighbouring range or inserting a new one. Ranges that come
// to touch are not merged; 1 to 4 followed by 5 to 9 is a valid chain.
void releaseLabel(FreeLabelList* list, const char* label) {
    int slot;
    FreeLabel* range;
    FreeString* entry;
    int n = parseLabel(list, label, &slot, &range, &entry);
    if (n < 0) {
        if (entry) entry->used = 0;
        return;
    }
    for (; range; range = range->next) {
        bool last = range->next == nullptr;
        if (n == range->first - 1) {
            range->first = n;
            // The open range must keep first equal to last, so both ends move down.
            if (last) range->last = n;
            return;
        }
        if (!last && n == range->last + 1) {
            range->last = n;
            return;
        }
        if (n < range->first) {
            // Inserts in front without knowing the predecessor: the range's content moves to a new
            // node and the old node becomes the single number n. Pointers to the old node,
            // including the stored head, stay valid.
            FreeLabel* moved = newFreeLabel();
            if (!moved) return;
            *moved = *range;
            *range = {n, n, moved};
            return;
        }
        if (last || n <= range->last) return;  // already free
    }
}

// Expects a chain that is not null. The head node stays at the same address, so the caller's
// pointer and the register's need no update.
int nextFreeRec(char* buf, FreeLabel* ranges, const char* prefix) {
    int n = ranges->first;
    if (ranges->next == nullptr) {
        // The open range past every label in use; the last int has no next.
        ranges->first = ranges->last = n < INT_MAX ? n + 1 : n;
    } else if (ranges->first == ranges->last) {
        // The head held one number, so the next range is copied over it and that node is freed
        // instead.
        FreeLabel* next = ranges->next;
        *ranges = *next;
        std::free(next);
    } else {
        ranges->first = n + 1;
    }
    // prefix and number as "%s%d" prints them, cut to the buffer: a list
    // read labels every atom and bond, and printf's parsing cost more than
    // the rest of the labelling.
    char number[16];
    const size_t numberLength = size_t(std::to_chars(number, number + sizeof number, n).ptr - number);
    const size_t prefixLength = std::strlen(prefix);
    // At most 255 characters are kept, leaving room for the terminator. The cut falls at the end,
    // so a very long prefix loses digits first.
    const size_t kept = std::min(prefixLength + numberLength, size_t(kFreeLabelBufSize - 1));
    const size_t fromPrefix = std::min(prefixLength, kept);
    std::memcpy(buf, prefix, fromPrefix);
    std::memcpy(buf + fromPrefix, number, kept - fromPrefix);
    buf[kept] = '\0';
    return int(kept);
}

void nextFreeString(FreeLabelList* list, const char* prefix, char* buf) {
    int slot;
    FreeLabel* range;
    FreeString* entry;
    parseLabel(list, prefix, &slot, &range, &entry);
    if (!range) {
        buf[0] = 0;
        return;
    }
    nextFreeRec(buf, range, prefix);
}

char* LabelGetNextFreeString(FreeLabelList* list, const char* prefix) {
    char buf[kFreeLabelBufSize];
    nextFreeString(list, prefix, buf);
    return buf[0] ? strdup(buf) : nullptr;
}

// The result is reserved either way: with Pln1 taken and Pln2 free, Pln1 comes back as Pln2, and
// nextFreeRec has already removed 2 from the chain.
char* OVLabelNextFreeIndexedString(FreeLabelList* list, const char* label) {
    if (reserveLabel(list, label)) return strdup(label);
    LabelSyntax syntax = splitLabel(label);
    char prefix[kFreeLabelBufSize];
    int length = syntax.prefixLength < kFreeLabelBufSize - 1 ? syntax.prefixLength : kFreeLabelBufSize - 1;
    std::memcpy(prefix, label, length);
    prefix[length] = 0;
    int slot;
    FreeLabel* range;
    FreeString* entry;
    // Parse the label itself so that element labels use their element slot.
    parseLabel(list, label, &slot, &range, &entry);
    if (!range) return nullptr;
    char buf[kFreeLabelBufSize];
    nextFreeRec(buf, range, prefix);
    return strdup(buf);
}
