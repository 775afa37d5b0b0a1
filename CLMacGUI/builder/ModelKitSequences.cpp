// The model kit's panes of levels 3 (amino acids) and 4 (nucleotides):
// residue and base buttons, sequence mode, conformations and helix forms,
// the angle fields (see ModelKit.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CLMacGUI/builder/KitMenus.h"
#include "CLMacGUI/builder/ModelKit.h"
#include "CLMacGUI/builder/ModelKitInternal.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/PickActions.h"
#include "CLMacGUI/builder/Terminations.h"
#include "CLMacGUI/shell/KeyFilters.h"
#include "CLMacGUI/shell/Modes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/WindowHelpers.h"

namespace {

// Runs the amino-acid and nucleotide panes, which follow the same path: set-up embeds and arranges
// the controls, start gives them their first values, show copies the selected button into
// gModelKit and chooses the preview, and the command functions change both afterwards. gKit
// remembers which button is selected, while gModelKit holds the choice as numbers. A check box in
// each pane turns on sequence mode, in which residue and base buttons append codes to a shared
// text box. Preset angles are written into the edit fields, and the two angle getters read the
// fields back into gModelKit. Set-up has to come before start, and start before show.
constexpr SInt32 kFirstResidue = 1100;
constexpr SInt32 kFirstBase = 2729;  // base index = id - 2729
constexpr SInt32 kKindHolder = 2720;

// Control ids of two edit fields and of the group around them. Whether the group is active also
// records whether the fields are open for typing; the show functions test it.
struct AngleFields {
    SInt32 group, first, second;
};
constexpr AngleFields kPeptideFields = {3809, 3820, 3830};
constexpr AngleFields kHelixFields = {2759, 2761, 2771};

void setText(ControlRef c, const std::string& text) {
    if (!c) return;
    CFStringRef t = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    SetControlData(c, kControlEntireControl, kControlEditTextCFStringTag, sizeof t, &t);
    // The create call gave this function its own reference, which is released once the control has
    // been given the string.
    CFRelease(t);
    Draw1Control(c);
}

// A field's number: the leading decimal number of its text, 0 when none.
double fieldValue(SInt32 id) {
    ControlRef c = KitControl(id);
    if (!c) return 0;
    std::string text = OVControlText(c).substr(0, 256);
    // Reading stops at the first character that cannot belong to a number: "32.7 deg" gives 32.7,
    // and a lone "-" gives 0.
    return std::strtod(text.c_str(), nullptr);
}

void setFieldsEditing(const AngleFields& f, bool on, double first, double second) {
    ControlRef group = KitControl(f.group);
    if (on) {
        SetUserFocusWindow(gKit.window);
        // The group is activated before the focus is set, because an inactive field does not take
        // the keyboard.
        if (group) ActivateControl(group);
        if (ControlRef c = KitControl(f.first)) SetKeyboardFocus(gKit.window, c, kControlEditTextPart);
    } else {
        if (group) DeactivateControl(group);
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", first);
        setText(KitControl(f.first), text);
        std::snprintf(text, sizeof text, "%.2f", second);
        setText(KitControl(f.second), text);
    }
    for (SInt32 id : {f.first, f.second})
        if (ControlRef c = KitControl(id)) ManageControlAreaCursor(gKit.window, c, id, nullptr, on);
}

// Sequence mode of a level: the box in the preview and its companion
// button active, or the picture.
void applySequenceState(SInt32 check, SInt32 companion) {
    ControlRef k = KitControl(check), c = KitControl(companion);
    // A missing check box counts as off and leads to the picture.
    if (k && GetControl32BitValue(k)) {
        KitShowSequencePreview();
        if (c) ActivateControl(c);
    } else {
        KitShowPicturePreview();
        if (c) DeactivateControl(c);
    }
}

void appendToSequence(const char* code, bool lower) {
    ControlRef box = KitControl(kKitSequenceBox);
    // KitResidueCode and KitBaseCode can yield null; nothing is appended then.
    if (!box || !code) return;
    std::string text = OVControlText(box);
    if (!text.empty()) text += "-";
    // Adding 32 turns an ASCII capital into its small letter ('A' 65 to 'a' 97), so a code passed
    // with `lower` must consist of capitals only. "GLY" after "ala" gives "ala-gly".
    for (const char* p = code; *p; ++p) text += lower ? char(*p + 32) : *p;
    setText(box, text);
}

void fixFonts(std::initializer_list<SInt32> ids, SInt16 font, SInt16 size) {
    ControlFontStyleRec style = {};
    // Size 0 leaves the size flag out, so the control keeps the size it has.
    style.flags = kControlUseFontMask | (size ? kControlUseSizeMask : 0);
    style.font = font;
    style.size = size;
    for (SInt32 id : ids)
        if (ControlRef c = KitControl(id)) SetControlFontStyle(c, &style);
}

void setNumberFilter(SInt32 id) {
    ControlRef c = KitControl(id);
    if (!c) return;
    ControlKeyFilterUPP filter = AppAcceptOnlyPepFloatChars;
    SetControlData(c, kControlEntireControl, kControlEditTextKeyFilterTag, sizeof filter, &filter);
    ControlFontStyleRec style = {};
    style.flags = kControlUseSizeMask;
    style.size = 10;
    SetControlFontStyle(c, &style);
    // The cursor area starts switched off; setFieldsEditing turns it on when the fields open.
    ManageControlAreaCursor(gKit.window, c, id, nullptr, false);
}

// Two buttons placed in their frame with three equal gaps, vertically or
// horizontally.
void spaceInFrame(SInt32 frame, SInt32 a, SInt32 b, bool vertical) {
    ControlRef f = KitControl(frame), ca = KitControl(a), cb = KitControl(b);
    if (!f || !ca || !cb) return;
    Rect fr, ra, rb;
    GetControlBounds(f, &fr);
    GetControlBounds(ca, &ra);
    GetControlBounds(cb, &rb);
    if (vertical) {
        // Both buttons get the height of the first. In a frame 100 high with buttons of 20 the gap
        // is (100 - 40) / 3 = 20, which puts them at 20 to 40 and 60 to 80.
        const int h = ra.bottom - ra.top;
        const int gap = (fr.bottom - fr.top - 2 * h) / 3;
        const Rect a = {SInt16(fr.top + gap), ra.left, SInt16(fr.top + gap + h), ra.right};
        const Rect b2 = {SInt16(fr.top + 2 * gap + h), rb.left, SInt16(fr.top + 2 * gap + 2 * h), rb.right};
        SetControlBounds(ca, &a);
        SetControlBounds(cb, &b2);
    } else {
        // Here each button keeps its own width: a frame 200 wide with buttons of 50 and 60 has
        // gaps of 30, and they lie at 30 to 80 and 110 to 170. What the division leaves over, at
        // most two pixels, stays at the right.
        const int wa = ra.right - ra.left, wb = rb.right - rb.left;
        const int gap = (fr.right - fr.left - wa - wb) / 3;
        const SInt16 left = SInt16(fr.left + gap);
        const Rect a = {ra.top, left, ra.bottom, SInt16(left + wa)};
        const Rect b2 = {rb.top, SInt16(left + wa + gap), rb.bottom, SInt16(left + wa + gap + wb)};
        SetControlBounds(ca, &a);
        SetControlBounds(cb, &b2);
    }
}

}  // namespace

// ============================================================ set-up

OSStatus KitSetUpLevel3(WindowRef window) {
    // Without its pane the level cannot be set up, and paramErr is returned before any control is
    // changed.
    ControlRef pane = KitControl(kKitPanes[3]);
    if (!pane) return paramErr;
    OSStatus status = EmbedControl(pane, KitControl(kKitLevelTabs));
    if (status != noErr) return status;
    HideControl(KitControl(3699));
    fixFonts({3800, 3801, 3802}, kControlFontSmallSystemFont, 0);
    HideControl(KitControl(3802));
    spaceInFrame(3799, 3800, 3801, true);
    setNumberFilter(3820);
    setNumberFilter(3830);
    // The angle fields begin closed; only the 'Poth' command activates this group.
    DeactivateControl(KitControl(3809));
    fixFonts({3870}, OVFontIDFromName("Geneva"), 11);
    DeactivateControl(KitControl(3860));
    // The pane stays hidden until KitShowLevel3 shows it.
    HideControl(pane);
    (void)window;
    return noErr;
}

OSStatus KitSetUpLevel4(WindowRef) {
    ControlRef pane = KitControl(kKitPanes[4]);
    if (!pane) return paramErr;
    // The pane is made a child of the tab control first; if that fails, the status goes back with
    // the pane's contents untouched.
    OSStatus status = EmbedControl(pane, KitControl(kKitLevelTabs));
    if (status != noErr) return status;
    fixFonts({2750}, kControlFontSmallBoldSystemFont, 0);
    HideControl(KitControl(2753));
    spaceInFrame(2750, 2751, 2752, false);
    setNumberFilter(2761);
    setNumberFilter(2771);
    // As in level 3, the fields begin closed, and here 'Noth' opens them.
    DeactivateControl(KitControl(2759));
    HideControl(pane);
    return noErr;
}

void KitStartLevel3() {
    // The residue is selected even when the pane is absent; the rest needs the pane's controls.
    KitSelectButton(&gKit.residue3, KitControl(kFirstResidue));
    if (!KitControl(kKitPanes[3])) return;
    KitSelectButton(&gKit.conformation3, KitControl(3800));
    setFieldsEditing(kPeptideFields, false, gModelKit.firstPeptideAngle, gModelKit.secondPeptideAngle);
    // Sequence mode starts on, so the first KitShowLevel3 shows the sequence box and not the
    // picture.
    if (ControlRef check = KitControl(3750)) SetControl32BitValue(check, 1);
    // Popup items count from 1 and strands from 0, so item 2 is strand 1.
    if (ControlRef strand = KitControl(3870)) SetControl32BitValue(strand, 2);
}

void KitStartLevel4() {
    // Set before the pane is looked for, because ModelKitGetNucleotideAngles falls back on these
    // values when there are no fields.
    gModelKit.helixForm = 1;
    gModelKit.helixRise = 2.548;
    gModelKit.helixTwist = 32.7;
    // Id 2730 is base 1; 0 stands for no base.
    KitSelectButton(&gKit.base4, KitControl(kFirstBase + 1));
    if (!KitControl(kKitPanes[4])) return;
    KitSelectButton(&gKit.form4, KitControl(2751));
    setFieldsEditing(kHelixFields, false, gModelKit.helixRise, gModelKit.helixTwist);
    // This control is hidden below and serves only to remember the item last chosen through
    // 'Nstr'. Its value 1 belongs to the items that show control 2732, so 2734 is hidden to match.
    if (ControlRef holder = KitControl(kKindHolder)) SetControl32BitValue(holder, 1);
    if (ControlRef check = KitControl(2740)) SetControl32BitValue(check, 1);
    HideControl(KitControl(2734));
    HideControl(KitControl(kKindHolder));
}

// ============================================================ showing

OSStatus KitShowLevel3() {
    applySequenceState(3750, 3760);
    // The choices of the other levels are cleared so that the residue set below is the only one
    // left.
    gModelKit.atomType = gModelKit.base = gModelKit.ligand = gModelKit.ring = gModelKit.group = 0;
    gModelKit.element = 0;
    gModelKit.libraryVisible = 0;
    SInt32 id = KitControlID(gKit.residue3);
    // Residues count from 1: id 1100 gives 1. No selected button gives 0, which has to be tested
    // apart, since 0 - 1099 would be negative.
    gModelKit.residue = id ? id - 1099 : 0;
    if (KitResidueCode(gModelKit.residue)) KitShowPicture(id, KitResidueCode(gModelKit.residue));
    ControlRef group = KitControl(3809);
    // Cursor areas come back only if the fields were left open for typing.
    if (group && IsControlActive(group))
        for (SInt32 f : {3820, 3830}) ManageControlAreaCursor(gKit.window, KitControl(f), f, nullptr, true);
    ShowControl(KitControl(kKitPanes[3]));
    return noErr;
}

OSStatus KitShowLevel4() {
    applySequenceState(2740, 2742);
    gModelKit.group = gModelKit.ring = gModelKit.ligand = gModelKit.residue = gModelKit.atomType = 0;
    gModelKit.element = 0;
    gModelKit.libraryVisible = 0;
    SInt32 id = KitControlID(gKit.base4);
    // The same rule as for residues: id 2730 gives base 1, and no selected button gives 0.
    gModelKit.base = id ? id - kFirstBase : 0;
    if (KitBaseName(gModelKit.base)) KitShowPicture(id, KitBaseName(gModelKit.base));
    ControlRef group = KitControl(2759);
    if (group && IsControlActive(group))
        for (SInt32 f : {2761, 2771}) ManageControlAreaCursor(gKit.window, KitControl(f), f, nullptr, true);
    ShowControl(KitControl(kKitPanes[4]));
    return noErr;
}

// ============================================================ commands

OSStatus KitLevel3Command(UInt32 command, ControlRef s, MenuItemIndex item) {
    switch (command) {
    case 'Bseq':
        KitEnsureAddMode();
        // In sequence mode the residue buttons act as keys, so the selected one is unlit; leaving
        // the mode lights it again.
        if (gKit.residue3 && s) SetControl32BitValue(gKit.residue3, GetControl32BitValue(s) ? 0 : 1);
        applySequenceState(3750, 3760);
        return noErr;
    case 'PStr':
        KitEnsureAddMode();
        // Item 0 means that no menu item came with the command; the popup then keeps its value and
        // the strand is read from it.
        if (item && KitControl(3870)) SetControl32BitValue(KitControl(3870), item);
        gModelKit.strand = KitControl(3870) ? GetControl32BitValue(KitControl(3870)) - 1 : 0;
        return noErr;
    case 'Palp': case 'Pbta':
        KitEnsureAddMode();
        if (s) KitSelectButton(&gKit.conformation3, s);
        // The angles must be looked up before the fields are filled from them.
        KitConformationAngles(command, &gModelKit.firstPeptideAngle, &gModelKit.secondPeptideAngle);
        setFieldsEditing(kPeptideFields, false, gModelKit.firstPeptideAngle, gModelKit.secondPeptideAngle);
        return noErr;
    case 'Poth':
        KitEnsureAddMode();
        if (s) KitSelectButton(&gKit.conformation3, s);
        // The zeros are not used: the fields open with the text of the last conformation, and
        // gModelKit takes in what is typed when ModelKitGetPeptideAngles is called.
        setFieldsEditing(kPeptideFields, true, 0, 0);
        return noErr;
    case 'Pept': {
        KitEnsureAddMode();
        // Pressing the selected residue again changes no selection but still appends its code
        // below, so a sequence can repeat a residue.
        if (s && s != gKit.residue3) {
            KitSelectButton(&gKit.residue3, s);
            gModelKit.ring = gModelKit.group = 0;
            gModelKit.residue = KitControlID(s) - 1099;
            if (KitResidueCode(gModelKit.residue)) KitShowPicture(KitControlID(s), KitResidueCode(gModelKit.residue));
        }
        ControlRef check = KitControl(3750);
        if (check && GetControl32BitValue(check)) {
            // Only the highlight goes; gKit.residue3 still points to the button, which 'Bseq'
            // needs to light it again.
            if (gKit.residue3) SetControl32BitValue(gKit.residue3, 0);
            appendToSequence(KitResidueCode(gModelKit.residue), true);
        }
        InitInfoMessage(kModeIndexAddFragment);
        return noErr;
    }
    case 'PisD':
        KitEnsureAddMode();
        // Buttons 3701 and 3702 exclude each other by hand: each one's command clears the other
        // and sets the chirality, 0 here and 1 in 'PisL'.
        if (ControlRef l = KitControl(3701)) SetControl32BitValue(l, 0);
        gModelKit.chirality = 0;
        return noErr;
    case 'PisL':
        KitEnsureAddMode();
        if (ControlRef d = KitControl(3702)) SetControl32BitValue(d, 0);
        gModelKit.chirality = 1;
        return noErr;
    case 'SeqC':
        KitEnsureAddMode();
        setText(KitControl(kKitSequenceBox), "");
        return noErr;
    case 'Term':
        KitEnsureAddMode();
        TerminateFragment(1, 1);
        return noErr;
    // Tells the Carbon event system to offer the command to the next handler.
    default: return eventNotHandledErr;
    }
}

OSStatus KitLevel4Command(UInt32 command, ControlRef s, MenuItemIndex item) {
    switch (command) {
    case 'Bseq':
        KitEnsureAddMode();
        if (gKit.base4 && s) SetControl32BitValue(gKit.base4, GetControl32BitValue(s) ? 0 : 1);
        applySequenceState(2740, 2742);
        return noErr;
    case 'Nalp': case 'Nbta':
        KitEnsureAddMode();
        if (s) KitSelectButton(&gKit.form4, s);
        KitHelixForm(command, &gModelKit.helixForm, &gModelKit.helixRise, &gModelKit.helixTwist);
        setFieldsEditing(kHelixFields, false, gModelKit.helixRise, gModelKit.helixTwist);
        return noErr;
    case 'Noth':
        KitEnsureAddMode();
        // Set directly, since typed values have no preset for KitHelixForm to look up.
        gModelKit.helixForm = 3;
        if (s) KitSelectButton(&gKit.form4, s);
        setFieldsEditing(kHelixFields, true, 0, 0);
        return noErr;
    case 'Nstr': {
        KitEnsureAddMode();
        ControlRef holder = KitControl(kKindHolder);
        if (!holder || !item) return noErr;
        // The old item is read before it is overwritten, because controls 2732 and 2734 change
        // places only when the choice crosses from 3 or less to more than 3, or back. Going from 2
        // to 5 swaps them; from 4 to 5 nothing moves.
        const SInt32 old = GetControl32BitValue(holder), now = item;
        SetControl32BitValue(holder, now);
        if (now <= 3 && old > 3) {
            HideControl(KitControl(2734));
            ShowControl(KitControl(2732));
        } else if (now > 3 && old <= 3) {
            ShowControl(KitControl(2734));
            HideControl(KitControl(2732));
        }
        return noErr;
    }
    case 'NucT': {
        KitEnsureAddMode();
        if (s && s != gKit.base4) KitSelectButton(&gKit.base4, s);
        if (s) gModelKit.base = KitControlID(s) - kFirstBase;
        if (KitBaseName(gModelKit.base)) KitShowPicture(KitControlID(s), KitBaseName(gModelKit.base));
        ControlRef check = KitControl(2740);
        if (check && GetControl32BitValue(check)) {
            if (gKit.base4) SetControl32BitValue(gKit.base4, 0);
            // Base codes are appended in the case they come in, unlike residue codes.
            appendToSequence(KitBaseCode(gModelKit.base), false);
        }
        InitInfoMessage(kModeIndexAddFragment);
        return noErr;
    }
    case 'SeqC':
        KitEnsureAddMode();
        setText(KitControl(kKitSequenceBox), "");
        return noErr;
    default: return eventNotHandledErr;
    }
}

// ============================================================ interface

double ModelKitGetPeptideAngles() {
    // Only the second angle is returned, but both are refreshed in gModelKit, so a caller reads
    // the first one there after this call. Without the fields the stored values stand.
    if (!KitControl(3820)) return gModelKit.secondPeptideAngle;
    gModelKit.firstPeptideAngle = fieldValue(3820);
    gModelKit.secondPeptideAngle = fieldValue(3830);
    return gModelKit.secondPeptideAngle;
}

double ModelKitGetNucleotideAngles() {
    // Works like the peptide getter: the twist is returned, and the rise is to be read from
    // gModelKit afterwards.
    if (!KitControl(2761)) return gModelKit.helixTwist;
    gModelKit.helixRise = fieldValue(2761);
    gModelKit.helixTwist = fieldValue(2771);
    return gModelKit.helixTwist;
}

void ModelKitSetStrandID(int strand) {
    // Stored even when the popup does not exist. The popup shows the strand plus one, the reverse
    // of what 'PStr' does: strand 1 selects item 2.
    gModelKit.strand = strand;
    if (ControlRef popup = KitControl(3870)) SetControl32BitValue(popup, strand + 1);
}
