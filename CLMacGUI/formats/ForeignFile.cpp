// The foreign-file readers of the data-file dispatch; see ForeignFile.h.
#include "CLMacGUI/formats/ForeignFile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/formats/BondMatching.h"
#include "CLMacGUI/formats/ForeignText.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SmilesFile.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/RecordArena.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/FileReadProgress.h"

namespace {

std::string DocumentFileName(_DocInfo* doc) {
    char path[PATH_MAX];
    const FSRef* ref = doc ? (doc->file ? doc->file : doc->openFile) : nullptr;
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "this file";
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void AlertReadFailure(const std::string& file, const std::string& why) {
    std::string message = "OrvantaModel could not read all of \"" + file + "\".";
    OVModelAlert(kAlertNoteAlert, message.c_str(), why.c_str(), nullptr, nullptr, nullptr, 8);
}

// The note of a read that placed the bond orders its file does not state.
void AlertPlacedOrders(const std::string& file, int placed, int cations, int charged) {
    if (placed <= 0 && cations <= 0 && charged <= 0) return;
    const std::string message = "The following modifications have been made to \"" + file + "\":";
    OVModelAlert(kAlertNoteAlert, message.c_str(), PlacedOrdersNote(placed, cations, charged).c_str(), nullptr, nullptr,
                 nullptr, 0);
}

// Radii, labels, 3-D coordinates for drawings, fragments and scale.
void FinishForeignMolecule(_Molecule* molecule, bool flat) {
    _Structure* main = molecule->main;
    orientLinks(main);
    loadVDWRadius(main);
    fillLabels(main);
    if (flat && main->centreCount > 0) {
        CSmilesReader reader;
        reader.Generate3D(molecule);
        orientLinks(main);
        loadVDWRadius(main);
        fillLabels(main);
    }
    SetChargeFromFormalCharges(molecule);
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
}

int ReadSD(CStream* stream, _MoleculeList* list, _Molecule* first, std::string* why) {
    CMDLsd codec;
    // The list keeps every molecule read: their atom and bond blocks come
    // from huge-page regions (null arena: the heap, as any other read).
    RecordArena* arena = NewRecordArena();
    codec.arena = arena;
    std::vector<std::pair<_Molecule*, bool>> read;  // molecule, flat drawing
    _Molecule* molecule = first;
    bool ok = true;
    FileReadProgress progress("SD File", stream->GetSize());
    progress.AllowStop();
    for (;;) {
        if (!read.empty()) {
            progress.Step("Reading", read.back().first->name, stream->GetOffset());
            // Stopped by the user: the records read so far make the list.
            if (progress.Stopped()) break;
        }
        if (!molecule) {
            molecule = CreateMoleculeForList(list, list->pools);
            if (!molecule) {
                *why = "line " + std::to_string(codec.lineNumber) + ": no molecule could be made for the next record";
                ok = false;
                break;
            }
        }
        codec.dimension = 3;  // each record says its own
        std::string name;
        int status = codec.ReadSDfile(stream, molecule, name);
        if (!status && molecule != first && codec.blankOnly) {
            // Nothing but the end of the file (or blank lines) after the last record.
            DeleteListMolecule(molecule, list, 1);
            break;
        }
        if (codec.refused) {
            // A damaged record adds nothing; the records before it stay.
            if (molecule == first) DiscardAtomsFrom(first, 0);
            else DeleteListMolecule(molecule, list, 1);
            *why = codec.error;
            ok = false;
            break;
        }
        if (status && !name.empty()) {
            SetUniqueName(molecule, list, name);
        } else if (molecule != first) {
            SetUniqueName(molecule, list, "");
        }
        if (status && codec.dimension == 2) CMDLskc::AutoScale(molecule->main);
        read.push_back({molecule, status && codec.dimension == 2});
        if (!status) {
            *why = codec.error;
            ok = false;
            break;
        }
        molecule = nullptr;
    }
    DisposeRecordArena(&arena);
    for (auto& [m, flat] : read) FinishForeignMolecule(m, flat);
    return ok ? 1 : 0;
}

}  // namespace

void SetUniqueName(_Molecule* molecule, _MoleculeList* list, std::string wanted) {
    for (char& c : wanted)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20) c = '-';
    if (wanted.size() > 200) wanted.resize(200);
    // Already its name (a file opened on its own names its molecule after
    // the file): it is no other member's.
    if (molecule->name && wanted == molecule->name) return;
    char* copy = nullptr;
    if (!wanted.empty() && ListNameIsTaken(list, wanted.c_str())) copy = MakeMoleculeCopyName(list, wanted.c_str());
    int status = wanted.empty() ? -50 : MoleculeSetName(molecule, list, copy ? copy : wanted.c_str());
    free(copy);
    if (status == 0) return;
    char* label = LabelGetNextFreeString(&list->labels, "M");
    if (label) MoleculeSetName(molecule, list, label);
    free(label);
}

bool LooksLikeMolfile(const std::string& text) {
    size_t start = 0;
    for (int line = 0; line < 3; ++line) {
        start = text.find('\n', start);
        if (start == std::string::npos) return false;
        ++start;
    }
    const std::string counts = text.substr(start, text.find('\n', start) - start);
    return counts.size() >= 39 && (counts.compare(34, 5, "V2000") == 0 || counts.compare(34, 5, "V3000") == 0);
}

int ReadForeignStructureText(_Molecule* molecule, const std::string& text) {
    if (!molecule || !molecule->main) return -50;
    constexpr int kNoStructure = 412;
    if (LooksLikeMolfile(text)) {
        std::string buffer = text;
        CStream stream;
        if (!stream.fopen(buffer.data(), "r", int32_t(std::min<size_t>(buffer.size(), INT32_MAX)))) return -108;
        CMDLsd codec;
        std::string name;
        if (!codec.ReadMolfile(&stream, molecule, name) || molecule->main->centreCount == 0) {
            DiscardAtomsFrom(molecule, 0);
            return kNoStructure;
        }
        if (codec.dimension == 2) CMDLskc::AutoScale(molecule->main);
        FinishForeignMolecule(molecule, codec.dimension == 2);
        return 0;
    }
    const size_t begin = text.find_first_not_of(" \t\r\n", ForeignByteOrderMark(text.c_str()));
    if (begin == std::string::npos) return kNoStructure;
    const std::string smiles = text.substr(begin, text.find_first_of(" \t\r\n", begin) - begin);
    CSmilesReader reader;
    std::string error;
    int position = 0;
    const int status = reader.GetFromSmiles(molecule, smiles, &error, &position);
    const bool built = status == 0 || status == kSmilesStereoNotBuilt || status == kSmilesConfigurationNotKept;
    if (!built || molecule->main->centreCount == 0) {
        DiscardAtomsFrom(molecule, 0);
        return kNoStructure;
    }
    SetMainMoleculeProperties(molecule, Mpreferences.ExpertMode);
    SetScaleForMolecule(molecule, 0, initScale);
    return 0;
}

namespace {

int ReadSketch(CStream* stream, _MoleculeList* list, _Molecule* first, uint32_t type, std::string* why) {
    CMDLskc codec;
    const int32_t before = list->count;
    const bool firstWasEmpty = first->main->centreCount == 0;
    int status = type == 'skc ' ? codec.ReadSKCfile(stream, list, first) : codec.ReadTGFfile(stream, list, first);
    if (!codec.error.empty()) *why = codec.error;
    if (!status && why->empty()) *why = "The file holds no sketch with atoms.";
    const bool flat = codec.dimension == 2;
    if (firstWasEmpty && first->main->centreCount > 0) FinishForeignMolecule(first, flat);
    for (int32_t i = before; i < list->count; ++i)
        if (list->molecules[i]) FinishForeignMolecule(list->molecules[i], flat);
    return status && codec.error.empty() ? 1 : 0;
}

int ReadMDLReader(_DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    if (ReadMDLFile(list, molecule, file, doc->type)) return 0;
    // The alert said what was lost; the molecules read before it stay open.
    return molecule->main->centreCount > 0 ? 0 : -39;
}

int ReadXYZReader(_DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    std::string why;
    int placed = 0, cations = 0, charged = 0;
    int status = ReadXYZInto(list, molecule, file, &why, &placed, &cations, &charged);
    if (status == -39 || status == -108) AlertReadFailure(DocumentFileName(doc), why);
    else AlertPlacedOrders(DocumentFileName(doc), placed, cations, charged);
    return status == -39 && molecule->main->centreCount > 0 ? 0 : status;
}

int ReadPDBReader(_DocInfo* doc, _MoleculeList*, _Molecule* molecule, FILE* file) {
    std::string why;
    const int status = readPDBFull(molecule, file, &why);
    if (status == -39) AlertReadFailure(DocumentFileName(doc), why);
    return status;
}

int ReadSmilesReader(_DocInfo*, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    // From the document's own molecule on: a list's other members keep
    // their structures.
    return ReadSmilesFile(list, file, molecule);
}

// Sybyl and MacroModel files: the first structure into the document's
// molecule, every further one into a new molecule of the list; a failed
// read names its line and keeps what it read.
template <typename Read>
int ReadStructuresWith(Read read, _DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    std::string why;
    const int32_t before = list->count;
    const int status = read(molecule, file, &why);
    std::vector<_Molecule*> molecules = {molecule};
    for (int32_t i = before; i < list->count; ++i)
        if (list->molecules[i] && list->molecules[i] != molecule) molecules.push_back(list->molecules[i]);
    for (_Molecule* m : molecules) {
        SetChargeFromFormalCharges(m);
        SetMainMoleculeProperties(m, Mpreferences.ExpertMode);
        SetScaleForMolecule(m, 0, initScale);
    }
    if (status == 0) return 0;
    AlertReadFailure(DocumentFileName(doc), why);
    return molecule->main->centreCount > 0 ? 0 : status;
}

template <int (*Read)(_Molecule*, FILE*, std::string*)>
int ReadStructures(_DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    return ReadStructuresWith(Read, doc, list, molecule, file);
}

// Mol2 files, with a note of the charges placed where the file states none.
int ReadMol2Reader(_DocInfo* doc, _MoleculeList* list, _Molecule* molecule, FILE* file) {
    ChargesPlaced placed;
    const int status = ReadStructuresWith(
        [&](_Molecule* m, FILE* f, std::string* why) { return ReadSybylMol2File(m, f, why, &placed); }, doc, list,
        molecule, file);
    AlertPlacedOrders(DocumentFileName(doc), 0, placed.cations, placed.charged);
    return status;
}

struct ReaderEntry {
    uint32_t type;
    ForeignReader reader;
};

// One row per foreign type that the data-file dispatch reads.
const ReaderEntry kReaders[] = {
    {'sdf ', ReadMDLReader},
    {'skc ', ReadMDLReader},
    {'tgf ', ReadMDLReader},
    {'xyz ', ReadXYZReader},
    {'pdb ', ReadPDBReader},
    {'Smil', ReadSmilesReader},
    {'Sybl', ReadStructures<ReadSybylMolFile>},
    {'Syb2', ReadMol2Reader},
    {'Macr', ReadStructures<ReadMacroModelFile>},
};

}  // namespace

OSStatus ForeignStructureInitDocument(_DocInfo* doc, const void* data) {
    OSStatus status = ForeignFileInitDocument(doc, data);
    // Saving would put our own format into the foreign file: a foreign
    // structure file is saved under a new name or exported instead.
    if (status == noErr && !data) doc->write = nullptr;
    return status;
}

void RegisterForeignDocumentTypes() {
    for (const ReaderEntry& entry : kReaders) SetDocumentInitProc(entry.type, ForeignStructureInitDocument);
}

ForeignReader ForeignReaderFor(uint32_t type) {
    for (const ReaderEntry& entry : kReaders)
        if (entry.type == type) return entry.reader;
    return nullptr;
}

int ReadForeignFile(_DocInfo* doc, _Molecule* molecule, FILE* file) {
    ForeignReader reader = doc ? ForeignReaderFor(doc->type) : nullptr;
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    if (!reader || !list || !file) return -50;
    // Each molecule read carries the type of the file it came from: no
    // results of a molecule document come with it (an undo reads none back
    // from this file), and its titles name the format.
    molecule->docType = doc->type;
    const int32_t before = list->count;
    const int status = reader(doc, list, molecule, file);
    for (int32_t i = before; i < list->count; ++i)
        if (list->molecules[i]) list->molecules[i]->docType = doc->type;
    return status;
}

int ReadMDLStream(_MoleculeList* list, _Molecule* first, CStream* stream, uint32_t type, std::string* why) {
    std::string ignored;
    if (!why) why = &ignored;
    why->clear();
    if (!list || !first || !first->main || !stream) return 0;
    if (type == 'sdf ') return ReadSD(stream, list, first, why);
    if (type == 'skc ' || type == 'tgf ') return ReadSketch(stream, list, first, type, why);
    return 0;
}

int ReadMDLFile(_MoleculeList* list, _Molecule* first, FILE* file, uint32_t type) {
    if (!list || !first || !file) return 0;
    if (type != 'sdf ' && type != 'skc ' && type != 'tgf ') return 0;
    // The codecs read through a stream of their own on the file's path.
    std::string path = SafeWritePathOfStream(file);
    CStream stream;
    if (path.empty() || !stream.fopen(path.c_str(), "rb")) return 0;
    std::string why;
    int status = ReadMDLStream(list, first, &stream, type, &why);
    stream.fclose();
    if (!status) {
        const char* slash = strrchr(path.c_str(), '/');
        AlertReadFailure(slash ? slash + 1 : path, why);
    }
    return status;
}

int ReadMDL(_MoleculeList* list, _DocInfo* doc) {
    if (!list || !doc || !doc->stream) return 0;
    _Molecule* molecule = static_cast<_Molecule*>(doc->data);
    return ReadMDLFile(list, molecule, doc->stream, doc->type);
}
