// Bond perception from coordinates alone: every record of an SD file is
// read by our SD codec, its elements and coordinates are read back through
// our XYZ reader (bonds, orders and charges perceived), and the perceived
// molecule is written as an SD record, for tools/formats/xyz_perception.py
// to compare with RDKit's reading of the record and with Open Babel's
// perception of the same coordinates.
//
//   cmake --build --preset default --target xyz_perception
//   build/CLMacGUI/formats/xyz_perception IN.sdf OUT.sdf
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/model/Molecule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s IN.sdf OUT.sdf\n", argv[0]);
        return 2;
    }
    _MoleculeList* list = ForeignFuzzList();
    if (!list) return 1;
    CStream in, out;
    if (!in.fopen(argv[1], "rb") || !out.fopen(argv[2], "wb")) return 1;
    CMDLsd codec;
    for (int k = 0;; ++k) {
        _Molecule* m = list->molecules[0];
        freeMoleculeData(m);
        initMolecule(m, 0);
        std::string name;
        if (!codec.ReadSDfile(&in, m, name)) break;
        std::string text = std::to_string(m->main->centreCount) + "\n" + name + "\n";
        for (int32_t i = 0; i < m->main->centreCount; ++i) {
            const _Center* c = m->main->centres[i];
            text += ForeignFormat("%s %.6f %.6f %.6f\n", ForeignElementSymbol(c->atomicNumber), c->x, c->y, c->z);
        }
        freeMoleculeData(m);
        initMolecule(m, 0);
        FILE* file = fmemopen(&text[0], text.size(), "r");
        if (!file || ReadXYZInto(list, m, file) != 0) fprintf(stderr, "record %d: not read\n", k);
        if (file) fclose(file);
        codec.WriteSDfile(&out, m);
        while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    }
    out.fclose();
    return 0;
}
