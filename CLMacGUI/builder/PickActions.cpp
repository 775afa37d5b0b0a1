// Build-mode clicks after the pick, double-click edits, make/break/delete
// from the pick stack, and the poof (see PickActions.h).
#include "CLMacGUI/builder/PickActions.h"

#include <png.h>

#include <cstdio>
#include <ctime>
#include <vector>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/builder/BuilderAdd.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/builder/ModelKitState.h"
#include "CLMacGUI/builder/ReplaceSybyl.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXMotion.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/properties/Plot.h"
#include "CLMacGUI/shell/Alerts.h"
#include "CLMacGUI/shell/Documents.h"
#include "CLMacGUI/shell/GLXPickModes.h"
#include "CLMacGUI/shell/StatusBar.h"
#include "CLMacGUI/shell/DisplayModel.h"
#include "CLMacGUI/shell/Modes.h"
#include "platform/carbon/qd/QDCanvas.h"
#include "platform/carbon/windows/MacWindows.h"
#include "platform/cf/CFBundle.h"

// ============================================================ after the pick

namespace {

// Turns a finished pick into an edit of the molecule. pickBuildEntityAfterPick first settles which
// fragment moves, then passes the pick on by mode: the add mode tries a double-click edit before
// BuilderAdd, the group mode uses the pick stack or the bond handler, and the other modes collect
// picks until the mode has enough. The make, break and delete functions pop their operands off
// that same stack, so picks must be pushed before they are called. Model edits save the undo
// geometry before changing anything. handlePickDelete ends with a short animation that holds up
// the calling thread.
_Structure* pickedFragment(_Molecule* m, const PickRecord& pick) {
    switch (pick.kind) {
    case kPickAtom:
        return static_cast<_Center*>(pick.object)->fragment;
    case kPickBond:
        return static_cast<_Link*>(pick.object)->a->fragment;
    case kPickResidue:
        return pick.second ? static_cast<_Center*>(pick.second)->fragment : m->main;
    default:
        return m->main;
    }
}

// The moving field reads backwards: 0 means the structure moves. The main structure holding 0
// therefore stands for the whole molecule moving.
bool wholeMoleculeMoving(const _Molecule* m) { return m->main->moving == 0; }

// A command-click collects the fragment with those moving already; when
// the whole molecule moved, the fragment alone moves.
void addMovingFragment(_Molecule* m, _Structure* fragment) {
    // With no list, an empty list or the main structure at its head there is nothing to add to, so
    // the fragment replaces the list. A null fragment also goes this way, and is never stored as
    // an entry.
    if (!fragment || !m->moving || !m->moving[0] || m->moving[0] == m->main) {
        setMovingFragment(m, fragment);
        return;
    }
    if (isMovingFragment(m, fragment)) return;
    int32_t n = 0;
    while (n < m->movingCapacity - 1 && m->moving[n]) ++n;
    // The last slot is kept back for the null that ends the list: a capacity of 4 takes at most
    // three fragments. When the list is full the fragment is left out and keeps its moving value.
    if (n >= m->movingCapacity - 1) return;
    m->moving[n] = fragment;
    fragment->moving = 0;
}

// The pick in the delete, make-bond and break-bond modes: taken by the
// mode's rules, shown in the info box, and acted on once the mode has its
// picks. 1 when the mode took it.
int applyModePick(const PickRecord& pick, int modeIndex, uint32_t modifiers, Point point, int doubleClick) {
    _glx* glx = GetMainGLX();
    if (!glx || pick.kind <= 0) return 0;
    const element e{pick.kind, reinterpret_cast<uintptr_t>(pick.object), reinterpret_cast<uintptr_t>(pick.second),
                    nullptr};
    // Only a return of 1 means the mode accepted the pick. The label text and the stack size below
    // are read after this call, so they include the new pick.
    const int taken = handlePickMode(glx, &e, modeIndex, modifiers);
    if (taken != 1) return 0;
    AddPickStringToInfoBox(modeIndex, getStackLabels(glx).c_str());
    // The action runs only when the stack holds exactly the number of picks the mode's row asks
    // for. With a row of 2, the first click just updates the info box and the second one acts.
    if (sizePickStack(glx) == modeSelectivity[modeIndex].picks)
        HandlePickResult(glx, modifiers, modeIndex, point, doubleClick);
    return 1;
}

// A free valence is drawn as its half of the bond to its atom, capped by
// a small ball: a click on that half picks the bond, naming the valence as
// the half's end. The modes that ask for unfilled valences take it as the
// valence, so every drawn part of the stub builds on it, not only the cap.
PickRecord stubAsValence(const PickRecord& pick) {
    if (pick.kind != kPickBond || !pick.object || !pick.second) return pick;
    const auto* bond = static_cast<const _Link*>(pick.object);
    auto* end = static_cast<_Center*>(pick.second);
    // The named end must really belong to the bond and carry the free-valence flag. A click on the
    // half of an ordinary atom stays a bond pick.
    if ((end != bond->a && end != bond->b) || !(end->flags & kCenterFreeValence)) return pick;
    return PickRecord{kPickAtom, end, nullptr};
}

}  // namespace

int pickBuildEntityAfterPick(_Molecule* m, const PickRecord& picked, const double* place, uint32_t modifiers,
                             int modeIndex, int doubleClick, Point point) {
    if (!m || modeIndex == kModeIndexMinimize) return 0;
    const PickRecord pick =
        modeIndex == kModeIndexAddFragment || modeIndex == kModeIndexMakeBond ? stubAsValence(picked) : picked;
    bool buildMode = modeIndex == kModeIndexAddFragment || modeIndex == kModeIndexGroup;
    // Command or shift keeps the earlier picks in the add mode, but only command does so in the
    // group mode, so a shift-click there starts a new selection.
    if (modeIndex == kModeIndexAddFragment && !(modifiers & (kCommandKey | kShiftKey))) clearBuilderPicks();
    if (modeIndex == kModeIndexGroup && !(modifiers & kCommandKey)) clearBuilderPicks();
    _glx* glx = GetMainGLX();
    // An empty stack is the sign of a fresh start. Once a pick is waiting, the marks and the
    // prompt are left alone so that a pick of several steps can go on.
    if (!buildMode && glx && !glx->pickTop) {
        // A fresh pick in the other modes: the marks go and the mode's
        // prompt and pickable kinds come back.
        clearAllMarked(m);
        InitInfoMessage(modeIndex);
        glx->pickMask = modeSelectivity[modeIndex].mask;
    }
    if (pick.kind <= 0) {
        setMovingFragment(m, nullptr);
        noBondRotate(m);
        // A click on empty space ends here when the molecule has atoms. An empty molecule goes on,
        // so that in the add mode BuilderAdd gets the place for a first atom, and so does a click
        // with command or option held.
        if (buildMode && !(modifiers & (kCommandKey | kOptionKey)) && m->main->centreCount > 0) {
            if (m->view) m->view->pickKind = 0;
            return 1;
        }
    }
    if (m->view) {
        m->view->pickKind = pick.kind;
        m->view->pickedObject = pick.object;
    }
    // Read before the moving fragment is set below, since that call changes the flags. The same
    // holds for alreadyMoving.
    bool wasWhole = wholeMoleculeMoving(m);
    _Structure* fragment = pick.kind > 0 ? pickedFragment(m, pick) : m->main;
    // Fragments are moved singly only in a build mode with at least two of them. Level 4 of the
    // add mode also keeps the molecule whole.
    bool whole = m->fragmentCount < 2 || !buildMode ||
                 (modeIndex == kModeIndexAddFragment && gModelKit.level == 4);
    bool alreadyMoving = fragment && fragment->moving == 0 && !wasWhole;
    if (!whole && (modifiers & kCommandKey))
        addMovingFragment(m, fragment);
    else
        setMovingFragment(m, whole ? nullptr : fragment);
    int acted = 0;
    if (modeIndex == kModeIndexAddFragment) {
        if (doubleClick) acted = BuilderDoubleClick(m, pick, modifiers);
        // A double click that made no edit falls through to the ordinary add, so it still counts
        // as a click.
        if (acted != 1) acted = BuilderAdd(m, pick, place, modifiers);
    } else if (modeIndex == kModeIndexGroup) {
        if (pick.kind == kPickBond)
            handlePickBond(GetMainGLX(), static_cast<_Link*>(pick.object), modeIndex);
        else
            doStackAction(m, pick);
        acted = 1;
    } else {
        noBondRotate(m);
        acted = applyModePick(pick, modeIndex, modifiers, point, doubleClick);
    }
    if (acted) return 1;
    if (whole) return wasWhole ? 1 : 0;
    // With no edit made, a click on a fragment still counts when it changed what moves. If
    // fragment A moves, a click on B returns 1; another click on B, now moving already, returns 0.
    return alreadyMoving ? 0 : 1;
}

// ============================================================ double click

int BuilderDoubleClick(_Molecule* m, const PickRecord& pick, uint32_t modifiers) {
    BondRotation& r = m->bondRotation;
    _Center* atom = nullptr;
    _Link* bond = nullptr;
    if (pick.kind == kPickAtom) {
        atom = static_cast<_Center*>(pick.object);
        // The atom must be the one the bond rotation state holds as picked, which ties this click
        // to the one before. The bond case below compares with the state's bond in the same way.
        if (atom != r.picked) return 0;
    } else if (pick.kind == kPickBond) {
        bond = static_cast<_Link*>(pick.object);
        if (bond != r.bond) return 0;
        atom = static_cast<_Center*>(pick.second);
    } else {
        return 0;
    }
    // Taken before the kit is examined, so the refusals below return with the geometry saved but
    // no change reported. An edit added here must stay after this call.
    saveUndoGeometry(m);
    const ModelKitState& kit = gModelKit;
    if (bond) {
        if (kit.level != 2) return 0;
        // For a bond, atom is the end named by the pick and may be null, hence the test. Ends
        // whose geometry is at or above the ligand point value refuse a change of order.
        if (atom && atom->geometry >= kGeometryLigandPoint) {
            OVringbell();
            return 0;
        }
        if (bond->order == kit.bondKind) return 0;
        bond->order = kit.bondKind;
        orientLink(bond);
        m->editFlags |= kEditBonds;
        GeometryChange(m, "Undo Change Bond");
    } else if (modifiers & kControlKey) {
        if (ToggleChirality(m, atom) != 1) return 0;
        GeometryChange(m, "Undo Toggle Chirality");
    } else if (kit.level == 2) {
        if (kit.element <= 0 || kit.element == atom->atomicNumber) return 0;
        atom->atomicNumber = kit.element;
        atom->isotope = gAtomIsotopes[kit.element][0];
        // A free valence given an element becomes a real atom, so the flag has to go. The labels
        // are then made anew and the radii reloaded, as they follow the element.
        atom->flags &= ~kCenterFreeValence;
        SetCenterShortLabel(atom, nullptr);
        SetCenterUniqueLabel(m, atom);
        loadVDWRadius(m->main);
        m->editFlags |= kEditStructure;
        GeometryChange(m, "Undo Change Element");
    } else if (kit.level == 1) {
        if (kit.atomType <= 0) return 0;
        _Link* newBond = nullptr;
        if (replaceSybylAtom(m, atom, kit.atomType, &newBond) != 1) return 0;
        loadVDWRadius(m->main);
        fillLabels(m->main);
        m->editFlags |= kEditStructure;
        GeometryChange(m, "Undo Replace Fragment");
    } else {
        return 0;
    }
    // Shared end of the successful edits; refused ones have returned before it.
    ModelChangeCommit(m);
    return 1;
}

// ======================================================= make, break, delete

namespace {

// Fragments are checked first because a made or broken link can join or split them. The view,
// labels and radii are then brought up to date with the result.
void afterConnectivityEdit(_Molecule* m) {
    verifyFragments(m);
    RefitMoleculeView(m, 1);
    fillLabels(m->main);
    loadVDWRadius(m->main);
}

// The edit of deleted atoms, for undo; a molecule left empty starts over
// in the add mode.
void afterAtomDeletion(_Molecule* m) {
    afterConnectivityEdit(m);
    m->editFlags |= kEditStructure;
    GeometryChange(m, "Undo Delete Atom");
    if (m->main->centreCount == 0) {
        ResetMoleculeViewTransform(m, 1);
        switchMainMode('Addf');
    }
}

// Empties the stack and the view's own memory of the pick together, so that neither keeps pointing
// at a record that was just removed.
void clearViewPick(_Molecule* m) {
    clearBuilderPicks();
    if (m->view) {
        m->view->pickKind = 0;
        m->view->pickedObject = nullptr;
    }
}

}  // namespace

int handleMakeBond(_Molecule* m) {
    saveUndoGeometry(m);
    PickRecord second{}, first{};
    int done = 0;
    // The stack gives the newest pick first, so second is popped before first. With a single pick
    // the first pop succeeds and the next fails; that pick is used up and no bond is made.
    if (popBuilderPick(&second) && popBuilderPick(&first) && first.kind == kPickAtom && second.kind == kPickAtom) {
        _Center* const pair[2] = {static_cast<_Center*>(first.object), static_cast<_Center*>(second.object)};
        pair[0]->marked = 0;
        pair[1]->marked = 0;
        // makeLink, breakBond and deleteAtom return 0 for success, the reverse of the functions
        // here, which return 0 when nothing was done.
        if (makeLink(m, pair) == 0) {
            afterConnectivityEdit(m);
            GeometryChange(m, "Undo Make Bond");
            done = 1;
        }
    }
    clearViewPick(m);
    return done;
}

int handleBreakBond(_Molecule* m) {
    saveUndoGeometry(m);
    PickRecord top{};
    // A top pick of another kind is popped all the same and not put back.
    if (!popBuilderPick(&top) || top.kind != kPickBond) return 0;
    if (breakBond(m, static_cast<_Link*>(top.object)) != 0) return 0;
    m->editFlags |= kEditStructure;
    afterConnectivityEdit(m);
    return 1;
}

int DeleteMarkedAtoms(_Molecule* m) {
    if (!m || !m->main) return 0;
    auto nextMarked = [m]() -> _Center* {
        for (int32_t i = 0; i < m->main->centreCount; ++i)
            if (m->main->centres[i]->marked) return m->main->centres[i];
        return nullptr;
    };
    // Leaves before the undo geometry is saved, so a call without marks has no effect on undo.
    if (!nextMarked()) return 0;
    saveUndoGeometry(m);
    noBondRotate(m);
    // One at a time, each found again among the atoms still there: deleting
    // one may take marked hydrogens with it, and the free valences it
    // leaves are new, unmarked records.
    int deleted = 0;
    while (_Center* atom = nextMarked()) {
        // Cleared before the deletion so that the search cannot return the same record again and
        // the loop moves on.
        atom->marked = 0;
        // A failure stops the loop but keeps the earlier deletions. With three marked atoms and a
        // failure on the third, the result is 2 and those two form one undo step.
        if (deleteAtom(m, atom) != 0) break;
        ++deleted;
    }
    for (int32_t i = 0; i < m->main->centreCount; ++i) m->main->centres[i]->marked = 0;
    if (deleted == 0) return 0;
    afterAtomDeletion(m);
    m->main->changed = 1;
    return deleted;
}

int handlePickDelete(_Molecule* m, int16_t globalH, int16_t globalV) {
    PickRecord top{};
    if (!popBuilderPick(&top)) return 0;
    bool done = true;
    // The model cases keep one order: save the undo geometry, remove the record, set the edit
    // flags, then report the change under its undo name. The plot cases mark the document dirty
    // instead and save no geometry.
    switch (top.kind) {
    case kPickAtom: {
        saveUndoGeometry(m);
        if (deleteAtom(m, static_cast<_Center*>(top.object)) != 0) {
            done = false;
            break;
        }
        afterAtomDeletion(m);
        break;
    }
    case kPickPoint:
        saveUndoGeometry(m);
        removePoint(m, static_cast<_Point*>(top.object));
        m->editFlags |= 0x8000000;
        GeometryChange(m, "Undo Delete Point");
        break;
    case kPickBond:
        saveUndoGeometry(m);
        removeLink(m, static_cast<_Link*>(top.object));
        verifyFragments(m);
        m->editFlags |= kEditBonds;
        GeometryChange(m, "Undo Delete Bond");
        break;
    // These three kinds share one record type, so a single removal serves them.
    case 16: case 32: case 64:
        saveUndoGeometry(m);
        removeConstraint(m, static_cast<_Constraint*>(top.object));
        m->editFlags |= kEditConstraints;
        GeometryChange(m, "Undo Delete Constraint");
        break;
    case 128:
        saveUndoGeometry(m);
        removePlane(m, static_cast<_Plane*>(top.object));
        m->editFlags |= 0x4000000;
        GeometryChange(m, "Undo Delete Plane");
        break;
    case 0x100000:
        saveUndoGeometry(m);
        freeTransition(m, static_cast<_Transition*>(top.object));
        m->editFlags |= 0x200;
        GeometryChange(m, "Undo Delete Reaction");
        break;
    case 0x20000: {  // a plot's axes: the plot goes
        NPlot* plot = static_cast<NPlot*>(top.object);
        // The document is reached through the plot, so it must be marked before PlotDelete takes
        // the plot away.
        if (plot->list && plot->list->document) plot->list->document->dirty = 1;
        PlotDelete(plot);
        break;
    }
    case 0x40000: {  // a curve; its plot goes too with its last curve
        PlotCurve* curve = static_cast<PlotCurve*>(top.object);
        // Fetched while the curve still exists, because the plot is needed again after the curve
        // is deleted, to see whether it has become empty.
        NPlot* plot = static_cast<NPlot*>(curve->plot);
        if (!plot) {
            done = false;
            break;
        }
        if (plot->list && plot->list->document) plot->list->document->dirty = 1;
        PlotCurveDelete(curve, plot);
        if (plot->curveCount == 0) PlotDelete(plot);
        break;
    }
    case kPickResidue:
        saveUndoGeometry(m);
        if (deleteResidue(static_cast<_resRec*>(top.object)) == 0) {
            afterConnectivityEdit(m);
            m->editFlags |= 0x200;
            GeometryChange(m, "Undo Delete Reaction");
        }
        break;
    default:
        done = false;
        break;
    }
    if (!done) return 0;
    m->main->changed = 1;
    // Done before the animation, which runs to its end inside this call. The animation's result is
    // ignored, so a missing image does not turn a deletion into a failure.
    clearViewPick(m);
    PlayPoof(globalH, globalV);
    return 1;
}

// ==================================================================== poof

namespace {

constexpr int kPoofFrames = 5;

// Reads an RGBA PNG into a canvas of its size; null when it cannot.
GWorldPtr readPoofStrip(const char* path) {
    FILE* file = std::fopen(path, "rb");
    if (!file) return nullptr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    GWorldPtr world = nullptr;
    if (png_image_begin_read_from_stdio(&image, file)) {
        image.format = PNG_FORMAT_RGBA;
        Rect bounds = {0, 0, static_cast<int16_t>(image.height), static_cast<int16_t>(image.width)};
        // Sizes below 4096 fit the 16-bit rectangle made above, so the narrowed bounds are used
        // only once they are known to be exact.
        if (image.width > 0 && image.height > 0 && image.width < 4096 && image.height < 4096 &&
            NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) == noErr) {
            PixMap* pm = *GetGWorldPixMap(world);
            // The canvas's own row length is passed as the stride, since its rows may be longer
            // than width times four bytes.
            if (!png_image_finish_read(&image, nullptr, pm->baseAddr, pm->rowBytes, nullptr)) {
                DisposeGWorld(world);
                world = nullptr;
            }
        }
    }
    png_image_free(&image);
    std::fclose(file);
    return world;
}

std::string poofPath() {
    CFURLRef url = CFBundleCopyResourceURL(CFBundleGetMainBundle(), CFSTR("ToolbarPoof"), CFSTR("png"), CFSTR("images"));
    if (!url) return "";
    UInt8 buffer[1024];
    std::string path;
    // Fails when the path does not fit the buffer; the result is then empty, as for a missing
    // image. The URL comes from a Copy call and is released either way.
    if (CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer)) path = reinterpret_cast<char*>(buffer);
    CFRelease(url);
    return path;
}

// A tick is a sixtieth of a second, so 4 ticks give 66,666,666 ns. The count must stay below 60,
// because nanosleep rejects a nanosecond part of a full second.
void waitTicks(int ticks) {
    struct timespec t = {0, static_cast<long>(ticks) * 1000000000L / 60};
    nanosleep(&t, nullptr);
}

}  // namespace

int PlayPoof(int16_t globalH, int16_t globalV) {
    std::string path = poofPath();
    if (path.empty()) return 0;
    GWorldPtr strip = readPoofStrip(path.c_str());
    if (!strip) return 0;
    Rect stripBounds;
    GetPortBounds(strip, &stripBounds);
    // The frames lie side by side: a strip 160 wide gives frames of 32. A remainder of the
    // division is left unused at the right edge.
    int16_t frameWidth = static_cast<int16_t>((stripBounds.right - stripBounds.left) / kPoofFrames);
    int16_t frameHeight = static_cast<int16_t>(stripBounds.bottom - stripBounds.top);
    Rect content = {static_cast<int16_t>(globalV - frameHeight / 2), static_cast<int16_t>(globalH - frameWidth / 2),
                    0, 0};
    // Added to the top rather than to the centre, so odd sizes stay whole: height 33 around 100
    // gives 84 to 117.
    content.bottom = static_cast<int16_t>(content.top + frameHeight);
    content.right = static_cast<int16_t>(content.left + frameWidth);
    WindowRef window = nullptr;
    int shown = 0;
    if (CreateNewWindow(kOverlayWindowClass, 0, &content, &window) == noErr && window) {
        ShowWindow(window);
        CGrafPtr saved;
        GetPort(&saved);
        CGrafPtr port = GetWindowPort(window);
        SetPort(port);
        Rect frame = {0, 0, frameHeight, frameWidth};
        for (int i = 0; i < kPoofFrames; ++i) {
            EraseRect(&frame);
            // Frame 2 of width 32 is copied from columns 64 to 96.
            Rect source = {0, static_cast<int16_t>(i * frameWidth), frameHeight,
                           static_cast<int16_t>((i + 1) * frameWidth)};
            CopyBits(GetPortBitMapForCopyBits(strip), GetPortBitMapForCopyBits(port), &source, &frame, srcCopy, nullptr);
            ++shown;
            waitTicks(4);
        }
        // The old port comes back before the window is disposed of, so the current port never
        // belongs to a window that is gone.
        SetPort(saved);
        DisposeWindow(window);
    }
    DisposeGWorld(strip);
    return shown;
}
