// Orienting the bonds near moved centres; see OrientNear.h.
#include "CLMacGUI/model/OrientNear.h"

#include <unordered_set>

#include "CLMacGUI/model/Molecule.h"

void orientLinksNear(const std::vector<_Center*>& moved) {
    std::unordered_set<_Link*> touched;
    for (const _Center* c : moved)
        for (int32_t k = 0; c && k < c->linkCount; ++k) {
            _Link* link = c->links[k];
            touched.insert(link);
            const _Center* e = link->a == c ? link->b : link->a;
            for (int32_t m = 0; e && m < e->linkCount; ++m) touched.insert(e->links[m]);
        }
    // Each orientation reads positions only: their order does not matter.
    for (_Link* link : touched) orientLink(link);
}
