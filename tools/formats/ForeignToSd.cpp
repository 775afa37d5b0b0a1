// Reads Sybyl mol2, MacroModel or PDB files with our readers and writes
// what was read as one SD file, a record per input, for the scripts of
// tools/formats/ to compare with RDKit and Open Babel (mol2_charges.py).
//
//   cmake --build --preset default --target foreign_to_sd
//   build/CLMacGUI/formats/foreign_to_sd mol2|mmod|pdb OUT.sdf IN...
//
// An input that does not read gives an empty record (its status on
// standard error), so records stay in the inputs' order.
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/dialogs/Alerts.h"

int main(int argc, char** argv) {
    const std::string kind = argc > 1 ? argv[1] : "";
    if (argc < 3 || (kind != "mol2" && kind != "mmod" && kind != "pdb")) {
        fprintf(stderr, "usage: %s mol2|mmod|pdb OUT.sdf IN...\n", argv[0]);
        return 2;
    }
    _MoleculeList* list = ForeignFuzzList();
    if (!list) return 1;
    // PDB questions answered "Don't ...": the dictionary's and CONECT bonds only.
    OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex { return 1; });
    CStream out;
    if (!out.fopen(argv[2], "wb")) return 1;
    CMDLsd codec;
    for (int i = 3; i < argc; ++i) {
        _Molecule* m = list->molecules[0];
        while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
        freeMoleculeData(m);
        initMolecule(m, 0);
        FILE* file = fopen(argv[i], "r");
        int status = -43;
        if (file) {
            status = kind == "mol2" ? ReadSybylMol2File(m, file) : kind == "mmod" ? ReadMacroModelFile(m, file)
                                                                                 : readPDBFull(m, file);
            fclose(file);
        }
        if (status != 0) fprintf(stderr, "%s: status %d\n", argv[i], status);
        codec.WriteSDfile(&out, m);
    }
    out.fclose();
    return 0;
}
