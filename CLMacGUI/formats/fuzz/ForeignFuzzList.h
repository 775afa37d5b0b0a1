// The list the foreign-file fuzz targets read into: a list document of the
// main view's pools with one molecule, made once per process.
#pragma once

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/shell/Documents.h"

inline _MoleculeList* ForeignFuzzList() {
    static _MoleculeList* list = [] {
        static _glx glx{};
        RegisterListDocumentTypes();
        glx.pools = initMolEntityPools();
        glx.isMain = 1;
        gGLXArray[0] = &glx;
        _DocInfo* doc = nullptr;
        _MoleculeList* made = nullptr;
        if (NewDocument(&doc, 'Olst', nullptr) != noErr || addMoleculeList(&made, doc, glx.pools) != 0) return made;
        CreateMoleculeForList(made, glx.pools);
        return made;
    }();
    return list;
}
