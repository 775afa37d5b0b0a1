// The residue pane: a picked residue's chain, name and number, its kind, its
// secondary structure and the display model of its atoms; a plain residue
// can be renamed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

enum : SInt32 { kResView = 409, kResKind = 577, kResSecondary = 578, kResModel = 579 };
constexpr int32_t kMaxResidueName = 8;

struct ResPane {
    ControlRef view, kind, secondary, model;
};
ResPane gRes = {};

_resRec* pickedResidue(_Molecule* molecule) {
    return molecule ? static_cast<_resRec*>(PropPanePicked(molecule, kElemResidue)) : nullptr;
}

// Marks the models the residue's atoms use and selects the first atom's.
void showModels(const _resRec* residue) {
    if (!gRes.model) return;
    ClearPopupMenuMarks(gRes.model);
    for (int32_t i = 0; i < residue->centreCount; ++i)
        CheckControlMenuItem(gRes.model, residue->centres[i]->model + 2, checkMark);
    if (residue->centreCount) SetControl32BitValue(gRes.model, residue->centres[0]->model + 2);
}

// The colour table's name of a residue type: its entry among the `count`
// entries from `first`; an index outside them is the generic entry (first).
std::string residueTypeName(int first, int count, int32_t index) {
    return colorSettings.entries[first + (index > 0 && index < count ? index : 0)].name;
}

// "Peptide (Glycine)", "Nucleotide (Adenine)", "Custom (LIG)"; a peptide
// or nucleotide without its record shows its kind alone.
std::string residueKindText(const _resRec* residue) {
    if (residue->kind == kResidueNucleotide) {
        const auto* nucleotide = static_cast<const _NucleotideRec*>(residue->record);
        return nucleotide ? "Nucleotide (" + residueTypeName(kColorFirstNucleotide, kNucleotideColors, nucleotide->base) + ")"
                          : "Nucleotide";
    }
    if (residue->kind == kResiduePeptide) {
        const auto* peptide = static_cast<const _pepRec*>(residue->record);
        return peptide ? "Peptide (" + residueTypeName(kColorFirstPeptide, kAminoAcidColors, peptide->aminoAcid) + ")"
                       : "Peptide";
    }
    return "Custom (" + std::string(residue->name ? residue->name : "") + ")";
}

// Every atom of the residue takes the model (-1: the molecule's own).
void setResidueModel(_Molecule* molecule, _resRec* residue, int model) {
    for (int32_t i = 0; i < residue->centreCount; ++i) SetCenterModelAndLightNeigbors(residue->centres[i], model);
    ModelChangeCommit(molecule);
    showModels(residue);
}

void ResPaneFill(_Molecule* molecule, int32_t) {
    _resRec* residue = pickedResidue(molecule);
    if (!residue) {
        if (GetPropPaletteWindow()) ClearKeyboardFocus(GetPropPaletteWindow());
        if (gRes.view) DeactivateControl(gRes.view);
        return;
    }
    PropPaletteSetTitle("Residue Properties");
    char name[96] = "";
    if (residue->name)
        std::snprintf(name, sizeof name, "%s:%s%d", residue->chain ? residue->chain->label : "", residue->name,
                      residue->sequence);
    PropPaneSetText(PropPaletteLabelField(), name);
    const bool plain = residue->kind != kResidueNucleotide && residue->kind != kResiduePeptide;
    PropPaletteEditableLabel(plain && PropPaneWritable(molecule));
    PropPaneSetText(gRes.kind, residueKindText(residue).c_str());
    if (gRes.secondary) {
        SetControl32BitValue(gRes.secondary, residue->secondary + 1);
        SetControlVisibility(gRes.secondary, !plain, true);
        SetControlStateByDocState(gRes.secondary, molecule->doc);
    }
    SetControlStateByDocState(gRes.model, molecule->doc);
    showModels(residue);
    if (gRes.view) HIViewSetNeedsDisplay(gRes.view, true);
}

// The plain residue's name: one undoable edit. The field shows
// "chain:name number"; the name is what stands between the colon and the
// number.
bool ResPaneEnter(ControlRef field) {
    _MoleculeView* view = PropPaneCurrentView();
    _resRec* residue = view ? pickedResidue(view->molecule) : nullptr;
    if (!residue || field != PropPaletteLabelField() || !PropPaneMayChange(view->molecule) ||
        residue->kind == kResidueNucleotide || residue->kind == kResiduePeptide)
        return false;
    std::string text = PropPaneText(field);
    const size_t colon = text.find(':');
    if (colon != std::string::npos) text = text.substr(colon + 1);
    while (!text.empty() && text.back() >= '0' && text.back() <= '9') text.pop_back();
    _Molecule* molecule = view->molecule;
    if (text.empty() || text.size() > size_t(kMaxResidueName) || text.find_first_of(" \t:") != std::string::npos) {
        PropPaneRefuse("This residue name can't be used.", "A residue's name is one word of up to 8 characters.");
        ResPaneFill(molecule, kElemResidue);
        return false;
    }
    if (residue->name && text == residue->name) return false;
    saveUndoGeometry(molecule);
    std::free(residue->name);
    residue->name = strdup(text.c_str());
    molecule->editFlags |= kEditStructure;
    GeometryChange(molecule, "Undo Residue Name Change");
    PropPaneRedraw(molecule);
    return true;
}

OSStatus ResPaneCommand(const HICommand& command) {
    const UInt32 code = command.commandID;
    _MoleculeView* view = PropPaneCurrentView();
    _resRec* residue = view ? pickedResidue(view->molecule) : nullptr;
    if (!residue) return noErr;
    _Molecule* molecule = view->molecule;
    if (!PropPaneMayChange(molecule)) return noErr;
    if (code == 'Rmod') {
        setResidueModel(molecule, residue, (gRes.model ? GetControl32BitValue(gRes.model) : 1) - 2);
        return noErr;
    }
    if (code == 'Rrst') {
        // Done, the reset passes on, as the selected items' reset does.
        setResidueModel(molecule, residue, -1);
        if (gRes.model) SetControl32BitValue(gRes.model, 1);
        return eventNotHandledErr;
    }
    if (code == 'cSSt') {
        residue->secondary = (gRes.secondary ? GetControl32BitValue(gRes.secondary) : 1) - 1;
        molecule->editFlags |= kEditStructure;
        PropPaneRedraw(molecule);
        return noErr;
    }
    return eventNotHandledErr;
}

void ResPaneDispose() { gRes = ResPane{}; }

}  // namespace

OSStatus AddResPane(WindowRef window, PropertyPaneRec* pane) {
    gRes = ResPane{};
    if (!window) return noErr;
    gRes.view = GetControlByRefID(window, kResView);
    if (!gRes.view) return paramErr;
    gRes.kind = GetControlByRefID(window, kResKind);
    gRes.secondary = GetControlByRefID(window, kResSecondary);
    gRes.model = GetControlByRefID(window, kResModel);
    HideControl(gRes.view);
    pane->view = gRes.view;
    pane->fill = ResPaneFill;
    pane->dispose = ResPaneDispose;
    pane->command = ResPaneCommand;
    pane->enter = ResPaneEnter;
    return noErr;
}
