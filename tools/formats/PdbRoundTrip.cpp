// Reads PDB files with our reader (every question answered "Don't ...":
// bonds from the residue dictionary and CONECT only, no hydrogens grown)
// and writes each model again, for tools/formats/pdb_roundtrip.py to
// re-read with RDKit and Open Babel.
//
//   cmake --build --preset default --target pdb_roundtrip
//   build/CLMacGUI/formats/pdb_roundtrip OUTDIR IN.pdb...
//
// For each IN.pdb and model K (from 1) it writes OUTDIR/NAME.K.pdb (our PDB
// writer) and OUTDIR/NAME.K.txt (what we read: atomic number and
// coordinates per atom, then the bonded pairs), NAME being IN's base name.
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

void Empty(_MoleculeList* list) {
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    freeMoleculeData(list->molecules[0]);
    initMolecule(list->molecules[0], 0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTDIR IN.pdb...\n", argv[0]);
        return 2;
    }
    _MoleculeList* list = ForeignFuzzList();
    if (!list) return 1;
    OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex { return 1; });
    const std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string in = argv[i];
        std::string name = in.substr(in.rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        Empty(list);
        FILE* file = fopen(in.c_str(), "r");
        if (!file) continue;
        readPDBFull(list->molecules[0], file);
        fclose(file);
        printf("%s: %d models\n", name.c_str(), list->count);
        for (int32_t m = 0; m < list->count; ++m) {
            const std::string stem = out + "/" + name + "." + std::to_string(m + 1);
            if (FILE* pdb = fopen((stem + ".pdb").c_str(), "w")) {
                WritePDBText(pdb, list->molecules[m]);
                fclose(pdb);
            }
            // What we read: "Z X Y Z" per atom, then "I J" per bond (from 0).
            if (FILE* dump = fopen((stem + ".txt").c_str(), "w")) {
                _Structure* main = list->molecules[m]->main;
                for (int32_t k = 0; k < main->centreCount; ++k) {
                    main->centres[k]->serial = k;
                    fprintf(dump, "%d %.4f %.4f %.4f\n", main->centres[k]->atomicNumber, main->centres[k]->x,
                            main->centres[k]->y, main->centres[k]->z);
                }
                for (int32_t k = 0; k < main->linkCount; ++k)
                    fprintf(dump, "%d %d\n", main->links[k]->a->serial, main->links[k]->b->serial);
                fclose(dump);
            }
        }
        OVClearAlerts();
    }
    return 0;
}
