// The export command; see ExportFile.h.
#include "CLMacGUI/shell/ExportFile.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/CStream.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/documents/SafeWrite.h"
#include "CLMacGUI/documents/SheetFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/formats/ForeignWrite.h"
#include "CLMacGUI/formats/MacroModel.h"
#include "CLMacGUI/formats/MDLsd.h"
#include "CLMacGUI/formats/MDLskc.h"
#include "CLMacGUI/formats/PDBFile.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/formats/SybylMol.h"
#include "CLMacGUI/formats/XYZFile.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/ImageExport.h"
#include "CLMacGUI/shell/MovieCapture.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "platform/carbon/dialogs/Navigation.h"
#include "platform/carbon/events/CarbonEvents.h"
#include "platform/cf/CFArray.h"
#include "platform/system/Processes.h"

// Entry picked in the running dialog's popup. The charges and size popups share it: ExportFile
// loads it from the preferences, the dialog callback changes it, and ExportWriteFile hands it to
// the writers. With the charges popup 1 means Mulliken, with the size popup it means Screen Size.
int32_t gExportOption = 0;

namespace {

const char* const kChargeKey = "ExportChargeType";

// One export kind: its dialog title, default name ("%@" the base), whether
// the base is the list's name, its option popup and whether the writer
// takes the current molecule's document.
enum Popup { kNoPopup, kChargesPopup, kSizePopup };
struct ExportKind {
    OSType kind;
    const char* title;
    // Must begin with "%@": ExportKindNames cuts off the first two characters without looking at
    // them and puts the base name in their place.
    const char* pattern;
    bool listBase;
    Popup popup;
    // Selects whose file references ExportWriteFile keeps across the write: the current molecule's
    // document when true, else the list's.
    bool moleculeDoc;
};

// A new kind needs a row here and a case in ExportWriteFile. Without the row ExportFile returns
// noErr and does nothing; without the case nothing is written and the status stays noErr.
const ExportKind kKinds[] = {
    {'JPEG', "Export as JPEG", "%@.JPG", false, kSizePopup, false},
    {'PICT', "Export as PICT", "%@.PICT", false, kSizePopup, false},
    {'PNGf', "Export as PNG", "%@.PNG", false, kSizePopup, false},
    {'MooV', "Export as QuickTime", "%@.mov", true, kNoPopup, false},
    {'Macr', "Export as MacroModel", "%@.macromodel", false, kChargesPopup, true},
    {'Sybl', "Export as SybylMol", "%@.mol", false, kNoPopup, true},
    {'Syb2', "Export as SybylMol2", "%@.mol2", false, kChargesPopup, true},
    {'pdb ', "Export as PDB", "%@.pdb", false, kNoPopup, true},
    {'sdf ', "Export as ISIS/Draw SD", "%@.sdf", false, kNoPopup, true},
    {'skc ', "Export as ISIS/Draw SKC", "%@.skc", false, kNoPopup, true},
    {'tgf ', "Export as ISIS/Draw TGF", "%@.tgf", false, kNoPopup, true},
    {'xyz ', "Export as XYZ", "%@.xyz", false, kNoPopup, true},
    {'xyzj', "Export as JMol XYZ list", "%@.xyz", true, kNoPopup, false},
    {'Smil', "Export as Smiles (text file)", "%@.smiles", false, kNoPopup, false},
    {'Stab', "Export Spreadsheet Data", "%@.txt", true, kNoPopup, false},
    {'OINP', "Export as Orvanta Molecule Directory", "%@", false, kNoPopup, true},
    {'OLST', "Export as Orvanta Molecule List Directory", "%@", true, kNoPopup, false},
    {'Oani', "Export as Orvanta Exchange", "%@.oxf", true, kNoPopup, false},
    {'Ostp', "Export as Orvanta Collection", "%@.ocol", true, kNoPopup, false},
    {'PCss', "Export as Orvanta for Windows", "%@.orvanta", true, kNoPopup, true},
    {'tgz ', "Export as Compressed 'tar' file", "%@.tgz", true, kNoPopup, false},
    {'devi', "Export as Disk Image", "%@.dmg", true, kNoPopup, false},
};

// Menu 720 ("Charges:") and menu 721 ("Graphic Size:"): entry n is option n.
const char* const kChargeItems[] = {"Electrostatic", "Mulliken", "Natural"};

// The first size names the factor the image is rendered at.
std::string HighResolutionItem() { return "High resolution (" + std::to_string(ClipResolutionFactor()) + "x)"; }

// When set, it supplies the folder and name in place of the save dialog, so an export can run
// without user interaction.
ExportDestinationProc gDestination = nullptr;
// The dialog callback gets the list document as its user data, so the kind reaches it through this
// variable.
OSType gExportKind = 0;
OSStatus gWriteResult = noErr;  // the writer's status of the running dialog

// Null for a kind that has no row; callers must test for it before using the row.
const ExportKind* FindKind(OSType kind) {
    for (const ExportKind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// Empty for a null string, and also when the text with its terminator does not fit in the 1024
// bytes: it is not cut short.
std::string Utf8(CFStringRef text) {
    char buffer[1024];
    if (!text || !CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8)) return std::string();
    return buffer;
}

// Kinds that need no list: the main view's pictures and movie.
bool ViewKind(OSType kind) { return kind == 'JPEG' || kind == 'PICT' || kind == 'PNGf' || kind == 'MooV'; }

// The list's current molecule; without a list, the molecule in front.
_Molecule* CurrentMolecule(_MoleculeList* list) {
    if (!list) {
        _MoleculeView* view = GetCurrentMoleculeView();
        return view ? view->molecule : nullptr;
    }
    if (list->count < 1) return nullptr;
    // An index outside the list falls back to the first molecule: with 3 molecules, a current of
    // -1 or 5 gives molecule 0.
    int32_t index = list->current >= 0 && list->current < list->count ? list->current : 0;
    return list->molecules[index];
}

// An empty string stands for both a null reference and one that cannot be turned into a path.
std::string RefPath(const FSRef* ref) {
    char path[4096];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return std::string();
    return path;
}

void ExportNavEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD);

// The dialog: 0, -128 when cancelled, or the dialog's error.
OSStatus RunExportSaveDialog(_DocInfo* listDoc, OSType kind, const std::string& defaultName,
                             const std::string& title) {
    NavDialogCreationOptions options;
    OSStatus status = NavGetDefaultDialogCreationOptions(&options);
    if (status) return status;
    options.clientName = CFStringCreateWithCString(nullptr, "OrvantaModel", kCFStringEncodingUTF8);
    options.optionFlags |= kNavPreserveSaveFileExtension;
    options.windowTitle = CFStringCreateWithCString(nullptr, title.c_str(), kCFStringEncodingUTF8);
    options.saveFileName = CFStringCreateWithCString(nullptr, defaultName.c_str(), kCFStringEncodingUTF8);
    options.modality = kWindowModalityAppModal;
    const ExportKind* k = FindKind(kind);
    CFMutableArrayRef popup = nullptr;
    if (k && k->popup != kNoPopup) {
        popup = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        // The array retains what is appended, so releasing the text here leaves the array as its
        // owner, and the final release of the array frees the items.
        auto add = [&](const char* item) {
            CFStringRef text = CFStringCreateWithCString(nullptr, item, kCFStringEncodingUTF8);
            CFArrayAppendValue(popup, text);
            CFRelease(text);
        };
        // The items are added in option order, since the position of the chosen entry becomes
        // gExportOption.
        if (k->popup == kChargesPopup)
            for (const char* item : kChargeItems) add(item);
        else
            for (const std::string& item : {HighResolutionItem(), std::string("Screen Size")}) add(item.c_str());
        options.popupExtension = popup;
    }
    // Both are set before the dialog exists because its callback reads the kind and stores the
    // result. Clearing the result keeps an earlier export's error from being returned for this
    // one.
    gExportKind = kind;
    gWriteResult = noErr;
    NavDialogRef dialog = nullptr;
    // The list document passed here comes back to ExportNavEventProc as callBackUD, which hands it
    // on to ExportWriteFile.
    status = NavCreatePutFileDialog(&options, kind, 'OvMd', ExportNavEventProc, listDoc, &dialog);
    NavUserAction action = kNavUserActionCancel;
    if (status == noErr && dialog) {
        NavShowDocumentFolder(dialog, listDoc);
        status = NavDialogRun(dialog);
        action = NavDialogGetUserAction(dialog);
        NavDialogDispose(dialog);
    }
    CFRelease(options.clientName);
    CFRelease(options.windowTitle);
    CFRelease(options.saveFileName);
    if (popup) CFRelease(popup);
    // The order matters: an error of the dialog itself comes first, then a cancel, and only then
    // the writer's status. The file has been written by now, since the callback does it while
    // NavDialogRun is still running.
    if (status) return status;
    if (!dialog || action == kNavUserActionCancel || action == kNavUserActionNone) return userCanceledErr;
    return gWriteResult;
}

// Carries the popup's choice in and out of the dialog and does the write itself when the user
// confirms. It cannot return a status, so the outcome goes into gWriteResult for
// RunExportSaveDialog to return.
void ExportNavEventProc(NavEventCallbackMessage message, NavCBRecPtr params, void* callBackUD) {
    const ExportKind* k = FindKind(gExportKind);
    switch (message) {
    case kNavCBStart:
        if (k && k->popup != kNoPopup) {
            // The popup shows the option the export starts from.
            int count = k->popup == kChargesPopup ? 3 : 2;
            NavMenuItemSpec spec{};
            // The stored option may come from the longer popup: a 2 (Natural) is out of range for
            // the two sizes, so entry 0 is selected.
            spec.menuType = OSType(gExportOption >= 0 && gExportOption < count ? gExportOption : 0);
            NavCustomControl(params->context, kNavCtlSelectCustomType, &spec);
        }
        break;
    case kNavCBPopupMenuSelect:
        if (k && k->popup != kNoPopup && params->param)
            gExportOption = int32_t(static_cast<NavMenuItemSpec*>(params->param)->menuType);
        break;
    case kNavCBUserAction: {
        // Other actions, such as a cancel, write nothing; RunExportSaveDialog turns the cancel
        // into its status.
        if (params->userAction != kNavUserActionSaveAs) break;
        NavReplyRecord reply;
        if (NavDialogGetReply(params->context, &reply) != noErr) break;
        FSRef folder;
        AEKeyword keyword;
        DescType type;
        Size size = 0;
        // In a save reply the selection holds the folder, while the file's name comes separately
        // in saveFileName. Nothing is written unless the folder can be read as an FSRef.
        if (reply.validRecord &&
            AEGetNthPtr(&reply.selection, 1, typeFSRef, &keyword, &type, &folder, sizeof folder, &size) == noErr)
            gWriteResult = ExportWriteFile(static_cast<_DocInfo*>(callBackUD), reply.saveFileName, &folder, gExportKind);
        // A reply that was obtained must be disposed of whether or not the write took place.
        NavDisposeReply(&reply);
        break;
    }
    default: break;
    }
}

// A default name ("M" and a number above 0) replaced by the compound name,
// made unique in the list.
void ReplaceDefaultName(_Molecule* molecule, _MoleculeList* list) {
    const char* compound = GetOVStringBuffer(molecule->nameDB.names[1]);
    if (!compound || !*compound || ExportDefaultBaseName(molecule) != compound) return;
    char* copy = ListNameIsTaken(list, compound) ? MakeMoleculeCopyName(list, compound) : nullptr;
    MoleculeSetName(molecule, list, copy ? copy : compound);
    free(copy);
}

// Stores the option and flushes the preferences at once. The two charge exports call it after
// their writer, whatever status that returned, so the choice is kept even when the write fails.
void SaveOption() {
    SetMainPrefNum(&gExportOption, kChargeKey, kPrefInt32);
    SyncMainPrefs();
}

// Draws from the view of the list's first molecule, not the current one, and falls back to the
// main view when there is no list or that molecule has no view. Option 1 asks for screen size; any
// other value, including a stored 2, gives high resolution.
OSStatus WriteImage(_MoleculeList* list, const std::string& path, OSType kind) {
    _Molecule* first = list && list->count > 0 ? list->molecules[0] : nullptr;
    _glx* glx = first && first->view && first->view->glx ? first->view->glx : GetMainGLX();
    if (!glx) return paramErr;
    return ImageToFile(glx, kind, path.c_str(), gExportOption == 1 ? 1 : 0);
}

}  // namespace

// Returns the previous procedure so that the caller can put it back; passing null brings the save
// dialog back.
ExportDestinationProc SetExportDestinationProc(ExportDestinationProc proc) {
    ExportDestinationProc old = gDestination;
    gDestination = proc;
    return old;
}

// Gives the molecule's own name unless it is a default one and a compound name is known. With the
// compound name "toluene", both "M12" and "m3" give "toluene", while "M0", "M12a" and "Methane"
// stay as they are.
std::string ExportDefaultBaseName(const _Molecule* molecule) {
    if (!molecule || !molecule->name) return "untitled";
    char name[512];
    // Names longer than 511 bytes are cut to fit the buffer.
    snprintf(name, sizeof name, "%s", molecule->name);
    const char* compound = GetOVStringBuffer(molecule->nameDB.names[1]);
    if ((name[0] == 'M' || name[0] == 'm') && compound && *compound) {
        char* end = nullptr;
        long number = strtol(name + 1, &end, 10);
        // strtol would also accept leading blanks or a sign, so the digit test is what keeps "M+5"
        // from counting as a default name. The end pointer must reach the terminator, which rules
        // out "M12a".
        if (isdigit(static_cast<unsigned char>(name[1])) && number > 0 && end && *end == '\0') return compound;
    }
    return name;
}

// Returns false and leaves both strings untouched when the kind has no row.
bool ExportKindNames(OSType kind, _MoleculeList* list, std::string* defaultName, std::string* title) {
    const ExportKind* k = FindKind(kind);
    if (!k) return false;
    std::string base;
    if (k->listBase)
        base = list && list->name ? list->name : "Movie";  // a movie ended without a list
    else
        base = ExportDefaultBaseName(CurrentMolecule(list));
    // A slash would read as a folder separator in the file name: a molecule "a/b" exported as PDB
    // is offered as "a-b.pdb".
    for (char& c : base)
        if (c == '/') c = '-';
    // Dropping the two characters of "%@" leaves the extension: "%@.mol2" gives ".mol2", and the
    // plain "%@" of a molecule directory gives nothing.
    std::string pattern = k->pattern;
    *defaultName = base + pattern.substr(2);
    *title = k->title;
    return true;
}

// Takes copies of the document's two file references, so that they can be put back if a writer
// points them at the exported file. The copies belong to the caller until
// RestoreDocFSRefsAfterExport frees them, so each call needs its counterpart.
void SaveDocFSRefsBeforeExport(_DocInfo* doc, FSRef** first, FSRef** second) {
    *first = *second = nullptr;
    if (!doc) return;
    if (doc->file) NewFSRefPtr(doc->file, first);
    if (doc->openFile) NewFSRefPtr(doc->openFile, second);
}

// Puts back the references that were saved and frees the copies, even without a document. Both
// pointers end up null, so a second call does nothing.
void RestoreDocFSRefsAfterExport(_DocInfo* doc, FSRef** first, FSRef** second) {
    if (doc && *first) NewFSRefPtr(*first, &doc->file);
    if (doc && *second) NewFSRefPtr(*second, &doc->openFile);
    free(*first);
    free(*second);
    *first = *second = nullptr;
}

// Uses the list of the view in front. That may be null, in which case only the picture and movie
// kinds get any further.
OSStatus ExportFile(OSType kind) {
    _MoleculeView* view = GetCurrentMoleculeView();
    return ExportFile(kind, view ? view->list : nullptr);
}

OSStatus ExportFile(OSType kind, _MoleculeList* list) {
    _glx* glx = GetMainGLX();
    _DocInfo* listDoc = list ? list->document : nullptr;
    // Cleared first so that a choice left from an earlier export does not linger if the preference
    // read leaves the variable alone.
    gExportOption = 0;
    GetMainPrefNum(&gExportOption, kChargeKey, kPrefInt32);
    // Holding Option turns the single-molecule XYZ export into the list one. This has to come
    // before ExportKindNames, because the title and the base name depend on the kind.
    if (kind == 'xyz ' && (GetCurrentKeyModifiers() & optionKey)) kind = 'xyzj';
    std::string defaultName, title;
    if (!ExportKindNames(kind, list, &defaultName, &title)) return noErr;
    if (!ViewKind(kind) && !list) return paramErr;
    // The movie command works in two steps: with no capture running it starts one and returns, and
    // the next call goes on to ask where to save the recording.
    if (kind == 'MooV') {
        if (!glx) return noErr;
        if (!glx->capture) {
            OSStatus status = StartQTCapture(glx);
            if (status == noErr) InvalGLXView(glx);  // the first frame is taken at once
            return status;
        }
        // The recording is paused while the destination is chosen. writeFailed is cleared so that
        // the test after the dialog reflects this attempt and not an earlier one.
        SetQTCaptureIndicator(false);
        glx->capture->paused = 1;
        glx->capture->writeFailed = 0;
    }
    if (kind == 'devi') {
        // Disk images need a tool this system does not have.
        NewCenteredAlert(kAlertNoteAlert, "A disk image cannot be made on this system.",
                         "Use \"Export as Compressed 'tar' file\" to save the list's folder in one file.", nullptr,
                         nullptr, nullptr, 8, 0);
        return unimpErr;
    }
    // tar packs the list's folder as it is on disk, so unsaved changes must be dealt with first. A
    // cancel or failed save ends the export before a destination is asked for.
    if (kind == 'tgz ')
        if (OSStatus status = SaveWithAutoPrompt(listDoc, 'save', "exporting as a 'tar' file")) return status;
    OSStatus status;
    if (gDestination) {
        FSRef folder;
        char name[256] = "";
        gExportKind = kind;
        // Any status but noErr skips the write and is returned as it is. The name comes back as
        // UTF-8 in a 256-byte buffer.
        status = gDestination(kind, defaultName.c_str(), &folder, name, sizeof name);
        if (status == noErr) {
            CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingUTF8);
            status = ExportWriteFile(listDoc, text, &folder, kind);
            CFRelease(text);
        }
    } else {
        status = RunExportSaveDialog(listDoc, kind, defaultName, title);
    }
    // A cancelled or failed dialog discards the recording; one whose movie
    // could not be written keeps it for another save.
    if (kind == 'MooV' && status != noErr && glx->capture && !glx->capture->writeFailed) AbortQTCapture(glx);
    return status;
}

// The common end of both routes, the dialog callback and the destination procedure. It resolves
// the target, marks the document as exporting, runs the writer for the kind and then undoes the
// mark and any change to the file references.
OSStatus ExportWriteFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder, OSType kind) {
    _MoleculeList* list = ListOfDocument(listDoc);
    const ExportKind* k = FindKind(kind);
    if (!k) return noErr;
    if (!ViewKind(kind) && !list) return paramErr;
    std::string path;
    if (OSStatus status = ForeignTargetPath(folder, name, &path)) return status;
    // Set only after the early returns, so that they cannot leave the mark behind. From here each
    // case must leave the switch by break: a return would skip both the reset of the mark and the
    // restoring of the references.
    if (listDoc) listDoc->operation = 'Xprt';
    _Molecule* molecule = CurrentMolecule(list);
    // A molecule without a document of its own falls back to the list document, so doc can still
    // be null when there is no list.
    _DocInfo* doc = k->moleculeDoc && molecule && molecule->doc ? molecule->doc : listDoc;
    FSRef* first = nullptr;
    FSRef* second = nullptr;
    // Pictures, movies and tar files leave the references out of it, so no copies are made for
    // them; restoring must follow the same flag.
    const bool keepRefs = !ViewKind(kind) && kind != 'tgz ';
    if (keepRefs) SaveDocFSRefsBeforeExport(doc, &first, &second);
    OSStatus status = noErr;
    const std::string fileName = Utf8(name);
    switch (kind) {
    case 'JPEG':
    case 'PICT':
    case 'PNGf': status = WriteImage(list, path, kind); break;
    case 'Macr':
        status = molecule && molecule->doc ? writeMacroModel(molecule->doc, name, folder, gExportOption) : paramErr;
        SaveOption();
        break;
    case 'Syb2':
        status = molecule && molecule->doc ? writeSybylMol2(molecule->doc, name, folder, gExportOption) : paramErr;
        SaveOption();
        break;
    case 'Sybl': status = molecule && molecule->doc ? writeSybylMol(molecule->doc, name, folder) : paramErr; break;
    case 'pdb ': status = molecule && molecule->doc ? writePDB(molecule->doc, name, folder) : paramErr; break;
    case 'xyz ': status = molecule && molecule->doc ? writeXYZ(molecule->doc, name, folder) : paramErr; break;
    case 'xyzj': status = writeXYZJmol(listDoc, name, folder); break;
    // This case and the next two hand the whole list to their writer, although the default file
    // name comes from the current molecule.
    case 'sdf ':
        status = WriteForeignStream(path, kind, 'OvMd', [&](CStream* stream) { return CMDLsd().WriteSDList(stream, list); });
        break;
    case 'skc ':
        status = WriteForeignStream(path, kind, 'OvMd', [&](CStream* stream) { return CMDLskc().WriteSKCList(stream, list); });
        break;
    case 'tgf ':
        status = WriteForeignStream(path, kind, 'OvMd', [&](CStream* stream) { return CMDLskc().WriteTGFList(stream, list); });
        break;
    case 'Smil': status = ExportSmilesFile(listDoc, name, folder); break;
    case 'Stab': status = ExportSpreadsheetData(listDoc, name, folder); break;
    // The molecule's present file, if it has one that opens, is opened before the save and handed
    // to it for reading. It stays open until the save returns and is closed here; a null is passed
    // when there is none.
    case 'OINP': {
        FILE* previous = nullptr;
        if (molecule && molecule->doc && molecule->doc->file) {
            std::string own = RefPath(molecule->doc->file);
            if (!own.empty()) previous = fopen(own.c_str(), "r");
        }
        status = molecule ? SaveORVANTAMol(molecule, previous, fileName.c_str(), RefPath(folder).c_str()) : paramErr;
        if (previous) fclose(previous);
        break;
    }
    // The sheet's text is composed first because the list is saved together with it; the string is
    // owned here and disposed of after the save.
    case 'OLST': {
        OVString* sheet = nullptr;
        ComposeListSheetText(list, &sheet);
        status = SaveORVANTAList(list->molecules, list->count, GetOVStringBuffer(sheet), fileName.c_str(),
                                 RefPath(folder).c_str());
        DisposeOVString(&sheet);
        break;
    }
    case 'Oani':
    case 'Ostp': {
        HFSUniStr255 unicode;
        // A name that cannot be converted to an HFS name ends in bdNamErr without SaveDocument
        // being called.
        status = CStringToHFSName(fileName.c_str(), &unicode) == 0 ? SaveDocument(listDoc, &unicode, folder, kind)
                                                                  : bdNamErr;
        break;
    }
    case 'PCss': status = PCOrvantaExport(fileName.c_str(), folder, list); break;
    case 'MooV': status = EndQTCaptureToMovie(fileName.c_str(), folder, GetMainGLX()); break;
    case 'tgz ': status = ExportTarFile(listDoc, name, folder); break;
    // 'devi' has a row but no case; ExportFile turns it down before any destination is chosen.
    default: break;
    }
    if (listDoc) listDoc->operation = 0;
    if (keepRefs) RestoreDocFSRefsAfterExport(doc, &first, &second);
    return status;
}

// Writes one line per molecule, its SMILES and its name with a tab between them. A molecule the
// writer refuses does not fail the export; it is reported once the file is written.
OSStatus ExportSmilesFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder) {
    _MoleculeList* list = ListOfDocument(listDoc);
    if (!list) return paramErr;
    std::string path;
    if (OSStatus status = ForeignTargetPath(folder, name, &path)) return status;
    // Molecules the canonical writer cannot take (more than its 200 atoms)
    // are left out and named afterwards; empty molecules need no word.
    std::vector<std::string> leftOut;
    const OSStatus status = WriteForeignFile(path, 'TEXT', '    ', [&](FILE* file) {
        CSmilesWriter writer;
        // Emptied at the start of the callback so that a repeated run would not list the same
        // molecules twice.
        leftOut.clear();
        for (int32_t i = 0; i < list->count; ++i) {
            _Molecule* molecule = list->molecules[i];
            if (!molecule) continue;
            std::string smiles;
            if (int problem = writer.PutToSmiles(molecule, &smiles)) {
                leftOut.push_back(SmilesWriterProblem(problem, molecule));
                continue;
            }
            if (smiles.empty()) continue;
            // Renames the molecule in the list itself, not just in the file, and must come before
            // the line is written so that the file carries the new name.
            ReplaceDefaultName(molecule, list);
            // A negative result means the write failed; returning ioErr stops the loop and makes
            // the callback fail.
            if (fprintf(file, "%s\t%s\n", smiles.c_str(), molecule->name ? molecule->name : "") < 0) return int(ioErr);
        }
        return 0;
    });
    // Shown only when the file was written. With 3 molecules left out the text gives the first
    // one's problem followed by "(and 2 more)".
    if (status == noErr && !leftOut.empty()) {
        const std::string message = leftOut.size() == 1 ? "One molecule was left out of the SMILES file."
                                                        : std::to_string(leftOut.size()) +
                                                              " molecules were left out of the SMILES file.";
        std::string why = leftOut[0];
        if (leftOut.size() > 1) why += " (and " + std::to_string(leftOut.size() - 1) + " more)";
        NewCenteredAlert(kAlertNoteAlert, message.c_str(), why.c_str(), nullptr, nullptr, nullptr, 8, 0);
    }
    return status;
}

// Packs the list's folder with the system's tar, run from the parent folder so that the archive's
// paths begin with the folder's own name and not with its full path.
OSStatus ExportTarFile(_DocInfo* listDoc, CFStringRef name, const FSRef* folder) {
    _MoleculeList* list = ListOfDocument(listDoc);
    if (!list) return paramErr;
    std::string source = list->folder ? RefPath(list->folder) : std::string();
    while (source.size() > 1 && source.back() == '/') source.pop_back();
    // Splits the path into parent and last part: "/work/Set/" loses its final slash and gives
    // "/work" and "Set", while "/Set" gives "/" and "Set". An empty path, one without a slash and
    // "/" itself are refused, as they leave no folder name to pack.
    size_t slash = source.rfind('/');
    if (source.empty() || slash == std::string::npos || slash + 1 >= source.size()) {
        NewCenteredAlert(kAlertNoteAlert, "This list has no folder to put into a 'tar' file.",
                         "Save the list as a molecule list directory first.", nullptr, nullptr, nullptr, 8, 0);
        return fnfErr;
    }
    const std::string parent = slash == 0 ? "/" : source.substr(0, slash);
    const std::string last = source.substr(slash + 1);
    std::string path;
    if (OSStatus status = ForeignTargetPath(folder, name, &path)) return status;
    // Lives outside the callback so that it can be read afterwards. It stays 0 unless tar ran and
    // failed, which sets that case apart from a failed start or wait.
    int exitStatus = 0;
    OSStatus status = WriteForeignPath(path, 'tgz ', 'OvMd', [&](const std::string& temp) {
        // tar writes the temporary file by its name; "--" keeps a folder
        // name that begins with "-" from reading as an option.
        const char* argv[] = {"tar", "-czf", temp.c_str(), "-C", parent.c_str(), "--", last.c_str(), nullptr};
        pid_t pid = 0;
        OSStatus started = OVSpawnProcess("/usr/bin/tar", argv, nullptr, nullptr, &pid, nullptr);
        if (started) return int(started);
        int wait = 0;
        // The process must have ended before the callback returns, since until then the temporary
        // file may be incomplete.
        if (OSStatus waited = OVWaitStartedProcess(pid, &wait)) return int(waited);
        // Follows the shell's convention: a normal exit gives its own code, and an end by signal
        // gives 128 plus the signal's number, so signal 9 becomes 137.
        exitStatus = WIFEXITED(wait) ? WEXITSTATUS(wait) : 128 + (WIFSIGNALED(wait) ? WTERMSIG(wait) : 0);
        return exitStatus == 0 ? 0 : int(ioErr);
    });
    // The alert appears only for a failure of tar itself; other errors are left to the caller
    // through the returned status.
    if (status && exitStatus) {
        std::string why = "tar ended with status " + std::to_string(exitStatus) + ".";
        NewCenteredAlert(kAlertNoteAlert, "The 'tar' file was not written.", why.c_str(), nullptr, nullptr, nullptr, 8,
                         0);
    }
    return status;
}
