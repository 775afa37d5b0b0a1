// The top-level document operations and the application's window types
// (see Documents.h).
#include "CLMacGUI/shell/Documents.h"

#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitLibrary.h"
#include "CLMacGUI/builder/SmilesDialog.h"
#include "CLMacGUI/builder/Terminations.h"
#include "CLMacGUI/documents/CurrentMolecule.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/documents/FileHelpers.h"
#include "CLMacGUI/formats/windows/DBBrowser.h"
#include "CLMacGUI/formats/windows/DBOptions.h"
#include "CLMacGUI/formats/windows/LocateStdNames.h"
#include "CLMacGUI/formats/windows/RetrieveByName.h"
#include "CLMacGUI/formats/windows/MiniDBBrowser.h"
#include "CLMacGUI/MonitorWindow/JobStatusWindow.h"
#include "CLMacGUI/MonitorWindow/MonitorWindow.h"
#include "CLMacGUI/jobs/CalcDialog.h"
#include "CLMacGUI/jobs/CompactCalcDialog.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/jobs/SubmitOptionsDialog.h"
#include "CLMacGUI/documents/FileType.h"
#include "CLMacGUI/documents/ListOpening.h"
#include "CLMacGUI/documents/ListPackage.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/properties/windows/AddPlotDialog.h"
#include "CLMacGUI/properties/windows/PropertiesPalette.h"
#include "CLMacGUI/properties/windows/RegressionPalette.h"
#include "CLMacGUI/properties/windows/SpectraPalette.h"
#include "CLMacGUI/surfaces/windows/SurfaceAddDialog.h"
#include "CLMacGUI/surfaces/windows/SurfacePalette.h"
#include "CLMacGUI/shell/NavDialogs.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/AboutWindow.h"
#include "CLMacGUI/documents/AppFolders.h"
#include "CLMacGUI/shell/ColorPalette.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/LabelPalette.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/OutputWindow.h"
#include "CLMacGUI/shell/PeriodicTable.h"
#include "CLMacGUI/shell/PrefPalette.h"
#include "CLMacGUI/shell/ProgressWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/events/OVEventHarness.h"
#include "platform/system/Processes.h"

namespace {

std::string refPath(const FSRef* ref) { return ref ? OVFSRefPath(ref) : std::string(); }

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A document the user closes: a list's own document (not that of a list
// that belongs to a molecule, which goes with its owner), or any other
// list-type document that is not the document of a list's molecule.
bool isTopListDocument(_DocInfo* doc) {
    if (const _MoleculeList* list = ListOfDocument(doc)) return !ListBelongsToMolecule(list);
    if ((doc->type == 'Omol' || doc->type == 'OINP') && doc->data) {
        const _Molecule* molecule = static_cast<const _Molecule*>(doc->data);
        if (molecule->doc == doc && molecule->view && molecule->view->list) return false;
    }
    return true;
}

}  // namespace

// ========================================================= window types

void InstallShellDocumentTypes() {
    static const struct {
        OSType type;
        DocInitProc init;
    } kWindows[] = {
        {'ABOT', AboutBoxInitDocument},     {'Colr', ColorPaletteInitDocument},
        {'Find', FindDialogInitDocument},   {'GEOM', MainWindowInitDocument},
        {'Labl', LabelPaletteNibInitDocument}, {'Outp', OutputWinInitDocument},
        {'Pref', PrefPaletteInitDocument},  {'Prgs', ProgressWindowInitDocument},
        {'mplt', MainPaletteInitDocument},  {'pTab', PerTablePaletteInitDocument},
        {'Calc', CalcDialogInitDocument},   {'FRAG', ModelKitInitDocument},
        {'Jmon', MonitorWindowInitDocument}, {'Jsts', JobStatusInitDocument},
        {'SbOp', SubmitOptionsInitDocument}, {'Scal', CompactCalcDialogInitDocument},
        {'SmCD', SmilesCustomDialogNibInitDocument}, {'Sprd', SpreadsheetInitDocument},
        {'SSai', SSItemAddDialogInitDocument},
        {'DBbr', DBBrowserInitDocument},    {'DBop', DBOptionsDialogNibInitDocument},
        {'Dblo', LocateStdNamesInitDocument}, {'Rtrv', RetrieveByNameInitDocument},
        {'mDBB', MiniDBBrowserInitDocument},
        {'Tpep', TermPepDialogInitDocument},
        {'Surf', SurfacePaletteInitDocument}, {'Sfad', SurfaceAddDialogNibInitDocument},
        {'Prop', PropPaletteInitDocument},  {'Plot', PlotAddNibInitDocument},
        {'Rgrs', RegPaletteInitDocument},   {'Spct', SpectraPaletteInitDocument},
    };
    for (const auto& window : kWindows) SetDocumentInitProc(window.type, window.init);
}

// ============================================================== top level

namespace {

// The list of a document just opened becomes what the main view shows.
void showOpenedList(_DocInfo* doc) {
    _MoleculeList* list = ListOfDocument(doc);
    if (!list || list->count == 0) return;
    // A list read from a file of another format is named after the file.
    char* display = nullptr;
    if ((!list->name || !*list->name) && doc->file && ComposeDisplayNameFromFSRef(doc->file, &display) == noErr &&
        display) {
        std::string base = display;
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);
        MoleculeListCopyName(list, base.c_str());
    }
    std::free(display);
    if (list->current < 0 || list->current >= list->count) list->current = 0;
    _Molecule* molecule = list->molecules[list->current];
    if (!molecule || !molecule->view) return;
    if (!molecule->view->glx) {
        // The reader had no view to fit: a large molecule is fitted now.
        molecule->view->glx = GetMainGLX();
        SetScaleForMolecule(molecule, 0, initScale);
    }
    // Beside what the view shows already, not on top of it; the view takes
    // in the whole scene, and the main window is named after it.
    ShowArrivedMolecule(molecule);
}

// A folder: a list package (its list file is the document's file), or a
// folder of molecule directories read as a list of its own.
OSStatus openFolder(_DocInfo** doc, const FSRef* ref) {
    std::string folder = refPath(ref);
    std::string listFile;
    int found = 0, moleculeSeen = 0;
    OSStatus status = GetListFromPackage(folder.c_str(), &listFile, &found, &moleculeSeen);
    if (status != noErr) return status;
    if (found) {
        FSRef file;
        status = FSPathMakeRef(reinterpret_cast<const UInt8*>(listFile.c_str()), &file, nullptr);
        if (status == noErr) status = NewDocument(doc, 'Olst', nullptr);
        if (status == noErr) status = OpenAndReadDocumentFile(&file, doc);
        return status;
    }
    // A molecule directory, which the open dialog offers as one document,
    // opens through its input file.
    if (LooksLikeMoleculeDirectory(folder.c_str())) {
        const std::string inputPath = folder + "/input";
        FSRef input;
        uint32_t type = 0;
        if (FSPathMakeRef(reinterpret_cast<const UInt8*>(inputPath.c_str()), &input, nullptr) == noErr &&
            DetermineFileType(&type, &input) == noErr && IsListDocumentType(type)) {
            status = NewDocument(doc, type, nullptr);
            if (status == noErr) status = OpenAndReadDocumentFile(&input, doc);
            return status;
        }
    }
    if (!moleculeSeen) {
        AlertUnrecognizedDocument(ref);
        return userCanceledErr;
    }
    // A directory of molecule directories has no list file: it opens as a
    // new list that a save writes as a package.
    status = NewDocument(doc, 'Olst', nullptr);
    _MoleculeList* list = nullptr;
    if (status == noErr) status = addMoleculeList(&list, *doc, GetMainMEPPtr());
    if (status == noErr) status = OpenListDirectory(list, folder.c_str());
    if (status == noErr) (*doc)->dirty = 1;
    return status;
}

}  // namespace

OSStatus OpenDocument(_DocInfo** doc, const FSRef* ref) {
    *doc = nullptr;
    FSCatalogInfo info;
    OSStatus status =
        FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoFinderInfo, &info, nullptr, nullptr, nullptr);
    if (status != noErr) return status;
    // While the file is read (a reader may ask questions about it), the
    // database field names no molecule: it would name the one shown before.
    SetDatabaseFieldsAndControls(nullptr);
    if (info.nodeFlags & kFSNodeIsDirectoryMask) {
        status = openFolder(doc, ref);
    } else {
        FileInfo finder;
        std::memcpy(&finder, info.finderInfo, sizeof finder);
        OSType type = finder.fileType;
        // A file without a known list type is recognised by its name and content.
        if (!IsListDocumentType(type)) {
            uint32_t determined = 0;
            DetermineFileType(&determined, ref);
            type = determined;
        }
        if (!IsListDocumentType(type)) {
            AlertUnrecognizedDocument(ref);
            status = userCanceledErr;
        } else {
            status = NewDocument(doc, type, nullptr);
            if (status == noErr) status = OpenAndReadDocumentFile(ref, doc);
        }
    }
    if (*doc) CloseDocInfoPtrFile(*doc);
    if (status != noErr) {
        DisposeDocument(doc);
    } else {
        showOpenedList(*doc);
    }
    // The status bar and the tools follow what is shown now (the file's
    // molecule, or the one shown before a refused file) before anything
    // else is opened: a later file's alert must not show them as they were.
    _MoleculeView* shown = GetCurrentMoleculeView();
    if (shown)
        StatusBarSetMoleculeView(shown);
    else
        SetDatabaseFieldsAndControls(nullptr);
    MainPaletteEnableTools();
    return status;
}

namespace {

// A list saved in place writes no molecule that is read-only (opened so, or
// in use elsewhere): when one of them holds changes, the save is not
// whole. Says so, naming it, and gives -61; noErr when nothing was left.
OSStatus sayChangesLeftUnsaved(_DocInfo* listDoc) {
    const _MoleculeList* list = ListOfDocument(listDoc);
    if (!list || !IsAnyListObjectDirty(listDoc)) return noErr;
    const _Molecule* left = nullptr;
    for (int32_t i = 0; i < list->count && !left; ++i)
        if (list->molecules[i]->doc && list->molecules[i]->doc->dirty) left = list->molecules[i];
    const std::string question = "\xE2\x80\x9C" + SaveQuestionName(listDoc) + "\xE2\x80\x9D couldn't be saved whole.";
    std::string why = "Its changes are still here; save it under another name with Save As.";
    if (left) {
        const bool inUse = left->doc->readOnly & kDocReadOnlyInUse;
        why = std::string("The molecule \xE2\x80\x9C") + (left->name ? left->name : "") + "\xE2\x80\x9D is " +
              (inUse ? "in use elsewhere" : "read-only") + ", so its changes were not written. " + why;
    }
    NewCenteredAlert(kAlertStopAlert, question.c_str(), why.c_str(), nullptr, nullptr, nullptr, 6, 0);
    return -61;
}

}  // namespace

OSStatus SaveListDocumentAs(_DocInfo* doc) {
    if (!doc) return paramErr;
    // Its job writes the package and reads its results back into this
    // document: neither is given to another file meanwhile.
    if (RefuseWhileListJobRuns(doc, kJobRefusesSave)) return userCanceledErr;
    std::string fileName;
    SupplyDefaultName(doc, &fileName);
    if (fileName.empty() || fileName[0] == '.') {
        // A list without a name of its own offers its file's.
        char* display = nullptr;
        const bool named = doc->file && ComposeDisplayNameFromFSRef(doc->file, &display) == noErr && display &&
                           *display;
        std::string base = named ? display : "untitled";
        std::free(display);
        const size_t dot = base.rfind('.');
        if (dot != std::string::npos && dot > 0) base.erase(dot);  // "three.sdf" offers "three.olst"
        fileName = base + ".olst";
    }
    HFSUniStr255 name {};
    CStringToHFSName(fileName.c_str(), &name);
    // Whatever it came from, the document is saved as a molecule list.
    OSStatus status = DisplayNavPutFile(doc, &name, 'Olst', 'svas');
    if (status == noErr) {
        _MoleculeView* view = GetCurrentMoleculeView();
        SetOrvantaMainWindowName(view ? view->molecule : nullptr);
        StatusBarSetMoleculeView(view);
        status = sayChangesLeftUnsaved(doc);
    }
    return status;
}

OSStatus SaveListDocument(_DocInfo* doc) {
    if (!doc) return paramErr;
    if (RefuseWhileListJobRuns(doc, kJobRefusesSave)) return userCanceledErr;
    // Without a file, read-only, or of a kind this program does not write
    // back in place (a foreign file): the save dialog asks where.
    if (!doc->file || (doc->readOnly & (kDocReadOnly | kDocReadOnlyInUse)) || !doc->write)
        return SaveListDocumentAs(doc);
    FSRef file = *doc->file;
    OSStatus status = OpenDocFile(doc, &file, nullptr);
    if (status == noErr) status = DoWriteDocument(doc);
    CloseDocInfoPtrFile(doc);
    if (status != noErr && status != userCanceledErr) {
        HFSUniStr255 name {};
        FSGetCatalogInfo(&file, kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
        FriendlyError(status, &name, "saved");
    }
    return status == noErr ? sayChangesLeftUnsaved(doc) : status;
}

std::string SaveQuestionName(_DocInfo* listDoc) {
    const _MoleculeList* list = ListOfDocument(listDoc);
    // A document of one molecule goes by what the main window shows for it,
    // the molecule's name: a new document's list is "untitled n" and its
    // molecule "M1", a retrieved molecule takes its compound's name, an SD
    // file's display name keeps its extension.
    if (list && list->count == 1 && list->molecules[0] && list->molecules[0]->name && *list->molecules[0]->name)
        return list->molecules[0]->name;
    char* display = nullptr;
    std::string name = "Untitled";
    if (listDoc && listDoc->file && ComposeDisplayNameFromFSRef(listDoc->file, &display) == noErr && display)
        name = display;
    else if (list && list->name && *list->name)
        name = list->name;
    std::free(display);
    return name;
}

OSStatus SaveWithAutoPrompt(_DocInfo* listDoc, OSType command, const char* /*message*/) {
    if (!listDoc) return noErr;
    // A list is dirty with its own changes or those of any molecule; a list
    // with no structure at all has nothing worth keeping.
    bool dirty = ListOfDocument(listDoc) ? IsAnyListObjectDirty(listDoc) != 0 : listDoc->dirty != 0;
    if (command == 'svas' || !dirty || (ListOfDocument(listDoc) && ListHasNoStructure(listDoc))) {
        CloseDocInfoPtrFile(listDoc);
        return noErr;
    }
    _MoleculeList* list = ListOfDocument(listDoc);
    char question[600];
    std::snprintf(question, sizeof question, "Do you want to save the changes to \xE2\x80\x9C%s\xE2\x80\x9D?",
                  SaveQuestionName(listDoc).c_str());
    int answer = NewCenteredAlert(kAlertCautionAlert, question, nullptr, "Save", "Cancel", "Don't Save", 1, 0);
    if (answer == kAlertResultCancel || answer == 0) return userCanceledErr;
    if (answer == kAlertResultDefault) {
        if (SaveListDocument(listDoc) != noErr) return userCanceledErr;
        // A save that could not be done here (Save As not yet possible)
        // leaves changes behind: the close stops.
        if (list ? IsAnyListObjectDirty(listDoc) : listDoc->dirty) return userCanceledErr;
        return noErr;
    }
    // Don't Save: the changes go, and so do the molecules' running jobs.
    listDoc->dirty = 0;
    listDoc->readOnly = 0;
    if (list)
        for (int32_t i = 0; i < list->count; ++i)
            if (list->molecules[i] && list->molecules[i]->doc) CleanupOrvantaModelMolFiles(list->molecules[i]->doc);
    CloseDocInfoPtrFile(listDoc);
    return noErr;
}


OSStatus CloseAllDocuments() {
    // The main view's lists from the last, then any other list-type document
    // from the last; the model kit's library, which is not the user's, last.
    // Walk again after every close: a close disposes the list's molecule
    // documents with it; a molecule document is closed only through its list,
    // and a list that belongs to a molecule (a vibration's frames) through
    // its owner, which still points at it.
    for (;;) {
        _DocInfo* last = nullptr;
        if (MolEntityPools* pools = GetMainMEPPtr())
            for (int32_t i = pools->listCount - 1; i >= 0 && !last; --i)
                if (pools->lists[i] && pools->lists[i]->document && !ListBelongsToMolecule(pools->lists[i]))
                    last = pools->lists[i]->document;
        for (int i = CountDocuments() - 1; i >= 0 && !last; --i) {
            _DocInfo* doc = GetIndDocument(i);
            if (IsListDocumentType(doc->type) && isTopListDocument(doc) && !IsModelKitLibraryDocument(doc)) last = doc;
        }
        if (!last) {
            FreeLibraryList(&gModelKitLibrary);  // nothing in it is saved
            return noErr;
        }
        OSStatus status = SaveWithAutoPrompt(last, 'quit', nullptr);
        if (status != noErr) {
            // A quit nobody may refuse (a TERM signal) goes on past a
            // document that could not be saved, and says so.
            if (!OVForcedQuit()) return status;
            std::fprintf(stderr, "OrvantaModel: quitting; the changes to a document could not be saved (%d)\n",
                         int(status));
        }
        DisposeDocument(&last);
    }
}

namespace {

// A molecule folder of a list's temporary folder in the application's
// temporary area.
bool isTemporaryMoleculeFolder(const std::string& folder) {
    FSRef area;
    if (GetAppTempArea(&area) != noErr) return false;
    char above[PATH_MAX], temp[PATH_MAX];
    return realpath(parentOf(parentOf(folder)).c_str(), above) && realpath(AppTempAreaPath(), temp) &&
           std::strcmp(above, temp) == 0;
}

}  // namespace

void DeleteTemporaryMoleculeFolder(const std::string& folder) {
    if (isTemporaryMoleculeFolder(folder)) deletePOSIXDirectory(folder.c_str());
}

OSStatus CleanupOrvantaModelMolFiles(_DocInfo* moleculeDoc) {
    if (!moleculeDoc || !moleculeDoc->data) return noErr;
    const _Molecule* molecule = static_cast<const _Molecule*>(moleculeDoc->data);
    int32_t pid = molecule->jobPid;
    if (pid > 0) {
        // Only a job process this run started is signalled; a stored process
        // id may name someone else's process by now.
        if (OVKillStartedProcess(pid, SIGTERM) != noErr)
            std::fprintf(stderr, "OrvantaModel: job process %d is not ours; left alone\n", int(pid));
        return noErr;
    }
    if (pid == 0 || !moleculeDoc->file) return noErr;
    // The molecule's temporary folder goes, and the reference to the file
    // in it; a document saved elsewhere (a list package's member) keeps its
    // file, which a job may be about to write.
    const std::string folder = parentOf(refPath(moleculeDoc->file));
    if (!isTemporaryMoleculeFolder(folder)) return noErr;
    deletePOSIXDirectory(folder.c_str());
    std::free(moleculeDoc->file);
    moleculeDoc->file = nullptr;
    return noErr;
}

// ======================================================= open-documents event

OSErr NewOpenDocEventHandler(const AppleEvent* event, AppleEvent*, SRefCon) {
    AEDescList list;
    AEInitializeDescInline(&list);
    OSErr status = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
    if (status) return status;
    DescType missed;
    Size size = 0;
    bool missedAny = AEGetAttributePtr(event, keyMissedKeywordAttr, typeWildCard, &missed, &missed, sizeof missed,
                                       &size) != errAEDescNotFound;
    OSErr first = 0;
    if (!missedAny) {
        long count = 0;
        status = AECountItems(&list, &count);
        std::vector<FSRef> refs;
        for (long i = 1; !status && i <= count; ++i) {
            FSRef ref;
            AEKeyword keyword;
            DescType type;
            status = AEGetNthPtr(&list, i, typeFSRef, &keyword, &type, &ref, sizeof ref, &size);
            if (!status) refs.push_back(ref);
        }
        first = status;
        for (size_t i = 0; !first && i < refs.size(); ++i) {
            _DocInfo* doc = nullptr;
            OSStatus opened = OpenDocument(&doc, &refs[i]);
            if (opened) {
                // A type whose reader is not built yet has said so in its
                // own alert; a second one would report the same failure.
                if (opened != unimpErr) {
                    HFSUniStr255 name;
                    FSGetCatalogInfo(&refs[i], kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
                    FriendlyError(int(opened), &name, "opened");
                }
                first = OSErr(opened);
            }
        }
    }
    OSErr disposed = AEDisposeDesc(&list);
    return first ? first : disposed;
}

OSErr InstallDocumentHandlers() {
    RegisterListDocumentTypes();
    return AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, NewAEEventHandlerUPP(NewOpenDocEventHandler),
                                 nullptr, false);
}

OSErr OpenDocumentsFromArguments(int count, const char* const* paths) {
    if (count <= 0) return 0;
    AppleEvent event;
    AEDescList list;
    AEInitializeDescInline(&event);
    AEInitializeDescInline(&list);
    OSErr status = AECreateAppleEvent(kCoreEventClass, kAEOpenDocuments, nullptr, kAutoGenerateReturnID,
                                      kAnyTransactionID, &event);
    if (!status) status = AECreateList(nullptr, 0, false, &list);
    for (int i = 0; !status && i < count; ++i) {
        FSRef ref;
        // A path that names nothing is reported like a failed open.
        OSStatus made = FSPathMakeRef(reinterpret_cast<const UInt8*>(paths[i]), &ref, nullptr);
        if (made) {
            HFSUniStr255 name;
            CStringToHFSName(lastComponent(paths[i]).c_str(), &name);
            FriendlyError(int(made), &name, "opened");
            status = OSErr(made);
            break;
        }
        status = AEPutPtr(&list, 0, typeFSRef, &ref, sizeof ref);
    }
    if (!status) status = AEPutParamDesc(&event, keyDirectObject, &list);
    if (!status) {
        AppleEvent reply;
        AEInitializeDescInline(&reply);
        status = OVSendAppleEvent(&event, &reply);
        AEDisposeDesc(&reply);
    }
    AEDisposeDesc(&list);
    AEDisposeDesc(&event);
    return status;
}
