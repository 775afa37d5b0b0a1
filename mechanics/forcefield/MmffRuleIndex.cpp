// The MMFF94 typing's prebuilt view of genTypeMap and hTypeMap.
#include "mechanics/forcefield/MmffRuleIndex.h"

#include "mechanics/forcefield/AtomTyping.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/TemplateTyping.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

namespace {

// One run of records in the pool.
struct Run {
    uint32_t first;
    int32_t count;
};

// The runs of one element in one scan: for each exact counts key its rows
// name, the rows of that key and the rows without one; for any other key
// the rows without one.
struct Variant {
    uint64_t counts;
    Run run;
};
struct Bucket {
    Run other;
    uint32_t firstVariant;   // into variants
    int32_t variantCount;
};

struct RuleIndex {
    int start[kRuleScans];                            // first row of each scan, -1 none
    Bucket buckets[kRuleScans][kRuleIndexElements];   // by the atom's element
    std::vector<RuleKey> pool;                        // every run, one after another
    std::vector<Variant> variants;
};

// Built on first use (the tables fill it from a static constructor of
// another file), rebuilt in place afterwards.
RuleIndex& theIndex() {
    static RuleIndex index;
    return index;
}

// The first row of each group and element class of genTypeMap, and the row
// after the group-3 end. The group starts depend only on the built-in rows
// (the file's rows come after the group-3 end).
void findGroupStarts(const TypeTemplate* table, int* start) {
    for (int s = 0; s < kScanExtra; ++s) start[s] = -1;
    start[kScanExtra] = kGenTypeMapRows;
    start[0 * kRuleClasses + ruleElementClass(6)] = 1;
    int group = 0;
    int previous = ruleElementClass(6);
    for (int r = 1; r < kGenTypeMapRows; ++r) {
        const int e = table[r].pattern.element;
        if (e == kMarkerGroup3End) {
            start[kScanExtra] = r + 1;
            break;
        }
        if (e <= kMarkerTableEnd) break;
        if (e < -32767) {
            ++group;
            previous = -1;
            if (group >= kRuleGroups) break;
            continue;
        }
        const int c = e > 0 ? ruleElementClass(e) : -1;
        if (c < 0) continue;
        if (c != previous && start[group * kRuleClasses + c] < 0) start[group * kRuleClasses + c] = r;
        previous = c;
    }
}

// An "already typed" code (the other negative codes name element classes).
bool isTypedCode(int code) {
    return code < 0 && code != kCodeNotHydrogen && code != kCodeMetal && code != kCodeMmffAtom &&
           code != kCodeOxygenOrHalogen && code != kCodeCarbonOrHydrogen && code != kCodeHalogen;
}

// The record of a row; false when no atom can pass the row's quick test
// (an exact total with a negative class count).
bool makeKey(const TypeTemplate& row, int r, RuleKey* k) {
    const AtomSignature& p = row.pattern;
    k->test = 0;
    k->needs = 0;
    k->needsTyped = 0;
    k->priorMax = INT32_MIN;
    k->row = static_cast<uint16_t>(r);
    if (p.element < 0) {
        k->mode = kRuleTyped;
        k->test = static_cast<uint64_t>(-p.element);
        return true;
    }
    if (p.element == 0 || p.total < 0) {
        k->mode = kRuleOpen;
        return true;
    }
    const int32_t v[6] = {p.total, p.sigmaCount, p.doubleCount, p.tripleCount, p.quadCount, p.aromaticCount};
    for (int i = 0; i < 6; ++i) {
        if (v[i] < 0) return false;
        if (v[i] > 254) {
            k->mode = kRuleWide;
            k->test = 0;
            return true;
        }
        k->test |= static_cast<uint64_t>(v[i]) << (8 * i);
    }
    k->mode = kRuleExact;
    // With exact counts every class the row lists is matched, code by code
    // until the first 0; an element code needs a neighbour of that element.
    for (int c = 0; c < kBondClassCount; ++c) {
        const ClassView view = bondClass(&p, static_cast<BondClass>(c));
        const int codes = *view.count < view.capacity ? *view.count : view.capacity;
        for (int i = 0; i < codes && view.slots[i] != 0; ++i) {
            const int code = view.slots[i];
            if (code > 0) k->needs |= uint64_t{1} << (code & 63);
            else if (isTypedCode(code)) k->needsTyped |= uint64_t{1} << (-code & 63);
        }
    }
    return true;
}

// Sets each record's priorMax over the run that starts at first.
void setPriorMax(RuleIndex& ix, const TypeTemplate* table, uint32_t first) {
    int32_t highest = INT32_MIN;
    for (size_t k = first; k < ix.pool.size(); ++k) {
        ix.pool[k].priorMax = highest;
        highest = std::max(highest, table[ix.pool[k].row].priority);
    }
}

// Appends the records of rows (in order) that pass keep, as one run.
template <class Keep>
Run addRun(RuleIndex& ix, const TypeTemplate* table, const std::vector<RuleKey>& rows, Keep keep) {
    Run run{static_cast<uint32_t>(ix.pool.size()), 0};
    for (const RuleKey& k : rows)
        if (keep(k)) ix.pool.push_back(k);
    setPriorMax(ix, table, run.first);
    run.count = static_cast<int32_t>(ix.pool.size() - run.first);
    return run;
}

// The runs of one scan: rows from start to the block end (or limit), per
// element the rows of that element and the rows of none.
void indexScan(RuleIndex& ix, int scan, const TypeTemplate* table, int start, int limit) {
    ix.start[scan] = start;
    int end = start;
    if (start >= 0) {
        while (end < limit && table[end].pattern.element > kBlockEnd) ++end;
    }
    std::vector<RuleKey> rows;
    auto exact = [](const RuleKey& k) { return k.mode == kRuleExact; };
    // Rows of no element (never exact): the run every element without rows
    // of its own shares.
    for (int r = start; r >= 0 && r < end; ++r) {
        RuleKey k;
        if (table[r].pattern.element <= 0 && makeKey(table[r], r, &k)) rows.push_back(k);
    }
    const Run shared = addRun(ix, table, rows, [](const RuleKey&) { return true; });
    bool named[kRuleIndexElements] = {};
    for (int r = start; r >= 0 && r < end; ++r) {
        const int e = table[r].pattern.element;
        if (e > 0 && e < kRuleIndexElements) named[e] = true;
    }
    for (int e = 0; e < kRuleIndexElements; ++e) {
        Bucket& b = ix.buckets[scan][e];
        b.firstVariant = static_cast<uint32_t>(ix.variants.size());
        b.variantCount = 0;
        if (!named[e]) {
            b.other = shared;
            continue;
        }
        rows.clear();
        for (int r = start; r < end; ++r) {
            const int z = table[r].pattern.element;
            RuleKey k;
            if ((z == e || z <= 0) && makeKey(table[r], r, &k)) rows.push_back(k);
        }
        b.other = addRun(ix, table, rows, [&](const RuleKey& k) { return !exact(k); });
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!exact(rows[i])) continue;
            const uint64_t counts = rows[i].test;
            bool seen = false;
            for (size_t j = 0; j < i && !seen; ++j) seen = exact(rows[j]) && rows[j].test == counts;
            if (seen) continue;
            const Run run = addRun(ix, table, rows, [&](const RuleKey& k) { return !exact(k) || k.test == counts; });
            ix.variants.push_back({counts, run});
            ++b.variantCount;
        }
    }
}

}  // namespace

uint64_t ruleCountsKey(const AtomSignature& a) {
    const int32_t v[6] = {a.total, a.sigmaCount, a.doubleCount, a.tripleCount, a.quadCount, a.aromaticCount};
    uint64_t key = 0;
    for (int i = 0; i < 6; ++i) {
        const uint64_t byte = v[i] < 0 || v[i] > 254 ? 255u : static_cast<uint64_t>(v[i]);
        key |= byte << (8 * i);
    }
    return key;
}

uint64_t ruleNeighbourMask(const AtomSignature* signatures, const AtomSignature& a) {
    uint64_t mask = 0;
    for (int c = 0; c < kBondClassCount; ++c) {
        const ClassView view = bondClass(&a, static_cast<BondClass>(c));
        const int shown = *view.count < view.capacity ? *view.count : view.capacity;
        for (int i = 0; i < shown; ++i) mask |= uint64_t{1} << (signatures[view.slots[i] - 1].element & 63);
    }
    return mask;
}

uint64_t ruleNeighbourTypeMask(const AtomSignature* signatures, const AtomSignature& a) {
    uint64_t mask = 0;
    for (int c = 0; c < kBondClassCount; ++c) {
        const ClassView view = bondClass(&a, static_cast<BondClass>(c));
        const int shown = *view.count < view.capacity ? *view.count : view.capacity;
        for (int i = 0; i < shown; ++i) {
            const TypeTemplate* t = signatures[view.slots[i] - 1].assigned;
            if (t != nullptr && t->type > 0) mask |= uint64_t{1} << (t->type & 63);
        }
    }
    return mask;
}

uint64_t ruleTypeKey(const AtomSignature& a) {
    return a.assigned != nullptr && a.assigned->type > 0 ? static_cast<uint64_t>(a.assigned->type) : ~uint64_t{0};
}

RuleRun mmffRuleRun(int scan, int element, uint64_t counts) {
    const RuleIndex& ix = theIndex();
    if (element < 0 || element >= kRuleIndexElements) return {nullptr, -1};
    const Bucket& b = ix.buckets[scan][element];
    Run run = b.other;
    for (int v = 0; v < b.variantCount; ++v) {
        const Variant& variant = ix.variants[b.firstVariant + v];
        if (variant.counts == counts) {
            run = variant.run;
            break;
        }
    }
    return {ix.pool.data() + run.first, run.count};
}

int mmffScanStart(int scan) { return theIndex().start[scan]; }

void rebuildMmffRuleIndex() {
    RuleIndex& ix = theIndex();
    ix.pool.clear();
    ix.variants.clear();
    findGroupStarts(genTypeMap, ix.start);
    for (int s = 0; s < kScanHydrogen; ++s) indexScan(ix, s, genTypeMap, ix.start[s], kGenTypeMapRows);
    indexScan(ix, kScanHydrogen, hTypeMap, 0, kHTypeMapRows);
}
