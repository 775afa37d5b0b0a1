// Setting distances, angles and dihedrals (see SetGeometry.h).
#include "CLMacGUI/builder/SetGeometry.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/shell/Constraints.h"
#include "CLMacGUI/builder/FragmentTables.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"
#include "CLMacGUI/shell/Alerts.h"

namespace {

// Sets a measured distance, angle or dihedral by moving one side of the picks rigidly while the
// other stays where it is. Each setter checks the entity kinds, collects the centres and links of
// the moving side in a Moving, and measures the current geometry. It then applies only the
// difference, as a translation (mirrored for some negative distances) or a rotation about an axis,
// and re-orients the collected links last, from the new coordinates. Refusals come before the undo
// save, so a refused setting leaves the coordinates alone.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;

// What moves: centres and the links to re-orient.
struct Moving {
    // A centre may be listed only once, because the shift in applyDistance is added per entry and
    // a duplicate would move twice as far.
    std::vector<_Center*> centres;
    std::vector<_Link*> links;
};

void alert(const char* message, const char* explanation) {
    NewCenteredAlert(kAlertPlainAlert, message, explanation, nullptr, nullptr, nullptr, 9, 0);
}

void position(int kind, void* e, double* out) {
    if (kind == kGeometryEntityAtom) {
        const _Center* c = static_cast<const _Center*>(e);
        out[0] = c->x;
        out[1] = c->y;
        out[2] = c->z;
    } else {
        GetPointXYZ(static_cast<const _Point*>(e), out);
    }
}

void clearMarks(_Structure* s) {
    // The marks live on the structure and are shared with other walks, so sideOf clears them
    // before its walk, against leftovers, and again after it.
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->visit = 0;
    for (int32_t i = 0; i < s->linkCount; ++i) s->links[i]->mark = 0;
}

// The side of s across the bond (or pair) s-r with r fixed: s first. False
// when the walk comes back to r (a ring, or the same fragment without a
// bond between them).
bool sideOf(_Molecule* m, _Center* s, _Center* r, Moving* out) {
    _Structure* main = m->main;
    clearMarks(main);
    // s is entered by hand here, and followLinkPath adds to these same two lists.
    out->centres.assign({s});
    out->links.clear();
    if (_Link* bond = GetLink(s, r)) {
        bond->mark = 1;
        // The s-r bond belongs to the moving links although r stays fixed: one of its ends moves,
        // so its direction can change.
        out->links.push_back(bond);
    }
    s->visit = 1;
    bool ring = followLinkPath(r, s, &out->centres, &out->links) != 0;
    clearMarks(main);
    return !ring;
}

// The distinct fragments of a point's anchors.
std::vector<_Structure*> pointFragments(const _Point* p) {
    std::vector<_Structure*> out;
    for (int32_t i = 0; i < p->anchorCount; ++i) {
        // Null anchors and anchors without a fragment are skipped. The result can therefore be
        // empty, but it holds no null entry.
        _Structure* f = p->anchors[i] ? p->anchors[i]->fragment : nullptr;
        if (f && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    }
    return out;
}

bool holds(const std::vector<_Structure*>& fragments, const _Structure* f) {
    // A null fragment is never held. Two atoms that both lack a fragment thus don't count as being
    // on the same one.
    return f && std::find(fragments.begin(), fragments.end(), f) != fragments.end();
}

bool anyShared(const std::vector<_Structure*>& a, const std::vector<_Structure*>& b) {
    for (const _Structure* f : a)
        if (holds(b, f)) return true;
    return false;
}

// Every centre and link of the fragments; `first` (when in them) leads.
void addFragments(const std::vector<_Structure*>& fragments, _Center* first, Moving* out) {
    // The leading centre is entered even if no listed fragment holds it; the loop below passes
    // over it so that it isn't entered twice.
    if (first) out->centres.push_back(first);
    for (const _Structure* f : fragments) {
        for (int32_t i = 0; i < f->centreCount; ++i)
            if (f->centres[i] != first) out->centres.push_back(f->centres[i]);
        for (int32_t i = 0; i < f->linkCount; ++i) out->links.push_back(f->links[i]);
    }
}

void orient(const Moving& mv) {
    // Call this only after the centres have their final coordinates.
    for (_Link* l : mv.links) orientLink(l);
}

// Moves every centre by shift; with a negative value, mirrors them through
// the plane through the moved a2 perpendicular to u.
void applyDistance(const Moving& mv, const double* u, const double* shift, double g, bool mirror) {
    for (_Center* c : mv.centres) {
        // s is the centre's position along u and g that of the second entity before the move. With
        // u = (1,0,0), the fixed atom at x = 0, the second at 1.5 and value -2, shift is -3.5 and
        // g is 1.5. The second atom goes to -2. A centre at 2.5 has flip 2 and goes to 2.5 - 3.5 -
        // 2 = -3, still 1 beyond the second atom. Mirroring reverses the handedness of the moved
        // side.
        double s = u[0] * c->x + u[1] * c->y + u[2] * c->z;
        double flip = mirror ? 2 * (s - g) : 0;
        c->x += shift[0] - flip * u[0];
        c->y += shift[1] - flip * u[1];
        c->z += shift[2] - flip * u[2];
    }
}

// u, d and the shift from p1 to p2 for the value; false when they coincide.
bool distanceFrame(const double* p1, const double* p2, double value, double* u, double* shift) {
    for (int k = 0; k < 3; ++k) u[k] = p2[k] - p1[k];
    // The length has to be read before V_Normd scales u to a unit vector in place.
    double d = V_Magd(u);
    if (!V_Normd(u)) return false;
    // From d = 1.5, a value of 2 gives a shift of 0.5 along u, and a value of -2 gives -3.5, which
    // carries p2 past p1 to the other side.
    for (int k = 0; k < 3; ++k) shift[k] = (value - d) * u[k];
    return true;
}

void dependentDistance() { alert("Unable to set dependent distance.", "Only non-dependent distances may be modified."); }
void dependentAngle() { alert("Unable to set dependent angle.", "Only non-dependent angles may be modified."); }

}  // namespace

// ================================================================ distance

int setAtomAtomDistance(_Molecule* m, _Center* a1, _Center* a2, double value, int saveUndo) {
    Moving mv;
    if (a1->fragment && a1->fragment == a2->fragment) {
        // Within one fragment only the part across a2 may move. If that part leads back to a1, no
        // rigid move can change the distance alone, and the result of the constraint offer is
        // returned instead.
        if (!sideOf(m, a2, a1, &mv)) return HelpfulDependentMessage(m, "distance");
    } else {
        std::vector<_Structure*> own;
        if (a2->fragment) own.push_back(a2->fragment);
        addFragments(own, a2, &mv);
        // An atom without a fragment moves by itself, with no links to re-orient.
        if (own.empty()) mv.centres.assign({a2});
    }
    double p1[3] = {a1->x, a1->y, a1->z}, p2[3] = {a2->x, a2->y, a2->z};
    double u[3], shift[3];
    // Coincident atoms give no direction to move along, so this is refused before any undo is
    // saved.
    if (!distanceFrame(p1, p2, value, u, shift)) return -1;
    // With saveUndo zero nothing is saved here, and a caller that passes it has to see to the undo
    // itself.
    if (saveUndo) saveUndoGeometry(m);
    // The projection must use p2 as it was before the move, since applyDistance compares it with
    // the unmoved centres.
    double g = u[0] * p2[0] + u[1] * p2[1] + u[2] * p2[2];
    applyDistance(mv, u, shift, g, value < 0);
    orient(mv);
    return 0;
}

int setDistance(_Molecule* m, int kind1, void* e1, int kind2, void* e2, double value) {
    const bool atom1 = kind1 == kGeometryEntityAtom, atom2 = kind2 == kGeometryEntityAtom;
    const bool point1 = kind1 == kGeometryEntityPoint, point2 = kind2 == kGeometryEntityPoint;
    if (!(atom1 || point1) || !(atom2 || point2)) {
        alert("Distances can only be set between atoms or points.", nullptr);
        return 1;
    }
    // Two atoms go their own way because they may share a fragment and still be set across a bond.
    // The cases below move whole fragments and refuse shared ones.
    if (atom1 && atom2)
        return setAtomAtomDistance(m, static_cast<_Center*>(e1), static_cast<_Center*>(e2), value, 1);
    Moving mv;
    bool mirrorAllowed = true;
    if (atom1) {  // atom, point: the point's fragments move
        std::vector<_Structure*> moving = pointFragments(static_cast<_Point*>(e2));
        // If the atom sat on one of the moving fragments it would travel along, and the distance
        // would not change.
        if (holds(moving, static_cast<_Center*>(e1)->fragment)) {
            dependentDistance();
            return -1;
        }
        addFragments(moving, nullptr, &mv);
    } else if (atom2) {  // point, atom: the atom's fragment moves, translated only
        _Center* a = static_cast<_Center*>(e2);
        if (holds(pointFragments(static_cast<_Point*>(e1)), a->fragment)) {
            dependentDistance();
            return -1;
        }
        std::vector<_Structure*> own;
        if (a->fragment) own.push_back(a->fragment);
        addFragments(own, nullptr, &mv);
        if (own.empty()) mv.centres.assign({a});
        // A negative value still carries the atom to the far side of the point, but its fragment
        // keeps its handedness because no mirroring is done.
        mirrorAllowed = false;
    } else {  // point, point: the second point's fragments move
        std::vector<_Structure*> moving = pointFragments(static_cast<_Point*>(e2));
        // One common fragment is enough to refuse, as moving it would move the first point's
        // anchors too.
        if (anyShared(moving, pointFragments(static_cast<_Point*>(e1)))) {
            dependentDistance();
            return -1;
        }
        addFragments(moving, nullptr, &mv);
    }
    double p1[3], p2[3], u[3], shift[3];
    position(kind1, e1, p1);
    position(kind2, e2, p2);
    if (!distanceFrame(p1, p2, value, u, shift)) return -1;
    saveUndoGeometry(m);
    double g = u[0] * p2[0] + u[1] * p2[1] + u[2] * p2[2];
    applyDistance(mv, u, shift, g, mirrorAllowed && value < 0);
    orient(mv);
    return 0;
}

// =================================================================== angle

int setAngle(_Molecule* m, int kind1, void* e1, int kind2, void* e2, int kind3, void* e3, double value,
             double* axis) {
    auto valid = [](int k) { return k == kGeometryEntityAtom || k == kGeometryEntityPoint; };
    if (!valid(kind1) || !valid(kind2) || !valid(kind3)) {
        alert("Angles can only be set between atoms or points.", nullptr);
        return 1;
    }
    // Fragments the moving side may not hold: the first entity's and the
    // vertex's (an atom's own fragment only where the table says so).
    auto fragmentsOf = [](int kind, void* e) {
        if (kind == kGeometryEntityPoint) return pointFragments(static_cast<_Point*>(e));
        std::vector<_Structure*> out;
        if (static_cast<_Center*>(e)->fragment) out.push_back(static_cast<_Center*>(e)->fragment);
        return out;
    };
    Moving mv;
    if (kind1 == kGeometryEntityAtom && kind2 == kGeometryEntityAtom && kind3 == kGeometryEntityAtom) {
        _Center* first = static_cast<_Center*>(e1);
        _Center* vertex = static_cast<_Center*>(e2);
        _Center* third = static_cast<_Center*>(e3);
        // The third atom's side is walked with the vertex held fixed. Finding the first atom in it
        // means both arms would turn together, so this is as dependent as a ring.
        if (!sideOf(m, third, vertex, &mv) || std::find(mv.centres.begin(), mv.centres.end(), first) != mv.centres.end())
            return HelpfulDependentMessage(m, "angle");
    } else {
        std::vector<_Structure*> moving = fragmentsOf(kind3, e3);
        // The moving fragments may not hold a point's anchors (first or
        // vertex), the first atom (unless the vertex is an atom and the
        // third an atom), nor a vertex atom when the third is a point.
        std::vector<_Structure*> fixed;
        bool thirdPoint = kind3 == kGeometryEntityPoint;
        // The atom's fragment may be null here. That is harmless, because anyShared looks up only
        // the moving fragments, which are never null.
        if (kind1 == kGeometryEntityPoint) fixed = pointFragments(static_cast<_Point*>(e1));
        else if (thirdPoint || kind2 == kGeometryEntityPoint) fixed.push_back(static_cast<_Center*>(e1)->fragment);
        // For an atom vertex with an atom third, the vertex's fragment is left out of the fixed
        // list on purpose: the rotation axis passes through the vertex, so the vertex keeps its
        // place even when its own fragment turns.
        if (kind2 == kGeometryEntityPoint) {
            for (_Structure* f : pointFragments(static_cast<_Point*>(e2))) fixed.push_back(f);
        } else if (thirdPoint) {
            fixed.push_back(static_cast<_Center*>(e2)->fragment);
        }
        if (anyShared(moving, fixed)) {
            dependentAngle();
            return -1;
        }
        addFragments(moving, nullptr, &mv);
        if (moving.empty() && kind3 == kGeometryEntityAtom) mv.centres.assign({static_cast<_Center*>(e3)});
    }
    double first[3], vertex[3], third[3];
    position(kind1, e1, first);
    position(kind2, e2, vertex);
    position(kind3, e3, third);
    double a[3], b[3], n[3];
    V_Subd(first, vertex, a);
    V_Subd(third, vertex, b);
    double theta = V_Angled(a, b);
    V_Crossd(a, b, n);
    // The axis is filled only while it is exactly zero and is then reused for the same picks. This
    // fixes the sense of rotation, so that later values can run through 0 or 180 degrees without
    // the direction turning round.
    if (axis[0] == 0 && axis[1] == 0 && axis[2] == 0) {
        double unit[3] = {n[0], n[1], n[2]};
        if (V_Normd(unit)) {
            axis[0] = unit[0];
            axis[1] = unit[1];
            axis[2] = unit[2];
        } else {
            // With the three positions in line the cross product has no direction, so the axis is
            // derived from the first arm instead.
            double along[3] = {a[0], a[1], a[2]};
            formAltRotateVector(along, axis);
        }
    }
    // The normal points against the stored axis once the arm has passed through zero, and the
    // angle then counts as negative. Setting -20 from 30 turns by -50; the next call measures 20
    // with an opposed normal and reads it as -20, so a value of 10 turns by 30. A zero normal
    // counts as positive.
    double current = V_Dotd(axis, n) >= 0 ? theta : -theta;
    saveUndoGeometry(m);
    bool pointOnly = kind3 == kGeometryEntityPoint && mv.centres.empty();
    if (pointOnly) return 0;
    // The angle is measured in radians but the rotation is given in degrees: a value of 109.5 at a
    // measured 1.5708 (90 degrees) turns by 19.5.
    rotateCentresAboutAxis(vertex, axis, (value * kRadiansPerDegree - current) * kDegreesPerRadian,
                           mv.centres.data(), mv.centres.size());
    orient(mv);
    return 0;
}

// ================================================================ dihedral

int setDihedral(_Molecule* m, int kind1, void* e1, int kind2, void* e2, int kind3, void* e3, int kind4, void* e4,
                double value) {
    const int A = kGeometryEntityAtom, P = kGeometryEntityPoint;
    auto valid = [&](int k) { return k == A || k == P; };
    enum { Bond, Fragment, PointOnly, FirstPoint, None } variant = None;
    if (valid(kind1) && valid(kind2) && valid(kind3) && valid(kind4)) {
        // The order of the tests matters: a fourth point wins over whatever the others are, then a
        // first point, and only with atoms at both ends does the middle pair decide.
        if (kind4 == P) variant = PointOnly;
        else if (kind1 == P) variant = FirstPoint;
        else if (kind2 == A && kind3 == A)
            variant = isBonded(static_cast<_Center*>(e2), static_cast<_Center*>(e3)) ? Bond : Fragment;
        else variant = Fragment;  // first and fourth atoms, a point in the middle
    }
    if (variant == None) {
        alert("Dihedrals can be set only between atoms or points.", nullptr);
        return 1;
    }
    double p1[3], p2[3], p3[3], p4[3];
    position(kind1, e1, p1);
    position(kind2, e2, p2);
    position(kind3, e3, p3);
    position(kind4, e4, p4);
    double axis[3];
    V_Subd(p3, p2, axis);
    // Without a length there is no axis to turn about. Being written as a negated comparison, the
    // test also refuses a length that is not a number.
    if (!(V_Magd(axis) > 0)) {
        alert("Unable to set dihedral.", "The second and third atoms/points are coincident.");
        return -1;
    }
    Moving mv;
    const double* origin = p3;
    _Point* movedPoint = nullptr;
    switch (variant) {
    case Bond: {
        _Center* second = static_cast<_Center*>(e2);
        // The first atom must stay behind. If the side across the bond holds it, turning that side
        // would turn both ends and leave the dihedral as it was.
        if (!sideOf(m, static_cast<_Center*>(e3), second, &mv) ||
            std::find(mv.centres.begin(), mv.centres.end(), static_cast<_Center*>(e1)) != mv.centres.end())
            return HelpfulDependentMessage(m, "dihedral");
        // p2 and p3 both lie on the axis, so either serves as origin for the same rotation.
        origin = p2;
        break;
    }
    case Fragment: {
        _Center* first = static_cast<_Center*>(e1);
        _Center* fourth = static_cast<_Center*>(e4);
        // The whole fragment of the fourth atom turns in this case, so a first atom on the same
        // fragment would turn with it. Atoms without a fragment pass.
        if (first->fragment && first->fragment == fourth->fragment) {
            alert("Unable to set dihedral.", "The first and fourth atoms are on the same fragment.");
            return -1;
        }
        [[fallthrough]];
    }
    case FirstPoint: {
        _Center* fourth = static_cast<_Center*>(e4);
        std::vector<_Structure*> own;
        if (fourth->fragment) own.push_back(fourth->fragment);
        addFragments(own, nullptr, &mv);
        if (own.empty()) mv.centres.assign({fourth});
        break;
    }
    case PointOnly:
        movedPoint = static_cast<_Point*>(e4);
        break;
    case None:
        break;
    }
    // The measured dihedral is converted to degrees: 180 wanted at 60 measured turns by 120. The
    // turn isn't wrapped, so going from 170 to -170 gives -340, which ends at the same place as
    // 20.
    double turn = value - V_Dihedrald(p1, p2, p3, p4) * kDegreesPerRadian;
    saveUndoGeometry(m);
    if (movedPoint) {
        // The point's own position turns; a centre stands in for it.
        _Center stand{};
        // Only the point's own coordinates change here. Its anchors and their fragments stay put,
        // so there are no links to re-orient.
        stand.x = movedPoint->position[0];
        stand.y = movedPoint->position[1];
        stand.z = movedPoint->position[2];
        _Center* list[1] = {&stand};
        rotateCentresAboutAxis(origin, axis, turn, list, 1);
        movedPoint->position[0] = stand.x;
        movedPoint->position[1] = stand.y;
        movedPoint->position[2] = stand.z;
        return 0;
    }
    rotateCentresAboutAxis(origin, axis, turn, mv.centres.data(), mv.centres.size());
    orient(mv);
    return 0;
}
