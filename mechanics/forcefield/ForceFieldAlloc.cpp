/*
 * Counts the bytes asked for through mallocR and addAllocR, formats that total, and provides
 * element tests and a word comparison. The total is a sum of requests, not of live memory: blocks
 * are released with plain std::free, which subtracts nothing.
 */
#include "mechanics/forcefield/ForceFieldAlloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {
// Touched from the minimizer thread while the main thread may read it.
std::atomic<long long> gBytesRequested{0};
}  // namespace

void* mallocR(size_t size) {
    gBytesRequested += static_cast<long long>(size);
    return std::malloc(size);
}

void* addAllocR(size_t size, void* block) {
    gBytesRequested += static_cast<long long>(size);
    return block;
}

long long mallocRTotal() { return gBytesRequested.load(); }

void resetMallocRTotal() { gBytesRequested = 0; }

void fprintMallocRSize(char* buffer) {
    const long long total = gBytesRequested.load();
    if (total < 1024) {
        std::snprintf(buffer, 32, "%3d bytes", static_cast<int>(total));
        return;
    }
    static const char* const units[] = {"Kb", "Mb", "Gb"};
    double scale = 1024.0;
    int unit = 0;
    // A total of 1536 prints as 1.50 Kb and 1048576 as 1.00 Mb; beyond Gb the unit stays and the
    // number grows.
    while (unit < 2 && static_cast<double>(total) >= scale * 1024.0) {
        scale *= 1024.0;
        ++unit;
    }
    std::snprintf(buffer, 32, "%6.2f %-2s", static_cast<double>(total) / scale, units[unit]);
}

int isMetal(int z) {
    return z == 12 || z == 13 || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) || (z >= 55 && z <= 84) || z >= 87;
}

int isNobel(int z) {
    return z == 2 || z == 10 || z == 18 || z == 36 || z == 54 || z == 86 || z == 118;
}

int isHalogen(int z) { return z == 9 || z == 17 || z == 35 || z == 53 || z == 85; }

int cmpWord(const char* a, const char* b) {
    auto inWord = [](char c) { return c != '\0' && c != ' '; };
    while (inWord(*a) && inWord(*b)) {
        if (*a != *b) return static_cast<unsigned char>(*b) - static_cast<unsigned char>(*a);
        ++a;
        ++b;
    }
    // The result depends on the argument order: "CT " against "CTL" gives 0, while "CT" without
    // the blank gives -1.
    if (*a == ' ') return 0;
    if (*a != '\0') return 1;   // a goes on, b has ended
    if (*b == '\0' || *b == ' ') return 0;
    return -1;
}
