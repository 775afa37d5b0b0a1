// Reading a SMILES file into a molecule list: one structure per record,
// "SMILES name", at most 1000 records, alerts for problems.
#include "CLMacGUI/formats/SmilesFile.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/FileReadProgress.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/model/FreeLabel.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Preferences.h"
#include "kx/KXRuntime.h"

namespace {

constexpr int kRecordSize = 8192;
constexpr int kNoEntries = 412;
constexpr int kCancelled = -128;
constexpr int kNoMemory = -108;

std::string format(const char* pattern, const std::string& a) {
    std::string out = pattern;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, a);
    return out;
}

// One note naming the entries kept with something of their text not built
// (at most ten names).
void AlertKeptEntries(const std::vector<std::string>& entries, const char* what) {
    if (entries.empty()) return;
    std::string names;
    for (size_t i = 0; i < entries.size() && i < 10; ++i) names += (i ? ", " : "") + entries[i];
    if (entries.size() > 10) names += ", ...";
    const std::string message = std::to_string(entries.size()) +
                                (entries.size() > 1 ? " SMILES entries have " : " SMILES entry has ") + what;
    OVModelAlert(kAlertNoteAlert, message.c_str(), names.c_str(), nullptr, nullptr, nullptr, 8);
}

}  // namespace

void SplitSmilesRecord(const char* record, std::string* smiles, std::string* name) {
    std::string text = record;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    size_t cut = text.find_first_of("\t\n ");
    *smiles = text.substr(0, cut);
    *name = cut == std::string::npos ? "" : text.substr(cut + 1);
    if (name->empty()) *name = *smiles;
}

bool IsSmilesHeader(const std::string& smiles) {
    if (smiles.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i)
        if (std::tolower(static_cast<unsigned char>(smiles[i])) != "smiles"[i]) return false;
    return true;
}

int ReadSmilesFile(_MoleculeList* list, FILE* file, _Molecule* first) {
    if (!list || !file || list->count < 1) return kNoEntries;
    if (!first) first = list->molecules[0];
    char record[kRecordSize];
    int records = 0;
    while (gFGETS(record, kRecordSize, file)) ++records;
    if (records > kSmilesFileMaxRecords) {
        std::string message = "This SMILES file contains " + std::to_string(records) +
                              " entries, which is too large for a practical list. Please use a text editor to "
                              "limit it to less than " +
                              std::to_string(kSmilesFileMaxRecords) + " entries.";
        OVModelAlert(kAlertNoteAlert, message.c_str(), nullptr, nullptr, nullptr, nullptr, 8);
        return kCancelled;
    }
    std::rewind(file);
    // Counted first: a file of many entries shows its bar at once.
    FileReadProgress progress("Reading", "SMILES File", list->name, records);
    ListOpeningProgressShape(&progress, size_t(records), 0);
    int answer = OVModelAlert(kAlertNoteAlert, "Do you want to auto-optimize the SMILES structures as they are read?",
                              "Optimization will be performed with molecular mechanics (MMFF).", "Optimize",
                              "Cancel", "Don't Optimize", 1);
    if (answer == kAlertResultCancel) return kCancelled;
    const bool optimize = answer == kAlertResultDefault;
    int read = 0, skipped = 0;
    bool skipAll = false;
    std::vector<std::string> unlike;  // entries with a stereo centre built against its mark
    std::vector<std::string> unkept;  // entries with a configuration the builder does not make
    CSmilesReader reader;
    int index = -1;  // every record, headers included
    // Stopped by the user: the structures read so far make the list.
    while (!progress.Stopped() && gFGETS(record, kRecordSize, file)) {
        ++index;
        std::string smiles, name;
        // A byte-order mark before the first record is not part of it.
        SplitSmilesRecord(record + (index == 0 ? ForeignByteOrderMark(record) : 0), &smiles, &name);
        if (IsSmilesHeader(smiles)) continue;
        _Molecule* molecule = first;
        if (read > 0) {
            molecule = CreateMoleculeForList(list, list->pools);
            if (!molecule) return kNoMemory;
        }
        progress.Step("Reading item", name.c_str(), index);
        std::string error;
        int position = 0;
        int status = reader.GetFromSmiles(molecule, smiles, &error, &position);
        // A structure built with a marked centre against its mark, or
        // without a configuration the builder does not make, is kept and
        // named in one note at the end.
        if (status == kSmilesStereoNotBuilt || status == kSmilesConfigurationNotKept) {
            (status == kSmilesStereoNotBuilt ? unlike : unkept).push_back(name.empty() ? smiles : name);
            status = 0;
        }
        if (status != 0 || molecule->main->centreCount == 0) {
            if (!skipAll) {
                std::string explanation = smiles + "\nPosition [" + std::to_string(position) + "]: " + error;
                int choice = OVModelAlert(kAlertNoteAlert,
                                          format("There were problems parsing the SMILES string for %s:", name).c_str(),
                                          explanation.c_str(), "Skip", "Cancel", "Skip All Problems", 8);
                if (choice == kAlertResultCancel) {
                    if (read > 0) DeleteListMolecule(molecule, list, 1);
                    else freeMoleculeData(molecule), initMolecule(molecule, 0);
                    return kCancelled;
                }
                if (choice == kAlertResultOther) skipAll = true;
            }
            ++skipped;
            if (read > 0) {
                DeleteListMolecule(molecule, list, 1);
            } else {
                freeMoleculeData(molecule);
                initMolecule(molecule, 0);
            }
            continue;
        }
        if (MoleculeSetName(molecule, list, name.c_str()) != 0) {
            char* label = LabelGetNextFreeString(&list->labels, "M");
            if (label) {
                MoleculeSetName(molecule, list, label);
                std::free(label);
            }
        }
        SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
        SetScaleForMolecule(molecule, 0, initScale);
        ++read;
        // Each structure is minimised before the next record is read; one
        // that cannot be set up stays as built.
        if (optimize)
            if (auto minimize = OVGetIoHooks().minimize) minimize(molecule);
    }
    AlertKeptEntries(unlike, "a marked stereo centre that could not be built as written:");
    AlertKeptEntries(unkept,
                     "a square-planar, trigonal-bipyramidal, octahedral or allene configuration that was not kept "
                     "(only tetrahedral centres and double bonds are built with theirs):");
    if (read == 0) return progress.Stopped() ? kCancelled : kNoEntries;
    if (skipped > 0 && skipAll) {
        std::string message = std::to_string(skipped) + " SMILES entries had problems, and were skipped.";
        OVModelAlert(kAlertNoteAlert, message.c_str(), nullptr, nullptr, nullptr, nullptr, 8);
    }
    return 0;
}
