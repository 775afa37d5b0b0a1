// List commands (see ListCommands.h).
#include "CLMacGUI/shell/ListCommands.h"

#include <cstdlib>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/sound/Sound.h"

int MoleculeListDiscardEmptyMolecule(_Molecule* molecule, _MoleculeList* list) {
    if (!molecule || !list) return -1;
    // TODO(sheet): DeleteSpreadsheetMoleculeRow.
    int status = DeleteListMolecule(molecule, list, 1);
    if (list->count > 0) {
        list->current = 0;
        _MoleculeView* view = list->molecules[0]->view;
        if (view && !view->glx) view->glx = GetMainGLX();
        setCurrentMoleculeView(view);
    }
    return status;
}

int MenuNewListDocument(_DocInfo** doc, _glx* glx) {
    *doc = nullptr;
    if (!glx) glx = GetMainGLX();
    if (!glx || !glx->pools) return -50;
    OSStatus status = NewDocument(doc, 'Olst', nullptr);
    _MoleculeList* list = nullptr;
    if (status == noErr) status = addMoleculeList(&list, *doc, glx->pools);
    if (status != noErr) {
        if (*doc) DisposeDocument(doc);
        return int(status);
    }
    (*doc)->dirty = 1;
    char* name = MakeListName(nullptr);
    MoleculeListCopyName(list, name);
    free(name);
    // TODO(sheet): the list's spreadsheet window, made hidden.
    _Molecule* molecule = NewListMolecule(list, glx->pools, nullptr);
    if (!molecule) {
        DisposeDocument(doc);
        return -108;
    }
    list->encoding = kEncodingUTF8;
    list->current = list->count - 1;
    if (!molecule->view->glx) molecule->view->glx = glx;
    setCurrentMoleculeView(molecule->view);
    return 0;
}

_Molecule* MenuAddNewListMolecule(_MoleculeList* list) {
    if (!list || list->count == 0) return nullptr;
    _Molecule* current = list->current >= 0 && list->current < list->count ? list->molecules[list->current] : nullptr;
    // A list never gets a second empty molecule this way.
    if (!current || !current->main || current->main->centreCount == 0) {
        SysBeep(1);
        return nullptr;
    }
    // TODO(shell): the list's undo record ("Undo Add Molecule").
    _glx* glx = list->molecules[0]->view ? list->molecules[0]->view->glx : nullptr;
    if (!glx) glx = GetMainGLX();
    _Molecule* molecule = NewListMolecule(list, list->pools, nullptr);
    if (!molecule) return nullptr;
    if (list->document) list->document->dirty = 1;
    list->current = list->count - 1;
    if (!molecule->view->glx) molecule->view->glx = glx;
    setCurrentMoleculeView(molecule->view);
    return molecule;
}
