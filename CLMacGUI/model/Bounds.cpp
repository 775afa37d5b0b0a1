// Bounds of a molecule, folds of the conformer search, atom groups and
// typed object collections.
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/model/EntityPools.h"
#include "CLMacGUI/model/LibraryCopy.h"
#include "CLMacGUI/model/ModelHooks.h"
#include "CLMacGUI/model/MoleculeCentres.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/Preferences.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Added around atoms of display models 0 and 1, which take no size from the preferences or the
// element.
constexpr double kWireRadius = 0.145;
// Adds two percent. Both boundMolecule and encompassingSphere apply it, so a measured extent of 10
// becomes 10.2 on the structure and 10.404 in the view record.
constexpr double kSphereMargin = 1.02;
constexpr int32_t kCollectionStep = 10;

// The local value stays unset when the look-up fails, so it is read only on success.
double prefNumber(const char* key, double fallback) {
    double value;
    return PrefDomainGetDouble(kOVMainPrefsDomain, key, &value) ? value : fallback;
}

// The preference sizes of the display models, read once per structure
// (a preference look-up per atom made bounding a large molecule slow).
struct ModelSizes {
    // A negative size means not read yet. The first atom that needs a size fetches it and later
    // atoms reuse it.
    double tube = -1, ballSpoke = -1;
    // Radius a display model adds around an atom.
    bool radius(int model, const _Center* c, double* out) {
        // A model outside 0 to 4 returns false and leaves *out alone; boundFragment then counts
        // that atom's extent as 0.
        switch (model) {
        case 0:
        case 1: *out = kWireRadius; return true;
        case 2:
            if (tube < 0) tube = prefNumber("tuberadius", 0.1);
            *out = tube;
            return true;
        case 3:
            // This preference is a fraction of the atom's own radius, not a length: at 0.25 an
            // atom with vdwRadius 1.6 gets 0.4.
            if (ballSpoke < 0) ballSpoke = prefNumber("ballspokeratio", 0.25);
            *out = ballSpoke * c->vdwRadius;
            return true;
        case 4: *out = c->vdwRadius; return true;
        default: return false;
        }
    }
};

}  // namespace

// The centroid and the atoms are both taken in the molecule's rotated
// frame (the view matrix), so the extent does not depend on the rotation.
void boundFragment(_Structure* s, float* maximum) {
    double centroid[3] = {0, 0, 0};
    for (int32_t i = 0; i < s->centreCount; ++i) {
        centroid[0] += s->centres[i]->x;
        centroid[1] += s->centres[i]->y;
        centroid[2] += s->centres[i]->z;
    }
    // An empty structure skips the division by zero, and with no atoms to measure *maximum keeps
    // the caller's value.
    if (s->centreCount > 0)
        for (double& v : centroid) v /= s->centreCount;
    const float* view = s->molecule ? s->molecule->viewMatrix : nullptr;
    auto transform = [view](const double* in, double* out) {
        if (!view) {
            std::memcpy(out, in, 3 * sizeof(double));
            return;
        }
        // V_Trans34 works on floats, so the doubles are narrowed here and widened again
        // afterwards.
        float fin[3] = {float(in[0]), float(in[1]), float(in[2])}, fout[3];
        V_Trans34(fin, view, fout);
        for (int k = 0; k < 3; ++k) out[k] = fout[k];
    };
    double centre[3];
    transform(centroid, centre);
    // Local to the call, so a changed preference takes effect the next time the structure is
    // bounded.
    ModelSizes sizes;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        // With ribbons shown every atom counts as space filling: the
        // ribbons run through atoms that may be hidden.
        int model = (s->ribbonWord & 1) ? 4 : GetCenterModel(c);
        // Atoms of model 5 add nothing, not even their position, unless the ribbon bit has already
        // turned the model into 4.
        if (model == 5) continue;
        double radius = 0;
        double p[3] = {c->x, c->y, c->z}, q[3];
        transform(p, q);
        double extent = sizes.radius(model, c, &radius) ? V_Distd(q, centre) + radius : 0;
        // The maximum is only ever raised, so the caller must set a starting value, as
        // boundMolecule does with 0.
        if (extent > *maximum) *maximum = static_cast<float>(extent);
    }
}

void boundMolecule(_Molecule* m) {
    _Structure* s = m->main;
    if (!s) return;
    float maximum = 0;
    boundFragment(s, &maximum);
    double largest = maximum;
    // Points count by position alone, with no radius. They are measured from the stored s->centre,
    // which is not refreshed here, while boundFragment works out its own centroid for the atoms.
    for (int32_t i = 0; i < m->pointCount; ++i) {
        double d = V_Distd(m->points[i]->position, s->centre);
        if (d > largest) largest = d;
    }
    s->radius = kSphereMargin * largest;
}

// Builds a cube from the stored centre and radius, so boundMolecule has to run first. A centre
// coordinate of 1 with radius 5 gives -4 to 6 on that axis.
void MakeBoundaryBox(_Molecule* m) {
    _Structure* s = m->main;
    if (!s) return;
    for (int k = 0; k < 3; ++k) {
        m->boxes[0].minimum[k] = static_cast<float>(s->centre[k] - s->radius);
        m->boxes[0].maximum[k] = static_cast<float>(s->centre[k] + s->radius);
    }
}

// Shifts the atom coordinates only; s->centre, the radius and the boxes keep their old values
// until the caller updates them.
void TranslateFragment(_Structure* s, const double* d) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        s->centres[i]->x += d[0];
        s->centres[i]->y += d[1];
        s->centres[i]->z += d[2];
    }
}

// Reads the radius left by boundMolecule, so it must follow that call whenever atoms or display
// models have changed.
void encompassingSphere(_Molecule* m) {
    if (!m->view || !m->view->record || !m->main) return;
    GLXViewRec* record = m->view->record;
    record->radius = static_cast<float>(kSphereMargin * m->main->radius);
    // Shown surfaces reach past the atoms: keep them inside the sphere.
    const float reach = OVModelSurfaceReach(m);
    if (record->radius < kSphereMargin * reach) record->radius = static_cast<float>(kSphereMargin * reach);
}

void MoleculeSetMaxBounds(_Molecule* m) {
    if (!m || !m->main) return;
    const int32_t model = m->main->model;
    const double radius = m->main->radius;
    // Model 4 is set just for this measurement; the structure's own model and radius are put back
    // below, so the box is the result that remains.
    m->main->model = 4;
    boundMolecule(m);
    MakeBoundaryBox(m);
    m->main->model = model;
    m->main->radius = radius;
}

void RecalcBoundingSphere(_Molecule* m) {
    _Structure* s = m->main;
    if (!s) return;
    // The centre moves to the atoms' and points' centroid; the view follows
    // so the molecule keeps its place on the screen.
    updateCenterMolecule(m);
    // Has to come after the centre update, because the point distances are taken from s->centre.
    boundMolecule(m);
}

// ================================================================== folds

_Fold* newFold(_Molecule* m, _Center* a, _Center* b, uint32_t count) {
    _Fold* fold = static_cast<_Fold*>(std::calloc(1, sizeof(_Fold)));
    if (!fold) return nullptr;
    fold->molecule = m;
    fold->a = a;
    fold->b = b;
    fold->count = count;
    // With b the fold belongs to a bond and its count is copied to the link, if one joins the two
    // atoms. Without b it belongs to atom a. Callers therefore need not set foldCount themselves.
    if (b) {
        if (_Link* link = GetLink(a, b)) link->foldCount = static_cast<int32_t>(count);
    } else if (a) {
        a->foldCount = static_cast<int32_t>(count);
    }
    // New folds go to the front, so the list runs from newest to oldest. Nothing here checks for
    // an existing fold on the same atoms.
    fold->next = m->folds;
    m->folds = fold;
    return fold;
}

// Matches a bond in either atom order; an atom fold is found by passing null for b.
_Fold* findFold(_Molecule* m, const _Center* a, const _Center* b) {
    for (_Fold* f = m->folds; f; f = f->next)
        if ((f->a == a && f->b == b) || (f->a == b && f->b == a)) return f;
    return nullptr;
}

void GetDefaultFolds(_Molecule* m) {
    _Structure* s = m->main;
    if (!s) return;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark = 0;
    freeFoldList(m);
    CMol* mol = createCMol(s);
    if (!mol) return;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        // Atoms go in under their index in s->centres, and atomFolds is read back below by that
        // same index.
        C_setAtom(mol, i, c->atomicNumber, (c->flags & kCenterFrozen) ? 1 : 0, c->label, c->x, c->y, c->z);
    }
    // Counts the constraints handed over rather than the loop index, so skipped kinds leave no
    // gaps: kinds 1, 3, 2 fill slots 0 and 1.
    int passed = 0;
    for (int32_t i = 0; i < m->constraintCount; ++i) {
        const _Constraint* k = m->constraints[i];
        if (k->kind != 1 && k->kind != 2 && k->kind != 4) continue;
        int atoms[4];
        for (int j = 0; j < 4; ++j) atoms[j] = k->centres[j] ? k->centres[j]->serial : -1;
        C_setConstraint(mol, passed++, atoms[0], atoms[1], atoms[2], atoms[3], k->value, 0);
    }
    // The extra element keeps both arrays non-empty, so data() points to real storage even for a
    // structure without links.
    std::vector<int> bondFolds(s->linkCount + 1, 0), atomFolds(s->centreCount + 1, 0);
    int method = 0;
    const int selected = C_selectBR(mol, bondFolds.data(), atomFolds.data(), &method);
    std::snprintf(m->calc.conformerMethod, sizeof m->calc.conformerMethod, "%s",
                  selected && method == 1 ? "SYSTEMATIC" : "MONTECARLO");
    // When nothing was selected the foldCount values stay as they were, though the method name
    // above has already been set to MONTECARLO.
    if (selected) {
        for (int32_t i = 0; i < s->linkCount; ++i) {
            _Link* l = s->links[i];
            // Only counts of 2 or more get a fold record. A count of 3 reaches l->foldCount
            // through newFold, while 0 and 1 are both stored as 1.
            if (bondFolds[i] < 2) l->foldCount = 1;
            else newFold(m, l->a, l->b, static_cast<uint32_t>(bondFolds[i]));
        }
        for (int32_t i = 0; i < s->centreCount; ++i) {
            _Center* c = s->centres[i];
            if (atomFolds[i] < 2) c->foldCount = 1;
            else newFold(m, c, nullptr, static_cast<uint32_t>(atomFolds[i]));
        }
    }
    C_freeMolecule(mol);
}

// ============================================================ atom groups

_ObjectGroup* AddGroup(_Molecule* m) {
    _ObjectGroup* g = static_cast<_ObjectGroup*>(takeRecord(&m->groupPool, kGroupsPerBlock, sizeof(_ObjectGroup)));
    if (!g) return nullptr;
    // A nonzero result means the group could not be listed, so its record goes back to the pool
    // instead of being lost.
    if (pointerArrayAppend(&m->groups, &m->groupCount, &m->groupCapacity, kGroupsPerBlock, g)) {
        returnRecord(&m->groupPool, g, sizeof(_ObjectGroup));
        return nullptr;
    }
    g->molecule = m;
    return g;
}

// Replaces the member array; old members are not carried over. A count of zero or less empties the
// group and succeeds, and a failed allocation returns -108 with the group left empty.
int AddGroupArray(_ObjectGroup* g, int32_t count) {
    std::free(g->members);
    g->members = nullptr;
    g->memberCount = 0;
    if (count <= 0) return 0;
    g->members = static_cast<GroupMember*>(std::calloc(static_cast<size_t>(count), sizeof(GroupMember)));
    if (!g->members) return -108;
    g->memberCount = count;
    return 0;
}

int ObjectCollectionAdd(ObjectCollectionEntry entry, ObjectCollection* c) {
    if (c->count + 1 > c->capacity) {
        size_t size = static_cast<size_t>(c->capacity + kCollectionStep) * sizeof(ObjectCollectionEntry);
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid; the collection is then unchanged.
        void* grown = std::realloc(c->entries, size);
        if (!grown) return -108;
        c->entries = static_cast<ObjectCollectionEntry*>(grown);
        c->capacity += kCollectionStep;
    }
    c->entries[c->count++] = entry;
    return 0;
}

// *position is the index to resume from. With types 3, 5, 3 and a search for 3, starting at 0, the
// calls return entry 0 (position 1), entry 2 (position 3), then null with position back at 0, so
// another call would start over.
void* GetNextObjectByType(const ObjectCollection* c, int32_t type, int32_t* position) {
    for (int32_t i = *position; i < c->count; ++i) {
        if (c->entries[i].type != type) continue;
        // A matching entry without an object ends the whole search, even if later entries match.
        if (!c->entries[i].object) break;
        *position = i + 1;
        return c->entries[i].object;
    }
    *position = 0;
    return nullptr;
}

void* GetFirstObjectByType(const ObjectCollection* c, int32_t type) {
    int32_t position = 0;
    return GetNextObjectByType(c, type, &position);
}
