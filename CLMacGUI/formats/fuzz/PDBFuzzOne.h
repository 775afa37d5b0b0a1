// One fuzz input through the PDB reader and its completion into a list
// whose first molecule is the document's: whatever the bytes, every link
// joins two atoms of its molecule and every residue member points back to
// its residue. The list is emptied again afterwards. Shared by the
// libFuzzer target and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/model/Molecule.h"

// Returns the number of atoms read (hydrogens grown included).
inline int PDBFuzzOne(_MoleculeList* list, const uint8_t* data, size_t size) {
    _Molecule* first = list->molecules[0];
    MoleculeSetName(first, list, "fuzz");
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // No bytes read as /dev/null (fmemopen of no bytes writes one).
    if (FILE* file = bytes.empty() ? fopen("/dev/null", "r") : fmemopen(&bytes[0], bytes.size(), "r")) {
        readPDBFull(first, file);
        fclose(file);
    }
    int atoms = 0;
    for (int32_t m = 0; m < list->count; ++m) {
        _Molecule* molecule = list->molecules[m];
        _Structure* main = molecule->main;
        atoms += main->centreCount;
        for (int32_t i = 0; i < main->linkCount; ++i) {
            const _Link* link = main->links[i];
            if (!link->a || !link->b || link->a == link->b) __builtin_trap();
            if (link->a->molecule != molecule || link->b->molecule != molecule) __builtin_trap();
        }
        for (int32_t r = 0; r < molecule->residueCount; ++r)
            for (int32_t i = 0; i < molecule->residues[r]->centreCount; ++i)
                if (molecule->residues[r]->centres[i]->residue != molecule->residues[r]) __builtin_trap();
    }
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    freeMoleculeData(first);
    initMolecule(first, 0);
    return atoms;
}
