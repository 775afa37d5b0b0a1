// One fuzz input through a foreign-file reader (MDL, sketch, XYZ, Sybyl or
// MacroModel) into a list whose first molecule is the document's: whatever
// the bytes, every link read joins two atoms of its molecule. The list is emptied again
// afterwards. Shared by the libFuzzer targets and the corpus replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/model/Molecule.h"

// type: 'sdf ', 'skc ', 'tgf ', 'xyz ', 'Sybl', 'Syb2' or 'Macr'. Returns the number of atoms read.
inline int ForeignFuzzOne(_MoleculeList* list, uint32_t type, const uint8_t* data, size_t size) {
    _Molecule* first = list->molecules[0];
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (type == 'xyz ' || type == 'Sybl' || type == 'Syb2' || type == 'Macr') {
        // fmemopen cannot open an empty buffer (with none of its own it
        // writes one byte into a block of size 0): an empty file instead.
        FILE* file = bytes.empty() ? fopen("/dev/null", "r") : fmemopen(&bytes[0], bytes.size(), "r");
        if (file) {
            if (type == 'xyz ') ReadXYZInto(list, first, file);
            if (type == 'Sybl') ReadSybylMolFile(first, file);
            if (type == 'Syb2') ReadSybylMol2File(first, file);
            if (type == 'Macr') ReadMacroModelFile(first, file);
            fclose(file);
        }
    } else {
        CStream stream;
        stream.fopen(&bytes[0], "rb", int32_t(bytes.size()));
        ReadMDLStream(list, first, &stream, type, nullptr);
    }
    int atoms = 0;
    for (int32_t m = 0; m < list->count; ++m) {
        _Structure* main = list->molecules[m]->main;
        atoms += main->centreCount;
        for (int32_t i = 0; i < main->linkCount; ++i) {
            const _Link* link = main->links[i];
            if (!link->a || !link->b || link->a == link->b) __builtin_trap();
            if (link->a->molecule != list->molecules[m] || link->b->molecule != list->molecules[m]) __builtin_trap();
        }
    }
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    freeMoleculeData(first);
    initMolecule(first, 0);
    return atoms;
}
