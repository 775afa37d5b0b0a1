// Structures of the non-bonded tests and benchmark (made by
// tools/nonbonded/make_fixtures.py): elements, coordinates and bonds only,
// gzipped text. "atoms N bonds M box a b c", N lines "element x y z", M
// lines "i j" (0-based).
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct Structure {
    std::vector<std::string> elements;
    std::vector<double> x;
    std::vector<std::pair<int, int>> bonds;
    double box[3] = {0.0, 0.0, 0.0};
};

// Reads OV_TEST_DATA_DIR/name; false when it is missing or malformed.
inline bool loadStructure(const std::string& name, Structure* s) {
    gzFile f = gzopen((std::string(OV_TEST_DATA_DIR) + "/" + name).c_str(), "rb");
    if (f == nullptr) return false;
    char line[256];
    int atoms = 0, bonds = 0;
    bool ok = gzgets(f, line, sizeof line) != nullptr &&
              std::sscanf(line, "atoms %d bonds %d box %lf %lf %lf", &atoms, &bonds, &s->box[0], &s->box[1],
                          &s->box[2]) == 5 &&
              atoms > 0 && atoms <= 1000000 && bonds >= 0 && bonds <= 4 * atoms;
    for (int a = 0; ok && a < atoms; ++a) {
        char el[4];
        double p[3];
        ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "%3s %lf %lf %lf", el, &p[0], &p[1], &p[2]) == 4;
        s->elements.emplace_back(el);
        s->x.insert(s->x.end(), p, p + 3);
    }
    for (int b = 0; ok && b < bonds; ++b) {
        int i = -1, j = -1;
        ok = gzgets(f, line, sizeof line) != nullptr && std::sscanf(line, "%d %d", &i, &j) == 2 && i >= 0 &&
             j >= 0 && i < atoms && j < atoms;
        s->bonds.emplace_back(i, j);
    }
    gzclose(f);
    return ok;
}
