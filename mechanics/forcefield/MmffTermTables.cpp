/*
 * Reads the stretch, angle and torsion sections of an MMFF94 parameter file into three global
 * table sets and looks rules up in them. Each reader frees its old set, allocates from the file's
 * line counts, parses section by section, then either marks the set loaded or frees it again and
 * returns 6 or 12. The sectioned rule kinds share one array per kind in ascending order, with an
 * index per section that gives a scan its starting row. Reader and lookup take their slot from the
 * same bucket function, so a change there affects both. Lookups return a row position, or -1.
 */
#include "mechanics/forcefield/MmffTermTables.h"

#include "kx/KXOutput.h"
#include "kx/KXRuntime.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTypeProps.h"

#include <strings.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A position returned by a find function indexes the arrays of these sets, so it is void once its
// set is read again or freed. Nothing here locks them.
MmffStretchTables gMmffStretch;
MmffAngleTables gMmffAngles;
MmffTorsionTables gMmffTorsions;

namespace {

constexpr int kReadBuffer = 132;   // gFGETS size of the term readers

// Works on a table that was never filled or only partly allocated, since free ignores null.
// Resetting the table afterwards makes a second call harmless.
template <class Rule>
void freeTable(MmffRuleTable<Rule>* t) {
    std::free(t->rules);
    for (int32_t*& index : t->index) {
        std::free(index);
        index = nullptr;
    }
    *t = MmffRuleTable<Rule>{};
}

// Allocates the rule array for the section kind's data lines and one index
// table of indexSize ints (all -1) per section. 0 or 12.
template <class Rule>
int allocTable(MmffRuleTable<Rule>* t, const MerckParamFile* file, int kind, int indexSize, const char* message) {
    freeTable(t);
    // One array holds the rows of every section of the kind, and the readers append by count
    // alone, so lineCount must cover each line they keep. The extra element keeps the request
    // above zero bytes when the kind has no lines.
    t->rules = static_cast<Rule*>(mallocR(sizeof(Rule) * static_cast<size_t>(file->lineCount[kind] + 1)));
    if (t->rules == nullptr) {
        KX_printf("%s", message);
        return 12;
    }
    for (int s = 0; s < file->sectionCount[kind]; ++s) {
        t->index[s] = static_cast<int32_t*>(mallocR(sizeof(int32_t) * static_cast<size_t>(indexSize)));
        // What was already allocated stays in the table on failure; the calling reader releases it
        // by freeing its whole set.
        if (t->index[s] == nullptr) {
            KX_printf("%s", message);
            return 12;
        }
        // Position 0 is a valid row, so an empty slot needs -1.
        for (int k = 0; k < indexSize; ++k) t->index[s][k] = -1;
    }
    return 0;
}

// Takes off "\n" and "\r\n" alike, so that an empty line compares as "" in the tests of
// forEachLine.
void stripEnd(char* line) {
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r')) line[--n] = '\0';
}

// Walks the data lines of every section of a kind: parse(line, section)
// gets each line that is not a comment or "$" line; empty lines are
// skipped when skipEmpty, else handed on (the parser refuses them).
// Returns the first non-zero status of parse.
template <class Parse>
int forEachLine(MerckParamFile* file, int kind, bool skipEmpty, Parse parse) {
    // A missing handle is a failure only when sections of this kind are recorded; without any, the
    // table stays empty and the status is 0.
    if (file == nullptr || file->file == nullptr) return file != nullptr && file->sectionCount[kind] > 0 ? 6 : 0;
    char line[kReadBuffer + 2];
    for (int s = 0; s < file->sectionCount[kind]; ++s) {
        // The seek also clears the end-of-file state, so a section that ran to the end of the file
        // without "$END" does not stop the next one from being read.
        if (std::fseek(file->file, file->sectionPos[kind][s], SEEK_SET) != 0) return 6;
        while (gFGETS(line, kReadBuffer, file->file) != nullptr) {
            stripEnd(line);
            if (line[0] == '#' || line[0] == '*') continue;
            if (line[0] == '$') {
                // "$END" in upper or lower case closes the section; any other "$" line is passed
                // over and reading goes on.
                if (strncasecmp(line, "$END", 4) == 0) break;
                continue;
            }
            // Only a line of length zero is meant; a line of blanks reaches parse in both modes.
            if (line[0] == '\0' && skipEmpty) continue;
            const int status = parse(line, s);
            if (status != 0) return status;
        }
    }
    return 0;
}

int parseError(const char* section, const char* line) {
    KX_printf("Couldn't parse line in %.8s section.\n>> %.132s\n", section, line);
    return 6;
}

bool typeInRange(int t) { return t >= 1 && t <= MM_mxTypes; }
// Also admits 0, the MMFF94 wildcard, which typeInRange refuses. The lookups give 0 no special
// treatment: a query with 0 finds only rows written with 0, so falling back to a wildcard is up to
// the caller.
bool ruleTypeOk(int t) { return t >= 0 && t <= MM_mxTypes; }

// Enters rule position pos at the bucket slot when the slot is empty.
void enterBucket(int32_t* index, int bucket, int pos) {
    // Rows arrive in ascending order, so the first one entered is where a scan must begin.
    // Overwriting the slot would make scans start past the earlier rows of the bucket.
    if (bucket >= 0 && index[bucket] < 0) index[bucket] = pos;
}

const MerckTypeProps& propsOrZero(int type) {
    static const MerckTypeProps kZero{};
    const MerckTypeProps* p = typeProps(type);
    return p != nullptr ? *p : kZero;
}

// BOND and CHG rule lookup of the bond-type index and two types.
template <class Rule>
int findPairRule(const MmffRuleTable<Rule>& t, int bt, int t1, int t2) {
    // A bond has no direction; rows are looked up with the smaller type first, so types 6 and 1
    // are searched as 1 and 6.
    if (t1 > t2) {
        const int s = t1;
        t1 = t2;
        t2 = s;
    }
    const int bucket = mmffBondBucket(t1, t2);
    if (bucket < 0 || t.rules == nullptr) return -1;
    const MerckTypeProps& p1 = propsOrZero(t1);
    const MerckTypeProps& p2 = propsOrZero(t2);
    // When both types have mltb above 1, or both are aromatic, the rule code matters: bt 1 needs
    // code 1 and any other non-negative bt needs code 0. With geometry 5 on either side, code and
    // bt must be equal and 0 or 1, so bt 2 finds nothing. For the remaining pairs the first row of
    // the pair is taken whatever its code. A negative bt is tested before all of this.
    const bool conjugated = (p1.mltb > 1 && p2.mltb > 1) || (p1.arom != 0 && p2.arom != 0);
    const bool fiveCoordinate = p1.geometry == 5 || p2.geometry == 5;
    int start = 0;
    for (int s = 0; s < t.sections; ++s) {
        const int end = t.sectionEnd[s];
        const int from = t.index[s] != nullptr ? t.index[s][bucket] : -1;
        if (from >= 0) {
            // A bucket can hold several pairs, so smaller pairs are skipped and the first larger
            // one ends the scan of this section. For types 1 and 25 the scan starts at the first
            // row of bucket 1 and may pass 1-20 to 1-24 first.
            for (int r = from; r < end; ++r) {
                const Rule& rule = t.rules[r];
                if (rule.t1 > t1) break;
                if (rule.t1 < t1 || rule.t2 < t2) continue;
                if (rule.t2 > t2) break;
                bool match;
                if (bt < 0) {
                    match = rule.bt == -1 || rule.bt == bt;
                } else if (conjugated) {
                    match = bt == 1 ? rule.bt == 1 : rule.bt == 0;
                } else if (!fiveCoordinate) {
                    match = true;
                } else {
                    match = (bt == 1 && rule.bt == 1) || (bt == 0 && rule.bt == 0);
                }
                if (match) return r;
            }
        }
        start = end;
    }
    (void)start;
    return -1;
}

// ANG and STBN bucket scan for (code, i, j, k) with i <= k; code -1
// matches any rule code.
int findAngleLike(const MmffRuleTable<MmffAngleRule>& t, int code, int i, int j, int k) {
    const int bucket = mmffAngleBucket(i, j);
    if (bucket < 0 || t.rules == nullptr) return -1;
    for (int s = 0; s < t.sections; ++s) {
        const int from = t.index[s] != nullptr ? t.index[s][bucket] : -1;
        if (from < 0) continue;
        // The breaks rely on rows ascending by j, then i, then k; a row out of that order could
        // end the scan before the wanted one. Rows with equal types but another code are passed
        // over.
        for (int r = from; r < t.sectionEnd[s]; ++r) {
            const MmffAngleRule& rule = t.rules[r];
            if (rule.j > j) break;
            if (rule.j < j) continue;
            if (rule.i > i) break;
            if (rule.i < i) continue;
            if (rule.k > k) break;
            if (rule.k == k && (code == -1 || rule.at == code)) return r;
        }
    }
    return -1;
}

int64_t torsionKey(int tt, int t1, int t2, int t3, int t4) {
    const int64_t M = MM_mxTypes;
    // Packs the types as digits in base MM_mxTypes, with t2 the most significant, then t3, t1 and
    // t4, and puts tt in the lowest three bits. Sorting by this number therefore groups rows by
    // central bond first. The 64-bit M keeps the products from being computed in int.
    return ((t2 * M * M * M + t3 * M * M + t1 * M + t4) * 8) + tt;
}

// BOND or CHG: rules of a type pair in non-decreasing order of
// t2 + t1 x MM_mxTypes per section, indexed by the pair's bucket.
template <class Rule, class Parse>
int readPairSection(MerckParamFile* file, int kind, bool skipEmpty, const char* name, const char* what,
                    MmffRuleTable<Rule>* t, Parse parse) {
    int64_t lastKey = -1;
    int lastSection = -1;
    return forEachLine(file, kind, skipEmpty, [&](const char* line, int s) {
        Rule r{};
        if (!parse(line, &r) || !typeInRange(r.t1) || !typeInRange(r.t2)) return parseError(name, line);
        // Order is checked within a section only, because each section has its own index and scan
        // range.
        if (s != lastSection) lastKey = -1, lastSection = s;
        const int64_t key = r.t2 + static_cast<int64_t>(r.t1) * MM_mxTypes;
        // Equal keys pass, so one pair can have a row for each of several bt codes.
        if (key < lastKey) {
            KX_printf("%s entries in paramater file must be in order.\n>> %.132s\n", what, line);
            return 6;
        }
        lastKey = key;
        t->sections = s + 1;
        enterBucket(t->index[s], mmffBondBucket(std::min(r.t1, r.t2), std::max(r.t1, r.t2)), t->count);
        t->rules[t->count++] = r;
        // The end moves with each row. A section without rows keeps its index at -1 throughout,
        // which is how lookups skip it.
        t->sectionEnd[s] = t->count;
        return 0;
    });
}

// The tag marks a line that gives MMFF94s values for the rule just before it. The comparison is
// case-sensitive, and a line without a tag compares as "".
bool isC94S(const char* tag) { return std::strcmp(tag, "C94S") == 0; }

}  // namespace

// Expects t1 <= t2. Types 1 to 10 have two slots each, split between t2 19 and 20, so (3, 20)
// gives 2 * 2 + 1 = 5; from 11 on there is one slot per t1, starting at 20. The highest slot is
// MM_mxTypes + 20, so the index needs MM_mxTypes + 21 ints.
int mmffBondBucket(int t1, int t2) {
    if (!typeInRange(t1) || !typeInRange(t2)) return -1;
    if (t1 >= MM_mxTypes) return MM_mxTypes + 20;
    if (t1 >= 11) return t1 + 9;
    return 2 * (t1 - 1) + (t2 > 19 ? 1 : 0);
}

// Centres 1 to 3 have seven slots each: one for each i from 0 to 5 and one for all larger i, so i
// = 7, j = 2 gives 7 + 6 = 13. Later centres have one slot each, from 21 for j = 4. A negative i
// counts as 0. The highest slot, MM_mxTypes + 19, sets the index size in readMmffAngleTables.
int mmffAngleBucket(int i, int j) {
    if (j < 1 || j > MM_mxTypes || i > MM_mxTypes) return -1;
    if (i < 0) i = 0;
    if (j <= 3) return 7 * (j - 1) + (i <= 5 ? i : 6);
    if (j < MM_mxTypes) return j + 17;
    return MM_mxTypes + 19;
}

// Expects t2 <= t3. The central pair 1-4 gives 3, 2-3 gives 5 and 3-3 gives 7; from t2 = 4, slot
// 9, t3 no longer counts. The highest t2 values share slot MM_mxTypes + 10, which is harmless
// because findTorsionRule compares full keys.
int mmffTorsionBucket(int t2, int t3) {
    if (!typeInRange(t2) || !typeInRange(t3)) return -1;
    if (t2 == 1) return t3 < 4 ? t3 - 1 : 3;
    if (t2 == 2) return t3 < 4 ? t3 + 2 : 6;
    if (t2 == 3) return t3 == 3 ? 7 : 8;
    return t2 + 5 >= MM_mxTypes ? MM_mxTypes + 10 : t2 + 5;
}

int findBondRule(int bt, int t1, int t2) { return findPairRule(gMmffStretch.bond, bt, t1, t2); }
int findChgRule(int bt, int t1, int t2) { return findPairRule(gMmffStretch.chg, bt, t1, t2); }

// A plain linear search, with the two atomic numbers in either order; the first matching row wins.
int findBndkRule(int z1, int z2) {
    for (int r = 0; r < gMmffStretch.bndkCount; ++r) {
        const MmffBndkRule& b = gMmffStretch.bndk[r];
        if ((b.z1 == z1 && b.z2 == z2) || (b.z1 == z2 && b.z2 == z1)) return r;
    }
    return -1;
}

int findAngleRule(int at, int i, int j, int k) {
    // An angle reads the same from both ends, and findAngleLike needs i <= k.
    if (i > k) {
        const int s = i;
        i = k;
        k = s;
    }
    return findAngleLike(gMmffAngles.ang, at, i, j, k);
}

// No swap is made here: the two constants of a stretch-bend row belong to the i and k sides. The
// caller must pass i <= k and keep track of whether it turned the angle round.
int findStbnRule(int sbt, int i, int j, int k) { return findAngleLike(gMmffAngles.stbn, sbt, i, j, k); }

// The three rows are matched in the order given, so a reversed triple is found only if it is
// listed itself.
int findDfsbRule(int ri, int rj, int rk) {
    for (int r = 0; r < gMmffAngles.dfsbCount; ++r) {
        const MmffDfsbRule& d = gMmffAngles.dfsb[r];
        if (d.ri == ri && d.rj == rj && d.rk == rk) return r;
    }
    return -1;
}

int findTorsionRule(int tt, int t1, int t2, int t3, int t4) {
    // Reversing a torsion swaps both the central and the outer pair, so 5-3-2-1 is searched as
    // 1-2-3-5, in bucket 5. Rows must be written the same way round, with t1 <= t4 when t2 equals
    // t3.
    if (t2 > t3 || (t2 == t3 && t1 > t4)) {
        int s = t2;
        t2 = t3;
        t3 = s;
        s = t1;
        t1 = t4;
        t4 = s;
    }
    const int bucket = mmffTorsionBucket(t2, t3);
    const MmffRuleTable<MmffTorRule>& t = gMmffTorsions.tor;
    if (bucket < 0 || t.rules == nullptr || t1 < 0 || t4 < 0 || t1 > MM_mxTypes || t4 > MM_mxTypes) return -1;
    // Both keys are built with code 0, so they compare types alone; tt is tested separately, and
    // rows of the same four types with another tt are passed over.
    const int64_t query = torsionKey(0, t1, t2, t3, t4);
    for (int s = 0; s < t.sections; ++s) {
        const int from = t.index[s] != nullptr ? t.index[s][bucket] : -1;
        if (from < 0) continue;
        for (int r = from; r < t.sectionEnd[s]; ++r) {
            const MmffTorRule& rule = t.rules[r];
            const int64_t key = torsionKey(0, rule.t1, rule.t2, rule.t3, rule.t4);
            if (key > query) break;
            if (key == query && rule.tt == tt) return r;
        }
    }
    return -1;
}

int readMmffStretchTables(MerckParamFile* file, int printLevel, int solventModel) {
    // Freed before anything can fail, so a failed read never leaves the previous file's rules in
    // use.
    freeFmerckb2();
    MmffStretchTables& T = gMmffStretch;
    if (printLevel > 5) {
        KX_printf("   Reading in %d bond-stretch rules\n", file->lineCount[kSecBond]);
        KX_printf("   Reading in %d backup stretch rules\n", file->lineCount[kSecBndk]);
        KX_printf("   Reading in %d charge increment rules\n", file->lineCount[kSecChg]);
    }
    const int indexSize = MM_mxTypes + 21;
    int status = allocTable(&T.bond, file, kSecBond, indexSize, "Unable to allocate space for bond parameter file\n");
    if (status == 0)
        status = allocTable(&T.chg, file, kSecChg, indexSize, "Unable to allocate space for bond-charge parameter file\n");
    if (status == 0) {
        T.bndk = static_cast<MmffBndkRule*>(
            mallocR(sizeof(MmffBndkRule) * static_cast<size_t>(file->lineCount[kSecBndk] + 1)));
        if (T.bndk == nullptr) {
            KX_printf("Unable to allocate space to read in bond type data\n");
            status = 12;
        }
    }
    if (status == 0)
        status = readPairSection(file, kSecBond, true, "BOND", "Bond", &T.bond, [](const char* line, MmffBondRule* r) {
            return std::sscanf(line, "%d %d %d %lf %lf", &r->bt, &r->t1, &r->t2, &r->kb, &r->r0) >= 5;
        });
    if (status == 0) {
        status = forEachLine(file, kSecBndk, false, [&](const char* line, int) {
            MmffBndkRule r{};
            // A blank line is refused here, since sscanf then returns EOF, which is below 4.
            if (std::sscanf(line, "%d %d %lf %lf", &r.z1, &r.z2, &r.r0, &r.kb) < 4) return parseError("BNDK", line);
            T.bndk[T.bndkCount++] = r;
            return 0;
        });
    }
    if (status == 0)
        status = readPairSection(file, kSecChg, false, "CHG", "Charge", &T.chg, [](const char* line, MmffChgRule* r) {
            return std::sscanf(line, "%d %d %d %lf", &r->bt, &r->t1, &r->t2, &r->bci) >= 4;
        });
    // With solvent model 0 the SOLVENT section is not read, so errors in it cannot fail the job.
    if (status == 0 && solventModel != 0) {
        const int lines = file->lineCount[kSecSolvent];
        T.solv = static_cast<MmffSolvRule*>(mallocR(sizeof(MmffSolvRule) * static_cast<size_t>(lines + 1)));
        if (T.solv == nullptr) {
            KX_printf("Unable to allocate space to read in Solvent type data %d\n", lines);
            status = 12;
        } else {
            status = forEachLine(file, kSecSolvent, false, [&](const char* line, int) {
                MmffSolvRule r{};
                double* q = r.p;
                // Five fields are the least accepted: type, symbol and the first three numbers.
                // That guarantees p[2], which is scaled below; numbers missing after it keep their
                // initial values. The %7s needs eight bytes in symbol.
                if (std::sscanf(line, "%d %7s %lf %lf %lf %lf %lf %lf %lf %lf %lf", &r.type, r.symbol, q, q + 1, q + 2,
                                q + 3, q + 4, q + 5, q + 6, q + 7, q + 8) < 5)
                    return parseError("SOLVENT", line);
                // Scaling is done once, at reading, so the stored rows fit this solvent model
                // only, and solvModel records which one. Under model 1 a p[2] of 20 becomes about
                // 0.0478; under the others 20 becomes 0.02.
                if (solventModel == 1) {
                    r.p[2] *= 0.002390057361376673;
                } else {
                    r.p[2] *= 0.001;
                    r.p[3] *= 0.001;
                }
                T.solv[T.solvCount++] = r;
                return 0;
            });
            T.solvModel = solventModel;
        }
    }
    // Tables are given up as a whole: one bad section also discards the ones already read, so that
    // a set is never left half filled.
    if (status != 0) {
        freeFmerckb2();
        return status;
    }
    T.loaded = true;
    return 0;
}

namespace {

// ANG or STBN: "%d %d %d %d %lf %lf" in ascending centre order.
int readAngleSection(MerckParamFile* file, int kind, const char* name, MmffRuleTable<MmffAngleRule>* t) {
    int64_t lastKey = -1;
    int lastSection = -1;
    return forEachLine(file, kind, false, [&](const char* line, int s) {
        MmffAngleRule r{};
        const int got = std::sscanf(line, "%d %d %d %d %lf %lf", &r.at, &r.i, &r.j, &r.k, &r.a, &r.b);
        // Text in the first field gives 0 and the line is ignored, whereas a blank line gives EOF
        // and is refused below. For STBN both are errors.
        if (kind == kSecAng && got == 0) return 0;   // a first field that is not a number
        if (got < 6 || !typeInRange(r.j) || r.i > MM_mxTypes || r.k > MM_mxTypes) return parseError(name, line);
        if (s != lastSection) lastKey = -1, lastSection = s;
        const int64_t M = MM_mxTypes;
        // A negative i ranks as 0, as in mmffAngleBucket, so the order of keys agrees with the
        // buckets.
        const int64_t key = r.j * M * M + (r.i < 0 ? 0 : r.i) * M;
        if (key < lastKey) {
            KX_printf("Angle types must be in ascending order.\n>> %.132s\n", line);
            return 6;
        }
        lastKey = key;
        t->sections = s + 1;
        enterBucket(t->index[s], mmffAngleBucket(r.i, r.j), t->count);
        t->rules[t->count++] = r;
        t->sectionEnd[s] = t->count;
        return 0;
    });
}

}  // namespace

int readMmffAngleTables(MerckParamFile* file, int printLevel) {
    freeFmerckb3();
    MmffAngleTables& T = gMmffAngles;
    if (printLevel > 5) {
        KX_printf("   Reading in %d angle rules\n", file->lineCount[kSecAng]);
        KX_printf("   Reading in %d stretch-bend rules\n", file->lineCount[kSecStbn]);
        KX_printf("   Reading in %d out-of-plane rules\n", file->lineCount[kSecOop]);
    }
    const char* kMemory = "Unable to allocate space to read in angle type data\n";
    int status = allocTable(&T.ang, file, kSecAng, MM_mxTypes + 20, kMemory);
    if (status == 0) status = allocTable(&T.stbn, file, kSecStbn, MM_mxTypes + 20, kMemory);
    // This index is addressed by the centre type itself, hence MM_mxTypes + 1 ints with slot 0
    // left at -1.
    if (status == 0) status = allocTable(&T.oop, file, kSecOop, MM_mxTypes + 1, kMemory);
    if (status == 0) {
        T.dfsb = static_cast<MmffDfsbRule*>(
            mallocR(sizeof(MmffDfsbRule) * static_cast<size_t>(file->lineCount[kSecDfsb] + 1)));
        if (T.dfsb == nullptr) {
            KX_printf("%s", kMemory);
            status = 12;
        }
    }
    if (status == 0) status = readAngleSection(file, kSecAng, "ANG", &T.ang);
    if (status == 0) status = readAngleSection(file, kSecStbn, "STBN", &T.stbn);
    if (status == 0) {
        status = forEachLine(file, kSecDfsb, false, [&](const char* line, int) {
            MmffDfsbRule r{};
            if (std::sscanf(line, "%d %d %d %lf %lf", &r.ri, &r.rj, &r.rk, &r.a, &r.b) < 4)
                return parseError("DFSB", line);
            T.dfsb[T.dfsbCount++] = r;
            return 0;
        });
    }
    if (status == 0) {
        int lastCentre = -1, lastSection = -1;
        status = forEachLine(file, kSecOop, false, [&](const char* line, int s) {
            MmffOopRule r{};
            char tag[33] = "";
            if (std::sscanf(line, "%d %d %d %d %lf %32s", &r.i, &r.j, &r.k, &r.l, &r.koop, tag) < 5 ||
                !typeInRange(r.j) || !ruleTypeOk(r.i) || !ruleTypeOk(r.k) || !ruleTypeOk(r.l))
                return parseError("OOP", line);
            if (s != lastSection) lastCentre = -1, lastSection = s;
            if (r.j < lastCentre) {
                KX_printf("OOP types must be in ascending order.\n>> %.132s\n", line);
                return 6;
            }
            lastCentre = r.j;
            MmffRuleTable<MmffOopRule>& t = T.oop;
            // A line that repeats the four types of the row before it adds no row; it must carry
            // the C94S tag and only replaces koopS. The sections test makes sure that the previous
            // row belongs to this section and not to the one before.
            if (t.sections == s + 1 && t.count > 0) {
                MmffOopRule& before = t.rules[t.count - 1];
                if (before.i == r.i && before.j == r.j && before.k == r.k && before.l == r.l) {
                    if (!isC94S(tag)) return parseError("OOP", line);
                    before.koopS = r.koop;
                    return 0;
                }
            }
            // Without a C94S line the MMFF94s constant equals the MMFF94 one, so both fields are
            // always filled.
            r.koopS = r.koop;
            t.sections = s + 1;
            // Unlike enterBucket, this overwrites the slot, which therefore ends at the last row
            // of centre j. The other rows of that centre lie directly before it, since centres
            // ascend.
            t.index[s][r.j] = t.count;
            t.rules[t.count++] = r;
            t.sectionEnd[s] = t.count;
            return 0;
        });
    }
    if (status != 0) {
        freeFmerckb3();
        return status;
    }
    T.loaded = true;
    return 0;
}

int readMmffTorsionTables(MerckParamFile* file, int printLevel) {
    freeFmerckb4();
    MmffTorsionTables& T = gMmffTorsions;
    if (printLevel > 5) KX_printf("   Reading in %d torsion rules\n", file->lineCount[kSecTor]);
    int status = allocTable(&T.tor, file, kSecTor, MM_mxTypes + 12,
                            "Unable to allocate space to read in torsion type data\n");
    int64_t lastKey = -1;
    int lastSection = -1;
    if (status == 0) {
        status = forEachLine(file, kSecTor, true, [&](const char* line, int s) {
            MmffTorRule r{};
            char tag[33] = "";
            if (std::sscanf(line, "%d %d %d %d %d %lf %lf %lf %32s", &r.tt, &r.t1, &r.t2, &r.t3, &r.t4, &r.v[0],
                            &r.v[1], &r.v[2], tag) < 8 ||
                !ruleTypeOk(r.t1) || !ruleTypeOk(r.t2) || !ruleTypeOk(r.t3) || !ruleTypeOk(r.t4) || r.tt < 0 ||
                r.tt > 7)
                return parseError("TOR", line);
            if (s != lastSection) lastKey = -1, lastSection = s;
            const int64_t key = torsionKey(r.tt, r.t1, r.t2, r.t3, r.t4);
            MmffRuleTable<MmffTorRule>& t = T.tor;
            // The key includes tt, so only a line with the same types and the same code counts as
            // a repeat. Tagged C94S, it replaces vS of the row before and leaves v alone. This
            // must come before the order check, which would otherwise let an equal key through as
            // a new row.
            if (key == lastKey && t.count > 0) {
                if (!isC94S(tag)) {
                    KX_printf("Duplicate Entry In MMFF94 Torsion Section.\n>> %.132s\n", line);
                    return 6;
                }
                MmffTorRule& before = t.rules[t.count - 1];
                for (int c = 0; c < 3; ++c) before.vS[c] = r.v[c];
                return 0;
            }
            // Central types must be real ones, because they choose the bucket, and must be written
            // smaller first, because findTorsionRule searches them that way.
            if (r.t3 == 0 || r.t2 == 0 || r.t2 > r.t3 || key < lastKey) {
                KX_printf("Torsions must be in ascending order.\n>> %.132s\n", line);
                return 6;
            }
            lastKey = key;
            for (int c = 0; c < 3; ++c) r.vS[c] = r.v[c];
            t.sections = s + 1;
            enterBucket(t.index[s], mmffTorsionBucket(r.t2, r.t3), t.count);
            t.rules[t.count++] = r;
            t.sectionEnd[s] = t.count;
            return 0;
        });
    }
    if (status != 0) {
        freeFmerckb4();
        return status;
    }
    T.loaded = true;
    return 0;
}

void freeFmerckb2() {
    freeTable(&gMmffStretch.bond);
    freeTable(&gMmffStretch.chg);
    std::free(gMmffStretch.bndk);
    std::free(gMmffStretch.solv);
    // The reset also clears pointers and counts, so a repeated call frees nothing twice; the same
    // holds for the two functions below.
    gMmffStretch = MmffStretchTables{};
}

void freeFmerckb3() {
    freeTable(&gMmffAngles.ang);
    freeTable(&gMmffAngles.stbn);
    freeTable(&gMmffAngles.oop);
    std::free(gMmffAngles.dfsb);
    gMmffAngles = MmffAngleTables{};
}

void freeFmerckb4() {
    freeTable(&gMmffTorsions.tor);
    gMmffTorsions = MmffTorsionTables{};
}
