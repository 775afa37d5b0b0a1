// Writes every record of SD files in each format our writers make, for
// tools/formats/foreign_corpus.py --own to read with RDKit and Open Babel.
//
//   cmake --build --preset default --target own_writes
//   build/CLMacGUI/formats/own_writes OUTDIR IN.sdf
//
// Each record is read as an SD document is opened; record K (from 0) gives
// OUTDIR/K.<format> for every format of OwnWrites (CLMacGUI/formats/tests/
// OwnWrites.h), the texts the corpus test makes of the same record, and
// OUTDIR/K.<format>.ours, our reading of that file back (ReadingOf, or
// "none <why>"); OUTDIR/K.input.ours is our reading of the record itself.
#include <cstdio>
#include <string>
#include <vector>

#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/formats/ForeignFile.h"
#include "CLMacGUI/formats/fuzz/ForeignFuzzList.h"
#include "CLMacGUI/formats/tests/OwnWrites.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/tests/support/TestHooks.h"
#include "platform/carbon/dialogs/Alerts.h"

namespace {

// The list with one fresh molecule named "file" (as the test's fixture
// makes it: a molecule emptied in place keeps its calculation set-up).
_Molecule* Fresh(_MoleculeList* list) {
    _Molecule* fresh = CreateMoleculeForList(list, list->pools);
    while (list->count > 1) DeleteListMolecule(list->molecules[0] == fresh ? list->molecules[1] : list->molecules[0], list, 1);
    MoleculeSetName(fresh, list, "file");
    return fresh;
}

// The records of an SD file, each with its "$$$$" line.
std::vector<std::string> Records(const std::string& path) {
    std::vector<std::string> records;
    FILE* in = fopen(path.c_str(), "rb");
    if (!in) return records;
    std::string text;
    char chunk[65536];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) text.append(chunk, n);
    fclose(in);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("$$$$\n", at);
        end = end == std::string::npos ? text.size() : end + 5;
        records.push_back(text.substr(at, end - at));
        at = end;
    }
    return records;
}

void Save(const std::string& path, const std::string& text) {
    if (FILE* file = fopen(path.c_str(), "wb")) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s OUTDIR IN.sdf\n", argv[0]);
        return 2;
    }
    _MoleculeList* list = ForeignFuzzList();
    if (!list) return 1;
    OVInstallTestAlertHook();
    OVInstallIoHooks();
    OVSetAlertPresenter([](const OVAlertRecord&) -> DialogItemIndex { return 1; });
    const std::string out = argv[1];
    const std::vector<std::string> records = Records(argv[2]);
    for (size_t k = 0; k < records.size(); ++k) {
        _Molecule* molecule = Fresh(list);
        std::string text = records[k], why;
        CStream stream;
        stream.fopen(text.data(), "rb", int32_t(text.size()));
        if (!ReadMDLStream(list, molecule, &stream, 'sdf ', &why)) {
            fprintf(stderr, "record %zu: %s\n", k, why.c_str());
            continue;
        }
        const std::string stem = out + "/" + std::to_string(k) + ".";
        Save(stem + "input.ours", ReadingOf(molecule) + "\n");
        const std::vector<OwnWrite> writes = OwnWrites(list, molecule);
        for (const OwnWrite& written : writes) Save(stem + written.format, written.text);
        for (const OwnWrite& written : writes) {
            molecule = Fresh(list);
            const int status = ReadOwnWrite(list, molecule, written, &why);
            Save(stem + written.format + ".ours",
                 (status == 0 ? ReadingOf(molecule) : "none status " + std::to_string(status) + " " + why) + "\n");
        }
        OVClearAlerts();
    }
    return 0;
}
