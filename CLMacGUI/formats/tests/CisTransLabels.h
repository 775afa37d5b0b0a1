// Cis/trans labels of double bonds, as the fixtures made with RDKit give
// them ("i-a-b-j:c" or ":t": atoms i and j, neighbours of the double bond
// a=b, lie cis or trans across it; atoms numbered from 0 in the order of
// the text, as the SMILES reader makes them), checked on the coordinates
// of a built structure; and the configured double bonds of a structure by
// the writer's atom hashes, which compare two structures of one molecule
// whatever their atom order.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

struct CisTransLabel {
    int i = 0, a = 0, b = 0, j = 0;
    bool cis = false;
};

inline std::vector<CisTransLabel> ParseCisTransLabels(const std::string& text) {
    std::vector<CisTransLabel> labels;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        CisTransLabel l;
        char kind = 0;
        if (std::sscanf(word.c_str(), "%d-%d-%d-%d:%c", &l.i, &l.a, &l.b, &l.j, &kind) != 5) continue;
        l.cis = kind == 'c';
        labels.push_back(l);
    }
    return labels;
}

inline double CisTransDihedral(const _Center* p, const _Center* a, const _Center* b, const _Center* q) {
    double pp[3] = {p->x, p->y, p->z}, pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z},
           pq[3] = {q->x, q->y, q->z};
    return V_Dihedrald(pp, pa, pb, pq) * 180.0 / 3.14159265358979323846;
}

// Empty when every label holds in the structure's coordinates, else the
// labels that do not, with their dihedral angles.
inline std::string CisTransLabelsDiffer(const _Molecule* m, const std::vector<CisTransLabel>& labels) {
    std::string out;
    const int32_t n = m->main->centreCount;
    for (const CisTransLabel& l : labels) {
        if (std::max({l.i, l.a, l.b, l.j}) >= n) {
            out += " atoms beyond the structure";
            continue;
        }
        _Center* const* c = m->main->centres;
        const double d = CisTransDihedral(c[l.i], c[l.a], c[l.b], c[l.j]);
        if ((std::fabs(d) < 90.0) == l.cis) continue;
        char text[96];
        std::snprintf(text, sizeof text, " %d-%d-%d-%d wanted %s, built at %.0f degrees", l.i, l.a, l.b, l.j,
                      l.cis ? "cis" : "trans", d);
        out += text;
    }
    return out;
}

// Each double bond outside rings of up to seven whose ends both carry a
// substituent that outranks the other (by the hashes the canonical writer
// copied back): the hashes of its atoms and of those substituents, and
// whether they lie cis. Sorted; equal lists mean the same configurations.
inline std::vector<std::string> CisTransByHash(const _Molecule* m) {
    auto other = [](const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; };
    // The substituent of c (not across `bond`) with the highest hash, or
    // null when there is none or two share it.
    auto outranking = [&](const _Center* c, const _Link* bond) -> const _Center* {
        const _Center* best = nullptr;
        bool tie = false;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            if (l == bond || l->order == 0) continue;
            const _Center* e = other(l, c);
            if (!best || e->hash > best->hash) best = e, tie = false;
            else if (e->hash == best->hash) tie = true;
        }
        return tie ? nullptr : best;
    };
    std::vector<std::string> out;
    for (int32_t k = 0; k < m->main->linkCount; ++k) {
        const _Link* l = m->main->links[k];
        if (l->order != 2) continue;
        bool smallRing = false;
        for (int32_t r = 0; l->rings && r < l->rings->count; ++r)
            smallRing = smallRing || (l->rings->cycles[r]->links && l->rings->cycles[r]->links->count <= 7);
        const _Center* p = outranking(l->a, l);
        const _Center* q = outranking(l->b, l);
        if (smallRing || !p || !q) continue;
        const bool cis = std::fabs(CisTransDihedral(p, l->a, l->b, q)) < 90.0;
        const auto [low, high] = std::minmax(l->a->hash, l->b->hash);
        out.push_back(std::to_string(low) + "=" + std::to_string(high) + (cis ? " cis" : " trans"));
    }
    std::sort(out.begin(), out.end());
    return out;
}
