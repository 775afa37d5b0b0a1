// The list the foreign-file fuzz targets read into: a list document of the
// main view's pools with one molecule, made once per process.
#pragma once

#include "CLMacGUI/documents/tests/support/MainPools.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/DocumentFiles.h"

inline _MoleculeList* ForeignFuzzList() {
    static _MoleculeList* list = [] {
        RegisterListDocumentTypes();
        MolEntityPools* pools = initMolEntityPools();
        static ScopedMainPools main(pools);
        _DocInfo* doc = nullptr;
        _MoleculeList* made = nullptr;
        if (NewDocument(&doc, 'Olst', nullptr) != noErr || addMoleculeList(&made, doc, pools) != 0) return made;
        CreateMoleculeForList(made, pools);
        return made;
    }();
    return list;
}
