// Chemical-name collation (see ChemName.h).
#include "CLMacGUI/model/ChemName.h"

#include <cstring>

namespace {

// Splits a name into prefix, root, separator and trailing number, then compares two names part by
// part. chemNameSplit lets findRoot locate the root from the left, then works back from the end to
// cut off the number. chemNameCmp splits both names and returns at the first part that differs, so
// the order of its tests is the sort order. Parts are positions into the caller's strings, which
// must therefore stay alive while they are used.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// strchr also matches the terminating zero, so c is tested for 0 first.
bool isSeparator(char c) { return c != 0 && std::strchr(" .-:,#~%+_", c) != nullptr; }
bool isPrefixChar(char c) { return isDigit(c) || (c != 0 && std::strchr("-,[]\"'._:$!", c) != nullptr); }

// Trailing numbers may hold up to four dotted groups ("ver1.2.3.4").
constexpr int kMaxNumberGroups = 4;

// Step 1 and 2: where the root word begins.
void findRoot(const char* name, ChemNameParts& parts) {
    int depth = 0, negativeCandidate = -1;
    int i = 0;
    while (name[i]) {
        char c = name[i];
        if (isPrefixChar(c)) { ++i; continue; }
        if (c == '(') { ++depth; ++i; continue; }
        if (c == ')') { --depth; ++i; continue; }
        // Text in parentheses belongs to the prefix, whatever letters it holds.
        if (depth > 0) { ++i; continue; }
        char next = name[i + 1];
        // For "p-xylene" this skips two characters, so the root starts at 2 and the prefix ends at
        // 1. The character at i + 1 is not the terminator, so the jump cannot pass the end.
        if (next == ',' || next == '-') { i += 2; continue; }  // one-letter locant "p-"
        if (next == '\'' || next == '"') {                   // primes: N'...'
            i += 2;
            while (name[i] && name[i] != '\'') ++i;
            continue;
        }
        if (std::strncmp(name + i, "mu!", 3) == 0) { i += 3; continue; }
        if (depth == 0) {
            parts.rootStart = i;
            parts.prefixEnd = i - 1;
            return;
        }
        // Reached only when depth is below 0, after a closing parenthesis without an opening one.
        // Later letters overwrite the candidate, so the last one counts.
        negativeCandidate = i;
        ++i;
    }
    if (negativeCandidate > 0) {
        parts.rootStart = negativeCandidate;
        parts.prefixEnd = negativeCandidate - 1;
    } else {
        // No root was found, as in "123": the whole name serves as root until chemNameSplit
        // decides whether it is only a number.
        parts.rootStart = 0;
        parts.prefixEnd = -1;
    }
}

// Reads one decimal number, saturating instead of overflowing.
unsigned long long readNumber(const char*& p) {
    unsigned long long value = 0;
    for (; isDigit(*p); ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // The test runs before the multiplication, so value cannot wrap. Once at the maximum it
        // stays there, and two numbers that are both too large compare as equal.
        value = (value > (~0ULL - d) / 10) ? ~0ULL : value * 10 + d;
    }
    return value;
}

int compareBytes(const char* a, int lengthA, const char* b, int lengthB) {
    for (int i = 0; i < lengthA && i < lengthB; ++i) {
        signed char ca = static_cast<signed char>(a[i]), cb = static_cast<signed char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    // With equal bytes so far the shorter one comes first: "ethyl" before "ethylene".
    if (lengthA == lengthB) return 0;
    return lengthA < lengthB ? -1 : 1;
}

int compareNumbers(const char* a, const char* b) {
    for (int group = 0; group < kMaxNumberGroups; ++group) {
        int zerosA = 0, zerosB = 0;
        // The look at a[1] keeps the last digit, so "007" counts two zeros and a lone "0" counts
        // none.
        while (*a == '0' && isDigit(a[1])) { ++a; ++zerosA; }
        while (*b == '0' && isDigit(b[1])) { ++b; ++zerosB; }
        unsigned long long va = readNumber(a), vb = readNumber(b);
        if (va != vb) return va < vb ? -1 : 1;
        // Zeros only break a tie in value: "1.2" sorts before "1.02", but "1.02" before "1.3".
        if (zerosA != zerosB) return zerosA < zerosB ? -1 : 1;
        if (*a == 0) {
            if (*b == 0) return 0;
            return -1;
        }
        if (*b == 0) return 1;
        signed char ca = static_cast<signed char>(*a), cb = static_cast<signed char>(*b);
        if (ca != cb) return ca < cb ? -1 : 1;
        ++a;
        ++b;
    }
    return 0;
}

}  // namespace

ChemNameParts chemNameSplit(const char* name) {
    // An empty name keeps these values and so sorts before any other name that has no root.
    ChemNameParts parts{-1, -1, -1, 0, -1, 0};
    int length = static_cast<int>(std::strlen(name));
    if (length == 0) return parts;
    findRoot(name, parts);

    // Step 3: a trailing separator right after the last digit is ignored.
    int end = length - 1;
    int lastDigit = -1;
    for (int i = 0; i < length; ++i)
        if (isDigit(name[i])) lastDigit = i;
    // In "ethyl3-" the last digit is at 5 and the separator at 6, so end moves back to 5.
    if (lastDigit >= 0 && lastDigit == end - 1 && isSeparator(name[end])) end = lastDigit;
    parts.rootEnd = end;

    if (isDigit(name[end])) {
        // Step 4: the digit runs at the end form the number.
        int k = end;
        while (k >= 0 && isDigit(name[k])) --k;
        int runStart = k + 1;
        for (int runs = 1;; ++runs) {
            if (k >= 2 && isSeparator(name[k])) {
                if (isDigit(name[k - 1]) && runs < kMaxNumberGroups) {
                    --k;
                    while (k >= 0 && isDigit(name[k])) --k;
                    runStart = k + 1;
                    continue;
                }
                parts.separator = name[k];
                --k;
            }
            break;
        }
        parts.rootEnd = k;
        int number = runStart;
        // k now stands before the separator, so the number starts two places on: in "ethyl-3" k is
        // 4 and the number is at 6.
        if (parts.separator) number = k + 2;
        // "ethyl007" gives 2 zeros and a start at the 7. For "ethyl0" the start lands on the
        // terminator, which readNumber reads as 0.
        while (name[number] == '0') {
            ++parts.zeros;
            ++number;
        }
        parts.numberStart = number;
        // Step 6: a name that is only a number has no root.
        if (runStart == 0) {
            parts.rootStart = -1;
            parts.prefixEnd = -1;
        }
    } else if (isSeparator(name[end])) {
        // Step 5.
        parts.separator = name[end];
        parts.rootEnd = end - 1;
    }
    return parts;
}

int chemNameCmp(const char* a, const char* b) {
    ChemNameParts pa = chemNameSplit(a), pb = chemNameSplit(b);

    bool rootA = pa.rootStart >= 0, rootB = pb.rootStart >= 0;
    // Names without a root come first.
    if (rootA != rootB) return rootA ? 1 : -1;
    if (rootA) {
        int lengthA = pa.rootEnd - pa.rootStart + 1, lengthB = pb.rootEnd - pb.rootStart + 1;
        int c = compareBytes(a + pa.rootStart, lengthA > 0 ? lengthA : 0, b + pb.rootStart,
                             lengthB > 0 ? lengthB : 0);
        if (c) return c;
    }

    bool prefixA = pa.prefixEnd >= 0, prefixB = pb.prefixEnd >= 0;
    // "ethyl" sorts before "1-ethyl", as a missing prefix ranks lower.
    if (prefixA != prefixB) return prefixA ? 1 : -1;
    if (prefixA) {
        int c = compareBytes(a, pa.prefixEnd + 1, b, pb.prefixEnd + 1);
        if (c) return c;
    }

    signed char sepA = static_cast<signed char>(pa.separator), sepB = static_cast<signed char>(pb.separator);
    // No separator is 0, so "ethyl3" comes before "ethyl-3".
    if (sepA != sepB) return sepA < sepB ? -1 : 1;

    bool numberA = pa.numberStart >= 0, numberB = pb.numberStart >= 0;
    if (numberA != numberB) return numberA ? 1 : -1;
    if (numberA) {
        int c = compareNumbers(a + pa.numberStart, b + pb.numberStart);
        if (c) return c;
    }

    // numberStart lies past the leading zeros, so "ethyl7" and "ethyl07" are still equal here and
    // the zero count decides.
    if (pa.zeros != pb.zeros) return pa.zeros < pb.zeros ? -1 : 1;
    return 0;
}
