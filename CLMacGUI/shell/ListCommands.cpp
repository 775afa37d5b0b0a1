// List commands (see ListCommands.h).
#include "CLMacGUI/shell/ListCommands.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Tautomers.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/FragmentCopy.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/sound/Sound.h"

void ShowArrivedMolecule(_Molecule* molecule, SceneFit fit) {
    _MoleculeView* view = molecule ? molecule->view : nullptr;
    if (!view) return;
    if (!view->glx) view->glx = GetMainGLX();
    if (view->list) {
        const int index = GetListIndexForMolecule(view->list, molecule);
        if (index >= 0) view->list->current = index;
    }
    setCurrentMoleculeView(view);
    if (view->glx) CenterNewMoleculeInGLX(molecule, view->glx, fit);
    SetOrvantaMainWindowName(molecule);
    // Its list's popup and the molecule's fields in the status bar.
    StatusBarSetMoleculeView(view);
}

bool IsUserList(const _MoleculeList* list) { return list && list->document && !ListBelongsToMolecule(list); }

int MoleculeListDiscardEmptyMolecule(_Molecule* molecule, _MoleculeList* list) {
    if (!molecule || !list) return -1;
    // Its spreadsheet row goes with it (the io layer's memberLeaving).
    int status = DeleteListMolecule(molecule, list, 1);
    if (list->count > 0) {
        list->current = 0;
        _MoleculeView* view = list->molecules[0]->view;
        if (view && !view->glx) view->glx = GetMainGLX();
        setCurrentMoleculeView(view);
    }
    return status;
}

namespace {

// A new, dirty 'Olst' document with an empty list in the pools of glx
// (null: the main view), named `name` (null: the next "untitled n").
int newListDocument(_DocInfo** doc, _glx* glx, const char* name, _MoleculeList** list) {
    *doc = nullptr;
    *list = nullptr;
    if (!glx) glx = GetMainGLX();
    if (!glx || !glx->pools) return -50;
    if (int status = NewListDocument(doc, list, glx->pools)) return status;
    (*doc)->dirty = 1;
    char* made = name ? nullptr : MakeListName(nullptr);
    MoleculeListCopyName(*list, name ? name : made);
    free(made);
    (*list)->encoding = kEncodingUTF8;
    // The list's spreadsheet is made when it is first shown: until then the
    // list's cell lists hold its columns and rows.
    return 0;
}

// Shows the list's member `index` in glx and makes it current.
void showListMolecule(_MoleculeList* list, int32_t index, _glx* glx) {
    _MoleculeView* view = list->molecules[index]->view;
    if (!view->glx) view->glx = glx ? glx : GetMainGLX();
    ShowArrivedMolecule(list->molecules[index]);
}

}  // namespace

int MenuNewListDocument(_DocInfo** doc, _glx* glx) {
    _MoleculeList* list = nullptr;
    if (int status = newListDocument(doc, glx, nullptr, &list)) return status;
    if (!NewListMolecule(list, list->pools, nullptr)) {
        DisposeDocument(doc);
        return -108;
    }
    showListMolecule(list, list->count - 1, glx);
    return 0;
}

int MakeListFromAllTautomerCandidates(_Molecule* molecule) {
    if (!molecule || !molecule->main) return -50;
    _glx* glx = molecule->view && molecule->view->glx ? molecule->view->glx : GetMainGLX();
    const _MoleculeList* own = molecule->view ? molecule->view->list : nullptr;
    const std::string name = std::string(own && own->name ? own->name : "") + "[Tautomers]";
    _DocInfo* doc = nullptr;
    _MoleculeList* list = nullptr;
    if (int status = newListDocument(&doc, glx, name.c_str(), &list)) return status;
    // Each copy takes the tautomer search on from where the one before
    // left it, until the search comes back to the structure itself.
    uint64_t donors = 0, acceptors = 0;
    int32_t resume = 0;
    for (int copies = 0; copies < kMostTautomerCandidates; ++copies) {
        _Molecule* copy = nullptr;
        if (cloneMolecule(molecule, list, &copy, 1) != 0) break;
        IsTautomer(copy);
        TautomerState& t = copy->tautomers;
        t.donorSubset = donors;
        t.acceptorSubset = acceptors;
        t.resume = resume;
        t.stepping = 1;  // the copy is new: nothing to undo
        TautomerNext(copy);
        donors = t.donorSubset, acceptors = t.acceptorSubset, resume = t.resume;
        if (donors == 0 && acceptors == 0) break;
    }
    if (list->count == 0) {
        DisposeDocument(&doc);
        return -108;
    }
    showListMolecule(list, 0, glx);
    switchMainMode('View');
    return 0;
}

int CurrentMoleculeIsEmpty() {
    _MoleculeView* view = GetCurrentMoleculeView();
    return view && view->molecule && (!view->molecule->main || view->molecule->main->centreCount == 0) ? 1 : 0;
}

_Molecule* MenuAddNewListMolecule(_MoleculeList* list) {
    if (!list || list->count == 0 || RefuseListChangeWhileJobRuns(list)) return nullptr;
    // A list never gets a second empty molecule this way.
    if (CurrentMoleculeIsEmpty()) {
        SysBeep(1);
        return nullptr;
    }
    // The spreadsheet as it was, for the Edit menu's "Undo Add Molecule".
    saveUndoList(list);
    _glx* glx = list->molecules[0]->view ? list->molecules[0]->view->glx : nullptr;
    if (!glx) glx = GetMainGLX();
    _Molecule* molecule = NewListMolecule(list, list->pools, nullptr);
    if (!molecule) return nullptr;
    if (list->document) list->document->dirty = 1;
    if (!molecule->view->glx) molecule->view->glx = glx;
    ShowArrivedMolecule(molecule);
    ListChange(list, "Undo Add Molecule");
    return molecule;
}

_Molecule* MenuPasteMolecule(_MoleculeList* list) {
    PastedMolecule pasted;
    if (!list || list->count == 0 || !ClipboardMolecule(&pasted)) return nullptr;
    // The list's empty current molecule (a new document's) takes the paste.
    _MoleculeView* current = GetCurrentMoleculeView();
    if (current && current->list == list && CurrentMoleculeIsEmpty()) {
        _Molecule* molecule = current->molecule;
        saveUndoGeometry(molecule);
        if (ReadPastedMolecule(molecule, pasted) != 0) return nullptr;
        molecule->editFlags |= kEditStructure;
        ShowArrivedMolecule(molecule);
        GeometryChange(molecule, "Undo Paste");
        return molecule;
    }
    saveUndoList(list);
    _glx* glx = list->molecules[0]->view ? list->molecules[0]->view->glx : nullptr;
    if (!glx) glx = GetMainGLX();
    _Molecule* molecule = NewListMolecule(list, list->pools, nullptr);
    if (!molecule) return nullptr;
    if (ReadPastedMolecule(molecule, pasted) != 0) {
        DeleteListMolecule(molecule, list, 1);
        return nullptr;
    }
    if (list->document) list->document->dirty = 1;
    if (!molecule->view->glx) molecule->view->glx = glx;
    ShowArrivedMolecule(molecule);
    ListChange(list, "Undo Paste");
    return molecule;
}
