// The Window menu; see WindowMenu.h.
#include "CLMacGUI/shell/WindowMenu.h"

#include <string>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/ListCommands.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/sheet/windows/SheetWindow.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFInternal.h"

namespace {

// What the made items stand for, by their reference values.
std::vector<WindowRef> gWindows;
std::vector<_MoleculeList*> gLists;

std::string TitleOf(WindowRef w) {
    CFStringRef title = nullptr;
    if (CopyWindowTitleAsCFString(w, &title) != noErr || !title) return "";
    std::string s = OVCFStringUTF8(title);
    CFRelease(title);
    return s;
}

void Append(MenuRef menu, const std::string& text, MenuCommand command, UInt32 refCon, bool checked) {
    CFStringRef t = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    MenuItemIndex item = 0;
    AppendMenuItemTextWithCFString(menu, t, 0, command, &item);
    if (t) CFRelease(t);
    SetMenuItemRefCon(menu, item, refCon);
    CheckMenuItem(menu, item, checked);
}

// The main view's lists of the person's that have molecules.
std::vector<_MoleculeList*> OpenLists() {
    std::vector<_MoleculeList*> lists;
    MolEntityPools* pools = GetMainMEPPtr();
    for (int32_t i = 0; pools && i < pools->listCount; ++i)
        if (IsUserList(pools->lists[i]) && pools->lists[i]->count > 0) lists.push_back(pools->lists[i]);
    return lists;
}

// A list goes by its title: a document of one molecule by what the main
// window shows for it, as its save question names it (a new document in
// the kit is "M1", never its list's "untitled n"); others by their name.
std::string ListTitle(_MoleculeList* list) {
    if (list->count == 1 && list->document) return SaveQuestionName(list->document);
    return list->name && *list->name ? list->name : "untitled";
}

}  // namespace

void UpdateWindowMenu(MenuRef menu) {
    if (!menu) return;
    const UInt16 count = CountMenuItems(menu);
    if (count > 1) DeleteMenuItems(menu, 2, count - 1);
    gWindows.clear();
    gLists = OpenLists();
    WindowRef front = FrontWindow();
    CheckMenuItem(menu, 1, front == gMainWindow.window);
    WindowRef tools = IsMainToolsPaletteVisible();
    if (gMainWindow.window && (!tools || !IsWindowVisible(tools))) {
        AppendMenuItemTextWithCFString(menu, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
        Append(menu, "Tools", kWindowMenuTools, 0, false);
    }
    for (WindowRef w = GetWindowList(); w; w = GetNextWindow(w)) {
        WindowClass cls = 0;
        GetWindowClass(w, &cls);
        if (w == gMainWindow.window || !IsWindowVisible(w) || cls == kHelpWindowClass) continue;
        std::string title = TitleOf(w);
        if (title.empty()) continue;
        // A list's spreadsheet is titled with the list's name, which the
        // lists below show too: its item says which window it is.
        for (_MoleculeList* list : gLists)
            if (SpreadsheetWindowForList(list) == w) title += " (Spreadsheet)";
        if (gWindows.empty() && CountMenuItems(menu) == 1)
            AppendMenuItemTextWithCFString(menu, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
        gWindows.push_back(w);
        Append(menu, title, kWindowMenuWindow, UInt32(gWindows.size() - 1), w == front);
    }
    _MoleculeView* current = GetCurrentMoleculeView();
    for (size_t k = 0; k < gLists.size(); ++k) {
        if (k == 0) AppendMenuItemTextWithCFString(menu, CFSTR("-"), kMenuItemAttrSeparator, 0, nullptr);
        _MoleculeList* list = gLists[k];
        Append(menu, ListTitle(list), kWindowMenuList, UInt32(k), current && current->list == list);
    }
}

OSStatus DoWindowMenuCommand(const HICommand& command) {
    UInt32 index = 0;
    if (command.commandID == kWindowMenuTools) return ShowMainToolsPalette();
    if (command.commandID != kWindowMenuMain &&
        GetMenuItemRefCon(command.menu.menuRef, command.menu.menuItemIndex, &index) != noErr)
        return eventNotHandledErr;
    switch (command.commandID) {
    case kWindowMenuMain:
        if (gMainWindow.window) SelectWindow(gMainWindow.window);
        return noErr;
    case kWindowMenuWindow: {
        WindowRef w = index < gWindows.size() ? gWindows[index] : nullptr;
        if (w && OVIsLiveWindow(w)) {
            ShowWindow(w);
            SelectWindow(w);
        }
        return noErr;
    }
    case kWindowMenuList: {
        // The list must still be open: it is looked for among the lists now.
        _MoleculeList* list = index < gLists.size() ? gLists[index] : nullptr;
        std::vector<_MoleculeList*> open = OpenLists();
        bool live = false;
        for (_MoleculeList* l : open) live = live || l == list;
        if (!live) return noErr;
        const int32_t at = list->current >= 0 && list->current < list->count ? list->current : 0;
        _MoleculeView* view = list->molecules[at] ? list->molecules[at]->view : nullptr;
        if (!view) return noErr;
        if (!view->glx) view->glx = GetMainGLX();
        setCurrentMoleculeView(view);
        StatusBarSetMoleculeView(view);
        InvalGLXView(GetMainGLX());
        if (gMainWindow.window) SelectWindow(gMainWindow.window);
        return noErr;
    }
    default: return eventNotHandledErr;
    }
}
