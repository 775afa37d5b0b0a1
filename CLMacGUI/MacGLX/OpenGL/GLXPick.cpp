// Point picks through GL selection (see GLXPick.h).
#include "CLMacGUI/MacGLX/OpenGL/GLXPick.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/MacGLX/OpenGL/PlotDraw.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

constexpr uint32_t kDefaultCapWords = 1u << 24;
constexpr int kPickBoxPixels = 10;

PickResult gPick = {kPickMiss, nullptr, 0, 0, 0};
bool gPickCulling = true;
GLuint* gSelectBuf = nullptr;
uint32_t gSelectBufSize = 0;  // words allocated; a pass may use fewer
uint32_t gSelectBufCap = kDefaultCapWords;

struct Hit {
    GLuint depth;
    GLuint names[4];  // molecule, kind, entity, part (0 when absent)
};

bool growBuffer(uint32_t words) {
    if (words <= gSelectBufSize) return true;
    auto* grown = static_cast<GLuint*>(std::realloc(gSelectBuf, size_t(words) * sizeof(GLuint)));
    if (!grown) return false;
    gSelectBuf = grown;
    gSelectBufSize = words;
    return true;
}

// The six planes of the pick box in the molecule's coordinates (from the
// current model-view and pick projection), each normalised so that its
// value at a point is the distance inside the box.
struct PickRegion {
    float planes[6][4];
};

PickRegion pickRegion() {
    float mv[16], p[16], c[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, mv);
    glGetFloatv(GL_PROJECTION_MATRIX, p);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            c[j * 4 + i] = p[i] * mv[j * 4] + p[4 + i] * mv[j * 4 + 1] + p[8 + i] * mv[j * 4 + 2] + p[12 + i] * mv[j * 4 + 3];
    PickRegion region;
    for (int k = 0; k < 6; ++k) {
        const int row = k / 2;
        const float sign = k % 2 ? -1.0f : 1.0f;
        float* plane = region.planes[k];
        for (int j = 0; j < 4; ++j) plane[j] = c[j * 4 + 3] + sign * c[j * 4 + row];
        const float length = std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
        for (int j = 0; j < 4 && length > 0; ++j) plane[j] /= length;
    }
    return region;
}

// False when every point within `radius` of the segment from a to b lies
// outside the pick box: its pick shape cannot be hit and need not be drawn.
bool mayHit(const PickRegion& region, const _Center* a, const _Center* b, float radius) {
    if (!gPickCulling) return true;
    for (const float* plane : region.planes) {
        auto inside = [plane](const _Center* c) {
            return plane[0] * float(c->x) + plane[1] * float(c->y) + plane[2] * float(c->z) + plane[3];
        };
        // A hundredth of an angstrom to spare against rounding.
        if (inside(a) < -radius - 0.01f && inside(b) < -radius - 0.01f) return false;
    }
    return true;
}

// The radius around the atom that holds its pick shape; negative for a
// shape of unknown size (never skipped).
float atomPickBound(const _glx* g, const _Center* atom) {
    const CenterProc pick = atom->pickProc;
    const int model = pick == OGLPickBallWireCenter ? 1
                      : pick == OGLPickTubeCenter   ? 2
                      : pick == OGLPickBallSpokeCenter ? 3
                      : pick == OGLPickSpaceFillCenter ? 4
                                                       : -1;
    return model < 0 ? -1 : OGLGetCenterDrawnRadius(g, atom, model, 0);
}

// The radius around the bond's axis that holds its pick prisms; negative
// when unknown.
float bondPickBound(const _glx* g, const _Link* bond) {
    if (bond->pick == OGLPickWireLink) return 0.1f;
    if (bond->pick == OGLPickSpokeLink) return g->tubeRadius;
    return -1;
}

// Parts that are records are handles; surface and slice parts are numbers.
bool partIsRecord(int32_t kind) {
    return kind == kElemBond || kind == kElemHBond || kind == kElemResidue || kind == kElemGroup;
}

// The shown slices under (0x8000, slice, triangle) and their legends under
// (0x10000, slice).
void pickSlices(_glx* g, _Molecule* m) {
    const OGLProcs& gl = g->oglProcs;
    for (const _IsoEntity* entity = m->isoEntities; entity; entity = entity->next) {
        if (entity->kind != 3 || entity->disp != 1 || !entity->hosts || entity->hostCount < 1) continue;
        if (!entity->hosts[0] || entity->hosts[0]->kind != kIsoHostSlice || !entity->hosts[0]->data) continue;
        const auto* slice = static_cast<const SliceRec*>(entity->hosts[0]->data);
        gl.pushMatrix(g);
        gl.pushName(g, kElemSlice);
        GLXPushRecordName(g, slice);
        GLXTransformSlice(g, slice, m);
        OGLPickSlice(g, slice);
        gl.popName(g);
        gl.popName(g);
        gl.popMatrix(g);
        if (slice->legendShown) {
            gl.pushName(g, kElemSliceLegend);
            GLXPushRecordName(g, slice);
            GLXDrawLegend(g, slice->legend, 1, slice->dmode == 0x40000002 ? slice->dmode : 1, slice->levels,
                          slice->maximum, slice->minimum, 0);
            gl.popName(g);
            gl.popName(g);
        }
    }
}

void pickOneMolecule(_glx* g, _Molecule* m) {
    const OGLProcs& gl = g->oglProcs;
    SetGLXCurFont(g, &m->labelFont);
    resetPickProjection(g);
    GLXLights(g, 0);
    gl.pushMatrix(g);
    // The molecule slot: its handle replaces the name under it.
    gl.popName(g);
    GLXPushRecordName(g, m);
    GLXApplyTransforms(g, m);
    // The corners of the molecule's volume box, each named by its number;
    // the box's edges and sides are named on past 8 and are not corners.
    if (m->boxes[0].show) {
        gl.pushName(g, kElemBoxCorner);
        drawBoundVolume(g, &m->boxes[0]);
        gl.popName(g);
    }
    // Each shown group under (0x200000, group), its drawing naming the atom.
    for (int32_t i = 0; i < m->groupCount; ++i) {
        _ObjectGroup* group = m->groups[i];
        if (!group || !group->flag || !group->drawProc) continue;
        gl.pushName(g, kElemGroup);
        GLXPushRecordName(g, group);
        group->drawProc(g, group);
        gl.popName(g);
        gl.popName(g);
    }
    // Atoms and bonds whose pick shapes lie wholly outside the pick box
    // are passed over: they could not be hit.
    const PickRegion region = pickRegion();
    _Structure* s = m->main;
    gl.pushName(g, kElemAtom);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* atom = s->centres[i];
        if (!atom->pickProc) continue;
        const float bound = atomPickBound(g, atom);
        if (bound < 0 || mayHit(region, atom, atom, bound)) atom->pickProc(g, atom);
    }
    gl.popName(g);
    gl.pushName(g, kElemBond);
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* bond = s->links[i];
        if (!bond->pick) continue;
        const float bound = bondPickBound(g, bond);
        if (bound < 0 || !bond->a || !bond->b || mayHit(region, bond->a, bond->b, bound)) bond->pick(g, bond, 0);
    }
    gl.popName(g);
    gl.pushName(g, kElemHBond);
    for (int32_t i = 0; i < m->hLinkCount; ++i)
        if (m->hLinks[i]->pick) m->hLinks[i]->pick(g, m->hLinks[i], 0);
    gl.popName(g);
    if (g->displayFlags & kGLXConstraints) {
        for (int32_t i = 0; i < m->constraintCount; ++i) {
            _Constraint* k = m->constraints[i];
            if (!k->pickProc) continue;
            gl.pushName(g, GLuint((k->kind & 0xFF) * 0x10));
            k->pickProc(g, k);
            gl.popName(g);
        }
    }
    if (g->displayFlags & kGLXPoints) {
        gl.pushName(g, kElemPoint);
        GLXDrawPoints(g, m);
        gl.popName(g);
    }
    OGLDrawTransitions(g, m);
    if (g->displayFlags & kGLXPlanes) GLXPickPlanes(g, m);
    if (s->ribbonWord & 0x1) {
        if (m->nucleotideCount > 0) OGLDrawNucleotideRibbons(g, m);
        if (m->peptideCount > 0) OGLDrawPeptideRibbons(g, m);
    }
    if (g->displayFlags & kGLXSlices) pickSlices(g, m);
    if (g->displayFlags & kGLXSurfaces) OGLPickSurface(g, m);
    // The plots of the list the view shows, named (kind, plot or curve,
    // point) under the molecule.
    if ((g->displayFlags & kGLXPlots) && g->current && g->current->molecule == m && g->current->list)
        PlotDrawAll(g->current->list);
    gl.popMatrix(g);
}

// Reads the hit records of a pass, each by its own name count, never past
// the count of words the pass wrote.
std::vector<Hit> readHits(const _glx* g, GLint hits, uint32_t words) {
    std::vector<Hit> out;
    uint32_t at = 0;
    for (GLint h = 0; h < hits; ++h) {
        if (at + 3 > words) break;
        GLuint count = gSelectBuf[at];
        GLuint depth = gSelectBuf[at + 1];
        if (uint64_t(at) + 3 + count > words) break;
        Hit hit{depth, {0, 0, 0, 0}};
        for (GLuint k = 0; k < count && k < 4; ++k) hit.names[k] = gSelectBuf[at + 3 + k];
        at += 3 + count;
        // Every record name must be a live handle of this pass; of a box
        // only the corners 1 to 8 count.
        if (!GLXRecordOfName(g, hit.names[0])) continue;
        if (hit.names[1] == GLuint(kElemBoxCorner) && (hit.names[2] < 1 || hit.names[2] > 8)) continue;
        out.push_back(hit);
    }
    return out;
}

}  // namespace

void GLXSetPickCulling(bool on) { gPickCulling = on; }

void GLXSetSelectBufferCap(uint32_t words) { gSelectBufCap = words ? words : kDefaultCapWords; }

void GLXReleasePickBuffer() {
    std::free(gSelectBuf);
    gSelectBuf = nullptr;
    gSelectBufSize = 0;
}

uint32_t GLXPickBufferWords() { return gSelectBufSize; }

const PickResult* pickMolecule(_MoleculeView* view, Point point, int all) {
    gPick = PickResult{kPickMiss, nullptr, 0, 0, 0};
    _glx* g = view ? view->glx : nullptr;
    if (!g || !view->molecule || !view->molecule->main) return &gPick;
    std::vector<_Molecule*> molecules;
    int64_t atoms = 0;
    if (all && g->pools) {
        for (int32_t i = 0; i < g->pools->viewCount; ++i) {
            _MoleculeView* v = g->pools->views[i];
            if (v->shown && v->molecule && v->molecule->main) molecules.push_back(v->molecule);
        }
    } else {
        molecules.push_back(view->molecule);
    }
    for (_Molecule* m : molecules) atoms += m->main->centreCount;
    uint32_t words = uint32_t(std::min<uint64_t>(uint64_t(6) * uint64_t(atoms) + 8192, gSelectBufCap));
    if (!growBuffer(words)) return &gPick;

    const OGLProcs& gl = g->oglProcs;
    g->pickPoint = point;
    GLint hits = -1;
    // A pass that overflows the buffer is drawn again into a larger one, up
    // to the cap; then it counts as a miss.
    for (;;) {
        std::memset(gSelectBuf, 0, size_t(words) * sizeof(GLuint));
        gl.pushMatrix(g);
        glSelectBuffer(GLsizei(words), gSelectBuf);
        glRenderMode(GL_SELECT);
        g->picking = 1;
        GLXResetNames(g);
        gl.initNames(g);
        gl.pushName(g, 0);
        for (_Molecule* m : molecules) pickOneMolecule(g, m);
        hits = glRenderMode(GL_RENDER);
        g->picking = 0;
        gl.popMatrix(g);
        resetProjection(g);
        gl.loadIdentityMatrix(g);
        if (hits >= 0) break;
        if (words >= gSelectBufCap) {
            hits = 0;
            break;
        }
        words = uint32_t(std::min<uint64_t>(uint64_t(words) * 2, gSelectBufCap));
        if (!growBuffer(words)) {
            hits = 0;
            break;
        }
    }
    g->pickHits = hits;
    std::vector<Hit> list = readHits(g, hits, words);
    if (list.empty()) return &gPick;
    // An atom wins over the bond halves that end on it. Every push of a
    // record takes a new handle, so records are compared, not handles.
    for (Hit& h : list) {
        if (h.names[1] != GLuint(kElemBond)) continue;
        const void* end = GLXRecordOfName(g, h.names[3]);
        if (!end) continue;
        for (const Hit& other : list)
            if (other.names[1] == GLuint(kElemAtom) && GLXRecordOfName(g, other.names[2]) == end)
                h.depth = 0xFFFFFFFFu;
    }
    std::stable_sort(list.begin(), list.end(), [](const Hit& a, const Hit& b) { return a.depth < b.depth; });
    const Hit& nearest = list.front();
    auto* m = static_cast<_Molecule*>(const_cast<void*>(GLXRecordOfName(g, nearest.names[0])));
    int32_t kind = int32_t(nearest.names[1]);
    // A box corner is its number; every other entity is a record.
    const bool corner = kind == kElemBoxCorner;
    const void* entity = corner ? nullptr : GLXRecordOfName(g, nearest.names[2]);
    if (!m || (!corner && !entity)) return &gPick;
    gPick.status = kPickHit;
    gPick.molecule = m;
    gPick.kind = kind;
    gPick.entity = corner ? uintptr_t(nearest.names[2]) : reinterpret_cast<uintptr_t>(entity);
    gPick.part = partIsRecord(kind) ? reinterpret_cast<uintptr_t>(GLXRecordOfName(g, nearest.names[3]))
                                    : uintptr_t(nearest.names[3]);
    return &gPick;
}
