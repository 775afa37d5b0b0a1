// The current molecule's derived state; see CurrentMolecule.h.
#include "CLMacGUI/documents/CurrentMolecule.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>

#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Properties.h"
#include "platform/cf/CFString.h"
#include "platform/files/Files.h"

namespace {
std::atomic<NameDatabaseSeam*> gNameDatabase{nullptr};
}

void PublishNameDatabase(NameDatabaseSeam* database) { gNameDatabase.store(database, std::memory_order_release); }

NameDatabaseSeam* PublishedNameDatabase() { return gNameDatabase.load(std::memory_order_acquire); }

namespace {

// SetOVString for a text kept with every molecule of a list: a string not
// yet made is made to fit the text (and the spare byte an OVString keeps
// past its terminator), not at the 4 KB block of a growing text.
void setKeptText(OVString** string, const std::string& text) {
    if (!*string && !text.empty() && text.size() < size_t(INT32_MAX)) NewOVStringWithSize(string, int32_t(text.size() + 2));
    SetOVString(string, text.c_str());
}

}  // namespace

void LookupMoleculeInNameDatabase(_Molecule* molecule, int expertMode) {
    if (!molecule) return;
    // One writer per thread: it owns the scratch molecule of its conversions.
    static thread_local CSmilesWriter writer;
    std::string smiles = writer.PutToSmiles(molecule);
    setKeptText(&molecule->nameDB.names[0], smiles);
    SetOVString(&molecule->nameDB.names[1], "");
    void* cluster = nullptr;
    NameDatabaseSeam* database = PublishedNameDatabase();
    if (!smiles.empty() && database && database->lookupSmiles) {
        std::lock_guard<std::mutex> hold(database->lock);
        if (char* name = database->lookupSmiles(database, smiles.c_str(), &cluster)) {
            setKeptText(&molecule->nameDB.names[1], name);
            free(name);
        }
    }
    molecule->nameDB.cluster = cluster;
    std::string display = GetOVStringBuffer(molecule->nameDB.names[1]) ? GetOVStringBuffer(molecule->nameDB.names[1]) : "";
    if (expertMode) display += " {" + smiles + "}";
    setKeptText(&molecule->nameDB.names[2], display);
}

namespace {

// The display model that hides the structure.
constexpr int32_t kHiddenModel = 5;

// What a title says of the format a molecule came from or is saved in.
const char* formatTag(uint32_t docType) {
    switch (docType) {
    case 'OINP': return " <ORVANTA>";
    case 'Oani': return " <ORVANTA Exchange>";
    case 'pdb ': return " <PDB>";
    case 'Sybl': return " <SybylMol>";
    case 'Syb2': return " <SybylMol2>";
    case 'Macr': return " <MacroModel>";
    case 'skc ': case 'tgf ': return " <MDL Sketch>";
    case 'PCss': return " <Windows>";
    default: return "";
    }
}

// The name a title gives the list: its package folder's, without the
// extension, once the list is saved; else the list's own.
std::string listTitleName(const _MoleculeList* list) {
    if (!list) return "";
    if (list->document && list->document->file && list->folder) {
        UInt8 path[4096];
        if (FSRefMakePath(list->folder, path, sizeof path) == noErr) {
            std::string name = reinterpret_cast<const char*>(path);
            name = name.substr(name.rfind('/') + 1);
            return name.substr(0, name.rfind('.'));
        }
    }
    return list->name ? list->name : "";
}

}  // namespace

std::string MoleculeWindowTitle(const _Molecule* molecule) {
    if (!molecule) return "";
    std::string title = listTitleName(molecule->view ? molecule->view->list : nullptr);
    title += ":";
    title += molecule->name ? molecule->name : "";
    title += formatTag(molecule->docType);
    if (molecule->main && molecule->main->model == kHiddenModel) title += " [Hidden]";
    if (molecule->doc && (molecule->doc->readOnly & kDocReadOnly))
        title += " [Read-only]";
    else if (molecule->doc && (molecule->doc->readOnly & kDocReadOnlyInUse))
        title += " [Running]";
    return title;
}

void SetMoleculeWindowName(_Molecule* molecule) {
    if (!molecule) return;
    if (molecule->windowTitle) CFRelease(molecule->windowTitle);
    CFMutableStringRef title = CFStringCreateMutable(nullptr, 0);
    CFStringAppendCString(title, MoleculeWindowTitle(molecule).c_str(), kCFStringEncodingUTF8);
    molecule->windowTitle = title;
}

void MoleculeUpdateNameAliases(_Molecule* molecule) {
    _MoleculeList* list = molecule && molecule->view ? molecule->view->list : nullptr;
    const OVIoHooks& hooks = OVGetIoHooks();
    if (!list || !hooks.currentView || !hooks.currentView()) return;
    SetMoleculeWindowName(molecule);
    if (hooks.nameShown) hooks.nameShown(molecule, list);
}

void SetMainMoleculeProperties(_Molecule* molecule, int expertMode) {
    if (!molecule || !molecule->main) return;
    verifyFragments(molecule);
    centerMolecule(molecule);
    AdjustMolComputedGeomProperties(molecule);
    SetMoleculeWindowName(molecule);
    LookupMoleculeInNameDatabase(molecule, expertMode);
}

namespace {

// How far a periodic cell (the unit-cell box a structure text brings, shown)
// reaches, so that the fitted view keeps the whole cell: its largest extent
// times the square root of 2; 0 without a cell.
float periodicCellReach(const _Molecule* molecule) {
    const DisplayBox& cell = molecule->boxes[1];
    if (!cell.show) return 0;
    float reach = 0;
    for (int k = 0; k < 3; ++k) reach = std::max({reach, std::fabs(cell.minimum[k]), std::fabs(cell.maximum[k])});
    return reach * std::sqrt(2.0f);
}

}  // namespace

void SetScaleForMolecule(_Molecule* molecule, int force, float initialScale) {
    if (!molecule || !molecule->main || !molecule->view || !molecule->view->glx || !molecule->view->record) return;
    float radius = 0;
    boundFragment(molecule->main, &radius);
    radius = std::max(radius, periodicCellReach(molecule));
    if (!(radius > 0)) return;
    float scale = initialScale / 2 / radius;
    GLXViewRec* record = molecule->view->record;
    if (force || record->scale > scale) {
        record->scale = scale;
        OVModelFitView(molecule);
    }
}

double MolecularWeight(const _Molecule* molecule) {
    if (!molecule) return 0;
    // A weight the calculation stored wins over the sum of the elements.
    if (const double* weight = propGetValue(molecule->properties, "WEIGHT", 1, 1))
        if (!propIsNoValue(*weight)) return *weight;
    if (!molecule->main) return 0;
    double sum = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i) {
        int z = molecule->main->centres[i]->atomicNumber;
        if (z > 0 && z < kAtomLUTRows) sum += double(atomLUT[z].mass);
    }
    return sum;
}
