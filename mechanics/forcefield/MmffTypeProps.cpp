/*
 * Keeps one static row per type number and the highest type in use; typeProps maps type -1 to row
 * 0 and type 300 to row 301.
 */
#include "mechanics/forcefield/MmffTypeProps.h"

#include <cstring>

MerckTypeProps aProps[kMaxMerckType - kMinMerckType + 1];

namespace {
int gLastMerckType = 0;
}

MerckTypeProps* typeProps(int type) {
    if (type < kMinMerckType || type > kMaxMerckType) return nullptr;
    return &aProps[type - kMinMerckType];
}

int lastMerckType() { return gLastMerckType; }

void setLastMerckType(int type) { gLastMerckType = type; }

void resetMerckTypeProps() {
    std::memset(aProps, 0, sizeof aProps);
    gLastMerckType = 0;
}
