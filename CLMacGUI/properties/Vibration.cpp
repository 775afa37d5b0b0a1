// Vibration frame lists of a molecule.
#include "CLMacGUI/properties/Vibration.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/Keywords.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/documents/DocumentFiles.h"

namespace {

constexpr uint32_t kCalcFreq = 4;
constexpr int32_t kNoJobState = -99;

void requestRedraw(_Molecule* molecule) {
    if (molecule) OVModelDrawAgain(molecule);
}

void markDirty(_Molecule* molecule) {
    if (molecule && molecule->doc) molecule->doc->dirty = 1;
}

// The calculation set-up of a frame: a single energy of the displaced
// geometry, without frequencies or an archive to start from.
CalcSetup frameSetup(const CalcSetup& source) {
    CalcSetup setup;
    cloneCalcSetup(&source, &setup);
    std::snprintf(setup.task, sizeof setup.task, "%s", "Energy");
    setup.calcFlags &= ~kCalcFreq;
    setup.options[sizeof setup.options - 1] = '\0';
    FindOptionKeyword(setup.options, "FREQ", 1);
    setup.archiveState = kNoJobState;
    setup.archiveContents = 0;
    setup.archiveTheory[0] = '\0';
    setup.orbitalSetName[0] = '\0';
    setup.hessianName[0] = '\0';
    // The point group found for the molecule's geometry is not a displaced
    // frame's: a frame whose properties do not find it again has it found
    // when shown. The energies, properties and vibrations of a run live on
    // the molecule, not in the set-up: a new frame molecule starts without.
    std::snprintf(setup.pointGroup, sizeof setup.pointGroup, "%s", "---");
    return setup;
}

MolEntityPools* poolsOf(_Molecule* molecule) {
    if (molecule->view && molecule->view->list && molecule->view->list->pools) return molecule->view->list->pools;
    return GetMainMEPPtr();
}

}  // namespace

void freeVibrationList(_Molecule* molecule) {
    if (!molecule) return;
    VibrationState& v = molecule->vibration;
    // The list document owns the frame list and its frame molecules.
    if (v.framesDoc) DisposeDocument(&v.framesDoc);
    v.framesDoc = nullptr;
    v.frames = nullptr;
}

int NewVibrationList(_Molecule* molecule, int mode) {
    if (!molecule || !molecule->main) return -50;
    VibrationState& v = molecule->vibration;
    freeVibrationList(molecule);
    if (!v.vectors || mode < 0 || mode >= v.modeCount) return -50;
    MolEntityPools* pools = poolsOf(molecule);
    if (!pools) return -50;
    _DocInfo* doc = nullptr;
    OSStatus status = NewDocument(&doc, 'Olst', nullptr);
    _MoleculeList* list = nullptr;
    if (status == noErr) status = addMoleculeList(&list, doc, pools);
    if (status != noErr) {
        if (doc) DisposeDocument(&doc);
        return status;
    }

    // "<list name>[<frequency>]"
    const _MoleculeList* holder = molecule->view ? molecule->view->list : nullptr;
    const char* listName = holder && holder->name ? holder->name : "";
    char name[300];
    const double* frequency = propGetValue(molecule->properties, "FREQ_VAL", mode + 1, 1);
    if (frequency) std::snprintf(name, sizeof name, "%s[%.0f]", listName, *frequency);
    else std::snprintf(name, sizeof name, "%s[freq]", listName);
    MoleculeListCopyName(list, name);

    OVString* text = nullptr;
    status = SaveStructure(&text, molecule->main, 0);
    const CalcSetup setup = frameSetup(molecule->calc);
    const int frames = v.frameSteps < 1 ? 1 : v.frameSteps;
    const std::string prefix = std::string(name) + ".";
    for (int j = 0; j < frames && status == 0; ++j) {
        _Molecule* frame = NewListMolecule(list, pools, prefix.c_str());
        if (!frame) {
            status = -108;
            break;
        }
        status = ReadStructure(text ? GetOVStringBuffer(text) : "", frame->main, nullptr);
        if (status) break;
        frame->docType = kDocTypeMolecule;
        if (molecule->view && molecule->view->record) MoleculeViewShareGLXView(frame->view, molecule->view->record);
        frame->calc = setup;
        frame->editFlags |= kEditVibrationFrame;
    }
    DisposeOVString(&text);
    if (status) {
        DisposeDocument(&doc);
        return status;
    }
    list->current = 0;

    // Displacements: d from -A in steps of A/H, each atom moved by -v*(d/2).
    const float amplitude = v.amplitude;
    const int half = frames / 2 > 0 ? frames / 2 : 1;
    const int32_t atoms = molecule->main->centreCount;
    const float* modeVectors = v.vectors + static_cast<size_t>(mode) * static_cast<size_t>(atoms) * 3;
    float d = -amplitude;
    for (int j = 0; j < list->count; ++j) {
        _Molecule* frame = list->molecules[j];
        const double factor = static_cast<double>(d * 0.5f);
        for (int32_t k = 0; k < frame->main->centreCount && k < atoms; ++k) {
            _Center* atom = frame->main->centres[k];
            if (atom->atomicNumber <= 0) continue;
            const float* vector = modeVectors + 3 * k;
            atom->x -= vector[0] * factor;
            atom->y -= vector[1] * factor;
            atom->z -= vector[2] * factor;
        }
        UpdateLigandCoords(frame->main);
        SetMainMoleculeProperties(frame, 0);
        // A displaced frame may reach further out: its view zooms out to
        // keep it whole (never in).
        SetScaleForMolecule(frame, 0, initScale);
        d += amplitude / static_cast<float>(half);
    }

    v.frames = list;
    v.framesDoc = doc;
    list->vibrationSource = molecule;
    _Molecule* first = list->molecules[0];
    OVModelRedraw(first);
    return 0;
}

int VibrationTurnMolAnimationOn(_Molecule* molecule, int mode) {
    if (!molecule || !validMolecule(molecule)) return 0;
    VibrationState& v = molecule->vibration;
    if (v.modeCount <= 0 || !v.present || mode < 0 || mode >= v.modeCount) return 0;
    if (v.mode >= 0) freeVibrationList(molecule);
    v.mode = mode;
    const int status = NewVibrationList(molecule, mode);
    if (status == 0) {
        markDirty(molecule);
        v.animating = 1;
    }
    requestRedraw(molecule);
    return status;
}

void VibrationTurnMolAnimationOff(_Molecule* molecule) {
    if (!molecule) return;
    freeVibrationList(molecule);
    markDirty(molecule);
    molecule->vibration.mode = -1;
    molecule->vibration.animating = 0;
    requestRedraw(molecule);
}

void VibrationMakeStandaloneMoleculeList(_Molecule* molecule) {
    if (!molecule) return;
    VibrationState& v = molecule->vibration;
    _MoleculeList* list = v.frames;
    _DocInfo* doc = v.framesDoc;
    v.frames = nullptr;
    v.framesDoc = nullptr;
    VibrationTurnMolAnimationOff(molecule);
    if (!list) return;
    list->vibrationSource = nullptr;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i]->view) MoleculeViewUnshareGLXView(list->molecules[i]->view);
    if (list->count == 0) return;
    list->current = 0;
    _Molecule* first = list->molecules[0];
    if (first->view) first->view->shown = 1;
    if (doc) {
        doc->dirty = 1;
        SetListDocDirtyAll(doc);
    }
    // The list's popup (and the status area's width for its legends) follow
    // its members through the list's news; the first frame is shown.
    if (first->view) setCurrentMoleculeView(first->view);
}
