// Our SMILES conversions of a list of texts, for the report scripts of
// tools/smiles/ to compare with RDKit, Open Babel and the InChI program.
//
//   cmake --build --preset default --target smiles_report
//   build/CLMacGUI/formats/smiles_report 3d IN OUT
//   build/CLMacGUI/formats/smiles_report canon IN OUT SDDIR
//
// IN holds one SMILES a line (a tab or blank and anything after it is
// ignored). "3d" writes each text's GetFromSmiles result to OUT:
//
//   > TEXT
//   S status uncorrectedCentres
//   E message                      when the status is not 0; the atoms and
//                                  links follow for status 2048 as well
//   A Z charge x y z rs            one line per atom (text order, then the
//                                  grown hydrogens); charge rounded; rs the
//                                  checkChirality label (0 none, 1 R, 2 S)
//   B i j order standardLength     one line per link, 0-based atoms; the
//                                  length it is built to (SmilesBuildLength)
//
// "canon" writes "TEXT <tab> PutToSmiles(GetFromSmiles(TEXT)) <tab> the
// same of that text" a line to OUT (an empty field where a step failed),
// and our molfiles of the 3-D structures: SDDIR/N.mol of the text,
// SDDIR/N.again.mol of its canonical text, N being the 0-based line number.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

std::string FirstField(const std::string& line) {
    size_t end = line.find_first_of("\t \r");
    return end == std::string::npos ? line : line.substr(0, end);
}

int Convert(_Molecule* m, const std::string& text, int* uncorrected, std::string* error = nullptr) {
    freeMoleculeData(m);
    initMolecule(m, 0);
    CSmilesReader reader;
    std::string message;
    int position = 0;
    int status = reader.GetFromSmiles(m, text, &message, &position);
    if (uncorrected) *uncorrected = reader.UncorrectedStereoCentres();
    if (error) *error = message;
    return status;
}

void Write3D(FILE* out, _Molecule* m, const std::string& text) {
    int uncorrected = 0;
    std::string error;
    int status = Convert(m, text, &uncorrected, &error);
    fprintf(out, "> %s\nS %d %d\n", text.c_str(), status, uncorrected);
    if (status != 0) fprintf(out, "E %s\n", error.c_str());
    if (status != 0 && status != kSmilesStereoNotBuilt) return;
    _Structure* s = m->main;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->smilesScratch = i;
        int charge = 0;
        if (c->formalCharge.numerator != kFormalChargeUnset && c->formalCharge.denominator != 0)
            charge = static_cast<int>(std::lround(static_cast<double>(c->formalCharge.numerator) / c->formalCharge.denominator));
        fprintf(out, "A %d %d %.5f %.5f %.5f %d\n", c->atomicNumber, charge, c->x, c->y, c->z, c->rsLabel);
    }
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        fprintf(out, "B %d %d %d %.5f\n", l->a->smilesScratch, l->b->smilesScratch, l->order, SmilesBuildLength(l));
    }
}

void WriteMolfile(_Molecule* m, const std::string& path) {
    CStream stream;
    if (!stream.fopen(path.c_str(), "wb")) return;
    CMDLsd().WriteMolfile(&stream, m, "");
    stream.fclose();
}

void WriteCanonical(FILE* out, _Molecule* m, CSmilesWriter* writer, const std::string& text, const std::string& mol) {
    std::string first, second;
    if (Convert(m, text, nullptr) == 0) {
        WriteMolfile(m, mol + ".mol");
        first = writer->PutToSmiles(m);
    }
    if (!first.empty() && Convert(m, first, nullptr) == 0) {
        WriteMolfile(m, mol + ".again.mol");
        second = writer->PutToSmiles(m);
    }
    fprintf(out, "%s\t%s\t%s\n", text.c_str(), first.c_str(), second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "3d" && argc == 4) || (mode == "canon" && argc == 5))) {
        fprintf(stderr, "usage: %s 3d IN OUT | canon IN OUT SDDIR\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2]);
    FILE* out = fopen(argv[3], "w");
    MolEntityPools* pools = initMolEntityPools();
    _Molecule* m = nullptr;
    if (!in || !out || !pools || addMolecule(&m, pools) != 0 || initMolecule(m, 1) != 0) return 1;
    CSmilesWriter writer;
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        const std::string text = FirstField(line);
        if (text.empty() || text[0] == '#') continue;
        if (mode == "3d")
            Write3D(out, m, text);
        else
            WriteCanonical(out, m, &writer, text, std::string(argv[4]) + "/" + std::to_string(n));
        ++n;
    }
    fclose(out);
    freeMolecule(m, pools);
    freeMolEntityPools(pools);
    return 0;
}
