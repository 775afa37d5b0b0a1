// createCMol: a structure, its constraints and arrows as a library molecule.
#include "CLMacGUI/model/LibraryCopy.h"

#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"

namespace {

int indexOf(const _Center* centre) { return centre ? centre->serial : -1; }

// Numbers the structure in place and sets its atoms and bonds in the
// library molecule (atom labels when asked); 1, or 0 when memory is short.
int copyAtomsAndBonds(CMol* mol, _Structure* s, bool withLabels) {
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->serial = i;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->serial = i;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        // A free valence or dummy end is passed as a hydrogen.
        const int element = c->atomicNumber == 0 && c->geometry == kGeometryTerminal ? 1 : c->atomicNumber;
        if (!C_setAtom(mol, i, element, (c->flags & kCenterFrozen) ? 1 : 0, withLabels ? c->label : nullptr, c->x,
                       c->y, c->z))
            return 0;
    }
    for (int32_t i = 0; i < s->linkCount; ++i) {
        const _Link* l = s->links[i];
        if (l->order != 0 && !C_setBond(mol, i, l->a->serial, l->b->serial, l->order)) return 0;
    }
    return 1;
}

}  // namespace

CMol* createCMol(_Structure* s) {
    _Molecule* m = s ? s->molecule : nullptr;
    if (!m) return nullptr;
    CMol* mol = C_createMolecule(s->centreCount, s->linkCount, m->constraintCount, NumberOfTransitions(m));
    if (!mol) {
        OVModelBeep();
        return nullptr;
    }
    copyAtomsAndBonds(mol, s, true);
    for (int32_t i = 0; i < m->constraintCount; ++i) {
        const _Constraint* k = m->constraints[i];
        C_setConstraint(mol, i, indexOf(k->centres[0]), indexOf(k->centres[1]), indexOf(k->centres[2]),
                        indexOf(k->centres[3]), k->value, 0);
    }
    int t = 0;
    for (const _Transition* a = m->transitions; a; a = a->next, ++t)
        C_setTransition(mol, t, indexOf(a->centres[0]), indexOf(a->centres[1]), indexOf(a->centres[2]),
                        indexOf(a->centres[3]));
    return mol;
}

int refillCMolForRanking(CMol* mol, _Structure* s) {
    if (!mol || !s) return 0;
    C_resetMolecule(mol);
    // Links of order 0 keep blank bond records, as in createCMol.
    if (s->linkCount > 0 && !C_setBond(mol, s->linkCount - 1, 0, 0, 0)) return 0;
    return copyAtomsAndBonds(mol, s, false);
}
