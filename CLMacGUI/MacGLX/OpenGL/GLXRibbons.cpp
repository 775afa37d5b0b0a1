// Peptide and nucleotide ribbons: one evaluator patch per residue through
// its own and its neighbours' backbone atoms (see GLXView.h).
#include <cmath>

#include "CLMacGUI/MacGLX/OpenGL/GLXView.h"
#include "CLMacGUI/model/Residues.h"
#include "CLMacGUI/model/Molecule.h"

namespace {

// Draws each residue as one curved strip, lit on both sides and named for picking. The two OGLDraw
// entries hand their records and a colour lookup to drawRibbons, which sets lights, material and
// names around each record. The per-record functions turn backbone atoms into four corner points
// and four tangents, and DrawRibbonPatch evaluates those as a surface. Neighbouring patches meet
// because both sides derive the shared edge from the same atoms by the same rules, so a change to
// one end of a patch must be matched at the other.
struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(double s, Vec a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(Vec a) { return std::sqrt(dot(a, a)); }
// The unit vector, or zero for a zero vector (degenerate input draws a flat patch).
Vec unit(Vec a) {
    const double l = length(a);
    return l > 0 ? (1 / l) * a : Vec {0, 0, 0};
}
Vec at(const _Center* atom) { return {atom->x, atom->y, atom->z}; }
Vec middle(Vec a, Vec b) { return 0.5 * (a + b); }

void put(double* out, Vec v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// The material of a residue by its display word's colour mode.
GLuint residueMaterial(const _glx* glx, const _resRec* residue, GLuint kindMaterial) {
    if (!residue) return glx->materialRibbon;
    // Marking wins over every colour mode.
    if (residue->marked) return glx->materialDefault;
    // The colour mode is the upper 16 bits of the word; the lower bits are masked off here.
    switch (GetResDisplayModel(residue) & 0xffff0000u) {
    case kRibbonByResidue: return kindMaterial;
    case kRibbonBySecondary:
        return glx->materialSecondary[residue->secondary >= 0 && residue->secondary < 4 ? residue->secondary : 0];
    case kRibbonByChain: {
        int index = 0;
        // Only a label of one capital letter gets its own entry: "A" gives 1, "C" gives 3, "Z"
        // gives 26. A longer label, another character or no chain gives 0.
        if (residue->chain && residue->chain->label[0] >= 'A' && residue->chain->label[0] <= 'Z' &&
            residue->chain->label[1] == 0)
            index = residue->chain->label[0] - 'A' + 1;
        return glx->materialChain[index];
    }
    default: return glx->materialRibbon;
    }
}

}  // namespace

// Entries 0 and 1 are the two edges of the strip at u = 0, entries 2 and 3 the same edges at u =
// 1. Tangents must point out of the patch at both ends, since the inner control points are found
// by stepping back along them. The steps select a part of the 15-step grid, so a patch can be
// drawn in pieces that join exactly.
void DrawRibbonPatch(const double points[4][3], const double tangents[4][3], int firstStep, int lastStep) {
    Vec p[4], t[4];
    for (int i = 0; i < 4; ++i) {
        p[i] = {points[i][0], points[i][1], points[i][2]};
        t[i] = {tangents[i][0], tangents[i][1], tangents[i][2]};
    }
    // The factors are swapped at the far end because the tangents there point the opposite way
    // along the strip; this keeps all four normals on one side. They are not of unit length and
    // rely on GL_NORMALIZE, which SetupOpenGL enables.
    const Vec n[4] = {cross(p[0] - p[1], t[0]), cross(p[0] - p[1], t[1]), cross(t[2], p[2] - p[3]),
                      cross(t[3], p[2] - p[3])};
    // Control points in u order, each a pair across the ribbon (v).
    double control[4][2][3];
    put(control[0][0], p[0]), put(control[0][1], p[1]);
    // A cubic Bezier leaves its end along the line to the next control point, at about a third of
    // the tangent's length. With a tangent of length 6 the inner point lies 1.98 inside the end.
    put(control[1][0], p[0] - 0.33 * t[0]), put(control[1][1], p[1] - 0.33 * t[1]);
    put(control[2][0], p[2] - 0.33 * t[2]), put(control[2][1], p[3] - 0.33 * t[3]);
    put(control[3][0], p[2]), put(control[3][1], p[3]);
    double normals[2][2][3];
    put(normals[0][0], n[0]), put(normals[0][1], n[1]);
    put(normals[1][0], n[2]), put(normals[1][1], n[3]);
    // Cubic in u (order 4) and linear in v (order 2). The strides count doubles: 3 to the point
    // across the ribbon, 6 to the next pair along it.
    glMap2d(GL_MAP2_VERTEX_3, 0, 1, 6, 4, 0, 1, 3, 2, &control[0][0][0]);
    // Order 2 in u: the normals are blended linearly between the two ends.
    glMap2d(GL_MAP2_NORMAL, 0, 1, 6, 2, 0, 1, 3, 2, &normals[0][0][0]);
    glEnable(GL_MAP2_VERTEX_3);
    glEnable(GL_MAP2_NORMAL);
    glMapGrid2d(15, 0, 1, 1, 0, 1);
    glEvalMesh2(GL_FILL, firstStep, lastStep, 0, 1);
    glDisable(GL_MAP2_VERTEX_3);
    glDisable(GL_MAP2_NORMAL);
}

// The patch runs from the midpoint between this CA and the previous one (u = 0) to the midpoint
// towards the next (u = 1). The previous and the own C-to-O directions set the way the ribbon
// spreads at the two ends.
void drawPeptideRibbon(_glx* glx, const _Molecule* molecule, const _PeptideRec* peptide) {
    if (!IsValidPeptide(peptide)) return;
    const _PeptideRec* next = GetCarbonNeighbor(molecule, peptide);
    const _PeptideRec* previous = GetNitrogenNeighbor(molecule, peptide);
    // A missing neighbour is a chain end and is handled below, but a neighbour that fails the
    // check stops this residue's patch too.
    if ((next && !IsValidPeptide(next)) || (previous && !IsValidPeptide(previous))) return;
    const Vec ca = at(peptide->ca), n = at(peptide->n), c = at(peptide->c);
    // Without an oxygen the direction from C becomes zero, so that end of the ribbon has no width.
    const Vec o = peptide->o ? at(peptide->o) : c;
    Vec nextCA, nextO;
    if (next) {
        nextCA = at(next->ca);
        nextO = next->o ? at(next->o) : at(next->c);
    } else {
        nextCA = c + 3 * unit(c - ca);
        nextO = nextCA + unit(o - c);
    }
    Vec previousCA, previousO, previousC;
    if (previous) {
        previousCA = at(previous->ca);
        previousC = at(previous->c);
        previousO = previous->o ? at(previous->o) : previousC;
    } else {
        previousCA = n + 3 * unit(n - ca);
        previousC = previousCA;
        previousO = previousC + unit(o - c);
    }
    const Vec a = unit(nextCA - ca), b = unit(previousCA - ca);
    Vec f = unit(previousO - previousC), g = unit(o - c);
    // Unit vectors perpendicular to both the ribbon's width and its run, used below to shift an
    // edge off the CA line.
    const Vec nf = unit(cross(f, b)), ng = unit(cross(g, a));
    Vec h = middle(ca, previousCA), l = middle(ca, nextCA);
    const int code = peptide->residue ? peptide->residue->secondary : 0;
    auto codeOf = [](const _PeptideRec* p) { return p && p->residue ? p->residue->secondary : 0; };
    if (!previous) {
        f = 0.4 * f;
    } else if (codeOf(previous) == 1 && code == 1) {
        // f is half the width. Two residues of code 1 give a width of 3, a pair with a code 2 in
        // it keeps 2, other pairs get 1 and a chain end 0.8. The tests treat both residues alike,
        // so the neighbour finds the same width for this edge.
        f = 1.5 * f;
        h = h + nf;
    } else if (codeOf(previous) != 2 && code != 2) {
        f = 0.5 * f;
    }
    if (!next) {
        g = 0.4 * g;
    } else if (codeOf(next) == 1 && code == 1) {
        g = 1.5 * g;
        // Minus here and plus at the other end: seen from the next residue, a is reversed and so
        // is its normal, and both patches shift the shared edge to the same place.
        l = l - ng;
    } else if (codeOf(next) != 2 && code != 2) {
        g = 0.5 * g;
    }
    Vec p[4] = {h + f, h - f, l + g, l - g};
    // Swaps the far corners when the two directions oppose each other, or the strip would cross
    // over itself. With f = (1,0,0) and g = (-1,0,0), p[2] becomes l - g and lies on the same side
    // as p[0].
    if (dot(g, f) < 0) p[2] = l - g, p[3] = l + g;
    // Each edge gets tangents as long as its own chord, so the curve keeps its shape at any
    // spacing.
    const double d02 = length(p[0] - p[2]), d13 = length(p[1] - p[3]);
    const Vec t[4] = {d02 * b, d13 * b, d02 * a, d13 * a};
    double points[4][3], tangents[4][3];
    for (int i = 0; i < 4; ++i) put(points[i], p[i]), put(tangents[i], t[i]);

    const _Center* nEnd = GetNitrogenValence(peptide);
    const _Center* cEnd = GetCarbonValence(peptide);
    const bool marked = peptide->residue && peptide->residue->marked;
    // A marked residue is drawn in one piece, so its marked colour also covers the open ends.
    if (marked || (!nEnd && !cEnd)) {
        DrawRibbonPatch(points, tangents, 0, 15);
        return;
    }
    // With open valences the body leaves out the first or last three of 15 steps, a fifth of the
    // length. Those pieces follow in the valence material, each under the name of its end atom.
    DrawRibbonPatch(points, tangents, nEnd ? 3 : 0, cEnd ? 12 : 15);
    glCallList(glx->materialValence);
    const OGLProcs& gl = glx->oglProcs;
    gl.popName(glx);  // the 0 under the residue's name
    if (nEnd) {
        GLXPushRecordName(glx, nEnd);
        DrawRibbonPatch(points, tangents, 0, 3);
        gl.popName(glx);
    }
    if (cEnd) {
        GLXPushRecordName(glx, cEnd);
        DrawRibbonPatch(points, tangents, 12, 15);
        gl.popName(glx);
    }
    // Puts back the 0 taken off above, so the two pops in drawRibbons remove what that loop
    // pushed.
    gl.pushName(glx, 0);
}

bool nucleotideBackbonePoint(const _NucleotideRec* nucleotide, double* point) {
    // The phosphorus stands for the nucleotide; O5 takes its place where there is none. The output
    // is written only on success.
    const _Center* atom = nucleotide->phosphorus ? nucleotide->phosphorus : nucleotide->o5;
    if (!atom) return false;
    put(point, at(atom));
    return true;
}

// Gives the unit direction from the ring centre to the backbone point, the same rule
// drawNucleotideRibbon uses for its own d.
bool nucleotideBaseDirection(const _NucleotideRec* nucleotide, double* direction) {
    double backbone[3], centre[3], normal[3];
    if (!nucleotideBackbonePoint(nucleotide, backbone) || !NucleotideGetRingCenterNormal(nucleotide, centre, normal))
        return false;
    const Vec d = unit(Vec {backbone[0] - centre[0], backbone[1] - centre[1], backbone[2] - centre[2]});
    put(direction, d);
    return true;
}

// The patch runs from the next backbone point S (u = 0) back to the own point R (u = 1). Q before
// and X after only shape the tangents and the widths.
void drawNucleotideRibbon(_glx*, const _Molecule* molecule, const _NucleotideRec* nucleotide) {
    double r[3], centre[3], normal[3];
    if (!nucleotideBackbonePoint(nucleotide, r) || !NucleotideGetRingCenterNormal(nucleotide, centre, normal)) return;
    const Vec R = {r[0], r[1], r[2]};
    const Vec d = unit(R - Vec {centre[0], centre[1], centre[2]});
    const _NucleotideRec* next = GetOxygenNeighbor(molecule, nucleotide);
    const _NucleotideRec* previous = GetPhosphorusNeighbor(molecule, nucleotide);
    double s[3];
    // At the chain's end the own O3 closes the strip; without it there is nothing to span and no
    // patch is drawn.
    if (!(next && nucleotideBackbonePoint(next, s))) {
        if (!nucleotide->o3) return;
        put(s, at(nucleotide->o3));
    }
    const Vec S = {s[0], s[1], s[2]};
    double dd[3];
    const Vec dNext = next && nucleotideBaseDirection(next, dd) ? Vec {dd[0], dd[1], dd[2]} : d;
    double q[3];
    const Vec Q = previous && nucleotideBackbonePoint(previous, q) ? Vec {q[0], q[1], q[2]} : R;
    // X follows the rule by which the next nucleotide will pick its own S: the point after it,
    // else its O3. Sharing that choice makes the two patches agree at their common edge.
    Vec X = S;
    if (next) {
        const _NucleotideRec* afterNext = GetOxygenNeighbor(molecule, next);
        double x[3];
        if (afterNext && nucleotideBackbonePoint(afterNext, x))
            X = {x[0], x[1], x[2]};
        else if (next->o3)
            X = at(next->o3);
    }
    // The half width is 1.5 inside the chain and 0.5 at a chain end.
    const Vec p = unit(Q - S), w1 = (previous ? 1.5 : 0.5) * unit(cross(p, d));
    const Vec qv = unit(X - R), w2 = (next ? 1.5 : 0.5) * unit(cross(qv, dNext));
    // The signs differ because p and qv point opposite ways along the chain, which reverses the
    // cross product. For the next nucleotide its w1 equals this w2 negated, so its R - w1 is this
    // S + w2.
    const Vec P[4] = {S + w2, S - w2, R - w1, R + w1};
    const double d02 = length(P[0] - P[2]), d13 = length(P[1] - P[3]);
    const Vec T[4] = {d02 * qv, d13 * qv, d02 * p, d13 * p};
    double points[4][3], tangents[4][3];
    for (int i = 0; i < 4; ++i) put(points[i], P[i]), put(tangents[i], T[i]);
    DrawRibbonPatch(points, tangents, 0, 15);
}

// The loop shared by both ribbon kinds.
template <typename Record, typename Draw>
static int drawRibbons(_glx* glx, const _Molecule* molecule, Record** records, int32_t count, Draw draw,
                       GLuint (*kindMaterial)(const _glx*, const Record*)) {
    GLXLights(glx, 1);
    twoSideLights(glx);
    const OGLProcs& gl = glx->oglProcs;
    // Outermost name of the pass; the record's name and a 0 are stacked on it for each residue.
    gl.pushName(glx, 0x400000);
    for (int32_t i = 0; i < count; ++i) {
        const Record* record = records[i];
        if (!record) continue;
        glCallList(residueMaterial(glx, record->residue, kindMaterial(glx, record)));
        // Pushes exactly one name even when its table can't grow, so the two pops below stay
        // balanced.
        GLXPushRecordName(glx, record->residue);
        gl.pushName(glx, 0);
        draw(glx, molecule, record);
        gl.popName(glx);
        gl.popName(glx);
    }
    gl.popName(glx);
    oneSideLights(glx);
    return GLXLights(glx, 0);
}

int OGLDrawPeptideRibbons(_glx* glx, _Molecule* molecule) {
    // The plus turns the lambda into a plain function pointer; without it the template could not
    // deduce Record from that argument.
    return drawRibbons(glx, molecule, molecule->peptides, molecule->peptideCount, drawPeptideRibbon,
                       +[](const _glx* g, const _PeptideRec* p) {
                           // Codes outside 0 to 20 use the first material instead of reading past
                           // the table.
                           return g->materialPeptide[p->aminoAcid >= 0 && p->aminoAcid < 21 ? p->aminoAcid : 0];
                       });
}

int OGLDrawNucleotideRibbons(_glx* glx, _Molecule* molecule) {
    return drawRibbons(glx, molecule, molecule->nucleotides, molecule->nucleotideCount, drawNucleotideRibbon,
                       +[](const _glx* g, const _NucleotideRec* n) {
                           return g->materialNucleotide[n->base >= 0 && n->base < 6 ? n->base : 0];
                       });
}
