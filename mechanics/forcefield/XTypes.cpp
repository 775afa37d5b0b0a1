/*
 * Builds a typing rule and a property row for one atom out of its own bonds. makeXtype copies the
 * atom's signature into the next table row, swaps each neighbour for its element while collecting
 * the bond vectors, and has get_iax_hint turn the angles between them into a geometry code. Bond
 * counts and generic van der Waals values then fill the properties. The signature keeps a pointer
 * to the new row, so the table must stay in place while signatures are in use.
 */
#include "mechanics/forcefield/XTypes.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"

#include <cmath>
#include <cstring>

int numXtypes = 0;

namespace {

constexpr double kDegreesPerRadian = 57.29577951;

struct AngleCounts {
    int linear = 0;
    int right = 0;
    double sum = 0.0;
};

AngleCounts countAngles(int count, const double* v) {
    AngleCounts c;
    for (int p = 0; p < count; ++p) {
        for (int q = p + 1; q < count; ++q) {
            const double* a = v + 3 * p;
            const double* b = v + 3 * q;
            const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
            double angle;
            // This shortcut also catches a zero-length vector, which would otherwise divide by
            // zero below.
            if (dot * dot < 1e-6) {
                angle = 90.0;  // perpendicular bonds
            } else {
                const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
                const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
                double cosine = dot / (la * lb);
                if (cosine < -1.0) cosine = -1.0;  // rounding past antiparallel
                angle = cosine < 1.0 ? std::acos(cosine) * kDegreesPerRadian : 0.0;
            }
            c.sum += angle;
            const bool linear = angle > 169.5;
            if (linear) ++c.linear;
            else if (angle > 85.0 && angle < 95.0) ++c.right;
        }
    }
    return c;
}

}  // namespace

// Works from ideal shapes with corners missing. Three bonds in a plane have angles adding up to
// 360 degrees, against about 328 for a tetrahedral centre, hence the window from 345.
int get_iax_hint(int count, const double* vectors) {
    if (count > 9) return kGeomUndetermined;
    const AngleCounts c = countAngles(count, vectors);
    switch (count) {
        case 0: return kGeomNone;
        case 1: return kGeomOneNeighbour;
        case 2: return c.linear == 1 ? kGeomLinear : kGeomTetrahedral;
        case 3: return (c.sum >= 345.0 && c.sum <= 375.0) ? kGeomTrigonal : kGeomTetrahedral;
        case 4:
            // The octahedral test must come first: an octahedron lacking two adjacent corners has
            // one linear and five right angles, and would pass the next test too. A trigonal
            // bipyramid lacking an equatorial corner has one and four.
            if (c.linear >= 2 || c.right > 4) return kGeomOctahedral;
            if (c.linear == 1 || c.right == 4) return kGeomFiveCoordinate;
            return kGeomTetrahedral;
        case 5:
            // A square pyramid has two linear and eight right angles, a trigonal bipyramid one and
            // six.
            if (c.right > 6 || c.linear > 1) return kGeomOctahedral;
            if (c.linear == 1) return kGeomFiveCoordinate;
            return kGeomUndetermined;
        case 6: return (c.linear > 1 || c.right > 4) ? kGeomOctahedral : kGeomUndetermined;
        case 7:
        case 8: return (c.linear == 1 && c.right > 9) ? kGeomFiveCoordinate : kGeomUndetermined;
        default: return kGeomUndetermined;
    }
}

void makeXtype(AtomSignature* signatures, int atom, const double* coordinates, const TypeTemplate** templateOut,
               int* highestType, TypeTemplate* xTypeTable, int* xTypeCount, int maximum) {
    *templateOut = nullptr;
    // X types start at 101 or above: a highest type of 78 gives 101, and 150 gives 151.
    const int base = *highestType < 100 ? 100 : *highestType;
    if (base >= kMaxMerckType || *xTypeCount >= maximum) {
        KX_printf("WARNING: Maximum number of Forcefield types have been used\n");
        KX_printf("         %d maximum types, %d maximum x-types\n", kMaxMerckType, maximum);
        return;
    }
    const int type = base + 1;
    AtomSignature& sig = signatures[atom];
    TypeTemplate& row = xTypeTable[*xTypeCount];
    std::memset(&row, 0, sizeof row);
    // The end marker goes one row past the new one, so the table needs room for maximum + 1 rows.
    std::memset(&xTypeTable[*xTypeCount + 1], 0, sizeof(TypeTemplate));
    xTypeTable[*xTypeCount + 1].pattern.element = kMarkerTableEnd;
    row.type = type;
    row.pattern = sig;
    row.pattern.assigned = nullptr;
    std::memset(row.pattern.lonePair, 0, sizeof row.pattern.lonePair);

    // Neighbours become their elements; their bond vectors give the geometry.
    double vectors[3 * (kSigmaSlots + kDoubleSlots + kTripleSlots + kQuadSlots + kAromaticSlots)];
    int nVectors = 0;
    const double* centre = coordinates + 3 * atom;
    auto convert = [&](int32_t* slots, int used) {
        for (int s = 0; s < used; ++s) {
            // Slots hold 1-based atom numbers, and the vector must be taken before the slot is
            // overwritten with the element.
            const int neighbour = slots[s];
            const double* x = coordinates + 3 * (neighbour - 1);
            for (int c = 0; c < 3; ++c) vectors[3 * nVectors + c] = x[c] - centre[c];
            ++nVectors;
            slots[s] = signatures[neighbour - 1].element;
        }
    };
    auto used = [](int count, int capacity) { return count < capacity ? count : capacity; };
    AtomSignature& p = row.pattern;
    convert(p.sigma, used(p.sigmaCount, kSigmaSlots));
    convert(p.doubles, used(p.doubleCount, kDoubleSlots));
    convert(p.triple, used(p.tripleCount, kTripleSlots));
    // Quadruple and ligand bonds share these slots, so their counts are added.
    convert(p.quad, used(p.quadCount + p.ligandCount, kQuadSlots));
    convert(p.aromatic, used(p.aromaticCount, kAromaticSlots));

    const int code = get_iax_hint(nVectors, vectors);
    char label[8];
    getxtype(&code, &sig.element, label);
    std::memcpy(row.name, label, 8);

    MerckTypeProps* props = typeProps(type);
    std::memset(props, 0, sizeof *props);
    // The type is its own equivalent at each level, so a lookup through equiv returns to this row.
    props->equiv[0] = props->equiv[1] = props->equiv[2] = type;
    props->atomicNumber = sig.element;
    props->crd = sig.total;
    props->val = sig.sigmaCount + 2 * sig.doubleCount + 3 * sig.tripleCount + 4 * sig.quadCount +
                 sig.aromaticCount / 2;
    int mltb = 0;
    if (sig.doubleCount > 0) mltb = 2;
    if (sig.tripleCount > 0) mltb = 3;
    if (sig.quadCount > 0) mltb = 4;
    // Aromatic bonds are tested last and so override a higher order found before.
    if (sig.aromaticCount > 0) mltb = 2;
    props->mltb = mltb;
    props->arom = sig.aromaticCount > 0 ? 1 : 0;
    props->lin = code == kGeomLinear ? 1 : 0;
    props->sbmb = (mltb != 0 && sig.sigmaCount > 0) ? 1 : 0;
    props->dativeMark = sig.ligandCount > 0 ? 1 : 0;
    props->geometry = code;
    double rStar = 0.0, eps = 0.0;
    const int one = 1;
    getxvdw_(&sig.element, &sig.element, &one, &one, &rStar, &eps);
    props->alpha = 1.0;
    props->N = 2.5;
    props->A = rStar;
    // With alpha at 1, MMFF's combining rules give back rStar as the radius of a like pair, and G
    // is solved backwards so that its well depth is eps.
    props->G = std::sqrt(2.0 * eps * std::pow(rStar, 6) * std::sqrt(1.0 / props->N) * 0.005519982336056525);
    props->donorAcceptor = '-';

    sig.assigned = &row;
    *templateOut = &row;
    *highestType = type;
    if (lastMerckType() < type) setLastMerckType(type);
    ++*xTypeCount;
}

// Count, rows and end marker are reset together so that a scan of the table stops at row 0.
// Signatures still pointing into the table lose their rule, and lastMerckType is not lowered.
void resetXTypes() {
    numXtypes = 0;
    std::memset(xTypeMap, 0, sizeof xTypeMap);
    xTypeMap[0].pattern.element = kMarkerTableEnd;
}
