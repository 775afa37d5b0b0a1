// The molecule pane: the current molecule's name, charge and multiplicity
// (editable) and the results it has: energies, dipole, point group,
// formula, weight, CPK area and volume; and the lock of the molecule's file
// (read-only), whose box is kept current though it is not shown.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/documents/DocumentFiles.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/windows/PropertiesPanes.h"
#include "CLMacGUI/sheet/Spreadsheet.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"

namespace {

enum : SInt32 {
    kMolView = 400, kEnergyArea = 527, kEnergyLabel = 500, kEnergy = 502, kAqueous = 505, kHOMO = 508, kLUMO = 511,
    kDipoleBox = 512, kDipole = 514, kPointGroup = 517, kWeight = 520, kArea = 523, kVolume = 526,
    kFormula = 533, kCharge = 534, kMultiplicity = 535, kLockBox = 528
};
// What the molecule has not computed.
constexpr const char* kAbsent = "\xE2\x80\x94";  // an em dash
constexpr double kHartreeToKcal = 627.51, kHartreeToEV = 27.212, kKcalToHartree = 0.0015936001;

struct MolPane {
    ControlRef view, energyArea, energyLabel, energy, aqueous, homo, lumo, dipoleBox, dipole, pointGroup, weight,
        area, volume, formula, charge, multiplicity, lock;
};
MolPane gMol = {};

void clear() {
    PropPaletteSetTitle("Molecule Properties");
    if (gMol.energyArea) DeactivateControl(gMol.energyArea);
    PropPaneSetText(gMol.energyLabel, "Energy:");
    for (ControlRef c : {gMol.energy, gMol.aqueous, gMol.homo, gMol.lumo}) PropPaneSetText(c, kAbsent);
    PropPaneSetText(PropPaletteLabelField(), " ");
    if (gMol.dipoleBox) {
        SetControl32BitValue(gMol.dipoleBox, 0);
        DisableControl(gMol.dipoleBox);
    }
    for (ControlRef c : {gMol.dipole, gMol.pointGroup, gMol.weight, gMol.area, gMol.volume, gMol.formula,
                         gMol.charge, gMol.multiplicity})
        PropPaneSetText(c, kAbsent);
    if (gMol.lock) SetControl32BitValue(gMol.lock, 0);
}

const double* firstValue(PropRec* list, const char* name) {
    const double* v = propGetValue(list, name, 1, 1);
    return v && !propIsNoValue(*v) ? v : nullptr;
}

void setNumber(ControlRef field, const char* format, const double* value, const char* unit) {
    if (!value) {
        PropPaneSetText(field, kAbsent);
        return;
    }
    char text[64];
    std::snprintf(text, sizeof text, format, *value, unit);
    PropPaneSetText(field, text);
}

// The energy rows from an energy record of the molecule (null: none).
void showEnergyRecord(_Molecule* molecule, const _Energy* e) {
    if (!e) {
        for (ControlRef c : {gMol.energy, gMol.aqueous, gMol.homo, gMol.lumo}) PropPaneSetText(c, kAbsent);
        if (gMol.energyArea) DeactivateControl(gMol.energyArea);
        return;
    }
    const bool kcal = std::strstr(e->units, "kcal/mol") != nullptr;
    const double shown = kcal ? e->energy * kHartreeToKcal : e->energy;
    if (e->displayText && *e->displayText) {
        PropPaneSetText(gMol.energyLabel, "gas:");
        PropPaneSetText(gMol.energy, e->displayText);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f %s", shown, kcal ? "kcal/mol" : "au");
        PropPaneSetText(gMol.energy, text);
    }
    if (std::strncmp(e->method, "Molecular Mechanics", sizeof e->method) == 0) {
        for (ControlRef c : {gMol.aqueous, gMol.homo, gMol.lumo}) PropPaneSetText(c, "N/A");
    } else {
        const double* solvation = firstValue(molecule->properties, "SOLV_SM54_A");
        if (!solvation) solvation = firstValue(molecule->properties, "SOLV_SM54_P");
        double aqueous = 0;
        if (solvation) aqueous = (e->energy + *solvation * kKcalToHartree) * (kcal ? kHartreeToKcal : 1.0);
        setNumber(gMol.aqueous, "%.6f %s", solvation ? &aqueous : nullptr, kcal ? "kcal/mol" : "au");
        const double* homo = firstValue(molecule->properties, "E_HOMO");
        const double* lumo = firstValue(molecule->properties, "E_LUMO");
        const double homoEV = homo ? *homo * kHartreeToEV : 0, lumoEV = lumo ? *lumo * kHartreeToEV : 0;
        setNumber(gMol.homo, "%5.3f %s", homo ? &homoEV : nullptr, "eV");
        setNumber(gMol.lumo, "%5.3f %s", lumo ? &lumoEV : nullptr, "eV");
    }
    if (gMol.energyArea) ActivateControl(gMol.energyArea);
}

// The energy rows from the molecule's current energy record.
void showEnergy(_Molecule* molecule) {
    const _Energy* e = molecule->energies ? (molecule->energies->next ? molecule->energies->next : molecule->energies)
                                         : nullptr;
    showEnergyRecord(molecule, e);
}

// The molecule pane is on screen showing the molecule.
bool showsMolecule(const _Molecule* molecule) {
    const _MoleculeView* view = PropPaneCurrentView();
    return molecule && gMol.energy && CurrentPropPaneID() == kMolPane && view && view->molecule == molecule;
}

// Carbon first, hydrogen second, the other elements by symbol.
std::string formula(const _Molecule* molecule) {
    std::map<std::string, int> counts;
    int carbon = 0, hydrogen = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i) {
        const int z = molecule->main->centres[i]->atomicNumber;
        if (z == 6) ++carbon;
        else if (z == 1) ++hydrogen;
        else if (z > 0) {
            char symbol[8] = "";
            getAtomLabel(z, symbol);
            ++counts[symbol];
        }
    }
    std::string text;
    auto add = [&text](const std::string& symbol, int n) {
        if (n <= 0) return;
        text += symbol;
        if (n > 1) text += std::to_string(n);
    };
    add("C", carbon);
    add("H", carbon ? hydrogen : 0);
    if (!carbon) counts["H"] += hydrogen;
    for (const auto& [symbol, n] : counts) add(symbol, n);
    return text.empty() ? kAbsent : text;
}

// A property of one value; the list owns the array.
void declareOne(_Molecule* molecule, const char* name, double value) {
    auto* values = static_cast<double*>(std::malloc(sizeof(double)));
    if (!values) return;
    *values = value;
    propDeclareValue(&molecule->properties, name, 1, 1, values);
}

void showSurfaceValues(_Molecule* molecule) {
    const double* area = firstValue(molecule->properties, "CPKAREA");
    if (!area) area = firstValue(molecule->properties, "SURF_1");
    const double* volume = firstValue(molecule->properties, "CPKVOLUME");
    if (!volume) volume = firstValue(molecule->properties, "VOLUME_1");
    double a = 0, v = 0;
    if ((!area || !volume) && molecule->main->centreCount < 100 && molecule->main->centreCount > 0) {
        // Small molecules: computed once and kept as properties.
        double computedVolume = NAN, computedArea = NAN;
        checkSurfaceAreaVolume(molecule, &computedVolume, &computedArea);
        if (!area && std::isfinite(computedArea)) {
            a = computedArea;
            declareOne(molecule, "SURF_1", a);
            area = &a;
        }
        if (!volume && std::isfinite(computedVolume)) {
            v = computedVolume;
            declareOne(molecule, "VOLUME_1", v);
            volume = &v;
        }
    }
    setNumber(gMol.area, "%5.3f %s", area, "sq \xC3\x85");
    setNumber(gMol.volume, "%5.3f %s", volume, "cu \xC3\x85");
}

// The dipole of an uncharged molecule, and the box that shows its arrow;
// a charged molecule's dipole depends on the origin and is not offered.
void showDipole(const _Molecule* molecule) {
    const PropArchiveState& archive = molecule->archive;
    const bool offered = archive.dipolePresent && molecule->calc.charge == 0;
    if (offered) {
        char text[48];
        std::snprintf(text, sizeof text, "%.2f debyes", archive.dipoleMagnitude);
        PropPaneSetText(gMol.dipole, text);
    } else {
        PropPaneSetText(gMol.dipole, archive.dipolePresent ? "N/A" : kAbsent);
    }
    if (!gMol.dipoleBox) return;
    if (offered) EnableControl(gMol.dipoleBox);
    else DisableControl(gMol.dipoleBox);
    SetControl32BitValue(gMol.dipoleBox, offered && archive.showDipole ? 1 : 0);
}

void setTitle(ControlRef control, const char* title) {
    CFStringRef text = CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8);
    SetControlTitleWithCFString(control, text);
    if (text) CFRelease(text);
}

// The lock box: a document that its job runs is "Run-Locked" (on, and left
// alone: the job writes its file); otherwise "Read-Only", on for a
// read-only document, and open to change only where the user owns the file
// (its mode can be changed).
void showLock(const _Molecule* molecule) {
    if (!gMol.lock) return;
    const _DocInfo* doc = molecule->doc;
    if (doc && (doc->readOnly & kDocReadOnlyInUse)) {
        setTitle(gMol.lock, "Run-Locked");
        SetControl32BitValue(gMol.lock, 1);
        DisableControl(gMol.lock);
        return;
    }
    setTitle(gMol.lock, "Read-Only");
    SetControl32BitValue(gMol.lock, doc && doc->readOnly ? 1 : 0);
    if (doc && doc->file && HaveChmodAccess(doc->file) == noErr) EnableControl(gMol.lock);
    else DisableControl(gMol.lock);
}

void MolPaneFill(_Molecule* molecule, int32_t) {
    if (!molecule || !molecule->view || !molecule->main) {
        clear();
        return;
    }
    PropPaletteSetTitle("Molecule Properties");
    PropPaneSetText(PropPaletteLabelField(), molecule->name ? molecule->name : "");
    PropPaletteEditableLabel(PropPaneWritable(molecule));
    showDipole(molecule);
    PropPaneSetText(gMol.pointGroup, molecule->calc.pointGroup[0] ? molecule->calc.pointGroup : kAbsent);
    PropPaneSetText(gMol.formula, formula(molecule).c_str());
    const double weight = MolecularWeight(molecule);
    setNumber(gMol.weight, "%5.3f %s", molecule->main->centreCount ? &weight : nullptr, "amu");
    showSurfaceValues(molecule);
    PropPaneSetText(gMol.charge, std::to_string(molecule->calc.charge).c_str());
    PropPaneSetText(gMol.multiplicity, std::to_string(molecule->calc.multiplicity).c_str());
    for (ControlRef c : {gMol.charge, gMol.multiplicity}) SetControlStateByDocState(c, molecule->doc);
    showLock(molecule);
    showEnergy(molecule);
    if (gMol.view) HIViewSetNeedsDisplay(gMol.view, true);
}

// A whole number in [low, high], or a refusal.
bool readWhole(const std::string& text, int low, int high, const char* message, const char* explanation, int* out) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    while (end && *end == ' ') ++end;
    if (text.empty() || !end || *end || value < low || value > high) {
        PropPaneRefuse(message, explanation);
        return false;
    }
    *out = int(value);
    return true;
}

// The charge and multiplicity of the calculation set-up: one undoable edit
// (the structure undo keeps them with the structure). Results computed for
// the old values no longer hold: the energies go with the properties, as
// when the set-up dialog changes them.
bool setSetupNumber(_Molecule* molecule, int32_t* slot, int value, const char* undoTitle) {
    if (*slot == value) return false;
    saveUndoGeometry(molecule);
    *slot = value;
    molecule->editFlags |= kEditStructure | kEditProperties;
    GeometryChange(molecule, undoTitle);
    return true;
}

bool MolPaneEnter(ControlRef field) {
    _MoleculeView* view = PropPaneCurrentView();
    if (!view || !PropPaneMayChange(view->molecule)) return false;
    _Molecule* molecule = view->molecule;
    const std::string text = PropPaneText(field);
    bool changed = false;
    int value = 0;
    if (field == PropPaletteLabelField()) {
        const std::string refusal = MoleculeNameRefusal(view->list, molecule, text.c_str());
        if (!refusal.empty()) {
            PropPaneRefuse(refusal.c_str(), nullptr);
        } else if (!molecule->name || text != molecule->name) {
            changed = MoleculeSetName(molecule, view->list, text.c_str()) == 0;
            if (changed) {
                molecule->editFlags |= kEditProperties;
                SetOrvantaMainWindowName(molecule);
            }
        }
    } else if (field == gMol.charge) {
        if (readWhole(text, -20, 20, "This charge can't be used.", "Type a whole number from -20 to 20.", &value))
            changed = setSetupNumber(molecule, &molecule->calc.charge, value, "Undo Charge Change");
    } else if (field == gMol.multiplicity) {
        if (readWhole(text, 1, 10, "This multiplicity can't be used.", "Type a whole number from 1 to 10.", &value))
            changed = setSetupNumber(molecule, &molecule->calc.multiplicity, value, "Undo Multiplicity Change");
    }
    MolPaneFill(molecule, 0);
    return changed;
}

// 'SDip', the dipole box: the view draws the current molecule's dipole
// arrow or stops drawing it.
void toggleDipole(_MoleculeView* view) {
    _Molecule* molecule = view->molecule;
    molecule->archive.showDipole = molecule->archive.showDipole ? 0 : 1;
    showDipole(molecule);
    if (view->glx) InvalGLXView(view->glx);
}

// ------------------------------------------------------------ the lock
//
// A lock is of a file: every document that keeps its data there takes the
// file's state. A list package's members have a file each; an exchange or
// Windows document holds all its members, and a molecule file opened on
// its own is its list's file too. The file of a document that its job runs
// is the job's and is left as it is.

// The edits a save clears (the low twelve edit bits): the molecule has
// changed since it was saved.
constexpr uint32_t kEditsSinceSaved = 0xFFF;

// Whether two references name one file.
bool sameFile(const FSRef* a, const FSRef* b) { return a && b && FSCompareFSRefs(a, b) == noErr; }

// The molecules whose documents keep their data in the molecule's file
// (the molecule itself first).
std::vector<_Molecule*> moleculesOfFile(_Molecule* molecule, const _MoleculeList* list) {
    std::vector<_Molecule*> sharing = {molecule};
    for (int32_t i = 0; list && i < list->count; ++i) {
        _Molecule* other = list->molecules[i];
        if (other != molecule && other->doc && sameFile(other->doc->file, molecule->doc->file))
            sharing.push_back(other);
    }
    return sharing;
}

void forgetWritableFile(_DocInfo* doc) {
    std::free(doc->writableFile);
    doc->writableFile = nullptr;
}

// Opens the file as a save would (writable, not in use elsewhere) and
// closes it again: 0 when it can be written now.
OSStatus openAndClose(_DocInfo* doc, const FSRef* file) {
    OSStatus status = OpenDocFile(doc, file, nullptr);
    if (status == noErr) status = CloseDocInfoPtrFile(doc);
    return status;
}

// Once every member is read-only the list's own file is locked too, when
// it can be opened as a save would open it.
void lockListWhenAllReadOnly(_DocInfo* listDoc) {
    if (!listDoc || listDoc->readOnly != 0 || !AllListObjectsReadOnly(listDoc)) return;
    if (openAndClose(listDoc, listDoc->writableFile) != noErr) return;
    if (SetFileReadOnly(listDoc->file, true) == noErr) listDoc->readOnly = kDocReadOnly;
    forgetWritableFile(listDoc);
}

// Locks the molecule's file: refused while a molecule kept in it holds
// edits not saved (they could no longer be saved there).
void lockMolecule(_Molecule* molecule, _DocInfo* listDoc, const std::vector<_Molecule*>& sharing) {
    for (const _Molecule* m : sharing) {
        if (!(m->editFlags & kEditsSinceSaved)) continue;
        const std::string message = std::string("\"") + (m->name ? m->name : "") +
                                    "\" has been modified since it was last saved, and can't be locked.";
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), "You must save this molecule before locking it.", nullptr,
                         nullptr, nullptr, 8, 0);
        return;
    }
    if (SetFileReadOnly(molecule->doc->file, true) != noErr) {
        NewCenteredAlert(kAlertNoteAlert, "This file can't be locked.", nullptr, nullptr, nullptr, nullptr, 8, 0);
        return;
    }
    for (_Molecule* m : sharing) {
        m->doc->readOnly = kDocReadOnly;
        forgetWritableFile(m->doc);
    }
    if (listDoc && listDoc->readOnly == 0 && sameFile(listDoc->file, molecule->doc->file))
        listDoc->readOnly = kDocReadOnly;
    lockListWhenAllReadOnly(listDoc);
    // A tool that changes the molecule has nothing left to change.
    if (ModeCanInvalidateArchive()) switchMainMode('View');
}

// Unlocks the molecule's file once it can be written (it is not in use
// elsewhere); the list's file with it once the list has a writable member.
void unlockMolecule(_Molecule* molecule, _DocInfo* listDoc, const std::vector<_Molecule*>& sharing) {
    _DocInfo* doc = molecule->doc;
    if (SetFileReadOnly(doc->file, false) != noErr || openAndClose(doc, doc->file) != noErr) {
        NewCenteredAlert(kAlertNoteAlert, "This file can't be unlocked.", nullptr, nullptr, nullptr, nullptr, 8, 0);
        return;
    }
    // Only a document of our own kind keeps the reference to the file it
    // last opened writable.
    const bool ownKind = molecule->docType == kDocTypeMolecule;
    for (_Molecule* m : sharing) {
        if (!ownKind) forgetWritableFile(m->doc);
        m->doc->readOnly = 0;
    }
    if (!listDoc || listDoc->readOnly > kDocReadOnly || AllListObjectsReadOnly(listDoc)) return;
    if (SetFileReadOnly(listDoc->file, false) != noErr || openAndClose(listDoc, listDoc->file) != noErr) return;
    listDoc->readOnly = 0;
    if (!ownKind) forgetWritableFile(listDoc);
}

// 'Rdwr', the lock box: on locks the molecule's file, off unlocks it (a
// command from elsewhere unlocks). Whatever came of it, the windows that
// show the state follow, the box among them.
void setLock(_MoleculeView* view, bool on) {
    _Molecule* molecule = view->molecule;
    _MoleculeList* list = view->list;
    const std::vector<_Molecule*> sharing =
        molecule->doc ? moleculesOfFile(molecule, list) : std::vector<_Molecule*>();
    const bool jobsFile = std::any_of(sharing.begin(), sharing.end(),
                                      [](const _Molecule* m) { return m->doc->readOnly & kDocReadOnlyInUse; });
    if (!sharing.empty() && !jobsFile) {
        _DocInfo* listDoc = list ? list->document : nullptr;
        if (on) lockMolecule(molecule, listDoc, sharing);
        else unlockMolecule(molecule, listDoc, sharing);
        if (list) RedrawSpreadsheet(SpreadsheetOfList(list));
        SwapSurfacePalette(molecule);
        MainPaletteEnableTools();
        SetMoleculeWindowName(molecule);
        SetOrvantaMainWindowName(molecule);
    }
    updatePropPalette();
}

OSStatus MolPaneCommand(const HICommand& command) {
    if (command.commandID != 'SDip' && command.commandID != 'Rdwr') return eventNotHandledErr;
    _MoleculeView* view = PropPaneCurrentView();
    if (!view) return eventNotHandledErr;
    if (command.commandID == 'SDip') {
        toggleDipole(view);
    } else {
        const bool fromBox = (command.attributes & kHICommandFromControl) && gMol.lock;
        setLock(view, fromBox && GetControl32BitValue(gMol.lock) != 0);
    }
    return noErr;
}

void MolPaneDispose() { gMol = MolPane{}; }

}  // namespace

void MolPropEnergy(_Molecule* molecule) {
    if (showsMolecule(molecule)) showEnergy(molecule);
}

void MolPropRunningEnergy(_Molecule* molecule, double kcal) {
    if (!showsMolecule(molecule)) return;
    // Shown as the record the run stores when it ends.
    _Energy running = {};
    running.energy = kcal * kKcalToHartree;
    SetupEnergyUnits("Molecular Mechanics", "MMFF", "Molecular Mechanics", &running);
    showEnergyRecord(molecule, &running);
    std::free(running.displayText);
}

OSStatus AddMolPane(WindowRef window, PropertyPaneRec* pane) {
    if (!window) return noErr;
    gMol = MolPane{};
    gMol.view = GetControlByRefID(window, kMolView);
    if (!gMol.view) return paramErr;
    ControlRef* slots[] = {&gMol.energyArea, &gMol.energyLabel, &gMol.energy, &gMol.aqueous, &gMol.homo,
                           &gMol.lumo, &gMol.dipoleBox, &gMol.dipole, &gMol.pointGroup, &gMol.weight,
                           &gMol.area, &gMol.volume, &gMol.formula, &gMol.charge, &gMol.multiplicity, &gMol.lock};
    const SInt32 ids[] = {kEnergyArea, kEnergyLabel, kEnergy, kAqueous, kHOMO, kLUMO, kDipoleBox, kDipole,
                          kPointGroup, kWeight, kArea, kVolume, kFormula, kCharge, kMultiplicity, kLockBox};
    for (size_t i = 0; i < sizeof ids / sizeof ids[0]; ++i) *slots[i] = GetControlByRefID(window, ids[i]);
    PropPaletteWatchField(gMol.charge);
    PropPaletteWatchField(gMol.multiplicity);
    clear();
    pane->view = gMol.view;
    pane->fill = MolPaneFill;
    pane->dispose = MolPaneDispose;
    pane->command = MolPaneCommand;
    pane->enter = MolPaneEnter;
    return noErr;
}
