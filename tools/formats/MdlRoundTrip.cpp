// Reads SD files with our reader and writes them again with our writers, for
// tools/formats/mdl_roundtrip.py to re-read with RDKit and Open Babel.
//
//   cmake --build --preset default --target mdl_roundtrip
//   build/CLMacGUI/formats/mdl_roundtrip OUTDIR IN.sdf...
//
// For each IN.sdf (only the codec: no drawing is rebuilt in 3-D) it writes
// OUTDIR/NAME.sdf (our SD writer), OUTDIR/NAME.xyz (the counted XYZ list) and
// OUTDIR/NAME.skc and NAME.tgf (our sketch writers, read back by our own
// readers into NAME.skc.sdf and NAME.tgf.sdf), NAME being IN's base name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

void Empty(_MoleculeList* list) {
    while (list->count > 1) DeleteListMolecule(list->molecules[list->count - 1], list, 1);
    freeMoleculeData(list->molecules[0]);
    initMolecule(list->molecules[0], 0);
}

// The codec's reading of an SD file into the list; the number of records.
int ReadAll(_MoleculeList* list, const std::string& path) {
    CStream stream;
    if (!stream.fopen(path.c_str(), "rb")) return 0;
    CMDLsd codec;
    int read = 0;
    for (;;) {
        _Molecule* m = read == 0 ? list->molecules[0] : CreateMoleculeForList(list, list->pools);
        std::string name;
        if (!codec.ReadSDfile(&stream, m, name)) {
            if (read > 0) DeleteListMolecule(m, list, 1);
            if (!codec.atEnd) fprintf(stderr, "%s: %s\n", path.c_str(), codec.error.c_str());
            break;
        }
        if (!name.empty()) MoleculeSetName(m, list, name.c_str());  // a taken name keeps the default
        ++read;
    }
    return read;
}

template <typename Body>
bool Write(const std::string& path, Body body) {
    CStream stream;
    if (!stream.fopen(path.c_str(), "wb")) return false;
    int status = body(&stream);
    stream.fclose();
    return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s OUTDIR IN.sdf...\n", argv[0]);
        return 2;
    }
    _MoleculeList* list = ForeignFuzzList();
    if (!list) return 1;
    const std::string out = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string in = argv[i];
        std::string name = in.substr(in.rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
        Empty(list);
        int count = ReadAll(list, in);
        printf("%s: %d records\n", name.c_str(), count);
        Write(out + "/" + name + ".sdf", [&](CStream* s) { return CMDLsd().WriteSDList(s, list); });
        if (FILE* f = fopen((out + "/" + name + ".xyz").c_str(), "w")) {
            WriteXYZJmolText(f, list);
            fclose(f);
        }
        for (const char* kind : {"skc", "tgf"}) {
            const std::string sketch = out + "/" + name + "." + kind;
            Write(sketch, [&](CStream* s) {
                return kind[0] == 's' ? CMDLskc().WriteSKCList(s, list) : CMDLskc().WriteTGFList(s, list);
            });
            // Read back with our own reader (sketches are scaled, not rebuilt).
            Empty(list);
            CStream back;
            back.fopen(sketch.c_str(), "rb");
            CMDLskc codec;
            if (kind[0] == 's')
                codec.ReadSKCfile(&back, list, list->molecules[0]);
            else
                codec.ReadTGFfile(&back, list, list->molecules[0]);
            back.fclose();
            Write(sketch + ".sdf", [&](CStream* s) { return CMDLsd().WriteSDList(s, list); });
            Empty(list);
            ReadAll(list, in);
        }
    }
    return 0;
}
