// The reaction mode's pick handlers (see ReactionPicks.h).
#include "CLMacGUI/builder/ReactionPicks.h"

#include <cstdlib>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Modes.h"

namespace {

// Builds a transition from picks in two steps. AddTransitionSource makes the record and puts the
// picked atom or bond in centres 0 and 1; AddTransitionDest works on the head of the molecule's
// transition list and fills centres 2 and 3, or cancels. Both take picks from the molecule's own
// view and put the mode's pick mask back when they finish.
constexpr uint32_t kShiftKey = 0x200;
constexpr int kReactionModeRow = 17;

_glx* viewOf(const _Molecule* molecule) {
    return molecule && molecule->view ? molecule->view->glx : nullptr;
}

void resetPickMask(_Molecule* molecule) {
    if (_glx* glx = viewOf(molecule)) glx->pickMask = modeSelectivity[kReactionModeRow].mask;
}

// Also deselects the transitions, so a caller that wants something marked or selected must set
// that after this call.
void clearMarks(_Molecule* molecule) {
    clearAllMarked(molecule);
    for (_Transition* t = molecule->transitions; t; t = t->next) t->selected = 0;
}

bool popElement(_Molecule* molecule, element* e) {
    _glx* glx = viewOf(molecule);
    return glx && popPickStack(glx, e) == 0;
}

// The record is gone afterwards; callers return without touching it again.
void cancel(_Molecule* molecule, _Transition* t) { freeTransition(molecule, t); }

}  // namespace

int AddTransitionSource(_Molecule* molecule) {
    _Transition* t = NewTransition(molecule);
    if (!t) return 0;
    // Comes before the pop so that the mark set on the new source below survives.
    clearMarks(molecule);
    element e{};
    if (popElement(molecule, &e)) {
        if (e.kind == kElemAtom && e.entity) {
            auto* atom = reinterpret_cast<_Center*>(e.entity);
            t->centres[0] = atom;
            t->sourceKind = 1;
            atom->marked = 1;
        } else if (e.kind == kElemBond && e.entity) {
            auto* bond = reinterpret_cast<_Link*>(e.entity);
            t->centres[0] = bond->a;
            t->centres[1] = bond->b;
            // The kinds are 1 for an atom and 8 for a bond, which fills two centres.
            // AddTransitionDest relies on this value to recognise the source when it is picked
            // again.
            t->sourceKind = 8;
            bond->marked = 1;
        }
    }
    resetPickMask(molecule);
    return 1;
}

int AddTransitionDest(_Molecule* molecule, uint32_t modifiers) {
    _Transition* t = molecule ? molecule->transitions : nullptr;
    if (!t) return 0;
    const bool shift = (modifiers & kShiftKey) != 0;
    element e{};
    const bool popped = popElement(molecule, &e);
    if (popped && e.kind == kElemAtom) {
        auto* atom = reinterpret_cast<_Center*>(e.entity);
        if (!t->centres[2]) {
            // Picking the source atom again cancels the transition. With shift held it is accepted
            // as a target instead.
            if (t->sourceKind == 1 && atom == t->centres[0] && !shift) {
                if (atom) atom->marked = 0;
                cancel(molecule, t);
                resetPickMask(molecule);
                return 1;
            }
            t->centres[2] = atom;
        } else {
            if (atom == t->centres[2]) {
                // The first gap atom is taken back.
                t->centres[2] = nullptr;
                t->targetKind = 0;
                resetPickMask(molecule);
                return 1;
            }
            // A pick without an atom makes the search go down the stack, discarding entries until
            // one names an atom; centre 3 stays null if none does.
            if (!atom) {
                _glx* glx = viewOf(molecule);
                element next{};
                while (glx && sizePickStack(glx) > 0 && popPickStack(glx, &next) == 0)
                    if (next.kind == kElemAtom && next.entity) {
                        atom = reinterpret_cast<_Center*>(next.entity);
                        break;
                    }
            }
            t->centres[3] = atom;
        }
        t->targetKind = 1;
    } else if (popped && e.kind == kElemBond && e.entity) {
        auto* bond = reinterpret_cast<_Link*>(e.entity);
        // Both ends are compared in stored order, which matches because the source was copied from
        // the bond's a and b.
        if (t->sourceKind == 8 && t->centres[0] == bond->a && t->centres[1] == bond->b) {
            bond->marked = 0;
            cancel(molecule, t);
            resetPickMask(molecule);
            return 1;
        }
        t->centres[2] = bond->a;
        t->centres[3] = bond->b;
        t->targetKind = 8;
    }
    // Shift holds the target open for a second atom. A plain click on one atom completes it at
    // once; a shift-click fills centre 2 and waits, and the next atom fills centre 3 and completes
    // it with or without shift. A bond fills both and completes directly.
    if (t->centres[2] && (t->centres[3] || !shift)) {
        clearMarks(molecule);
        t->shown = 1;
        char* label = LabelGetNextFreeString(&molecule->labels, "Transition ");
        // The transition owns its label, so the old one is freed before it is replaced.
        std::free(t->label);
        t->label = label;  // none when no label could be given
        t->selected = 1;
    }
    resetPickMask(molecule);
    return 1;
}
