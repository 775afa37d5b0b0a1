// One fuzz input through the SMILES reader: the graph conversion and, when
// it succeeds, the aromaticity of the finished structure. Shared by the
// libFuzzer target and the corpus replay test. Returns the reader's code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/model/Molecule.h"

inline int SmilesFuzzOne(_Molecule* molecule, const uint8_t* data, size_t size) {
    CSmilesReader reader;
    std::string errorText;
    int position = 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    int status = reader.ReadGraph(molecule, text, &errorText, &position);
    if (status == 0) reader.ForceAromatic(molecule);
    if (position < 0 || position > static_cast<int>(size)) __builtin_trap();
    for (int32_t i = 0; status == 0 && i < molecule->main->linkCount; ++i) {
        const _Link* link = molecule->main->links[i];
        // A typed graph has whole links of final orders only.
        if (!link->a || !link->b || link->order < 0 || link->order > 5) __builtin_trap();
    }
    freeMoleculeData(molecule);
    initMolecule(molecule, 0);
    return status;
}
