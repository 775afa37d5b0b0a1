// The application's hook entries (see AppHooks.h).
#include "CLMacGUI/shell/AppHooks.h"

#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/MainWindow.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/surfaces/ResultsHooks.h"
#include "platform/carbon/menus/Menus.h"

namespace {

int alert(AlertType type, const char* message, const char* explanation, const char* defaultText,
          const char* cancelText, const char* otherText, short sound) {
    return NewCenteredAlert(type, message, explanation, defaultText, cancelText, otherText, sound, 0);
}

void statusText(int32_t control, int32_t length, const char* text) { SetStatusBarControlText(control, length, text); }

constexpr MenuID kEditMenu = 131;
constexpr MenuItemIndex kUndoItem = 1;

void showUndoItem() {
    MenuRef menu = GetMenuHandle(kEditMenu);
    if (!menu) return;
    const char* title = GetUndoMenuState()->title;
    unsigned char pascal[256];
    size_t n = std::strlen(title);
    pascal[0] = static_cast<unsigned char>(n);
    std::memcpy(pascal + 1, title, n);
    SetMenuItemText(menu, kUndoItem, pascal);
}

void changed(_Molecule* molecule, uint32_t what) {
    if ((what & kModelChangedDocument) && molecule && molecule->doc) molecule->doc->dirty = 1;
    if (what & kModelChangedEdit) MainPaletteEnableTools();
    if (what & kModelChangedEnergy) SetStatusBarEnergy(molecule);
    if (what & kModelChangedUndo) showUndoItem();
}

}  // namespace

void OVInstallAppHooks() {
    OVInstallResultsHooks();
    OVInstallViewHooks();
    OVModelHooks hooks = OVGetModelHooks();
    hooks.alert = alert;
    hooks.beep = OVringbell;
    hooks.busy = SpinCursor;
    hooks.statusText = statusText;
    hooks.changed = changed;
    OVSetModelHooks(hooks);
}
