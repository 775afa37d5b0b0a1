// Property slices: the sheet and its frame, sampling and colours, the
// transform motions, sharing one transform over a list, and reading off a
// value at a picked point.
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "CLMacGUI/documents/IoHooks.h"
#include "CLMacGUI/documents/MoleculeList.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/surfaces/Surfaces.h"

namespace {

// buildFrame emits two rings of 10 points and two sets of four walls with 4 points each: 10 + 16 +
// 10 + 16 = 52 points in 1 + 4 + 1 + 4 = 10 strips. These counts must change together with it.
constexpr int kFramePointsPerLayer = 52;
constexpr int kFrameStripsPerLayer = 10;
constexpr float kSampleStep = 0.033898305f;  // 2/59: 60 samples span -1 to 1

// ------------------------------------------------------------ matrices
// Column-major 4 x 4 matrices; a product's right factor applies to a point
// first, as in OpenGL.

struct Mat4 {
    // The element at a row and column is m[4 * col + row], which puts a translation in m[12] to
    // m[14].
    double m[16];
};

Mat4 identity() {
    Mat4 r{};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[4 * k + row] * b.m[4 * col + k];
            r.m[4 * col + row] = sum;
        }
    return r;
}

Mat4 translation(double x, double y, double z) {
    Mat4 r = identity();
    r.m[12] = x, r.m[13] = y, r.m[14] = z;
    return r;
}

Mat4 scaling(double s) {
    Mat4 r = identity();
    r.m[0] = r.m[5] = r.m[10] = s;
    return r;
}

Mat4 fromFloats(const float* f) {
    Mat4 r;
    for (int k = 0; k < 16; ++k) r.m[k] = f[k];
    return r;
}

void toFloats(const Mat4& a, float* f) {
    for (int k = 0; k < 16; ++k) f[k] = static_cast<float>(a.m[k]);
}

// Turns a change N of the slice seen in view coordinates back into the
// slice's matrix. A is the slice in view coordinates, normalised: its
// translation taken out (tA) and its 3 x 3 part divided by its first row's
// length e; `change(tA, e, A)` gives the new slice in view coordinates.
template <typename Change>
void changeInView(float* matrix, const _Molecule* molecule, Change change) {
    // Without a view the view transform is the identity with scale 1, and a scale of 0 is also
    // taken as 1, because the inverse below divides by it.
    const GLXViewRec* view = molecule && molecule->view ? molecule->view->record : nullptr;
    const double s = view && view->scale != 0 ? view->scale : 1.0;
    const double* c = molecule && molecule->main ? molecule->main->centre : nullptr;
    const Mat4 t = view ? translation(view->translation[0], view->translation[1], view->translation[2]) : identity();
    const Mat4 r = view ? fromFloats(view->rotation) : identity();
    const Mat4 centre = c ? translation(-c[0], -c[1], -c[2]) : identity();
    // Read from the right: the slice's matrix takes a sheet point to molecule coordinates, the
    // molecule's centre moves to the origin, and then the view's rotation, scale and translation
    // apply.
    Mat4 a = t * scaling(s) * r * centre * fromFloats(matrix);
    // One row's length stands for the whole size, which presumes equal scaling on all axes. The
    // matrix set by makeSlice has the first row 0, 0, -2, so e is 2 under a view of scale 1
    // without rotation.
    const double e = std::sqrt(a.m[0] * a.m[0] + a.m[4] * a.m[4] + a.m[8] * a.m[8]);
    const Mat4 tA = translation(a.m[12], a.m[13], a.m[14]);
    // With the translation held apart in tA, a change works about the slice's own centre instead
    // of swinging it around the view's origin.
    a.m[12] = a.m[13] = a.m[14] = 0;
    // A slice shrunk to nothing has e = 0; its matrix is left undivided to avoid NaN in every
    // element.
    if (e > 0)
        for (int col = 0; col < 3; ++col)
            for (int row = 0; row < 3; ++row) a.m[4 * col + row] /= e;
    const Mat4 n = change(tA, e, a);
    // The transpose serves as the inverse, which holds as long as the view's rotation carries no
    // scale or translation of its own.
    Mat4 rT = r;
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) rT.m[4 * col + row] = r.m[4 * row + col];
    // The inverses of the view's factors stand in the opposite order, so a change that just
    // returns tA * scaling(e) * a gives back the original matrix, apart from rounding.
    const Mat4 back = (c ? translation(c[0], c[1], c[2]) : identity()) * rT * scaling(1 / s) *
                      (view ? translation(-view->translation[0], -view->translation[1], -view->translation[2])
                            : identity());
    toFloats(back * n, matrix);
}

// ------------------------------------------------------------ records

MolEntityPools* poolsOf(const _Molecule* molecule) {
    // The list's pools come first, then those of the view's hook. Null means that transforms live
    // on the plain heap, and takeTransform and dropTransform both follow that choice.
    if (!molecule || !molecule->view) return nullptr;
    if (molecule->view->list && molecule->view->list->pools) return molecule->view->list->pools;
    return OVGetIoHooks().viewPools ? OVGetIoHooks().viewPools(molecule->view) : nullptr;
}

GLXViewRec* takeTransform(MolEntityPools* pools) {
    GLXViewRec* record = nullptr;
    if (pools) return addGLXView(&record, pools) == 0 ? record : nullptr;
    record = static_cast<GLXViewRec*>(std::calloc(1, sizeof(GLXViewRec)));
    if (record) initGLXView(record);
    return record;
}

// Gives back one reference. A record must be returned with the same pools value it was taken with,
// or a pooled record would reach free(). On the heap it is freed with its last reference.
void dropTransform(GLXViewRec** record, MolEntityPools* pools) {
    if (!*record) return;
    if (pools) {
        freeGLXView(record, pools);
        return;
    }
    if (--(*record)->references <= 0) std::free(*record);
    *record = nullptr;
}

// The transform's rotation array holds the slice's full 4 x 4 matrix, translation included, not
// just a turn.
const float* matrixOf(const SliceRec* slice) { return slice->transform ? slice->transform->rotation : nullptr; }

// Clearing the pointer after the free lets freeSliceData run repeatedly on the same slice.
void freeArray(float** array) {
    std::free(*array);
    *array = nullptr;
}

// The slice the matching entity of another molecule shows, or null.
SliceRec* matchingSlice(const _IsoEntity* entity, _Molecule* other) {
    // Only the first host counts, and its kind is checked before the cast because the data pointer
    // says nothing about what it points to.
    const _IsoEntity* match = entity ? GetSimilarIsoEntity(entity, other) : nullptr;
    if (!match || match->hostCount < 1 || !match->hosts[0] || match->hosts[0]->kind != kIsoHostSlice) return nullptr;
    return static_cast<SliceRec*>(match->hosts[0]->data);
}

// With apply-to-all, the slice moves with the matching slice of the list's
// current molecule: one reference of that transform, the previous shared one
// given back.
void shareTransform(_Molecule* molecule, const _IsoEntity* entity, SliceRec* slice) {
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    if (!list || !(list->globalFlags & kListGlobalSurf) || list->current < 0 || list->current >= list->count) return;
    _Molecule* current = list->molecules[list->current];
    if (!current || current == molecule || !validMolecule(current)) return;
    SliceRec* other = matchingSlice(entity, current);
    // When both already use the same record nothing is done; going on would count the reference
    // twice.
    if (!other || !other->transform || other->transform == slice->transform) return;
    // Only a borrowed transform is given back here. The slice's own record stays in ownTransform,
    // ready for when sharing ends.
    if (slice->transform != slice->ownTransform) dropTransform(&slice->transform, slice->pools);
    slice->transform = other->transform;
    ++slice->transform->references;
}

// Without apply-to-all this is the molecule's own radius. With it, the largest radius of the list
// is used, so slices on one shared transform agree on its scale: radii 3 and 5 give 5 for both.
float reachOf(_Molecule* molecule) {
    _MoleculeList* list = molecule->view ? molecule->view->list : nullptr;
    if (!list || !(list->globalFlags & kListGlobalSurf)) return molecule->main ? float(molecule->main->radius) : 0;
    double reach = 0;
    for (int32_t i = 0; i < list->count; ++i)
        if (list->molecules[i] && list->molecules[i]->main) reach = std::max(reach, list->molecules[i]->main->radius);
    return static_cast<float>(reach);
}

// The property range: "PVAL=<min>@<max>" of the entity, else the volume's.
void propertyRange(const _IsoEntity* entity, SliceRec* slice) {
    // If the entity names no range and there is no volume, the slice keeps the minimum and maximum
    // it had.
    if (GetIEPropRange(entity, &slice->minimum, &slice->maximum)) return;
    if (slice->volume) MinMaxVolume(slice->volume, &slice->minimum, &slice->maximum);
}

// ------------------------------------------------------------ frame

void setPoint(float* array, int index, float x, float y, float z) {
    array[3 * index] = x, array[3 * index + 1] = y, array[3 * index + 2] = z;
}

// The ten strips of one layer's frame around the square of half-width 1
// (inner edge) and 1.04 (outer edge), between zt and zb.
void buildFrame(SliceRec* slice, int layer, float z) {
    const float zt = z + 0.02f, zb = z - 0.02f, in = 1.0f, out = 1.04f;
    // Layers lie one after another in the shared arrays, each starting 52 points, or 156 floats,
    // after the previous one.
    float* p = slice->framePoints + 3 * kFramePointsPerLayer * layer;
    float* n = slice->frameNormals + 3 * kFramePointsPerLayer * layer;
    int k = 0;
    auto put = [&](float x, float y, float zz, float nx, float ny, float nz) {
        setPoint(p, k, x, y, zz);
        setPoint(n, k, nx, ny, nz);
        ++k;
    };
    // Corners of the square, going round, with each side's inward normal.
    const float cx[5] = {-1, 1, 1, -1, -1}, cy[5] = {-1, -1, 1, 1, -1};
    // Side 0 runs from (-1, -1) to (1, -1), so its inward direction is +y; the other entries
    // follow in the same order as the corners.
    const float inward[4][2] = {{0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    // Outer and inner points alternate around the square, and the first corner is repeated as the
    // fifth to close the ring: 5 * 2 = 10 points.
    auto ring = [&](float zz, float nz) {
        for (int c = 0; c < 5; ++c) {
            put(cx[c] * out, cy[c] * out, zz, 0, 0, nz);
            put(cx[c] * in, cy[c] * in, zz, 0, 0, nz);
        }
    };
    // Each side has four points of its own instead of sharing corners, since adjacent sides need
    // different normals. A sign of -1 turns the normals outward for the outer edge.
    auto walls = [&](float half, float sign) {
        for (int side = 0; side < 4; ++side) {
            const float nx = sign * inward[side][0], ny = sign * inward[side][1];
            put(cx[side] * half, cy[side] * half, zt, nx, ny, 0);
            put(cx[side] * half, cy[side] * half, zb, nx, ny, 0);
            put(cx[side + 1] * half, cy[side + 1] * half, zt, nx, ny, 0);
            put(cx[side + 1] * half, cy[side + 1] * half, zb, nx, ny, 0);
        }
    };
    ring(zt, 1);
    walls(in, 1);
    ring(zb, -1);
    walls(out, -1);
    // The sizes must follow the order of the calls above: a ring, four walls, a ring, four walls.
    // They add up to 52, the points of one layer.
    static const int32_t kSizes[kFrameStripsPerLayer] = {10, 4, 4, 4, 4, 10, 4, 4, 4, 4};
    std::memcpy(slice->frameStrips + kFrameStripsPerLayer * layer, kSizes, sizeof kSizes);
}

// The stack of layers is centred on z = 0: three layers with spacing 1 start at -(3 - 1) * 1 / 2 =
// -1 and lie at -1, 0 and 1.
float layerZ(const SliceRec* slice, int layer) {
    const float z0 = slice->layers > 1 ? -(slice->layers - 1) * slice->spacing / 2 : 0.0f;
    return z0 + layer * slice->spacing;
}

// Returns 0 when any dimension is below 1, which makes the sampling loops do nothing. The product
// is formed in 64 bits.
int64_t sampleCount(const SliceRec* slice) {
    if (slice->columns < 1 || slice->rows < 1 || slice->layers < 1) return 0;
    return int64_t(slice->columns) * slice->rows * slice->layers;
}

}  // namespace

// ------------------------------------------------------------ lifecycle

SliceRec* makeSlice(_Molecule* molecule, const char* info) {
    // The molecule must already have its surface data, because the new slice is linked into the
    // list held there.
    if (!molecule || !molecule->surfaces) return nullptr;
    auto* slice = static_cast<SliceRec*>(std::calloc(1, sizeof(SliceRec)));
    if (!slice) return nullptr;
    slice->pools = poolsOf(molecule);
    slice->info = strdup(info ? info : "");
    // A failed copy of the text also leaves the transform null, so the single test below covers
    // both failures. At first the slice uses its own record, and the two pointers are equal until
    // it shares another's.
    slice->transform = slice->ownTransform = slice->info ? takeTransform(slice->pools) : nullptr;
    if (!slice->transform) {
        std::free(slice->info);
        std::free(slice);
        return nullptr;
    }
    GLXViewRec* t = slice->transform;
    t->radius = 4.0f;
    // The scale stays 0 until SetSliceOnEnvironment fills in the reach.
    t->scale = 0;
    t->translation[0] = t->translation[1] = t->translation[2] = 0;
    // A turn by -pi/2 about y, axes scaled by 2: the sheet spans -2..2
    // around the origin of the molecule's coordinates.
    std::memset(t->rotation, 0, sizeof t->rotation);
    // The columns are (0, 0, 2), (0, 2, 0) and (-2, 0, 0): the sheet's x runs along the molecule's
    // z, its y along y, and its normal along -x. The sheet point (1, 0, 0) lands on (0, 0, 2).
    t->rotation[2] = 2;
    t->rotation[5] = 2;
    t->rotation[8] = -2;
    t->rotation[15] = 1;
    // The counts belong with kSampleStep; with a different number of samples the sheet would no
    // longer end at 1.
    slice->columns = slice->rows = 60;
    slice->layers = 1;
    slice->resolution = 60.0f;
    slice->dmode = kSliceDisplayMode;
    slice->frameShown = 1;
    slice->shape = 1;
    slice->style = 1;
    slice->spacing = 1.0f;
    slice->legend[0] = -0.4f;
    slice->legend[1] = -0.25f;
    slice->legend[2] = 0.4f;
    slice->levels = 9;
    slice->molecule = molecule;
    // The slice goes to the end of the list, which keeps the slices in the order they were made.
    SliceRec** link = &molecule->surfaces->slices;
    while (*link) link = &(*link)->next;
    *link = slice;
    return slice;
}

// Releases what showing the slice built and gives up its use of the volume. The transforms, the
// info text and the layout settings remain, so the slice itself lives on.
void freeSliceData(SliceRec* slice) {
    if (!slice) return;
    for (float** array : {&slice->framePoints, &slice->frameNormals, &slice->normals, &slice->lowerPoints,
                          &slice->points, &slice->upperPoints, &slice->values})
        freeArray(array);
    std::free(slice->frameStrips);
    slice->frameStrips = nullptr;
    std::free(slice->colors);
    slice->colors = nullptr;
    slice->frameVertexCount = 0;
    releaseVolumeUse(slice->volume);
    slice->volume = nullptr;
}

// Frees the record but does not unlink it from the molecule's list, so the caller has to take it
// out of the list as well.
void deleteSlice(SliceRec* slice) {
    if (!slice) return;
    freeSliceData(slice);
    std::free(slice->info);
    // A slice that shared another's transform gives back its own record too.
    if (slice->transform != slice->ownTransform) dropTransform(&slice->ownTransform, slice->pools);
    // For a slice that shares nothing, transform and ownTransform are one record with one
    // reference, and this is the only drop.
    dropTransform(&slice->transform, slice->pools);
    std::free(slice);
}

// ------------------------------------------------------------ sheet

void loadPlaneSlice(SliceRec* slice) {
    freeSliceData(slice);
    const int64_t n = sampleCount(slice);
    if (n <= 0) return;
    const size_t points = size_t(n) * 3 * sizeof(float), frame = size_t(slice->layers) * kFramePointsPerLayer * 3;
    for (float** array : {&slice->normals, &slice->lowerPoints, &slice->points, &slice->upperPoints})
        *array = static_cast<float*>(std::malloc(points));
    slice->framePoints = static_cast<float*>(std::calloc(frame, sizeof(float)));
    slice->frameNormals = static_cast<float*>(std::calloc(frame, sizeof(float)));
    slice->frameStrips =
        static_cast<int32_t*>(std::calloc(size_t(slice->layers) * kFrameStripsPerLayer + 1, sizeof(int32_t)));
    slice->values = static_cast<float*>(std::malloc(size_t(n) * sizeof(float)));
    slice->colors = static_cast<int32_t*>(std::malloc(size_t(n) * sizeof(int32_t)));
    if (!slice->normals || !slice->lowerPoints || !slice->points || !slice->upperPoints || !slice->framePoints ||
        !slice->frameNormals || !slice->frameStrips || !slice->values || !slice->colors) {
        // Nothing half built: the slice shows nothing until shown again.
        _vl* volume = slice->volume;
        slice->volume = nullptr;
        freeSliceData(slice);
        slice->volume = volume;
        return;
    }
    // 256 is the index assignColorsSlice gives to samples without a value, so an unsampled sheet
    // looks the same as one outside its volume.
    for (int64_t k = 0; k < n; ++k) slice->colors[k] = 256;
    slice->frameVertexCount = slice->layers * kFramePointsPerLayer;
    for (int layer = 0; layer < slice->layers; ++layer) {
        const float z = layerZ(slice, layer);
        buildFrame(slice, layer, z);
        // Samples run fastest along the columns, then the rows, then the layers. Values and
        // colours share this index, and sliceValueOnRay decodes it again.
        int64_t k = int64_t(layer) * slice->rows * slice->columns;
        float y = -1;
        for (int row = 0; row < slice->rows; ++row, y += kSampleStep) {
            float x = -1;
            for (int column = 0; column < slice->columns; ++column, x += kSampleStep, ++k) {
                setPoint(slice->points, int(k), x, y, z);
                // Two copies of the sheet lie 0.005 below and above it, in sheet units, so the gap
                // grows with the slice's matrix.
                setPoint(slice->lowerPoints, int(k), x, y, z - 0.005f);
                setPoint(slice->upperPoints, int(k), x, y, z + 0.005f);
                setPoint(slice->normals, int(k), 0, 0, 1);
            }
        }
    }
}

void loadValuesSlice(SliceRec* slice) {
    const _vl* v = slice->volume;
    const float* m = matrixOf(slice);
    // A volume with a use count of 0 is not read. On any of these returns the former values and
    // colours stay as they are.
    if (!v || v->useCount == 0 || !m || !slice->points || !slice->values) return;
    const int64_t n = sampleCount(slice);
    for (int64_t k = 0; k < n; ++k) {
        const float* p = slice->points + 3 * k;
        // Takes the sheet point to molecule coordinates, where the volume is defined. With the
        // matrix from makeSlice, (1, 0.5, 0) becomes (0, 1, 2).
        const float at[3] = {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12],
                             m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
                             m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
        // Samples outside the volume come back as NaN, not 0, and so stay distinct from a real
        // zero.
        slice->values[k] = linearSlice(at, v);
    }
    assignColorsSlice(slice);
}

void assignColorsSlice(SliceRec* slice) {
    if (!slice->values || !slice->colors) return;
    const int64_t n = sampleCount(slice);
    const float a = slice->minimum, b = slice->maximum, w = std::fabs(b - a);
    for (int64_t k = 0; k < n; ++k) {
        const float value = slice->values[k];
        // An empty range gives every sample the index 128, even those without a value, and keeps w
        // = 0 out of the division below.
        if (!(a != b)) {
            slice->colors[k] = 128;
        } else if (std::isnan(value)) {
            slice->colors[k] = 256;
        } else {
            // A reversed range reverses the indices. From 0 to 2, the value 1 gives 127.75 and so
            // 127; from 2 to 0, the value 0.5 gives 191.6 and so 191. Values beyond the range take
            // the index 0 or 255.
            const double index = (a < b ? value - a : a - value) * 255.5 / w;
            slice->colors[k] = static_cast<int32_t>(std::clamp(std::trunc(index), 0.0, 255.0));
        }
    }
}

// Sharing points the matching slices of the other molecules at the current one's transform; ending
// it gives each its own record back. Nothing is sampled again here, so the values shown do not
// follow by themselves.
void ShareListSlices(_MoleculeList* list, _Molecule* current, bool share) {
    if (!list || !current) return;
    for (int32_t i = 0; i < list->count; ++i) {
        _Molecule* molecule = list->molecules[i];
        if (!molecule || molecule == current || !validMolecule(molecule)) continue;
        for (_IsoEntity* e = molecule->isoEntities; e; e = e->next) {
            if (e->kind != kIsoEntitySlice || e->hostCount < 1 || !e->hosts[0] ||
                e->hosts[0]->kind != kIsoHostSlice)
                continue;
            auto* slice = static_cast<SliceRec*>(e->hosts[0]->data);
            if (!slice) continue;
            if (share) {
                SliceRec* other = matchingSlice(e, current);
                if (!other || !other->transform || other->transform == slice->transform) continue;
                if (slice->transform != slice->ownTransform) dropTransform(&slice->transform, slice->pools);
                slice->transform = other->transform;
                ++slice->transform->references;
            } else if (slice->transform != slice->ownTransform && slice->ownTransform) {
                // The shared state is copied into the slice's own record first, so the slice stays
                // where it is. The copy must come before the drop, which may free the shared
                // record.
                copyGLXView(slice->transform, slice->ownTransform);
                dropTransform(&slice->transform, slice->pools);
                slice->transform = slice->ownTransform;
            }
        }
    }
}

void SetSliceOnEnvironment(_Molecule* molecule, _IsoEntity* entity, SliceRec* slice) {
    if (!molecule || !slice) return;
    // The transform is settled first because the later steps write the scale into it and read its
    // matrix.
    shareTransform(molecule, entity, slice);
    loadPlaneSlice(slice);
    if (slice->transform) slice->transform->scale = reachOf(molecule);
    propertyRange(entity, slice);
    loadValuesSlice(slice);
    if (entity) {
        entity->pdisp = 1;
        entity->disp = 1;
    }
}

// ------------------------------------------------------------ motions

void sliceRotate(const float* rotation, float* matrix, const _Molecule* molecule) {
    // The turn acts along the view's axes and about the slice's centre: q follows the slice's
    // orientation a, and the size and position are put back after it.
    const Mat4 q = fromFloats(rotation);
    changeInView(matrix, molecule, [&](const Mat4& tA, double e, const Mat4& a) { return tA * scaling(e) * q * a; });
}

// The letters x and y shift the slice along the view's axes. Any other axis takes the amount as a
// size factor, so 1 leaves the slice unchanged and 2 doubles it about its centre.
void sliceTrans(int axis, float amount, float* matrix, const _Molecule* molecule) {
    changeInView(matrix, molecule, [&](const Mat4& tA, double e, const Mat4& a) {
        if (axis == 'x') return tA * translation(amount, 0, 0) * scaling(e) * a;
        if (axis == 'y') return tA * translation(0, amount, 0) * scaling(e) * a;
        return tA * scaling(e) * scaling(amount) * a;
    });
}

// The distance of the slice's centre from the origin of the molecule's coordinates, also stored in
// the transform. It changes only with a translation, which is why SliceTransformMoved skips it for
// other motions.
float radiusSlice(SliceRec* slice) {
    const float* m = matrixOf(slice);
    if (!m) return 0;
    const float radius = std::sqrt(m[12] * m[12] + m[13] * m[13] + m[14] * m[14]);
    slice->transform->radius = radius;
    return radius;
}

void SliceTransformMoved(SliceRec* slice, int translated) {
    if (!slice || !slice->transform) return;
    if (translated) radiusSlice(slice);
    // Every shown slice on the same transform samples again: with
    // apply-to-all those are the matching slices of the list's molecules.
    const _MoleculeList* list = slice->molecule && slice->molecule->view ? slice->molecule->view->list : nullptr;
    const int32_t count = list ? list->count : 0;
    // Pass -1 handles the slice's own molecule, which may belong to no list; the list pass then
    // skips that molecule so that it is not sampled twice.
    for (int32_t i = -1; i < count; ++i) {
        _Molecule* m = i < 0 ? slice->molecule : list->molecules[i];
        if (!m || !m->surfaces || (i >= 0 && m == slice->molecule)) continue;
        // Sharing is recognised by the same transform pointer, and allocated values mark a slice
        // as shown.
        for (SliceRec* other = m->surfaces->slices; other; other = other->next)
            if (other->transform == slice->transform && other->values) loadValuesSlice(other);
    }
}

// ------------------------------------------------------------ picking

float linearValue(const float* point, const float* a, const float* b, const float* c, float va, float vb, float vc) {
    // Writes the point as a + s * u + t * w and blends the corner values with s and t. For corners
    // (0,0,0), (1,0,0), (0,1,0) with values 1, 3, 5, the point (0.5, 0.25, 0) gives 1 + 0.5 * 2 +
    // 0.25 * 4 = 3.
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double p[3] = {point[0] - a[0], point[1] - a[1], point[2] - a[2]};
    static const int kPlanes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto& plane : kPlanes) {
        const int i = plane[0], j = plane[1];
        const double det = u[i] * w[j] - u[j] * w[i];
        // A determinant near zero means the triangle is seen edge-on in this coordinate plane, or
        // is tiny; the next plane is tried instead of dividing by it.
        if (std::fabs(det) <= 1e-5) continue;
        const double s = (p[i] * w[j] - p[j] * w[i]) / det;
        const double t = (u[i] * p[j] - u[j] * p[i]) / det;
        const double value = va + s * (vb - va) + t * (vc - va);
        // A point outside the triangle would extrapolate, so the result is held between the
        // smallest and largest corner values.
        return static_cast<float>(std::clamp(value, double(std::min({va, vb, vc})), double(std::max({va, vb, vc}))));
    }
    // No plane gave a usable projection, so the corners are averaged.
    return (va + vb + vc) / 3;
}

int sliceValueOnRay(const SliceRec* slice, int32_t name, const float* r0, const float* r1, float* value,
                    float picked[2][3]) {
    if (name < 0 || !slice->points || !slice->values || slice->columns < 2 || slice->rows < 2) return 0;
    // A name encodes a grid point and one of the two triangles of the cell that starts there: name
    // / 2 is the point, name % 2 the triangle.
    const int64_t k = name / 2, columns = slice->columns, plane = columns * slice->rows;
    // A cell needs the next row and column of its own layer.
    if (k >= plane * slice->layers || k % columns >= columns - 1 || (k % plane) / columns >= slice->rows - 1) return 0;
    // With 60 columns, name 125 means point 62 and the corners 62, 63, 123; name 124 means 122,
    // 62, 123. The two triangles share the diagonal from 62 to 123.
    const int64_t ids[3] = {name % 2 ? k : k + columns, name % 2 ? k + 1 : k, k + columns + 1};
    const float* p[3] = {slice->points + 3 * ids[0], slice->points + 3 * ids[1], slice->points + 3 * ids[2]};
    float e1[3], e2[3], n[3];
    V_Sub(p[1], p[0], e1);
    V_Sub(p[2], p[0], e2);
    V_Cross(e1, e2, n);
    const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2]);
    if (length > 0)
        for (float& c : n) c = static_cast<float>(c / length);
    auto dot = [&](const float* v) { return double(n[0]) * v[0] + double(n[1]) * v[1] + double(n[2]) * v[2]; };
    // The points are in sheet coordinates, without the slice's matrix, so both ray ends must be
    // given in sheet coordinates too.
    const double d0 = dot(r0), d1 = dot(r1), dp = dot(p[0]);
    // The fraction of the way from r0 to r1 at which the ray meets the triangle's plane. A ray
    // parallel to the plane gets 0, which picks r0 itself.
    const double q = d1 != d0 ? (dp - d0) / (d1 - d0) : 0.0;
    const float side = d0 >= dp ? 1.0f : -1.0f;
    for (int i = 0; i < 3; ++i) {
        picked[0][i] = static_cast<float>(r1[i] * q + r0[i] * (1 - q));
        // The second point stands one unit off the plane, on the side r0 is on.
        picked[1][i] = picked[0][i] + side * n[i];
    }
    *value = linearValue(picked[0], p[0], p[1], p[2], slice->values[ids[0]], slice->values[ids[1]],
                         slice->values[ids[2]]);
    return 1;
}
