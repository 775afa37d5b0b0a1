// Reads SD files with our reader and writes every record with our Sybyl
// mol2, Sybyl mol, MacroModel and PDB writers, for
// tools/formats/sybyl_roundtrip.py to re-read with RDKit and Open Babel.
//
//   cmake --build --preset default --target sybyl_roundtrip
//   build/CLMacGUI/formats/sybyl_roundtrip OUTDIR IN.sdf...
//
// For record K of IN.sdf it writes OUTDIR/NAME_K.mol2, NAME_K.mol,
// NAME_K.mmod and NAME_K.pdb (NAME being IN's base name); untyped atoms are written as
// the writers do after the user's OK ("Du", "Any Atom"). It prints one line
// per record: "NAME_K TYPE TYPE ...", our Sybyl type texts of its atoms.
#include <cstdio>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/model/SybylTypes.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

template <typename Body>
bool Write(const std::string& path, Body body) {
    FILE* file = fopen(path.c_str(), "w");
    if (!file) return false;
    int status = body(file);
    return fclose(file) == 0 && status == 0;
}

void WriteRecord(_Molecule* m, const std::string& stem) {
    SybylTyping typing;
    int untypedAtoms, untypedBonds;
    if (TypeSybylStructure(m, &typing, &untypedAtoms, &untypedBonds) < 0) return;
    for (int& type : typing.atomTypes)
        if (type <= 0) type = kSybylDummy;
    printf("%s", stem.substr(stem.rfind('/') + 1).c_str());
    for (int type : typing.atomTypes) printf(" %s", sybylAtomTypeText(type));
    printf("\n");
    SybylTyping mol2Typing;
    if (TypeSybylStructure(m, &mol2Typing, &untypedAtoms, &untypedBonds, true) < 0) return;
    for (int& type : mol2Typing.atomTypes)
        if (type <= 0) type = kSybylDummy;
    Write(stem + ".mol2", [&](FILE* f) { return WriteSybylMol2Text(f, m, mol2Typing, -1); });
    Write(stem + ".mol", [&](FILE* f) { return WriteSybylMolText(f, m, typing); });
    std::vector<int> types, bondTypes;
    if (xtoMacroModel(m->main, &types, &bondTypes, &untypedAtoms, &untypedBonds) < 0) return;
    Write(stem + ".mmod", [&](FILE* f) { return WriteMacroModelText(f, m, types, bondTypes, "roundtrip", -1); });
    Write(stem + ".pdb", [&](FILE* f) { return WritePDBText(f, m); });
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
        CStream stream;
        if (!stream.fopen(in.c_str(), "rb")) continue;
        CMDLsd codec;
        for (int k = 0;; ++k) {
            _Molecule* m = list->molecules[0];
            freeMoleculeData(m);
            initMolecule(m, 0);
            std::string title;
            if (!codec.ReadSDfile(&stream, m, title)) break;
            WriteRecord(m, out + "/" + name + "_" + std::to_string(k));
        }
    }
    return 0;
}
