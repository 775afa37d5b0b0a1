// Frames of a view, the choice of draw procedures by model style, near and
// far planes, the molecule transform and the legend (see GLXView.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/MacGLX/OpenGL/GLXBatch.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXPickStack.h"
#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/model/Properties.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/surfaces/Surfaces.h"
#include "platform/carbon/controls/Controls.h"

// Draws the frames of a molecule view and prepares what they rest on: the procedure that draws
// each atom and bond, the depth range, the fitting zoom, the transforms and the colour legend. A
// frame is cleared and given its projection, then OGLDrawMolecule draws the current molecule and
// after it the others shown. When the main structure is marked changed, the render procedures
// first store draw and pick procedures in the atoms, bonds and constraints, and the drawing loops
// then call whatever they find there. The _glx view carries the shared state; setNearAndFar may
// move its eyeDistance, so it has to run before the transforms that use that distance.
int gMovingGlobally = 0;

// ================================================================= frames

static void clearFrame(_glx* glx) {
    glEnable(GL_DEPTH_TEST);
    glClearColor(glx->backgroundRed, glx->backgroundGreen, glx->backgroundBlue, 0);
    glClearDepth(1.0);
    // glClear obeys the colour mask. The stereo frame relies on this: the clear of its second pass
    // wipes the depth and the red channel but leaves the green and blue of the first eye.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The first structure a frame draws of a molecule: its fragment list, or
// the main structure while it has no fragments.
static _Structure* firstStructure(_Molecule* molecule) {
    return molecule->fragments ? molecule->fragments : molecule->main;
}

// Every shown molecule of the view's pools other than the current one: a
// list that shows several molecules at once keeps each of them shown (the
// multiple mode and the documents set the views' shown flags), any other
// list only its current molecule.
static void drawOtherMolecules(_glx* glx) {
    MolEntityPools* pools = glx->pools;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        _MoleculeView* view = pools->views[i];
        if (!view || view == glx->current || !view->shown || !view->molecule) continue;
        // The last argument, 0, marks the molecule as not current, so its slices are drawn
        // unselected and it gets neither evaluation pointer nor dipole.
        OGLDrawMolecule(glx, view->molecule, firstStructure(view->molecule), 0);
    }
}

// The frame is out: the view's part of the window holds it, so composing
// the window need not draw the scene again.
static void swapFrame(_glx* glx) {
    aglSwapBuffers(glx->aglContext);
    if (glx->hiView) HIViewSetNeedsDisplay(glx->hiView, false);
}

// Called once per finished picture: drawScene reaches it after all its drawing, and the stereo
// frame after both eyes. A view with no molecule goes through swapFrame alone, so its blank frame
// is not captured.
static void swapAndCapture(_glx* glx) {
    swapFrame(glx);
    if (glx->capture) OVViewCaptureFrame(glx);
}

// The current frame of the molecule's vibration list, or the molecule.
static _Molecule* vibrationFrame(_Molecule* molecule) {
    const _MoleculeList* frames = molecule->vibration.frames;
    if (!frames || frames->count <= 0 || !frames->molecules) return molecule;
    // An index outside the list falls back to frame 0, and a frame without a main structure falls
    // back to the molecule itself, so the caller gets something OGLDrawMolecule can draw as long
    // as the molecule is whole.
    const int32_t k = frames->current >= 0 && frames->current < frames->count ? frames->current : 0;
    return frames->molecules[k] && frames->molecules[k]->main ? frames->molecules[k] : molecule;
}

// The shared body of the main and tiled frames.
static void drawScene(_glx* glx, bool tiled) {
    // The context is made current only when this call also swaps. With swapOnDraw off, as in the
    // passes of a stereo frame, the caller must have made it current already.
    if (glx->swapOnDraw) aglSetCurrentContext(glx->aglContext);
    clearFrame(glx);
    if (!glx->current || !glx->pools || !glx->current->molecule) {
        if (glx->swapOnDraw) swapFrame(glx);
        return;
    }
    GLXResetNames(glx);
    // A tile keeps the projection its caller has set; resetting it here would draw the whole view
    // into every tile.
    if (!tiled) resetProjection(glx);
    const int32_t level = glx->redrawLevel;
    _Molecule* molecule = glx->current->molecule;
    // A molecule that animates a vibration shows the current frame of its
    // frame list (the frames share its transform); tiles show the molecule.
    _Molecule* shown = tiled ? molecule : vibrationFrame(molecule);
    OGLDrawMolecule(glx, shown, firstStructure(shown), 1);
    // While nothing is being moved globally the other molecules are drawn at redraw level 2. The
    // level saved above is put back straight afterwards, so the next frame starts from the view's
    // own.
    if (!gMovingGlobally) glx->redrawLevel = 2;
    if (!glx->buildFlag) drawOtherMolecules(glx);
    glx->redrawLevel = level;
    // The plots of the view's list, in the frame of the view alone, over
    // every molecule shown.
    if (!tiled && GLXDrawsResult(glx->displayFlags, kGLXPlots) && glx->current->list) PlotDrawAll(glx->current->list);
    // Tiles stop here: no selection ants and no swap, so the caller decides what becomes of the
    // pixels.
    if (tiled) return;
    if (glx->antsOn) OGLDrawAnts(glx);
    if (glx->swapOnDraw) swapAndCapture(glx);
}

// Stereo is tested first because OGLStereoMainScene clears the flag around its two passes. A
// redraw procedure that leads back here then takes the plain path instead of starting another
// stereo frame.
void OGLDrawModel(_glx* glx) {
    if (glx->stereo) {
        OGLStereoMainScene(glx);
        return;
    }
    drawScene(glx, false);
}

// The tile is drawn with the projection in force at the call, and shows the molecule itself rather
// than a frame of its vibration.
void OGLDrawModelTiled(_glx* glx) { drawScene(glx, true); }

// A shorter frame than drawScene's: it draws the main structure directly, even when the molecule
// has fragments, and leaves out the other molecules, plots, ants and capture.
void OGLDrawModelKitModel(_glx* glx) {
    if (glx->swapOnDraw) aglSetCurrentContext(glx->aglContext);
    clearFrame(glx);
    if (glx->current && glx->current->molecule) {
        GLXResetNames(glx);
        resetProjection(glx);
        OGLDrawMolecule(glx, glx->current->molecule, glx->current->molecule->main, 1);
    }
    if (glx->swapOnDraw) swapFrame(glx);
}

// Builds a red and cyan picture in one buffer from two passes of the view's redraw procedure, then
// swaps once. The fields changed for the passes (stereo, swapOnDraw, eye) are put back at the end,
// with the eye at 2, the value for which GLXApplyViewSteps adds no turn.
void OGLStereoMainScene(_glx* glx) {
    aglSetCurrentContext(glx->aglContext);
    // The first eye writes green, blue and alpha, the second red and alpha. The masks must be set
    // before each pass, because the pass's own clear has to respect them too.
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    glx->stereo = 0;
    // With swapping off neither pass shows a half-finished picture; the single swap comes at the
    // end, after the full colour mask is back.
    glx->swapOnDraw = 0;
    glx->eye = 1;
    if (glx->redrawProc) glx->redrawProc(glx);
    glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);
    glx->eye = 3;
    if (glx->redrawProc) glx->redrawProc(glx);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glx->stereo = 1;
    glx->eye = 2;
    glx->swapOnDraw = 1;
    swapAndCapture(glx);
}

// Only the flag changes here; the invalidated view picks the stereo or plain path when
// OGLDrawModel next runs.
int switchStereoMode(_glx* glx) {
    glx->stereo = !glx->stereo;
    InvalGLXView(glx);
    return 0;
}

// ========================================================== one molecule

static void drawEmptyMarker(_glx* glx, _Molecule* molecule) {
    const OGLProcs& gl = glx->oglProcs;
    // An empty molecule shows its first box whatever its flag.
    DisplayBox box = molecule->boxes[0];
    // The box is a copy, so forcing it to show does not change the molecule's own flag.
    box.show = 1;
    drawBoundVolume(glx, &box);
    star(glx, 0, 0, 0);
    gl.pushMatrix(glx);
    gl.translate(glx, 0.1f, 0.1f, 0);
    gl.rasterPos3f(glx, 0, 0, 0);
    if (molecule->name) drawGLString(glx, molecule->name);
    drawGLString(glx, "(Empty)");
    gl.popMatrix(glx);
}

// A fragment is held still (state 3, stippled) only while another one
// moves; while the whole molecule moves (the main structure's state 0)
// every fragment is drawn plainly whatever its own state says.
static int32_t stippleStateOf(const _Structure* structure) {
    const _Molecule* molecule = structure->molecule;
    if (molecule && molecule->main && structure != molecule->main && molecule->main->moving == 0) return 0;
    return structure->moving;
}

// The view's stippleMode remembers what OpenGL was last told, so neighbouring structures in the
// same state cost nothing. On a change the batch is flushed before the new state is set; otherwise
// pieces already collected would be drawn with the next structure's stipple.
static void setStructureStipple(_glx* glx, const _Structure* structure) {
    const int32_t state = stippleStateOf(structure);
    if (state == glx->stippleMode) return;
    GLXBatchFlush(glx);
    glx->stippleMode = state;
    if (glx->stippleMode == 3) {
        // The mask keeps the pattern index within 0 to 15, whatever the view's counter holds; 17,
        // for example, uses pattern 1.
        glPolygonStipple(_tpat.pattern[glx->stipplePattern & 15]);
        glEnable(GL_POLYGON_STIPPLE);
    } else {
        glDisable(GL_POLYGON_STIPPLE);
    }
}

// Every shown slice of the molecule with its legend, in its own transform.
// The properties palette's evaluation point on the picked surface or slice
// of the current molecule, drawn under the matrices the pick was made in.
static void drawEvaluationPointer(_glx* glx) {
    float points[6];
    if (glx->picking || !OVViewEvaluationPointer(points)) return;
    GLXLights(glx, 0);
    OGLDrawPointer(glx, points);
}

// Walks the molecule's iso entities and draws those of kind 3 that are displayed and hosted by a
// slice record. One matrix push and pop brackets the whole loop, so the slices' transforms do not
// reach what is drawn after them.
static void drawSlices(_glx* glx, _Molecule* molecule, int current) {
    glx->oglProcs.pushMatrix(glx);
    for (const _IsoEntity* entity = molecule->isoEntities; entity; entity = entity->next) {
        if (entity->kind != 3 || entity->disp != 1 || !entity->hosts || entity->hostCount < 1) continue;
        if (!entity->hosts[0] || entity->hosts[0]->kind != kIsoHostSlice) continue;
        const auto* slice = static_cast<const SliceRec*>(entity->hosts[0]->data);
        if (!slice) continue;
        const _MoleculeView* view = molecule->view;
        // A slice counts as selected only in the current molecule, and only if the picked object
        // is this very record; the kind is checked as well because pickedObject can point at other
        // things.
        const int selected = current && view && view->pickedObject == slice && view->pickKind == 0x8000;
        if (slice->legendShown)
            GLXDrawLegend(glx, slice->legend, 1, slice->dmode == 0x40000002 ? slice->dmode : 1, slice->levels,
                          slice->maximum, slice->minimum, selected);
        // The legend comes before this transform and works under its own identity matrix; the
        // pointer comes after it, because its points are in the slice's frame.
        GLXTransformSlice(glx, slice, molecule);
        OGLDrawSlice(glx, slice, selected);
        if (selected) drawEvaluationPointer(glx);
    }
    glx->oglProcs.popMatrix(glx);
}

// Draws one molecule from `first` along the structure list, atoms before bonds within each
// structure. Constraints, ribbons, slices and surfaces follow once the batch is closed. A null
// molecule or one without a main structure draws nothing; a null or empty first structure gives
// the empty marker, unless the view's flags forbid it.
void OGLDrawMolecule(_glx* glx, _Molecule* molecule, _Structure* first, int current) {
    if (!molecule || !molecule->main) return;
    // Saved here and put back at the end, so a draw procedure that changes the redraw level
    // affects this molecule only.
    const int32_t level = glx->redrawLevel;
    // The procedures are chosen again only while the main structure is marked changed;
    // OpenGLStandardRenderProcs clears the mark. It must come before the loops below, which call
    // the stored pointers.
    if (molecule->main->changed && glx->renderProcs) glx->renderProcs(glx, molecule->main, first, current);
    GLXApplyTransforms(glx, molecule);
    SetGLXCurFont(glx, &molecule->labelFont);
    GLXLights(glx, 0);
    drawBoundVolume(glx, &molecule->boxes[0]);
    if (Mpreferences.ExpertMode) {
        glx->oglProcs.color3ub(glx, 255, 0, 0);
        const GLXViewRec* record = molecule->view ? molecule->view->record : nullptr;
        drawBoundingSphere(glx, static_cast<float>(molecule->main->centre[0]),
                           static_cast<float>(molecule->main->centre[1]), static_cast<float>(molecule->main->centre[2]),
                           record ? record->radius : 0);
    }
    if ((!first || first->centreCount == 0) && !(glx->displayFlags & kGLXNoEmpty)) drawEmptyMarker(glx, molecule);
    drawBoundVolume(glx, &molecule->boxes[1]);
    for (int32_t i = 0; i < molecule->groupCount; ++i) {
        _ObjectGroup* group = molecule->groups[i];
        if (group && group->flag && group->drawProc) group->drawProc(glx, group);
    }
    // Balls, single tubes and solid wires of the structures are drawn
    // together after their loops, or before a change of stipple.
    GLXBatchBegin(glx);
    // Within a structure the atoms go first, because the batch asks whether a tube is hidden by
    // the balls it already holds. Swapping the two loops would lose that test.
    for (_Structure* s = first; s; s = s->next) {
        setStructureStipple(glx, s);
        if (s->centreCount > 0 && s->centres[0]) DrawLabelForBrokenNVIDIADrivers(glx, s->centres[0], 1);
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* atom = s->centres[i];
            if (atom && atom->drawProc) atom->drawProc(glx, atom);
        }
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* atom = s->centres[i];
            if (!atom) continue;
            // Alignment marks take precedence: with kGLXAlign set, the fold labels of atoms are
            // not drawn, though those of bonds below still are.
            if (glx->displayFlags & kGLXAlign) {
                if (atom->alignMark) OGLDrawAlign(glx, atom);
            } else if ((glx->displayFlags & kGLXFolds) && atom->foldCount > 1) {
                OGLDrawCenterFolds(glx, atom);
            }
        }
        glDisable(GL_TEXTURE_2D);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glCallList(glx->stripeTexture);
        for (int32_t i = 0; i < s->linkCount; ++i) {
            _Link* bond = s->links[i];
            if (!bond) continue;
            // The last argument tells a shared procedure which call it is, 0 from drawA and 1 from
            // drawB. A bond drawn in one go has only drawA set.
            if (bond->drawA) bond->drawA(glx, bond, 0);
            if (bond->drawB) bond->drawB(glx, bond, 1);
            if ((glx->displayFlags & kGLXFolds) && bond->foldCount > 1) OGLDrawLinkFold(glx, bond);
        }
    }
    // Closed before anything else is drawn, while the last structure's stipple state still holds,
    // so its pieces appear under the state they were handed in with.
    GLXBatchEnd(glx);
    for (int32_t i = 0; i < molecule->hLinkCount; ++i) {
        _Link* bond = molecule->hLinks[i];
        if (bond && bond->drawA) bond->drawA(glx, bond, 0);
    }
    // The hydrogen bonds above still take the last structure's stipple. It is switched off here
    // for everything that follows, and stippleMode goes back to 0 so that setStructureStipple
    // compares with the true state next time.
    if (glx->stippleMode != 0) {
        glx->stippleMode = 0;
        glDisable(GL_POLYGON_STIPPLE);
    }
    if (glx->displayFlags & kGLXConstraints)
        for (int32_t i = 0; i < molecule->constraintCount; ++i) {
            _Constraint* constraint = molecule->constraints[i];
            if (constraint && constraint->drawProc) constraint->drawProc(glx, constraint);
        }
    OGLDrawTransitions(glx, molecule);
    if (glx->displayFlags & kGLXFrozen) OGLDrawFrozens(glx, molecule);
    if (glx->displayFlags & kGLXPoints) GLXDrawPoints(glx, molecule);
    if (glx->displayFlags & kGLXPlanes) GLXDrawPlanes(glx, molecule);
    if (molecule->main->ribbonWord & 0x1) {
        if (molecule->nucleotideCount > 0) OGLDrawNucleotideRibbons(glx, molecule);
        if (molecule->peptideCount > 0) OGLDrawPeptideRibbons(glx, molecule);
    }
    if (GLXDrawsResult(glx->displayFlags, kGLXSlices)) drawSlices(glx, molecule, current);
    if (GLXDrawsResult(glx->displayFlags, kGLXSurfaces)) {
        OGLdrsurface(glx, molecule);
        constexpr int32_t kSurfaceKinds = kElemSurface | kElemSurfacePlus | kElemSurfaceMinus;
        // The pointer is drawn for a picked surface of the current molecule only; a picked slice
        // gets its pointer in drawSlices, under the slice's transform.
        if (current && molecule->view && (molecule->view->pickKind & kSurfaceKinds)) drawEvaluationPointer(glx);
    }
    if (current && molecule->archive.dipolePresent && molecule->archive.showDipole &&
        GLXDrawsResult(glx->displayFlags, kGLXDipole)) {
        GLXLights(glx, 0);
        OGLDrawDipole(glx, molecule);
    }
    glx->redrawLevel = level;
}

// ===================================================== procedure choice

static bool isTerminalHydrogen(const _Center* atom) {
    return atom->atomicNumber == 1 && atom->geometry == kGeometryTerminal;
}

// Writes the label of `mode` into `text`, cut to `size` and terminated. False means the mode has
// nothing for this atom, with `text` left empty; a size of 0 or less leaves `text` untouched.
// Charges and shifts not yet computed return true with the text Pending.
bool GLXCenterLabelText(const _Center* atom, int mode, char* text, int size) {
    if (size <= 0) return false;
    text[0] = 0;
    switch (mode) {
    case 0:
        std::snprintf(text, static_cast<size_t>(size), "%s", atom->shortLabel ? atom->shortLabel : "");
        return true;
    case 1:
        // An atomic number outside the table uses row 0, so a damaged atom cannot index past its
        // ends.
        std::snprintf(text, static_cast<size_t>(size), "%s",
                      atomLUT[atom->atomicNumber >= 0 && atom->atomicNumber < kAtomLUTRows ? atom->atomicNumber : 0]
                          .label);
        return true;
    case 2:
        if (atom->atomicNumber <= 0 || atom->atomicNumber >= kAtomLUTRows || gAtomIsotopes[atom->atomicNumber][0] == 0)
            return false;
        std::snprintf(text, static_cast<size_t>(size), "%d", atom->isotope);
        return true;
    case 3:
        std::snprintf(text, static_cast<size_t>(size), "%s", atom->rsLabel == 1 ? "R" : (atom->rsLabel == 2 ? "S" : ""));
        return true;
    case 4:
    case 5:
    case 6:
        // Electrostatic, Mulliken or natural charge, through the atom's shortcut.
        if (const PropRec* charge = atom->chargeProps[mode - 4]; charge && charge->values)
            std::snprintf(text, static_cast<size_t>(size), "%.2f", charge->values[0]);
        else
            std::snprintf(text, static_cast<size_t>(size), "Pending");
        return true;
    case 7:
        std::snprintf(text, static_cast<size_t>(size), "%s", atom->label ? atom->label : "");
        return true;
    case 8:
        for (const PropRec* p = atom->properties; p; p = p->next)
            if (p->name && std::strcmp(p->name, "NMR_SHIFTS") == 0 && p->values && p->rows > 0 && p->cols > 0) {
                std::snprintf(text, static_cast<size_t>(size), "%5.3f", p->values[0]);
                return true;
            }
        std::snprintf(text, static_cast<size_t>(size), "Pending");
        return true;
    case 10:
        if (atom->hash == 0) return false;
        // Only the low byte of each ranking is printed, to keep the two-digit fields: a ranking of
        // 300 shows as 2c. A hash of 0 means there is none, and gives no label.
        std::snprintf(text, static_cast<size_t>(size), "%02x-%016llx-%02x", static_cast<unsigned>(atom->ranking[0] & 0xff),
                      static_cast<unsigned long long>(atom->hash), static_cast<unsigned>(atom->ranking[1] & 0xff));
        return true;
    default:
        return false;
    }
}

// Chooses how an atom is drawn and picked from its model, its flags and the view's mode, and
// refreshes its label text. Both pointers start null, so an atom that is hidden or of a model
// outside 0 to 4 is skipped by the drawing loop.
void SetOpenGLCenterProc(_glx* glx, _Center* atom, int model, int hydrogensShown) {
    atom->drawProc = nullptr;
    atom->pickProc = nullptr;
    // Clearing the flag does more than hide this atom: SetOpenGLLinkProc tests it on both ends, so
    // bonds to the atom vanish too. That is why atoms must be handled before bonds.
    if (!hydrogensShown && isTerminalHydrogen(atom)) atom->flags &= ~kCenterNew;
    if (!(atom->flags & kCenterNew)) return;
    if (atom->flags & kCenterLabelShown) {
        char text[96];
        const int mode = atom->molecule ? atom->molecule->labelKind : 0;
        if (GLXCenterLabelText(atom, mode, text, sizeof text)) {
            char* copy = strdup(text);
            // The old label is freed only once the copy exists, so a failed allocation keeps the
            // previous text. The atom owns the string.
            if (copy) {
                std::free(atom->displayLabel);
                atom->displayLabel = copy;
            }
        }
    } else {
        std::free(atom->displayLabel);
        atom->displayLabel = nullptr;
    }
    const uint32_t flags = glx->displayFlags;
    const bool cone = (atom->flags & kCenterSearchMatch) != 0;
    const bool free = (atom->flags & kCenterFreeValence) != 0;
    CenterProc draw = nullptr, pick = nullptr;
    switch (model) {
    case 0:
        pick = OGLPickBallWireCenter;
        // In a search view a wire atom is drawn only when it carries the search match flag, but it
        // keeps its pick procedure and can still be hit.
        if (flags & kGLXSearch) draw = cone ? OGLDrawSearchConeCenter : nullptr;
        else if (flags & kGLXBuild) draw = OGLDrawBuildWireCenter;
        else draw = OGLDrawViewWireCenter;
        break;
    case 1:
        pick = OGLPickBallWireCenter;
        if (flags & kGLXSearch)
            draw = cone ? OGLDrawSearchConeCenter : (free ? OGLDrawSearchBallWireCenter : OGLDrawViewBallWireCenter);
        else if (flags & kGLXBuild) draw = OGLDrawBuildBallWireCenter;
        else draw = OGLDrawViewBallWireCenter;
        break;
    case 2:
        pick = OGLPickTubeCenter;
        if (flags & kGLXSearch)
            draw = cone ? OGLDrawSearchConeCenter : (free ? OGLDrawSearchTubeCenter : OGLDrawViewTubeCenter);
        else if (flags & kGLXBuild) draw = OGLDrawBuildTubeCenter;
        else draw = OGLDrawViewTubeCenter;
        break;
    case 3:
        pick = OGLPickBallSpokeCenter;
        if (flags & kGLXSearch) {
            draw = cone ? OGLDrawSearchConeCenter : (free ? OGLDrawSearchBallSpokeCenter : OGLDrawBallSpokeCenter);
        } else if ((flags & kGLXBuild) && free) {
            draw = OGLDrawBuildTubeCenter;
            pick = OGLPickTubeCenter;
        } else {
            draw = OGLDrawBallSpokeCenter;
        }
        break;
    case 4:
        pick = OGLPickSpaceFillCenter;
        draw = (flags & kGLXBuild) && !(flags & kGLXSearch) ? OGLDrawBuildSpaceFillCenter : OGLDrawViewSpaceFillCenter;
        break;
    default: return;
    }
    atom->drawProc = draw;
    // An atom shown as a search cone is also picked with the cone procedure, replacing the pick
    // procedure chosen by model above.
    atom->pickProc = draw == OGLDrawSearchConeCenter ? OGLDrawSearchConeCenter : pick;
}

// Gives the one model a bond is drawn in when its ends differ: normally the higher number, but 2
// with 3 in either order gives 2. So {0, 3} gives 3 and {3, 2} gives 2, while {2, 4} gives 4, for
// which SetOpenGLLinkProc sets no procedure.
int LinkGetModelType(const int models[2]) {
    if (models[0] == models[1]) return models[0];
    if ((models[0] == 2 && models[1] == 3) || (models[0] == 3 && models[1] == 2)) return 2;
    return models[0] > models[1] ? models[0] : models[1];
}

// Chooses a bond's draw and pick procedures; both atoms must have been through
// SetOpenGLCenterProc, whose flag decides whether the bond shows. All four pointers are cleared
// first, so each early return leaves the bond undrawn.
void SetOpenGLLinkProc(_glx* glx, _Link* bond, const int models[2], int hydrogensShown) {
    bond->drawA = bond->drawB = bond->pick = bond->spare = nullptr;
    const _Center* a = bond->a;
    const _Center* b = bond->b;
    if (!a || !b) return;
    if (!hydrogensShown && (isTerminalHydrogen(a) || isTerminalHydrogen(b))) return;
    if (!(a->flags & kCenterNew) || !(b->flags & kCenterNew)) return;
    const uint32_t flags = glx->displayFlags;
    const bool build = (flags & kGLXBuild) != 0, search = (flags & kGLXSearch) != 0;
    // Settled before the models are looked at: an order 0 bond to a ligand point is a split wire
    // in every model, even those whose other bonds are not drawn.
    if (bond->order == 0 && (a->geometry == kGeometryLigandPoint || b->geometry == kGeometryLigandPoint)) {
        bond->pick = OGLPickWireLink;
        bond->drawA = bond->drawB = build ? OGLDrawBuildSplitWireLink : OGLDrawViewSplitWireLink;
        return;
    }
    const bool same = a->atomicNumber == b->atomicNumber;
    const bool free = (a->flags & kCenterFreeValence) || (b->flags & kCenterFreeValence);
    const bool cone = (a->flags & kCenterSearchMatch) || (b->flags & kCenterSearchMatch);
    switch (LinkGetModelType(models)) {
    case 0:
    case 1:
        bond->pick = OGLPickWireLink;
        // Ends of the same element need one call for the whole bond. Otherwise the same procedure
        // is stored twice and tells its two calls apart by the 0 or 1 that OGLDrawMolecule passes.
        // The split tubes below manage with drawA alone.
        if (same) bond->drawA = build ? OGLDrawBuildWireLink : OGLDrawViewWireLink;
        else bond->drawA = bond->drawB = build ? OGLDrawBuildSplitWireLink : OGLDrawViewSplitWireLink;
        break;
    case 2:
        bond->pick = OGLPickSpokeLink;
        if (same) bond->drawA = build ? OGLDrawBuildTubeLink : OGLDrawViewTubeLink;
        else if (build) bond->drawA = OGLDrawBuildSplitTubeLink;
        else if (search) bond->drawA = OGLDrawSearchSplitTubeLink;
        else if (flags & kGLXBondOrders) bond->drawA = OGLDrawTSSplitTubeLink;
        else bond->drawA = OGLDrawViewSplitTubeLink;
        break;
    case 3:
        bond->pick = OGLPickSpokeLink;
        // With a search match at either end nothing is drawn for the bond in a search view, but
        // the pick procedure set above remains.
        if (build) bond->drawA = free ? OGLDrawBuildSplitTubeLink : OGLDrawBuildSpokeLink;
        else if (search) bond->drawA = cone ? nullptr : (free ? OGLDrawSearchSpokeLink : OGLDrawBuildSpokeLink);
        else bond->drawA = (flags & kGLXBondOrders) ? OGLDrawBuildSpokeLink : OGLDrawViewSpokeLink;
        break;
    // Models above 3 set no procedures, so a bond touching a space-filling atom (4) or one of
    // model 5 is neither drawn nor picked here.
    default: break;
    }
}

// Assigns procedures to a structure's atoms and bonds, then to the constraints and hydrogen bonds
// of its whole molecule. The order matters: every atom is flagged, then the atom pass clears the
// flag on hidden hydrogens, and only then do the bonds read it.
void OpenGLStandardRenderProcs(_glx* glx, _Structure* structure, _Structure*, int) {
    _Molecule* molecule = structure ? structure->molecule : nullptr;
    if (!molecule) return;
    for (int32_t i = 0; i < structure->centreCount; ++i)
        if (structure->centres[i]) structure->centres[i]->flags |= kCenterNew;
    const int hydrogens = structure->hydrogens;
    for (int32_t i = 0; i < structure->centreCount; ++i)
        if (_Center* atom = structure->centres[i]) SetOpenGLCenterProc(glx, atom, GetCenterModel(atom), hydrogens);
    for (int32_t i = 0; i < structure->linkCount; ++i) {
        _Link* bond = structure->links[i];
        if (!bond || !bond->a || !bond->b) continue;
        const int models[2] = {GetCenterModel(bond->a), GetCenterModel(bond->b)};
        SetOpenGLLinkProc(glx, bond, models, hydrogens);
    }
    if (structure == molecule->main) SetObjectGroupProcs(molecule);
    for (int32_t i = 0; i < molecule->constraintCount; ++i) {
        _Constraint* c = molecule->constraints[i];
        if (!c) continue;
        c->drawProc = c->pickProc = nullptr;
        // A constraint is shown as long as one of its atoms has a model other than 5; it
        // disappears only when all of them are of model 5.
        bool shown = false;
        for (const _Center* atom : c->centres)
            if (atom && GetCenterModel(atom) != 5) shown = true;
        if (!shown) continue;
        // The low byte gives the type and higher bits modify it: 0x201 is a distance constraint in
        // the NOE form, 0x001 a plain one. An unknown type keeps its null procedures and is
        // skipped when drawing.
        switch (c->kind & 0xff) {
        case 1:
            if (c->kind & 0x200) {
                c->drawProc = OGLDrawNOE1Constraint;
                c->pickProc = OGLPickNOE1Constraint;
            } else {
                c->drawProc = OGLDrawDistanceConstraint;
                c->pickProc = OGLPickDistanceConstraint;
            }
            break;
        case 2:
            c->drawProc = OGLDrawAngleConstraint;
            c->pickProc = OGLPickAngleConstraint;
            break;
        case 4:
            c->drawProc = OGLDrawDihedralConstraint;
            c->pickProc = OGLPickDihedralConstraint;
            break;
        default: break;
        }
    }
    for (int32_t i = 0; i < molecule->hLinkCount; ++i) {
        _Link* bond = molecule->hLinks[i];
        if (!bond) continue;
        // Only drawA is filled, which is the only pointer the hydrogen-bond loop of
        // OGLDrawMolecule calls.
        bond->drawA = bond->drawB = bond->pick = bond->spare = nullptr;
        if (molecule->main->hBondDisplay)
            bond->drawA = bond->pick = hydrogens ? OGLDrawHLink : OGLDrawDonorReceptorHLink;
    }
    // Ends the work OGLDrawMolecule started on seeing the mark. Code that changes models, flags or
    // labels has to set it again, or the old procedures stay in use.
    structure->changed = 0;
}

// ======================================================== near and far

static void widen(_glx* glx, float nearValue, float farValue) {
    // The range only ever grows here, so extents can be added in any order after setNearAndFar has
    // given it a start.
    if (nearValue < glx->zNear) glx->zNear = nearValue;
    if (farValue > glx->zFar) glx->zFar = farValue;
}

void nearFarSliceExtent(const SliceRec* slice, _glx* glx) {
    if (!slice->transform) return;
    const float* t = slice->transform->rotation;
    // The distance of the slice's origin is used, not its depth, so the range holds however the
    // slice is turned. With eyeDistance 10, d 1, s 0.5, transZ 0 and scale 1, near becomes 10 -
    // 2.5 = 7.5 and far 12.5.
    const float d = std::sqrt(t[12] * t[12] + t[13] * t[13] + t[14] * t[14]);
    const float s = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    widen(glx, glx->eyeDistance - (d + glx->transZ + 3 * s) * glx->scale,
          glx->eyeDistance - (glx->transZ - d - 3 * s) * glx->scale);
}

// Treats the box as a sphere about the molecule's centre, so turning the molecule needs no new
// range. A missing view record or main structure leaves the range alone.
void nearFarBoxExtent(const DisplayBox* box, _glx* glx, const _MoleculeView* view, const _Molecule* molecule) {
    const GLXViewRec* record = view ? view->record : nullptr;
    if (!record || !molecule->main) return;
    double diagonal = 0, offset = 0;
    for (int i = 0; i < 3; ++i) {
        const double side = box->maximum[i] - box->minimum[i];
        const double centre = (box->maximum[i] + box->minimum[i]) / 2 - molecule->main->centre[i];
        diagonal += side * side;
        offset += centre * centre;
    }
    // The radius takes the full diagonal, not half of it, which leaves slack: a 2 by 2 by 1 box on
    // the centre has diagonal 3 and counts as radius 3, though its corners lie 1.5 away.
    const float r = static_cast<float>(record->scale * (std::sqrt(diagonal) + std::sqrt(offset)));
    const float z = record->translation[2] + glx->transZ;
    widen(glx, glx->eyeDistance - (z + r) * glx->scale, glx->eyeDistance - (z - r) * glx->scale);
}

// Sets the depth range from bounding spheres. With a molecule, its own sphere replaces the default
// range, provided its view belongs to this glx; with null, the default is widened by every view in
// the pools, shown or not, and by the slices and visible boxes of the current molecule.
void setNearAndFar(_Molecule* molecule, _glx* glx) {
    glx->zNear = glx->eyeDistance - 3.9f;
    glx->zFar = glx->eyeDistance + 3.9f;
    auto extent = [glx](const _MoleculeView* view, float* nearValue, float* farValue) {
        const GLXViewRec* record = view ? view->record : nullptr;
        // A view without a record or with no radius has no extent; the caller then keeps the range
        // it had.
        if (!record || record->radius <= 0) return false;
        const float r = record->scale * record->radius;
        const float z = record->translation[2] + glx->transZ;
        *farValue = glx->eyeDistance - (z - r) * glx->scale;
        *nearValue = glx->eyeDistance - (z + r) * glx->scale;
        return true;
    };
    if (glx->pools) {
        if (molecule) {
            float n, f;
            if (molecule->view && molecule->view->glx == glx && extent(molecule->view, &n, &f)) {
                glx->zNear = n;
                glx->zFar = f;
            }
        } else {
            for (int32_t i = 0; i < glx->pools->viewCount; ++i) {
                const _MoleculeView* view = glx->pools->views[i];
                float n, f;
                if (view && view->molecule && extent(view, &n, &f)) widen(glx, n, f);
            }
            _Molecule* shown = glx->current ? glx->current->molecule : nullptr;
            if (shown && shown->main) {
                for (const SliceRec* slice = shown->surfaces ? shown->surfaces->slices : nullptr; slice;
                     slice = slice->next)
                    nearFarSliceExtent(slice, glx);
                for (const DisplayBox& box : shown->boxes)
                    if (box.show) nearFarBoxExtent(&box, glx, shown->view, shown);
            }
        }
    }
    if (!glx->orthographic) {
        // A perspective projection needs a near plane in front of the eye, so both planes are held
        // at 0.1 or more.
        if (glx->zNear < 0.1f) glx->zNear = 0.1f;
        if (glx->zFar < 0.1f) glx->zFar = 0.1f;
    } else if (glx->zNear < 0) {
        // Without perspective the eye can back away without changing the picture's size, so it
        // does until near is 0. With eyeDistance 5, near -2 and far 8, the result is 7, 0 and 10.
        // The new eyeDistance stays in the view for later calls and transforms.
        glx->eyeDistance += -glx->zNear;
        glx->zFar += -glx->zNear;
        glx->zNear = 0;
    }
}

// Zooms out when the shown molecules do not fit the window, and redraws in any case. fitMark is
// scratch space: it is set on every record, cleared as a record is counted so that views sharing
// one count it once, and cleared on all at the end.
void SetBoundsForScene(_glx* glx) {
    if (!glx || !glx->pools) return;
    MolEntityPools* pools = glx->pools;
    for (int32_t i = 0; i < pools->recordCount; ++i)
        if (pools->records[i]) pools->records[i]->fitMark = 1;
    // The box of the shown molecules' spheres, each shared transform once.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = FLT_MIN, maxY = FLT_MIN;
    int32_t counted = 0;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        const _MoleculeView* view = pools->views[i];
        GLXViewRec* record = view && view->shown ? view->record : nullptr;
        if (!record || !record->fitMark) continue;
        const float r = record->radius, tx = record->translation[0], ty = record->translation[1];
        minX = std::min(minX, tx - r), maxX = std::max(maxX, tx + r);
        minY = std::min(minY, ty - r), maxY = std::max(maxY, ty + r);
        record->fitMark = 0;
        ++counted;
    }
    for (int32_t i = 0; i < pools->recordCount; ++i)
        if (pools->records[i]) pools->records[i]->fitMark = 0;
    // Nothing shown: nothing to fit (the empty box would zoom to nothing).
    if (counted == 0) {
        InvalGLXView(glx);
        return;
    }
    // The view stays centred on its origin, so the side reaching furthest counts twice: spheres
    // from -1 to 3 need a width of 6, not 4.
    const float width = 2 * std::max(std::fabs(maxX), std::fabs(minX));
    const float height = 2 * std::max(std::fabs(maxY), std::fabs(minY));
    const float a = glx->aspect > 0 ? glx->aspect : 1;
    const float availableWidth = a >= 1 ? initScale : initScale / a;
    const float availableHeight = a >= 1 ? initScale / a : initScale;
    const float before = glx->scale;
    // Only ever zoomed out, to 90 % of the room along the tighter side.
    if (width > 0 && a <= height / width) {
        // The room at the present zoom is the available height divided by the scale. With 4
        // available, scale 1 and a height of 5, the scale becomes 0.9 * 4 / 5 = 0.72, and the
        // scene then takes 3.6 of the 4.
        if (height > availableHeight / glx->scale) glx->scale = 0.9f * availableHeight / height;
    } else if (width > 0 && width > availableWidth / glx->scale) {
        glx->scale = 0.9f * availableWidth / width;
    }
    // The depth range depends on the scale, so it is recomputed for all views whenever the zoom
    // has changed.
    if (glx->scale != before) setNearAndFar(nullptr, glx);
    InvalGLXView(glx);
}

// The molecule's model matrix without the view's eye steps, in doubles.
static void moleculeModelMatrix(const _glx* glx, const _Molecule* molecule, double* m) {
    V_EmLoadIdentityd(m);
    auto then = [m](const double* step) {
        double product[16];
        // The product goes to its own array because `m` is also an input and would be overwritten
        // while still being read.
        V_MultMat4d(step, m, product);
        std::memcpy(m, product, sizeof product);
    };
    double step[16];
    V_EmLoadIdentityd(step);
    step[0] = step[5] = step[10] = glx->scale;
    then(step);
    V_EmLoadIdentityd(step);
    step[12] = glx->transX, step[13] = glx->transY, step[14] = glx->transZ;
    then(step);
    const GLXViewRec* record = molecule->view ? molecule->view->record : nullptr;
    if (record) {
        V_EmLoadIdentityd(step);
        step[12] = record->translation[0], step[13] = record->translation[1], step[14] = record->translation[2];
        then(step);
        V_EmLoadIdentityd(step);
        step[0] = step[5] = step[10] = record->scale;
        then(step);
        V_FtoDMat4(record->rotation, step);
        then(step);
    }
    V_EmLoadIdentityd(step);
    step[12] = -molecule->main->centre[0], step[13] = -molecule->main->centre[1], step[14] = -molecule->main->centre[2];
    then(step);
    V_FtoDMat4(molecule->viewMatrix, step);
    then(step);
}

// Turns a window position into molecule coordinates on the plane of depth 0, the one through the
// view's centre, by undoing the model matrix.
void Set2Dto3DPoint(_glx* glx, _Molecule* molecule, int h, int v, double* point) {
    // Window positions are mapped linearly to the projection's bounds: with width 400 and bounds
    // -2 to 2, h = 100 gives -1. Vertically 0 maps to orthoTop, since v counts downwards.
    const double p[3] = {static_cast<double>(h) / glx->width * (glx->orthoRight - glx->orthoLeft) + glx->orthoLeft,
                         static_cast<double>(v) / glx->height * (glx->orthoBottom - glx->orthoTop) + glx->orthoTop, 0};
    double m[16];
    moleculeModelMatrix(glx, molecule, m);
    float mf[16], inverse[16];
    for (int i = 0; i < 16; ++i) mf[i] = static_cast<float>(m[i]);
    // A singular matrix (scale 0) leaves the point at the window position.
    if (invert4(mf, inverse) != 0) {
        std::memcpy(point, p, sizeof p);
        return;
    }
    double inverseD[16];
    V_FtoDMat4(inverse, inverseD);
    V_Trans34d(p, inverseD, point);
}

// ============================================================ transforms

void GLXApplyViewSteps(_glx* glx, const _Molecule* molecule, bool stereoTurn) {
    const OGLProcs& gl = glx->oglProcs;
    gl.loadIdentityMatrix(glx);
    gl.translate(glx, 0, 0, -glx->eyeDistance);
    // The turn is placed between the eye distance and the zoom, so the scene swings 3 degrees
    // about the view's centre. Eyes 1 and 3 turn opposite ways; any other value gives no turn.
    if (stereoTurn && glx->eye == 1) glRotatef(-3, 0, 1, 0);
    if (stereoTurn && glx->eye == 3) glRotatef(3, 0, 1, 0);
    gl.scale(glx, glx->scale, glx->scale, glx->scale);
    gl.translate(glx, glx->transX, glx->transY, glx->transZ);
    const GLXViewRec* record = molecule->view ? molecule->view->record : nullptr;
    if (record) {
        gl.translate(glx, record->translation[0], record->translation[1], record->translation[2]);
        gl.scale(glx, record->scale, record->scale, record->scale);
        gl.multMatrixf(glx, record->rotation);
    }
    gl.translated(glx, -molecule->main->centre[0], -molecule->main->centre[1], -molecule->main->centre[2]);
}

void GLXApplyTransforms(_glx* glx, _Molecule* molecule) {
    GLXApplyViewSteps(glx, molecule, true);
    glx->oglProcs.multMatrixf(glx, molecule->viewMatrix);
}

// Both matrices are read back from OpenGL, so the result belongs to whatever transform is in force
// at the call; the point passes through the model-view matrix first, then the projection.
float* GLXTransform(_glx*, const float* point, float* out) {
    float mv[16], p[16], c[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    V_MultMat4(mv, p, c);
    V_Trans34(point, c, out);
    return out;
}

// Runs back and forth through the frames, turning at the ends: with 3 frames the indices go 0, 1,
// 2, 1, 0. Between the ends the stored direction decides. Fewer than 2 frames leave the index and
// direction as they are.
int GLXNextFrameIndex(int index, int count, int32_t* direction) {
    if (count < 2) return index;
    if (index >= count - 1) *direction = -1;
    else if (index <= 0) *direction = 1;
    return index + *direction;
}

// Advances an animation whose frames are separate molecules: the shown flag moves from the old
// view to the new one, which also becomes the glx's current view. A list that is too short, or
// whose current index is out of range, is left unchanged.
int GetNextAnimFrame(_MoleculeList* list) {
    if (!list) return 0;
    if (list->count < 2 || list->current < 0 || list->current >= list->count) return list->current;
    _MoleculeView* from = list->molecules[list->current]->view;
    if (from) from->shown = 0;
    list->current = GLXNextFrameIndex(list->current, list->count, &list->direction);
    if (_MoleculeView* to = list->molecules[list->current]->view) {
        to->shown = 1;
        // A frame that has not been on screen yet has no glx; it takes over that of the frame it
        // replaces, so the next draw finds it.
        if (!to->glx && from) to->glx = from->glx;
        if (to->glx) to->glx->current = to;
    }
    return list->current;
}

// Only the index moves, with no shown flags, because the frames are drawn in place of their
// molecule: drawScene picks the current one through vibrationFrame.
int GetNextVibFrame(_MoleculeList* list) {
    if (!list) return 0;
    list->current = GLXNextFrameIndex(list->current, list->count, &list->direction);
    return list->current;
}

// ================================================================ legend

int GLXLegendEntries(int displayMode, int levels, float maximum, float minimum, int entries[256], double values[256]) {
    int count = 0;
    const double range = static_cast<double>(maximum) - minimum;
    if (displayMode == 1) {
        // Fewer than two levels: the bar without labels.
        if (levels < 2) return 0;
        // Labels start at the bottom colour. With 4 levels from 0 to 3, e is 85, so entries 0, 85,
        // 170 and 255 get the values 0, 1, 2 and 3. With more than 257 levels e is 0 and the loop
        // adds nothing.
        const int e = 256 / (levels - 1);
        for (int k = 0; e > 0 && k * e <= 255 && count < 256; ++k, ++count) {
            entries[count] = k * e;
            values[count] = minimum + k * range / (levels - 1);
        }
    } else {
        if (levels < 1) return 0;
        // Each level is marked at the middle of its band: 5 levels from 0 to 10 give v = 51 and d
        // = 2, so entries 25, 76, 127, 178 and 229 stand for 1, 3, 5, 7 and 9. Above 255 levels v
        // is 0 and there are no entries.
        const int v = 255 / levels;
        const double d = range / levels;
        for (int k = 0; v > 0 && v / 2 + k * v <= 255 && count < 256; ++k, ++count) {
            entries[count] = v / 2 + k * v;
            values[count] = minimum + d / 2 + k * d;
        }
    }
    return count;
}

// Draws the legend as part of the window, not the molecule: under an identity model-view matrix,
// just behind the near plane so that it lies in front of the scene. legend[0] and legend[1] place
// it as fractions of the window's width and height from the centre; legend[2] is the bar's height
// as a fraction of the window's.
void GLXDrawLegend(_glx* glx, const float legend[3], int shown, int displayMode, int levels, float maximum,
                   float minimum, int selected) {
    if (!shown) return;
    const OGLProcs& gl = glx->oglProcs;
    const int wasLit = glx->lightingOn;
    GLXLights(glx, 0);
    gl.pushMatrix(glx);
    gl.loadIdentityMatrix(glx);
    float width, height, depth;
    if (glx->orthographic) {
        width = glx->orthoRight - glx->orthoLeft;
        height = glx->orthoTop - glx->orthoBottom;
        depth = glx->zNear + 0.01f;
    } else {
        // Dividing by 360 turns the full angle in degrees into half of it in radians: a field of
        // view of 60 gives tan 30°, about 0.577, so at zNear 10 the window is about 11.5 high
        // there. Width follows from aspect, which is height over width.
        const float g = glx->zNear * static_cast<float>(std::tan(glx->fieldOfView * M_PI / 360));
        height = 2 * g;
        width = 2 * g / glx->aspect;
        depth = glx->zNear * 1.01f;
    }
    gl.translate(glx, legend[0] * width, legend[1] * height, 0);
    // Both axes scale by the height, so the bar keeps its proportions in any window shape; depth
    // is left at 1, or the legend would leave its place behind the near plane.
    gl.scale(glx, legend[2] * height, legend[2] * height, 1);
    // Puts table entry 0 at -0.5 and entry 255 at 0.5, so the bar is one unit high before scaling.
    auto entryY = [](int i) { return -0.5f + static_cast<float>(i) / 255.0f; };
    auto colour = [&](int i) {
        uint8_t r, g, b, a;
        unpackColor(pLUT[i].packed, &r, &g, &b, &a);
        gl.color3ub(glx, r, g, b);
    };
    auto label = [&](int i, double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", value);
        // The colour has to be set before the raster position, because OpenGL fixes the colour of
        // raster text at that moment.
        colour(i);
        gl.rasterPos3f(glx, -0.006f, entryY(i), -depth);
        drawGLString(glx, text);
    };
    if (displayMode == 1) {
        gl.begin(glx, GL_TRIANGLE_STRIP);
        for (int i = 0; i < 256; ++i) {
            colour(i);
            gl.vertex3f(glx, -0.15f, entryY(i), -depth);
            gl.vertex3f(glx, -0.03f, entryY(i), -depth);
        }
        gl.end(glx);
    }
    int entries[256];
    double values[256];
    const int count = GLXLegendEntries(displayMode, levels, maximum, minimum, entries, values);
    for (int k = 0; k < count; ++k) {
        // Outside mode 1 there is no continuous bar; each level is a line in its own colour beside
        // its label.
        if (displayMode != 1) {
            colour(entries[k]);
            gl.begin(glx, GL_LINES);
            gl.vertex3f(glx, -0.15f, entryY(entries[k]), -depth);
            gl.vertex3f(glx, -0.03f, entryY(entries[k]), -depth);
            gl.end(glx);
        }
        label(entries[k], values[k]);
    }
    if (selected) {
        gl.color3ub(glx, 160, 160, 0);
        gl.begin(glx, GL_LINE_LOOP);
        gl.vertex3f(glx, -0.162f, -0.52f, -depth);
        gl.vertex3f(glx, -0.018f, -0.52f, -depth);
        gl.vertex3f(glx, -0.018f, 0.52f, -depth);
        gl.vertex3f(glx, -0.162f, 0.52f, -depth);
        gl.end(glx);
    }
    gl.popMatrix(glx);
    // Lighting comes back only if it was on at the call, so the caller's state is unchanged.
    if (wasLit) GLXLights(glx, 1);
}
