// One step of the Sybyl parameter-file fuzz target, shared with the corpus
// replay test: every reader runs over the bytes in the set-up's order and
// must return 0 or 6 with every value it kept inside its ranges. Returns an
// empty string, or what went wrong.
#pragma once

#include "mechanics/forcefield/SybylParamFile.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline std::string sybylReaderFuzzStep(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return "";
    if (size > 0) std::fwrite(data, 1, size, f);
    std::rewind(f);
    std::vector<SybBondParam> bonds;
    std::vector<SybAngleParam> angles;
    std::vector<SybOopParam> oops;
    std::vector<SybTorsionParam> torsions;
    SybVdwParam vdw[kSybylVdwRows + 1];
    bool found = false;
    std::string failure;
    auto check = [&](int status, const char* reader) {
        if (status != 0 && status != 6) failure += std::string(reader) + " returned " + std::to_string(status) + "\n";
        return status == 0;
    };
    auto type = [](int t) { return t >= 0 && t <= kSybylVdwRows; };
    if (check(readSybylStretch(f, &bonds), "stretch"))
        for (const SybBondParam& b : bonds)
            if (!type(b.t1) || !type(b.t2) || b.kind < 1 || b.kind > 5 || !std::isfinite(b.r0)) failure += "bond row\n";
    if (check(readSybylVdw(f, vdw), "vdw"))
        for (int t = 1; t <= kSybylVdwRows; ++t)
            if (!(vdw[t].r >= 0.0) || !(vdw[t].eps >= 0.0)) failure += "vdw row\n";
    if (check(readSybylBend(f, &angles), "bend"))
        for (const SybAngleParam& a : angles)
            if (!type(a.t1) || !type(a.tc) || !type(a.t3)) failure += "angle row\n";
    check(readSybylOoplane(f, &oops, &found), "ooplane");
    std::rewind(f);
    if (check(readSybylTorsion(f, &torsions), "torsion"))
        for (const SybTorsionParam& t : torsions)
            if (t.n == 0 || t.n < -3 || t.n > 4 || t.n == -1 || !type(t.t1) || !type(t.t4)) failure += "torsion row\n";
    std::fclose(f);
    return failure;
}
