// reactionSearch: arrows -> library molecule -> database match ->
// constrained minimisations -> transition-state guess.
#include "CLMacGUI/builder/ReactionSearch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/LibraryCopy.h"
#include "CLMacGUI/model/ReactionArrows.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/mechanics/Minimizer.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/cf/CFBundle.h"

namespace {

// The interactive minimizer, run to its end; a start that fails leaves
// no record behind.
int startMinimizer(_Molecule* m, const char* keywords) {
    const int status = StartMinimize(m, keywords);
    if (status != 0) ReleaseMinimizerRun(m);
    return status;
}
// The run's progress shows while the search waits; true when the user
// stopped it there.
bool waitForMinimizer(_Molecule* m) {
    bool stopped = false;
    WaitForMinimizer(m, 0, &stopped);
    return stopped;
}

const ReactionMinimizer kInteractiveMinimizer = {startMinimizer, waitForMinimizer};
ReactionMinimizer gMinimizer = kInteractiveMinimizer;

void redraw(_Molecule* m) {
    if (m->main) m->main->changed = 1;
    if (m->view && m->view->glx) InvalGLXView(m->view->glx);
}

// Copies the library coordinates into the structure, keeping its centre.
void readCoordinates(_Molecule* m, const CMol* mol) {
    _Structure* s = m->main;
    double c0[3], c1[3];
    findMoleculeCenter(m, c0);
    for (int32_t i = 0; i < s->centreCount && i < mol->atomCount; ++i) {
        _Center* c = s->centres[i];
        c->x = mol->atoms[i].x, c->y = mol->atoms[i].y, c->z = mol->atoms[i].z;
    }
    findMoleculeCenter(m, c1);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->x += c0[0] - c1[0], c->y += c0[1] - c1[1], c->z += c0[2] - c1[2];
    }
}

_Center* centreAt(_Structure* s, int index) {
    return index >= 0 && index < s->centreCount ? s->centres[index] : nullptr;
}

// Carries every library constraint to the molecule; returns those added.
std::vector<_Constraint*> addLibraryConstraints(_Molecule* m, const CMol* mol) {
    std::vector<_Constraint*> added;
    for (int i = 0; i < mol->constraintCount; ++i) {
        const CMolConstraint& k = mol->constraints[i];
        _Center* c[4] = {centreAt(m->main, k.atom1), centreAt(m->main, k.atom2), centreAt(m->main, k.atom3),
                         centreAt(m->main, k.atom4)};
        if (!c[0] || !c[1]) continue;
        const int kind = c[3] && c[2] ? 4 : (c[2] ? 2 : 1);
        // A constraint read without a weight gets these.
        const double weight = kind == 1 ? 10.0 : 100.0;
        if (_Constraint* made = insertConstraint(m, 0, kind, c[0], c[1], c[2], kind == 4 ? c[3] : nullptr, k.value,
                                                 0, 0, weight))
            added.push_back(made);
    }
    return added;
}

// One constrained minimisation; true when the user stopped it (the
// molecule keeps the coordinates it reached).
bool minimise(_Molecule* m, const CMol* mol) {
    std::vector<_Constraint*> added = addLibraryConstraints(m, mol);
    redraw(m);
    SetMinimizeState(0);
    const bool stopped = gMinimizer.start(m, nullptr) == 0 && gMinimizer.wait(m);
    SetMinimizeState(1);
    redraw(m);
    for (auto k = added.rbegin(); k != added.rend(); ++k) removeConstraint(m, *k);
    return stopped;
}

}  // namespace

void SetReactionMinimizer(const ReactionMinimizer* minimizer) {
    gMinimizer = minimizer ? *minimizer : kInteractiveMinimizer;
}

std::string ReactionDatabasePath() {
    // The main bundle's Resources: the executable's folder + "/../Resources"
    // for the staged application; tests point the main bundle at the staged
    // tree.
    CFURLRef resources = CFBundleCopyResourcesDirectoryURL(CFBundleGetMainBundle());
    UInt8 folder[2048] = "";
    const bool found = resources && CFURLGetFileSystemRepresentation(resources, true, folder, sizeof folder);
    if (resources) CFRelease(resources);
    if (!found) return std::string();
    return std::string(reinterpret_cast<char*>(folder)) + "/ts.db";
}

void reactionSearch(_Molecule* molecule) { reactionSearchWithDatabase(molecule, ReactionDatabasePath()); }

void reactionSearchWithDatabase(_Molecule* m, const std::string& path) {
    if (!m || !m->main) return;
    FILE* probe = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!probe) {
        NewCenteredAlert(kAlertNoteAlert, "The reactions database (ts.db) could not be found.", nullptr, nullptr,
                         nullptr, nullptr, 8, 0);
        return;
    }
    std::fclose(probe);
    _Structure* s = m->main;
    saveUndoGeometry(m);
    // Each centre's reserved word keeps its own frozen mark while the
    // second minimisation freezes more.
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->reserved = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark = 0;
    CMol* mol = createCMol(s);
    if (!mol) return;
    const int r = C_startReaction(mol, path.c_str());

    readCoordinates(m, mol);
    const int32_t bondCount = s->linkCount;
    for (int i = 0; i < mol->bondCount; ++i) {
        const CMolBond* b = mol->bonds[i];
        if (i < bondCount) {
            s->links[i]->order = b->order;
        } else {
            _Center* a = centreAt(s, b->atom1);
            _Center* c = centreAt(s, b->atom2);
            if (a && c && a != c) insertLink(m, a, c, b->order);
        }
    }
    orientLinks(s);
    freeTransitionList(m);
    SetReactionButton(m);
    redraw(m);

    // A stop ends the search where it got: no second run; the one undo
    // step still returns to the drawing.
    bool stopped = false;
    if (r != 0) {
        stopped = minimise(m, mol);
        for (int32_t i = 0; i < s->centreCount && i < mol->atomCount; ++i) {
            CMolAtom& a = mol->atoms[i];
            a.x = s->centres[i]->x, a.y = s->centres[i]->y, a.z = s->centres[i]->z;
        }
    }
    if (!stopped && C_finishReaction(mol) != 0) {
        readCoordinates(m, mol);
        // The second run holds the placed atoms and the user's own frozen
        // atoms; every atom gets its own mark back afterwards.
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* c = s->centres[i];
            c->reserved = (c->flags & kCenterFrozen) ? 1 : 0;
            if (i < mol->atomCount && mol->atoms[i].frozen) c->flags |= kCenterFrozen;
        }
        orientLinks(s);
        stopped = minimise(m, mol);
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* c = s->centres[i];
            if (c->reserved) c->flags |= kCenterFrozen;
            else c->flags &= ~kCenterFrozen;
            c->reserved = 0;
        }
    }
    redraw(m);
    verifyFragments(m);
    m->editFlags |= kEditStructure;
    std::snprintf(m->calc.task, sizeof m->calc.task, "%s", "Transition State Geometry");
    GeometryChange(m, "Undo Reaction");
    const std::string name = std::string(mol->name ? mol->name : "No Match") + (stopped ? " (stopped)" : "");
    SetStatusBarControlText(0, -1, name.c_str());
    C_freeMolecule(mol);
}
