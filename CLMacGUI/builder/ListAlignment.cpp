// AlignMoleculeList (see ListAlignment.h).
#include "CLMacGUI/builder/ListAlignment.h"

#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/LibraryCopy.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Modes.h"

// Superposes the molecules of a list by giving each its own display matrix relative to the current
// one. Each main structure becomes a CMol, the current structure's alignment marks go with them to
// C_alignMols, and the resulting matrices are stored as view matrices. Undo geometry is saved
// before the alignment, and the undo step is named only after success. The temporary CMols are
// released on both paths.
int AlignMoleculeList(_MoleculeList* list) {
    if (!list || list->count < 1 || list->current < 0 || list->current >= list->count) return 0;
    const int n = list->count, r = list->current;
    std::vector<CMol*> mols(n, nullptr);
    std::vector<std::vector<double>> matrices(n, std::vector<double>(16, 0));
    std::vector<double*> rows(n);
    bool made = true;
    for (int i = 0; i < n; ++i) {
        mols[i] = createCMol(list->molecules[i]->main);
        if (!mols[i]) made = false;
        // The indices 0, 5, 10 and 15 are the diagonal, so each matrix starts as the identity.
        for (int k = 0; k < 4; ++k) matrices[i][5 * k] = 1;
        // These pointers stay valid because matrices has its full size from the start and is not
        // resized.
        rows[i] = matrices[i].data();
    }
    _Structure* current = list->molecules[r]->main;
    std::vector<int> marks(current ? current->centreCount + 1 : 1, 0);
    for (int32_t i = 0; current && i < current->centreCount; ++i) marks[i] = current->centres[i]->alignMark;
    int ok = 0;
    // A library molecule that cannot be made fails the alignment; no
    // molecule is left with a pending undo step then.
    if (made) {
        for (int i = 0; i < n; ++i) saveUndoGeometry(list->molecules[i]);
        ok = C_alignMols(mols.data(), n, r, marks.data(), rows.data(), 0);
    }
    _glx* firstView = list->molecules[0]->view ? list->molecules[0]->view->glx : nullptr;
    if (ok) {
        for (int i = 0; i < n; ++i) {
            _Molecule* m = list->molecules[i];
            V_DtoFMat4(rows[i], m->viewMatrix);
            m->editFlags |= kEditAlignment;
            GeometryChange(m, "Undo Align");
        }
        // Centring waits until every view matrix is in place, and the bounds are taken again after
        // it.
        centerListMolecule(list);
        for (int i = 0; i < n; ++i) boundMolecule(list->molecules[i]);
        // The call is a toggle, so without the test a list that is already coupled would be
        // uncoupled.
        if (!list->coupled) ToggleCoupled(list);
        _MoleculeView* cv = list->molecules[r]->view;
        for (int i = 0; i < n; ++i) {
            _MoleculeView* v = list->molecules[i]->view;
            if (i != r && v && cv && v->record && cv->record) copyGLXView(cv->record, v->record);
        }
        if (firstView) setNearAndFar(list->molecules[0], firstView);
    } else {
        NewCenteredAlert(kAlertNoteAlert, "Cannot align molecules using selected atoms.", nullptr, nullptr, nullptr,
                         nullptr, 8, 0);
    }
    for (CMol* mol : mols) freeMol(mol);
    staticFree();
    if (firstView) InvalGLXView(firstView);
    if (ok) switchMainMode('View');
    return ok ? 1 : 0;
}
