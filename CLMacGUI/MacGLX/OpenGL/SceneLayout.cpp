// Molecules side by side in a view; see SceneLayout.h.
#include "CLMacGUI/MacGLX/OpenGL/SceneLayout.h"

#include <algorithm>
#include <cfloat>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/MacGLX/OpenGL/ViewHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/MoleculeCentres.h"

namespace {

// Room left between a placed list and the molecules beside it, in the
// scene's units (angstroms at scale 1).
constexpr float kSideGap = 1.0f;
// Least half-width of the empty place of a new document: room for a few
// fragments before they reach what stands beside it.
constexpr float kEmptyPlaceRoom = 8.0f;

// The molecule's sphere in the scene, brought up to date with its atoms
// and shown surfaces; false without a transform.
bool sphereOf(_Molecule* molecule, float* x, float* y, float* radius) {
    GLXViewRec* record = molecule && molecule->view ? molecule->view->record : nullptr;
    if (!record || !molecule->main) return false;
    encompassingSphere(molecule);
    *x = record->translation[0];
    *y = record->translation[1];
    *radius = record->radius * record->scale;
    return true;
}

void widen(SceneBox* box, float x, float y, float radius) {
    box->minX = std::min(box->minX, x - radius), box->maxX = std::max(box->maxX, x + radius);
    box->minY = std::min(box->minY, y - radius), box->maxY = std::max(box->maxY, y + radius);
}

constexpr SceneBox kEmptyBox = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};

// The box of every molecule of the list, shown or not: any of them may be
// made current in the same place.
bool listBox(_MoleculeList* list, SceneBox* box) {
    *box = kEmptyBox;
    bool any = false;
    for (int32_t i = 0; i < list->count; ++i) {
        float x, y, r;
        if (!sphereOf(list->molecules[i], &x, &y, &r)) continue;
        widen(box, x, y, r);
        any = true;
    }
    return any;
}

bool overlap(const SceneBox& a, const SceneBox& b) {
    return a.minX < b.maxX && b.minX < a.maxX && a.minY < b.maxY && b.minY < a.maxY;
}

// Moves the list's transforms by (dx, dy), each shared transform once.
void moveList(_MoleculeList* list, float dx, float dy) {
    std::vector<GLXViewRec*> moved;
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* m = list->molecules[i];
        GLXViewRec* record = m && m->view ? m->view->record : nullptr;
        if (!record || std::find(moved.begin(), moved.end(), record) != moved.end()) continue;
        record->translation[0] += dx;
        record->translation[1] += dy;
        moved.push_back(record);
    }
}

// The view's room at scale 1, in the scene's units: its shorter side is
// initScale long (aspect is height over width).
void roomOf(const _glx* glx, float* width, float* height) {
    const float aspect = glx->aspect > 0 ? glx->aspect : 1;
    *width = aspect < 1 ? initScale / aspect : initScale;
    *height = aspect < 1 ? initScale : initScale * aspect;
}

// A part of the view (view pixels) as a part of its room at scale 1: its
// size and its middle's offset from the view's middle.
struct SightRoom {
    float width, height, dx, dy;
};
SightRoom sightRoom(const _glx* glx, const PlotViewBox& area) {
    float width, height;
    roomOf(glx, &width, &height);
    if (glx->width <= 0 || glx->height <= 0) return {width, height, 0, 0};
    const float x = width / float(glx->width), y = height / float(glx->height);
    return {float(area.right - area.left) * x, float(area.bottom - area.top) * y,
            float((area.left + area.right) / 2 - glx->width / 2.0) * x,
            -float((area.top + area.bottom) / 2 - glx->height / 2.0) * y};
}

// The box of what the view draws: every shown molecule, or while the view
// builds (buildFlag) only the current one, the others being left undrawn.
bool drawnSceneBox(_glx* glx, SceneBox* box) {
    if (!glx->buildFlag) return ShownSceneBox(glx, nullptr, box);
    float x, y, r;
    if (!glx->current || !sphereOf(glx->current->molecule, &x, &y, &r)) return false;
    *box = kEmptyBox;
    widen(box, x, y, r);
    return true;
}

// Shows the scene's point (x, y) in the middle of the part of the view in
// sight, at the view's scale.
void centreIn(_glx* glx, const SightRoom& sight, float x, float y) {
    const float scale = glx->scale > 0 ? glx->scale : 1;
    glx->transX = sight.dx / scale - x;
    glx->transY = sight.dy / scale - y;
}

void centreInSight(_glx* glx, float x, float y) { centreIn(glx, sightRoom(glx, OVViewAreaInSight(glx)), x, y); }

}  // namespace

bool ShownSceneBox(_glx* glx, const _MoleculeList* except, SceneBox* box) {
    *box = kEmptyBox;
    if (!glx || !glx->pools) return false;
    bool any = false;
    MolEntityPools* pools = glx->pools;
    for (int32_t i = 0; i < pools->viewCount; ++i) {
        _MoleculeView* view = pools->views[i];
        if (!view || !view->shown || !view->molecule || (except && view->list == except)) continue;
        float x, y, r;
        if (!sphereOf(view->molecule, &x, &y, &r)) continue;
        widen(box, x, y, r);
        any = true;
    }
    return any;
}

bool ShownSceneBoxInView(_glx* glx, PlotViewBox* box) {
    SceneBox scene;
    if (!glx || glx->width <= 0 || glx->height <= 0 || !drawnSceneBox(glx, &scene) || scene.maxX <= scene.minX)
        return false;
    float width, height;
    roomOf(glx, &width, &height);
    const double x = glx->width / double(width) * glx->scale, y = glx->height / double(height) * glx->scale;
    *box = {glx->width / 2.0 + (glx->transX + scene.minX) * x, glx->height / 2.0 - (glx->transY + scene.maxY) * y,
            glx->width / 2.0 + (glx->transX + scene.maxX) * x, glx->height / 2.0 - (glx->transY + scene.minY) * y};
    return true;
}

void GLXFitScene(_glx* glx, int zoomIn) {
    // Fitted to the part of the view that palettes and other windows leave
    // in sight.
    if (glx) GLXFitSceneInArea(glx, OVViewAreaInSight(glx), zoomIn);
}

void GLXFitSceneInArea(_glx* glx, const PlotViewBox& area, int zoomIn) {
    if (!glx) return;
    SceneBox box;
    if (drawnSceneBox(glx, &box)) {
        const SightRoom sight = sightRoom(glx, area);
        const float width = box.maxX - box.minX, height = box.maxY - box.minY;
        float fit = FLT_MAX;
        if (width > 0) fit = std::min(fit, 0.9f * sight.width / width);
        if (height > 0) fit = std::min(fit, 0.9f * sight.height / height);
        if (fit < FLT_MAX && (zoomIn || glx->scale > fit)) glx->scale = fit;
        centreIn(glx, sight, (box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2);
        setNearAndFar(nullptr, glx);
    }
    InvalGLXView(glx);
}

namespace {

bool listHasAtoms(const _MoleculeList* list, const _Molecule* molecule) {
    if (!list) return molecule->main->centreCount > 0;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i] && list->molecules[i]->main && list->molecules[i]->main->centreCount > 0) return true;
    return false;
}

// An empty molecule: an empty list whose place would cover what is shown
// gets a place to the right of it, level with its middle, at least
// kEmptyPlaceRoom (or half the height of what is shown) from it; the view
// is then centred on the molecule's place, in the part in sight, at the
// scale a small molecule opened alone is shown at (what the builder puts
// there first is drawn full size, however far out the view was zoomed to
// hold the others).
void showEmptyMolecule(_Molecule* molecule, _MoleculeList* list, _glx* glx) {
    GLXViewRec* record = molecule->view ? molecule->view->record : nullptr;
    if (!record) return;
    SceneBox others;
    if (!listHasAtoms(list, molecule) && ShownSceneBox(glx, list, &others)) {
        const float x = record->translation[0], y = record->translation[1];
        // A place already clear of the others (a list emptied) is kept.
        if (overlap({x - kSideGap, y - kSideGap, x + kSideGap, y + kSideGap}, others)) {
            const float room = std::max(kEmptyPlaceRoom, (others.maxY - others.minY) / 2);
            record->translation[0] = others.maxX + kSideGap + room;
            record->translation[1] = (others.minY + others.maxY) / 2;
        }
    }
    glx->scale = kDefaultViewScale;
    centreInSight(glx, record->translation[0], record->translation[1]);
    setNearAndFar(nullptr, glx);
    InvalGLXView(glx);
}

}  // namespace

void CenterNewMoleculeInGLX(_Molecule* molecule, _glx* glx, SceneFit fit) {
    if (!molecule || !molecule->main || !glx) return;
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    centerMolecule(molecule);
    boundMolecule(molecule);
    if (molecule->main->centreCount == 0) {
        showEmptyMolecule(molecule, list, glx);
        return;
    }
    SceneBox others, mine;
    bool moved = false;
    if (list && ShownSceneBox(glx, list, &others) && listBox(list, &mine) && overlap(mine, others)) {
        const float dx = others.maxX + kSideGap - mine.minX;
        const float dy = (others.minY + others.maxY) / 2 - (mine.minY + mine.maxY) / 2;
        moveList(list, dx, dy);
        mine = {mine.minX + dx, mine.minY + dy, mine.maxX + dx, mine.maxY + dy};
        moved = true;
    }
    if (fit == kSceneFitAll) {
        GLXFitScene(glx, 0);
        return;
    }
    if (moved) centreInSight(glx, (mine.minX + mine.maxX) / 2, (mine.minY + mine.maxY) / 2);
    InvalGLXView(glx);
}
