// The output window: its record, the sources of each choice, the refresh
// that appends only new bytes, and the window's handlers.
#include "CLMacGUI/shell/OutputWindow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/documents/HostParamsPath.h"
#include "CLMacGUI/documents/MoleculeDirectory.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/documents/OmolFile.h"
#include "CLMacGUI/documents/SectionFile.h"
#include "CLMacGUI/documents/WindowsDocument.h"
#include "CLMacGUI/jobs/JobRun.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/Commands.h"
#include "CLMacGUI/shell/DocWindows.h"
#include "CLMacGUI/shell/FindDialog.h"
#include "CLMacGUI/shell/PrintInfo.h"
#include "CLMacGUI/shell/WindowHelpers.h"
#include "platform/carbon/controls/Controls.h"
#include "platform/carbon/mlte/MLTE.h"
#include "platform/carbon/ui/Nib.h"

// Shows the computed output of a molecule, or of its whole list, in a read-only text window that
// keeps up with a file still being written. Timer, menu commands and outside callers end in Load,
// which picks a source from the record's choice, and the text goes on through AppendPiece to
// SetText. The record carries the state between refreshes: how many source bytes were read and
// where the next text goes. Reset must therefore come before a switch to another source. The
// record lives in the document's data and, while its window is open, also in openWindows, which
// allows one window per list.
const char* const kOutputNotAvailable = "(No output available)";
const char* const kOutputModified = "(No output- Structure or settings have been modified)";
const char* const kOutputJobRunning = "(The job is running: its output appears here as it is written.)";

namespace {

constexpr OSType kCreator = OVFourCC('O', 'v', 'P', 'r');
constexpr EventTimerInterval kRefreshSeconds = 10;
constexpr size_t kReadBlock = 1 << 20;  // bytes appended per read
constexpr int kListLineSize = 2048;     // lines of a list document searched for its output
constexpr int kHeaderHeight = 30;

struct OutputWinRec {
    WindowRef window;
    ControlRef root;
    ControlRef header;        // 'CNTL' 6200, across the top
    ControlRef popup;         // 'CNTL' 6210, inside the header
    TXNObject text;           // also window property ('OvPr', 'tObj')
    OSType choice;            // 'Mout', 'Vout', 'Aout', 'Pout' or 'Lout'
    int64_t readPosition;     // bytes of the source shown; -1 once a 'PCss' read found nothing
    TXNOffset insertStart;    // where the next text goes: 0 .. end replaces,
    TXNOffset insertEnd;      //   end .. end appends
    bool pendingCR;           // the last piece ended in CR: an LF opening the next is the same break
    _MoleculeList* list;      // the list shown
    int32_t headerShown;      // 1 shows the header with the popup
    int32_t extendedMenu;     // 1 offers verbose output and the archives
    _Molecule* lastMolecule;  // to notice a change of the list's current molecule
    EventLoopTimerRef timer;
};

// Holds borrowed pointers: setup adds a record, and closing or disposing takes it out before the
// record is freed.
std::vector<OutputWinRec*>& openWindows() {
    static std::vector<OutputWinRec*> windows;
    return windows;
}

// The type test comes before the cast, because other kinds of document keep other data in the same
// field. Callers get null for a window of another kind.
OutputWinRec* RecordOf(WindowRef window) {
    _DocInfo* doc = GetWindowDocument(window);
    return doc && doc->type == 'Outp' ? static_cast<OutputWinRec*>(doc->data) : nullptr;
}

OutputWinRec* RecordOfList(const _MoleculeList* list) {
    for (OutputWinRec* r : openWindows())
        if (list && r->list == list) return r;
    return nullptr;
}

// Gives null when the list is gone or its current index is outside 0 to count - 1, for example -1.
_Molecule* CurrentMolecule(const OutputWinRec* r) {
    _MoleculeList* list = r->list;
    return list && list->current >= 0 && list->current < list->count ? list->molecules[list->current] : nullptr;
}

// The next SetText then replaces the whole text instead of adding to it. The pending CR goes too,
// so that a new source starting with LF keeps that line break.
void Reset(OutputWinRec* r) {
    r->readPosition = 0;
    r->insertStart = kTXNStartOffset;
    r->insertEnd = kTXNEndOffset;
    r->pendingCR = false;
}

std::string PathOf(const FSRef* ref) {
    char path[PATH_MAX];
    if (!ref || FSRefMakePath(ref, reinterpret_cast<UInt8*>(path), sizeof path) != noErr) return "";
    return path;
}

// "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives ".".
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An empty result makes OpenOutputSource refuse every path that is not in the document's own
// folder.
std::string JobsFolder() {
    char path[PATH_MAX];
    return GetHostParamsPath(path, sizeof path) == 0 ? path : "";
}

// ---------------------------------------------------------------- the text

void SetText(OutputWinRec* r, const char* bytes, size_t size) {
    TXNSetData(r->text, kTXNTextData, bytes, ByteCount(size), r->insertStart, r->insertEnd);
    TXNTypeAttributes font[2] = {};
    font[0].tag = kTXNQDFontNameAttribute;
    font[0].data.dataPtr = "courier";
    font[1].tag = kTXNQDFontSizeAttribute;
    font[1].data.dataValue = 12;
    TXNSetTypeAttributes(r->text, 2, font, kTXNStartOffset, kTXNEndOffset);
    TXNUpdate(r->text);
}

// A message leaves the record in its reset state, so the first real bytes replace it and reading
// starts at 0. The test for a running job compares pointers, not text: callers must pass the
// constant kOutputNotAvailable itself to get the other wording.
void ShowMessage(OutputWinRec* r, const char* message) {
    // Nothing written yet by a job that runs: the window says it runs.
    if (message == kOutputNotAvailable && r->list && ListJobRuns(r->list->document)) message = kOutputJobRunning;
    Reset(r);
    SetText(r, message, strlen(message));
}

// Appends bytes read from the source; the read position counts them as read.
void AppendPiece(OutputWinRec* r, char* bytes, size_t size) {
    // The position advances by the raw size, not by the characters shown, because it is a place in
    // the source. "a\r\nb" shows three characters but moves it by four. The buffer is rewritten in
    // place.
    size_t shown = NormalizeOutputLineEnds(bytes, size, &r->pendingCR);
    SetText(r, bytes, shown);
    r->insertStart = r->insertEnd = kTXNEndOffset;
    r->readPosition += int64_t(size);
}

// True after Reset and also while a message is on screen, since ShowMessage resets and only
// AppendPiece moves the insertion point to the end.
bool NothingShown(const OutputWinRec* r) { return r->insertStart == kTXNStartOffset; }

// Appends up to size bytes of fd from offset (size < 0: to the end).
void AppendFrom(OutputWinRec* r, int fd, int64_t offset, int64_t size) {
    // With text already shown, no new bytes is the normal case between refreshes and must leave
    // that text alone. Only a window without output gets the message.
    if (size == 0 || offset < 0) {
        if (NothingShown(r)) ShowMessage(r, kOutputNotAvailable);
        return;
    }
    std::vector<char> block(kReadBlock);
    bool appended = false;
    // Each pread names its own offset, so the descriptor's file position does not matter here.
    // With a size of 1.5 MiB the first pass asks for 1048576 bytes and the second for 524288. A
    // short read just lowers what is left, and an interrupted read is tried again.
    while (size != 0) {
        size_t want = size < 0 || size > int64_t(kReadBlock) ? kReadBlock : size_t(size);
        ssize_t got = pread(fd, block.data(), want, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        AppendPiece(r, block.data(), size_t(got));
        appended = true;
        offset += got;
        if (size > 0) size -= got;
    }
    if (!appended && NothingShown(r)) ShowMessage(r, kOutputNotAvailable);
}

// Follows a file from the read position to its end. A file shorter than
// what was shown was started again (a new job): it is shown from its start.
void FollowFile(OutputWinRec* r, int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        ShowMessage(r, kOutputNotAvailable);
        return;
    }
    // With 500 bytes read, a file of 800 gives the 300 from offset 500 on, one of 500 gives
    // nothing, and one of 300 resets the record and is shown from 0. A file that cannot be opened
    // replaces the text with the message, and the reset this brings lets it start from 0 once it
    // appears.
    if (int64_t(st.st_size) < r->readPosition) Reset(r);
    if (int64_t(st.st_size) == r->readPosition) {
        if (NothingShown(r)) ShowMessage(r, kOutputNotAvailable);
        return;
    }
    AppendFrom(r, fd, r->readPosition, -1);
}

// Opening the file anew at each refresh means that a file replaced under the same name is picked
// up. A refused or absent name reaches FollowFile as a negative descriptor and ends in the
// message.
void FollowNamed(OutputWinRec* r, const std::string& named, const std::string& ownFolder) {
    int fd = OpenOutputSource(named, ownFolder, JobsFolder());
    FollowFile(r, fd);
    if (fd >= 0) close(fd);
}

// ------------------------------------------------------------- the sources

int OpenDocumentReadOnly(const std::string& path) {
    // O_NOFOLLOW makes the open fail if the last part of the path is a symbolic link. Directories
    // open as well, which LoadMoleculeSection relies on for directory documents.
    return path.empty() ? -1 : open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// One line of at most size - 1 bytes from offset, without its line end.
bool ReadLineAt(int fd, int64_t offset, size_t size, std::string* line) {
    // A line longer than size - 1 bytes is cut, not refused. An empty line counts as success with
    // an empty string; false means end of file or a read error.
    std::vector<char> buffer(size);
    ssize_t got = pread(fd, buffer.data(), size - 1, offset);
    if (got <= 0) return false;
    size_t end = 0;
    while (end < size_t(got) && buffer[end] != '\n' && buffer[end] != '\r') ++end;
    line->assign(buffer.data(), end);
    return true;
}

void LoadPCss(OutputWinRec* r, _Molecule* m, int section) {
    // The section comes as one block, so there is no tail to follow. After success the insertion
    // point blocks another read, and after an empty section the -1 does. A failed read leaves the
    // position at 0, so the next refresh tries again. Reset clears either mark.
    if (r->readPosition != 0 || !NothingShown(r)) return;  // shown once, never re-read
    char* data = nullptr;
    int32_t length = 0;
    if (!m->storage || !m->storage->path || !m->doc ||
        PCStructuredStorageGetSectionData(m->doc->file, m->storage->path, section, &data, &length) != 0) {
        ShowMessage(r, kOutputNotAvailable);
        free(data);
        return;
    }
    if (data && length > 0) {
        AppendPiece(r, data, size_t(length));
    } else {
        ShowMessage(r, kOutputNotAvailable);
        r->readPosition = -1;
    }
    free(data);
}

void LoadOmolSection(OutputWinRec* r, int fd, const std::string& path, int section) {
    // The stream gets a duplicate so that fclose leaves the caller's descriptor open. Both share
    // one file position, which parsing moves; the reads further down use pread and are not
    // affected.
    FILE* stream = fdopen(dup(fd), "r");
    HeaderSectionRec table[kSectionCount];
    initKeywordArrayPOSIX(table);
    int status = stream ? ParseHeaderRecordPOSIX(stream, table) : -1;
    if (stream) fclose(stream);
    // A header that cannot be parsed leaves the window as it is; the next refresh tries again.
    if (status != 0) return;
    const HeaderSectionRec& row = table[section];
    if (row.offset <= 0 || row.length <= 0) {
        // The output of an older document lies beside it.
        int other = open((path + " output").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        FollowFile(r, other);
        if (other >= 0) close(other);
        return;
    }
    const int64_t begin = int64_t(strlen(row.begin)), end = int64_t(strlen(row.end));
    // Skips the begin marker and one line-end byte. With offset 1000 and a marker of 11 characters
    // the body starts at 1012.
    const int64_t body = int64_t(row.offset) + begin + 1;
    std::string first;
    if (!ReadLineAt(fd, body, kSectionLineSize, &first)) {
        ShowMessage(r, kOutputNotAvailable);
        return;
    }
    // A body whose first line starts with "@" holds the name of a file instead of the output, and
    // that file is followed.
    if (!first.empty() && first[0] == '@') {
        FollowNamed(r, first.substr(1), FolderOf(path));
        return;
    }
    // The section's length covers both markers and two line ends, which are taken off. For offset
    // 1000, length 500 and markers of 11 and 9 characters, the body is 478 bytes from 1012. After
    // 100 bytes were read, the call asks for 378 bytes from 1112, so the end stays at 1490.
    AppendFrom(r, fd, body + r->readPosition, int64_t(row.length) - r->readPosition - begin - end - 2);
}

// The order decides the source: a Windows document has its own storage, then a live job file goes
// before what the document holds, so that a running job is seen as it writes. A kind of 0, as for
// the archives, skips the live file. The path stays empty when the document has no file, and the
// open then fails.
void LoadMoleculeSection(OutputWinRec* r, _Molecule* m, int section, char kind) {
    if (m->docType == kDocTypeWindows) {
        LoadPCss(r, m, section);
        return;
    }
    if (m->docType != kDocTypeDirectory && m->docType != 'Omol') {
        ShowMessage(r, kOutputModified);
        return;
    }
    const std::string path = PathOf(m->doc ? m->doc->file : nullptr);
    if (kind) {
        std::string live = JobOutputPath(m, kind);
        if (!live.empty()) {
            FollowNamed(r, live, FolderOf(path));
            return;
        }
    }
    // For a directory document this only checks that it can be opened; the text comes from the
    // section's own file inside FollowNamed. On failure the text already shown stays.
    int fd = OpenDocumentReadOnly(path);
    if (fd < 0) return;  // nothing new to show
    if (m->docType == kDocTypeDirectory) {
        std::string sectionPath;
        if (MakeORVANTASectionFilename(path.c_str(), section, &sectionPath) != 0)
            ShowMessage(r, kOutputNotAvailable);
        else
            FollowNamed(r, sectionPath, FolderOf(path));
    } else {
        LoadOmolSection(r, fd, path, section);
    }
    close(fd);
}

void LoadListOutput(OutputWinRec* r) {
    _MoleculeList* list = r->list;
    // One molecule with invalid data is enough to withhold the output of the whole list.
    for (int32_t i = 0; i < list->count; ++i)
        if (compDataInvalid(list->molecules[i])) return ShowMessage(r, kOutputModified);
    const std::string path = PathOf(list->document ? list->document->file : nullptr);
    std::string live = JobOutputPath(list, 'L');
    if (!live.empty()) return FollowNamed(r, live, FolderOf(path));
    int fd = OpenDocumentReadOnly(path);
    // From here the stream owns the descriptor and fclose closes both. Only when fdopen fails must
    // it be closed by hand.
    FILE* stream = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!stream) {
        if (fd >= 0) close(fd);
        return;
    }
    std::vector<char> line(kListLineSize);
    bool found = false;
    while (!found && fgets(line.data(), kListLineSize, stream)) found = strncmp(line.data(), "BEGINOUTPUT", 11) == 0;
    int64_t after = found ? int64_t(ftello(stream)) : -1;
    struct stat st;
    if (!found || !fgets(line.data(), kListLineSize, stream) || fstat(fd, &st) != 0) {
        ShowMessage(r, kOutputNotAvailable);
    } else if (line[0] == '@') {
        line[strcspn(line.data(), "\r\n")] = 0;
        FollowNamed(r, line.data() + 1, FolderOf(path));
    } else {
        // The last ten bytes of the file are left out of the count. In a file of 5000 bytes whose
        // body starts at 1200, the first load asks for 3790 bytes from 1200; with 1000 of them
        // read, the next asks for 2790 from 2200.
        AppendFrom(r, fd, after + r->readPosition, int64_t(st.st_size) - after - r->readPosition - 10);
    }
    fclose(stream);
}

struct Choice {
    OSType code;
    const char* item;
    int section;    // of the molecule's document; -1 for the list's output
    char liveKind;  // the job's live output path ('M', 'V'), 0 for none
    CFStringRef titleFormat;
    bool extendedOnly;
};

// The row order is the popup's order, and each code is also the command ID of its item.
// LoadListOutput looks up its live path itself, so the list row needs no live kind.
const Choice kChoices[] = {
    {'Lout', "List Output", -1, 0, CFSTR("Output for \"%@\""), false},
    {'Osep', "SEPARATOR", -1, 0, nullptr, false},
    {'Mout', "Output", kSectionOutput, 'M', CFSTR("Output for \"%@\""), false},
    {'Osep', "SEPARATOR", -1, 0, nullptr, true},
    {'Vout', "Verbose Output", kSectionVerboseOutput, 'V', CFSTR("Output for \"%@\""), true},
    {'Aout', "Archive", kSectionArchive, 0, CFSTR("Computational Archive for \"%@\""), true},
    {'Pout', "Property Archive", kSectionPropArchive, 0, CFSTR("Property Archive for \"%@\""), true},
};

const Choice* FindChoice(OSType code) {
    for (const Choice& c : kChoices)
        if (c.code == code && code != 'Osep') return &c;
    return nullptr;
}

void Load(OutputWinRec* r) {
    const Choice* choice = FindChoice(r->choice);
    if (!choice || !r->list) return;
    if (choice->section < 0) return LoadListOutput(r);
    _Molecule* m = CurrentMolecule(r);
    if (!m) return ShowMessage(r, kOutputNotAvailable);
    // Position and text belong to the molecule shown before, so both start over. This comes before
    // the validity test, so the title follows the new molecule even when only a message can be
    // shown.
    if (m != r->lastMolecule) {
        r->lastMolecule = m;
        SetOutputWinTitle(r->window);
        Reset(r);
    }
    // The message resets the record, so once the data is valid again the output is shown from its
    // first byte.
    if (compDataInvalid(m)) return ShowMessage(r, kOutputModified);
    LoadMoleculeSection(r, m, choice->section, choice->liveKind);
}

void RefreshTimer(EventLoopTimerRef, void* data) {
    auto* r = static_cast<OutputWinRec*>(data);
    if (r) Load(r);
}

// ------------------------------------------------------------- the window

void BuildPopup(OutputWinRec* r) {
    if (!r->popup) return;
    CFStringVector items;
    std::vector<UInt32> commands;
    for (const Choice& c : kChoices) {
        if (c.extendedOnly && !r->extendedMenu) continue;
        items.push_back(CFStringCreateWithCString(nullptr, c.item, kCFStringEncodingUTF8));
        commands.push_back(c.code);
    }
    MakeCtlMenuFromCFStringVector(r->popup, items);
    SetCtlMenuCmdIDsFromVector(r->popup, commands);
    for (CFStringRef s : items) CFRelease(s);
    // Control values count from 1. Without the extended items the popup has list output, separator
    // and output, so 'Mout' at index 2 sets the value 3. The match uses the filtered commands, not
    // kChoices, because skipped rows shift the later indexes.
    for (size_t i = 0; i < commands.size(); ++i)
        if (commands[i] == r->choice) SetControl32BitValue(r->popup, SInt32(i + 1));
}

void Layout(OutputWinRec* r) {
    Rect content;
    GetWindowBounds(r->window, kWindowContentRgn, &content);
    const int width = content.right - content.left, height = content.bottom - content.top;
    // Without the header the text takes the full height; with it, the text begins 30 pixels down.
    // Any change of headerShown needs a call to Layout to take effect.
    const int top = r->headerShown ? kHeaderHeight : 0;
    if (r->header) {
        Rect bar = {0, 0, int16_t(kHeaderHeight), int16_t(width)};
        SetControlBounds(r->header, &bar);
        SetControlVisibility(r->header, r->headerShown ? true : false, false);
    }
    TXNSetFrameBounds(r->text, top, 0, height, width, 0);
}

void Draw(OutputWinRec* r) {
    if (r->headerShown && r->header) Draw1Control(r->header);
    TXNDraw(r->text, nullptr);
}

OSStatus DrawContent(EventHandlerCallRef, EventRef, void* data) {
    Draw(static_cast<OutputWinRec*>(static_cast<_DocInfo*>(data)->data));
    return noErr;
}

OSStatus ResizeCompleted(EventHandlerCallRef, EventRef, void* data) {
    Layout(static_cast<OutputWinRec*>(static_cast<_DocInfo*>(data)->data));
    return noErr;
}

OSStatus Activation(EventHandlerCallRef next, EventRef event, void* data) {
    auto* r = static_cast<OutputWinRec*>(static_cast<_DocInfo*>(data)->data);
    // One handler serves both activation and deactivation, and the event kind tells which. The
    // event is then passed on so that the standard window handling still runs.
    const bool active = GetEventKind(event) == kEventWindowActivated;
    if (IsWindowVisible(r->window)) {
        TXNActivate(r->text, 0, active);
        TXNFocus(r->text, active);
    }
    return CallNextEventHandler(next, event);
}

OSStatus UpdateStatus(EventHandlerCallRef next, EventRef event, void* data) {
    auto* r = static_cast<OutputWinRec*>(static_cast<_DocInfo*>(data)->data);
    HICommand command;
    // Only commands that come from a menu with a menu reference can be handled, as the item is
    // enabled through that reference. Copy depends on there being a selection.
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
            noErr ||
        !(command.attributes & kHICommandFromMenu) || !command.menu.menuRef)
        return CallNextEventHandler(next, event);
    MenuRef menu = command.menu.menuRef;
    MenuItemIndex item = command.menu.menuItemIndex;
    switch (command.commandID) {
    case 'copy':
        (TXNIsSelectionEmpty(r->text) ? DisableMenuItem : EnableMenuItem)(menu, item);
        return noErr;
    case 'quit': case 'sall': case 'svas': case 'page': case 'prnt': case 'Mout': case 'Vout': case 'clos':
    case 'Lout':
        EnableMenuItem(menu, item);
        return noErr;
    default: return CallNextEventHandler(next, event);
    }
}

OSStatus CommandProcess(EventHandlerCallRef next, EventRef event, void* data) {
    auto* r = static_cast<OutputWinRec*>(static_cast<_DocInfo*>(data)->data);
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
        noErr)
        return CallNextEventHandler(next, event);
    switch (command.commandID) {
    case 'Mout': case 'Vout': case 'Aout': case 'Pout': case 'Lout':
        // The choice is answered here and not passed on, while page setup, printing and copy do
        // their work and then let the next handler see the command too.
        return OutputWinSetChoice(r->window, command.commandID);
    case 'page':
        PostPrintingError(TXNPageSetup(r->text));
        return CallNextEventHandler(next, event);
    case 'prnt':
        PostPrintingError(TXNPrint(r->text));
        return CallNextEventHandler(next, event);
    case 'sall': TXNSelectAll(r->text); return noErr;
    case 'copy':
        TXNCopy(r->text);
        return CallNextEventHandler(next, event);
    case 'FndN':
        if (FindDialogCanFindNext(r->window)) FindDialogFindNext();
        return noErr;
    case 'Fnd?': return RunFindDialog();
    default: return CallNextEventHandler(next, event);
    }
}

OSStatus InstallHandlers(_DocInfo* doc, WindowRef window) {
    struct Handler {
        EventHandlerProcPtr proc;
        EventTypeSpec spec;
    } const handlers[] = {
        {DrawContent, {kEventClassWindow, kEventWindowDrawContent}},
        {ResizeCompleted, {kEventClassWindow, kEventWindowResizeCompleted}},
        {Activation, {kEventClassWindow, kEventWindowActivated}},
        {Activation, {kEventClassWindow, kEventWindowDeactivated}},
        {HandleCommandUpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
        {UpdateStatus, {kEventClassCommand, kEventCommandUpdateStatus}},
        {CommandProcess, {kEventClassCommand, kEventCommandProcess}},
    };
    // Carbon calls the handler installed last first, so UpdateStatus sees a status event before
    // HandleCommandUpdateStatus and hands on what it does not know. The first failure ends the
    // installation.
    for (const Handler& h : handlers)
        if (OSStatus s = InstallWindowEventHandler(window, NewEHUPP(doc, h.proc), 1, &h.spec, doc, nullptr)) return s;
    return noErr;
}

OSStatus OutputWinWindowSetup(_DocInfo* doc, WindowRef window) {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list) return paramErr;
    // The zeroed memory gives null pointers and a null timer, which OutputWinDispose tests before
    // removing it. The record must stay a plain struct, since neither calloc nor free runs
    // constructors or destructors.
    auto* r = static_cast<OutputWinRec*>(calloc(1, sizeof(OutputWinRec)));
    if (!r) return memFullErr;
    // Stored before the steps that can fail, so that OutputWinDispose can find the record and free
    // it.
    doc->data = r;
    r->window = window;
    r->list = view->list;
    r->choice = 'Mout';
    Reset(r);
    if (GetCurrentKeyModifiers() & optionKey) r->headerShown = r->extendedMenu = 1;
    if (OSStatus s = InstallHandlers(doc, window)) return s;
    if (GetRootControl(window, &r->root) != noErr) CreateRootControl(window, &r->root);
    r->header = GetNewControl(kOutputHeaderID, window);
    r->popup = GetNewControl(kOutputChoiceID, window);
    if (r->header) {
        SetControlRefID(r->header, kOutputHeaderID);
        EmbedControl(r->header, r->root);
    }
    if (r->popup) {
        SetControlRefID(r->popup, kOutputChoiceID);
        EmbedControl(r->popup, r->header ? r->header : r->root);
    }
    // The text object is made with an empty frame; Layout gives it its real size once the header
    // is known.
    Rect frame = {0, 0, 0, 0};
    OSStatus status = TXNNewObject(nullptr, window, &frame, kTXNDrawGrowIconMask | kTXNWantHScrollBarMask |
                                                                kTXNWantVScrollBarMask,
                                   0, kTXNTextData, 0, &r->text, nullptr, nullptr);
    if (status != noErr) return status;
    // Keeps the person from editing the text, while SetText can still change it from the program.
    const TXNControlTag tag = kTXNNoUserIOTag;
    const UInt32 on = 1;
    TXNSetTXNObjectControls(r->text, false, 1, &tag, &on);
    TXNAttachObjectToWindow(r->text, window, true);
    SetWindowProperty(window, kCreator, kTextObjectTag, sizeof r->text, &r->text);
    Layout(r);
    openWindows().push_back(r);
    BuildPopup(r);
    SetOutputWinTitle(window);
    // Set along with the title, so the first load does not take the molecule for a new one.
    r->lastMolecule = CurrentMolecule(r);
    // The timer's first firing loads the text.
    return InstallEventLoopTimer(GetMainEventLoop(), 0, kRefreshSeconds, NewEventLoopTimerUPP(RefreshTimer), r,
                                 &r->timer);
}

OSStatus OutputWinWindowClosed(_DocInfo* doc, WindowRef window) {
    auto* r = static_cast<OutputWinRec*>(doc->data);
    if (r) {
        TXNDeleteObject(r->text);
        r->text = nullptr;
        TXNObject none = nullptr;
        SetWindowProperty(window, kCreator, kTextObjectTag, sizeof none, &none);
        auto& all = openWindows();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == r) all.erase(all.begin() + long(i));
        // The timer still runs until OutputWinDispose removes it. With no list, Load returns at
        // once and does not touch the deleted text object.
        r->list = nullptr;
    }
    return DisposeDocument(&doc);
}

OSStatus OutputWinDispose(_DocInfo* doc) {
    auto* r = static_cast<OutputWinRec*>(doc->data);
    if (!r) return noErr;
    // The timer holds a pointer to the record, so it has to go before the record is freed.
    if (r->timer) RemoveEventLoopTimer(r->timer);
    TXNDeleteObject(r->text);
    auto& all = openWindows();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == r) all.erase(all.begin() + long(i));
    free(r);
    // A second call then finds no record and does nothing.
    doc->data = nullptr;
    return noErr;
}

}  // namespace

// ================================================================ interface

int OpenOutputSource(const std::string& named, const std::string& ownFolder, const std::string& jobsFolder) {
    auto component = [](const std::string& s) { return IsSafeComponentName(s.c_str()); };
    auto openIn = [](const std::string& folder, const std::string& name) {
        int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return -errno;
        int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // Saved before close, which may change errno.
        int err = errno;
        close(dir);
        return fd >= 0 ? fd : -err;
    };
    if (named.find('/') == std::string::npos) return component(named) ? openIn(ownFolder, named) : -EPERM;
    if (named[0] != '/') return -EPERM;
    const size_t slash = named.rfind('/');
    const std::string folder = slash ? named.substr(0, slash) : "/", name = named.substr(slash + 1);
    if (!component(name)) return -EPERM;
    if (!ownFolder.empty() && folder == ownFolder) return openIn(ownFolder, name);
    // A job's working folder, made by the run-list program in the private
    // job folder: both levels are opened without following links.
    const size_t up = folder.rfind('/');
    const std::string work = folder.substr(up + 1);
    if (jobsFolder.empty() || up == 0 || folder.substr(0, up) != jobsFolder || !component(work) ||
        work.find("_Fld") == std::string::npos)
        return -EPERM;
    int jobs = open(jobsFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (jobs < 0) return -errno;
    int dir = openat(jobs, work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int err = errno;
    close(jobs);
    if (dir < 0) return -err;
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    err = errno;
    close(dir);
    return fd >= 0 ? fd : -err;
}

size_t NormalizeOutputLineEnds(char* bytes, size_t size, bool* pendingCR) {
    if (size == 0) return 0;
    // Read before the loop, because the rewriting in place can turn this very byte into LF.
    const bool endsInCR = bytes[size - 1] == '\r';
    // The write index never passes the read index, so the text can shrink in its own buffer:
    // "a\r\nb\rc" becomes "a\nb\nc", 5 bytes of 6. For a pair split over two calls, "x\r" gives
    // "x\n" and sets the flag, and a following "\ny" gives just "y".
    size_t in = 0, out = 0;
    if (*pendingCR && size > 0 && bytes[0] == '\n') in = 1;
    for (; in < size; ++in) {
        if (bytes[in] != '\r') {
            bytes[out++] = bytes[in];
            continue;
        }
        bytes[out++] = '\n';
        if (in + 1 < size && bytes[in + 1] == '\n') ++in;
    }
    *pendingCR = endsInCR;
    return out;
}

OSStatus OutputWinInitDocument(_DocInfo* doc, const void*) {
    doc->setUp = OutputWinWindowSetup;
    doc->closed = OutputWinWindowClosed;
    doc->dispose = OutputWinDispose;
    doc->windowResID = kOutputWindowID;
    doc->windowClass = kDocumentWindowClass;
    doc->windowAttributes = kWindowCloseBoxAttribute | kWindowFullZoomAttribute | kWindowCollapseBoxAttribute |
                            kWindowResizableAttribute | kWindowStandardHandlerAttribute;
    return noErr;
}

OSStatus OpenOutputWindow() {
    _MoleculeView* view = GetCurrentMoleculeView();
    if (!view || !view->list) return noErr;
    // A list that already has a window gets it refreshed and brought forward. The Option key can
    // add the header and the extended items here but not take them away, and the popup is rebuilt
    // to match.
    if (OutputWinRec* r = RecordOfList(view->list)) {
        if (GetCurrentKeyModifiers() & optionKey) r->headerShown = r->extendedMenu = 1;
        BuildPopup(r);
        Layout(r);
        Load(r);
        if (FrontNonFloatingWindow() != r->window) BringToFront(r->window);
        return noErr;
    }
    WindowRef window = nullptr;
    return NewDocumentWindow('Outp', &window, true);
}

WindowRef GetListOutputWindow(const _MoleculeList* list) {
    OutputWinRec* r = RecordOfList(list);
    return r ? r->window : nullptr;
}

void CloseListOutputWindow(const _MoleculeList* list) {
    // The record keeps a bare pointer to the list, and the timer reads through it, so the window
    // has to be closed before the list is freed.
    if (OutputWinRec* r = RecordOfList(list)) DisposeDocumentWindow(r->window);
}

void SetOutputWinTitle(WindowRef window) {
    OutputWinRec* r = RecordOf(window);
    const Choice* choice = r ? FindChoice(r->choice) : nullptr;
    if (!choice || !r->list) return;
    const char* name = nullptr;
    if (choice->section < 0) {
        name = r->list->name;
    } else if (_Molecule* m = CurrentMolecule(r)) {
        name = m->name;
    }
    CFStringRef text = CFStringCreateWithCString(nullptr, name ? name : "", kCFStringEncodingUTF8);
    // A missing name, or one that is not valid UTF-8, leaves the quotation marks in the title
    // empty.
    CFStringRef title = CFStringCreateWithFormat(nullptr, nullptr, choice->titleFormat, text ? text : CFSTR(""));
    SetWindowTitleWithCFString(window, title);
    CFRelease(title);
    if (text) CFRelease(text);
}

void SetOutputWindowToCurrentMolecule(WindowRef window) {
    // Load notices the change of molecule itself and then starts over; with the same molecule this
    // is an ordinary refresh.
    if (OutputWinRec* r = RecordOf(window)) Load(r);
}

OSStatus OutputWinSetChoice(WindowRef window, OSType code) {
    OutputWinRec* r = RecordOf(window);
    if (!r || !FindChoice(code)) return paramErr;
    // The choice is set first because both the title and Load read it, and Reset comes before Load
    // because the old position belongs to another source. The timer is put off by a full interval,
    // since the text has just been loaded.
    r->choice = code;
    SetOutputWinTitle(window);
    Reset(r);
    Load(r);
    if (r->timer) SetEventLoopTimerNextFireTime(r->timer, kRefreshSeconds);
    return noErr;
}

void OutputWinRefresh(WindowRef window) {
    if (OutputWinRec* r = RecordOf(window)) Load(r);
}
