// XYZ files; see XYZFile.h.
#include "CLMacGUI/formats/XYZFile.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "kx/KXRuntime.h"

namespace {

constexpr int kLineSize = 1024;
const char* const kBlank = " \t\n\r";

// Bonds, geometry codes, radii and labels of a molecule just read.
void FinishMolecule(_Molecule* molecule) {
    _Structure* main = molecule->main;
    int made = 0;
    linkSet2(main, &made);
    if (main->hBondDisplay) AddHydrogenBonds(molecule);
    for (int32_t i = 0; i < main->centreCount; ++i) main->centres[i]->geometry = CenterDeduceType(main->centres[i]);
    orientLinks(main);
    loadVDWRadius(main);
    fillLabels(main);
}

void Publish(_Molecule* molecule) {
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
}

// A later frame's name: its database name when free, else that name or "M"
// with the next free number.
void NameFrame(_Molecule* molecule, _MoleculeList* list) {
    const char* found = GetOVStringBuffer(molecule->nameDB.names[1]);
    std::string prefix = found && *found ? found : "";
    if (!prefix.empty() && MoleculeSetName(molecule, list, prefix.c_str()) == 0) return;
    char* label = LabelGetNextFreeString(&list->labels, prefix.empty() ? "M" : prefix.c_str());
    if (label) MoleculeSetName(molecule, list, label);
    free(label);
}

}  // namespace

void ReadXYZLines(_Molecule* molecule, const char* line) {
    if (!molecule || !line) return;
    std::string rest = line;
    TrimLeft(rest, kBlank);
    TrimRight(rest, kBlank);
    std::string tokens[4];
    for (int i = 0; i < 4; ++i) {
        tokens[i] = SpanExcluding(rest, " \n\r\t");
        if (tokens[i].empty()) return;
        rest.erase(0, tokens[i].size());
        TrimLeft(rest, kBlank);
    }
    MakeUpper(tokens[0]);
    int z = CenterElementToAtomicNumber(tokens[0].c_str());
    if (z == 0) {
        long number = strtol(tokens[0].c_str(), nullptr, 10);
        if (number < 1 || number > 103) return;
        z = int(number);
    }
    insertAtom(molecule, nullptr, z, 0, 0, strtod(tokens[1].c_str(), nullptr), strtod(tokens[2].c_str(), nullptr),
               strtod(tokens[3].c_str(), nullptr));
}

int ReadXYZ(_MoleculeList* list, FILE* file) {
    if (!list || list->count < 1) return -50;
    return ReadXYZInto(list, list->molecules[0], file);
}

int ReadXYZInto(_MoleculeList* list, _Molecule* molecule, FILE* file) {
    if (!list || !molecule || !file) return -50;
    char line[kLineSize];
    rewind(file);
    if (!gFGETS(line, sizeof line, file)) return -39;
    bool counted = false, found = false;
    for (const char* p = line; *p && !found; ++p) {
        if (isdigit(static_cast<unsigned char>(*p))) counted = found = true;
        else if (isalpha(static_cast<unsigned char>(*p))) found = true;
    }
    if (!found) return -39;
    rewind(file);
    if (!counted) {
        while (gFGETS(line, sizeof line, file)) ReadXYZLines(molecule, line);
        FinishMolecule(molecule);
        Publish(molecule);
        return 0;
    }
    int count = 0, frame = 0;
    char comment[kLineSize];
    while (gFGETS(line, sizeof line, file)) {
        // A blank count line keeps the previous frame's count.
        int read = sscanf(line, "%d", &count);
        if (read == 0 || !gFGETS(comment, sizeof comment, file)) break;
        _Molecule* target = molecule;
        if (frame > 0) {
            target = CreateMoleculeForList(list, list->pools);
            if (!target) return -108;
        }
        for (int i = 0; i < count && gFGETS(line, sizeof line, file); ++i) ReadXYZLines(target, line);
        FinishMolecule(target);
        if (frame > 0) {
            verifyFragments(target);
            LookupMoleculeInNameDatabase(target, Mpreferences.ExpertMode);
            NameFrame(target, list);
        }
        Publish(target);
        ++frame;
    }
    return 0;
}

int WriteXYZText(FILE* file, _Molecule* molecule) {
    _Structure* main = molecule->main;
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const _Center* atom = main->centres[i];
        if (fprintf(file, "%-3s %13.6f %13.6f %13.6f\n", ForeignElementSymbol(atom->atomicNumber), atom->x, atom->y, atom->z) < 0)
            return -36;
    }
    return 0;
}

int WriteXYZJmolText(FILE* file, _MoleculeList* list) {
    for (int32_t m = 0; m < list->count; ++m) {
        _Molecule* molecule = list->molecules[m];
        if (!molecule) continue;
        _Structure* main = molecule->main;
        const char* name = molecule->name ? molecule->name : "";
        double energy = GetMolEnergy(molecule, 0);
        bool ok = fprintf(file, "%d\n", main->centreCount) >= 0;
        if (std::isinf(energy) || std::isnan(energy))
            ok = ok && fprintf(file, "%s\n", name) >= 0;
        else
            ok = ok && fprintf(file, "%s HEAT OF FORMATION = % 8.5f KCAL = % 8.5f KJ\n", name, energy * 627.51,
                               energy * 2625.5) >= 0;
        for (int32_t i = 0; ok && i < main->centreCount; ++i) {
            const _Center* atom = main->centres[i];
            float p[3] = {float(atom->x - main->centre[0]), float(atom->y - main->centre[1]),
                          float(atom->z - main->centre[2])};
            float shown[3];
            V_Trans34(p, molecule->viewMatrix, shown);
            ok = fprintf(file, "%-2s              % 6.4f     % 6.4f     % 6.4f\n", ForeignElementSymbol(atom->atomicNumber),
                         shown[0], shown[1], shown[2]) >= 0;
        }
        if (!ok) return -36;
    }
    return 0;
}

int writeXYZ(_DocInfo* doc, CFStringRef name, const FSRef* folder) {
    _Molecule* molecule = doc ? static_cast<_Molecule*>(doc->data) : nullptr;
    if (!molecule || !molecule->main) return -50;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'xyz ', 'OvPr', [&](FILE* file) { return WriteXYZText(file, molecule); });
}

int writeXYZJmol(_DocInfo* listDoc, CFStringRef name, const FSRef* folder) {
    _MoleculeList* list = ListOfDocument(listDoc);
    if (!list) return -50;
    std::string path;
    if (int status = ForeignTargetPath(folder, name, &path)) return status;
    return WriteForeignFile(path, 'xyz ', 'OvPr', [&](FILE* file) { return WriteXYZJmolText(file, list); });
}
