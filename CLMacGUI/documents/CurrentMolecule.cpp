// The current molecule's derived state; see CurrentMolecule.h.
#include "CLMacGUI/documents/CurrentMolecule.h"

#include <atomic>
#include <cstdlib>
#include <string>

#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Properties.h"

namespace {
std::atomic<NameDatabaseSeam*> gNameDatabase{nullptr};
}

void PublishNameDatabase(NameDatabaseSeam* database) { gNameDatabase.store(database, std::memory_order_release); }

NameDatabaseSeam* PublishedNameDatabase() { return gNameDatabase.load(std::memory_order_acquire); }

void LookupMoleculeInNameDatabase(_Molecule* molecule, int expertMode) {
    if (!molecule) return;
    // One writer per thread: it owns the scratch molecule of its conversions.
    static thread_local CSmilesWriter writer;
    std::string smiles = writer.PutToSmiles(molecule);
    SetOVString(&molecule->nameDB.names[0], smiles.c_str());
    SetOVString(&molecule->nameDB.names[1], "");
    void* cluster = nullptr;
    NameDatabaseSeam* database = PublishedNameDatabase();
    if (!smiles.empty() && database && database->lookupSmiles) {
        std::lock_guard<std::mutex> hold(database->lock);
        if (char* name = database->lookupSmiles(database, smiles.c_str(), &cluster)) {
            SetOVString(&molecule->nameDB.names[1], name);
            free(name);
        }
    }
    molecule->nameDB.cluster = cluster;
    std::string display = GetOVStringBuffer(molecule->nameDB.names[1]) ? GetOVStringBuffer(molecule->nameDB.names[1]) : "";
    if (expertMode) display += " {" + smiles + "}";
    SetOVString(&molecule->nameDB.names[2], display.c_str());
}

void SetMainMoleculeProperties(_Molecule* molecule, int expertMode) {
    if (!molecule || !molecule->main) return;
    verifyFragments(molecule);
    centerMolecule(molecule);
    AdjustMolComputedGeomProperties(molecule);
    // TODO(documents): the window title (SetMoleculeWindowName).
    LookupMoleculeInNameDatabase(molecule, expertMode);
}

void SetScaleForMolecule(_Molecule* molecule, int force, float initialScale) {
    if (!molecule || !molecule->main || !molecule->view || !molecule->view->glx || !molecule->view->record) return;
    float radius = 0;
    boundFragment(molecule->main, &radius);
    // TODO(view): a periodic cell widens the radius to its extents.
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
