// The finishing steps of a SMILES conversion on a placed graph: hydrogens,
// cis/trans double bonds and separated pieces; and GetFromSmiles, the
// whole conversion from text to a complete molecule.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "CLMacGUI/model/CalcSetup.h"
#include "CLMacGUI/model/BondRotation.h"
#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Hydrogens.h"
#include "CLMacGUI/formats/SmilesReader.h"
#include "CLMacGUI/formats/SmilesWriter.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// Every order 0..5 selected for GetCenterBondTypeCount.
constexpr uint32_t kAllOrders = 0xFFFFFF;
constexpr double kMinimumPieceRadius = 1.0;
// Atoms of different pieces end at least this far apart (as far as two
// single-atom ions of the least radius).
constexpr double kMinimumPieceContact = 2.0;
constexpr double kDegrees = 180.0 / 3.14159265358979323846;

_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

double dihedralDegrees(const _Center* p, const _Center* a, const _Center* b, const _Center* q) {
    double pp[3] = {p->x, p->y, p->z}, pa[3] = {a->x, a->y, a->z}, pb[3] = {b->x, b->y, b->z},
           pq[3] = {q->x, q->y, q->z};
    return V_Dihedrald(pp, pa, pb, pq) * kDegrees;
}

// Signed difference of two angles in degrees, in (-180, 180].
double angleDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180.0) d -= 360.0;
    if (d <= -180.0) d += 360.0;
    return d;
}

}  // namespace

std::vector<_Center*> CSmilesReader::MarkOrder(const MarkedCentre& m, _Center* implicitHydrogen) {
    _Center* c = m.centre;
    std::vector<_Center*> order;
    const int32_t written = std::min(m.textLinks, c->linkCount);
    for (int32_t k = 0; k < written; ++k) order.push_back(otherEnd(c->links[k], c));
    const size_t at = m.afterPrevious && !order.empty() ? 1 : 0;
    for (int32_t k = c->linkCount - 1; k >= written; --k)
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), otherEnd(c->links[k], c));
    if (implicitHydrogen && order.size() == 3)
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), implicitHydrogen);
    return order;
}

std::string CSmilesReader::BuiltMark(const MarkedCentre& m) {
    const std::vector<_Center*> order = MarkOrder(m, nullptr);
    if (order.size() != 4) return "";
    _Center* const three[3] = {order[1], order[2], order[3]};
    return CSmilesWriter::ChiralSmiles(order[0], m.centre, three);
}

int CSmilesReader::CorrectMarkedCentres(_Molecule* molecule) {
    uncorrected_ = 0;
    if (marked_.empty()) return 0;
    struct Wrong {
        _Center* centre;
        int mark;
    };
    std::vector<Wrong> wrong;
    for (const MarkedCentre& m : marked_) {
        _Center* c = m.centre;
        if (MarkOrder(m, nullptr).size() != 4) continue;  // only tetrahedral marks are honoured
        const std::string built = BuiltMark(m);
        if (built.empty()) {
            ++uncorrected_;
        } else if ((built == "@") != (m.mark == 1)) {
            wrong.push_back({c, m.mark});
        }
    }
    // ToggleChirality turns only labelled centres and relabels the whole
    // molecule; a marked centre that the R/S rules leave unlabelled (one
    // end of a ring's cis/trans pair) is still one whose configuration the
    // text fixed, so it is labelled for the turn.
    for (const Wrong& w : wrong) {
        if (w.centre->rsLabel == 0) w.centre->rsLabel = w.mark;
        if (ToggleChirality(molecule, w.centre) != 1) ++uncorrected_;
    }
    checkChirality(molecule);
    return uncorrected_;
}

int CSmiles::OrganicSubsetHydrogens(int atomicNumber, int bondOrderSum) {
    static const std::vector<int> kBoron{3}, kCarbon{4}, kPnictogen{3, 5}, kOxygen{2}, kChalcogen{2, 4, 6},
        kHalogen{1};
    const std::vector<int>* valences = nullptr;
    switch (atomicNumber) {
        case 5: valences = &kBoron; break;
        case 6: valences = &kCarbon; break;
        case 7: case 15: valences = &kPnictogen; break;
        case 8: valences = &kOxygen; break;
        case 16: valences = &kChalcogen; break;
        case 9: case 17: case 35: case 53: valences = &kHalogen; break;
        default: return -1;
    }
    for (int valence : *valences)
        if (valence >= bondOrderSum) return valence - bondOrderSum;
    return 0;
}

int CSmiles::UsualValence(int atomicNumber, int charge) {
    switch (atomicNumber) {
        case 6: return charge == 0 ? 4 : 4 - std::abs(charge);
        case 7: return 3 + charge;
        case 8:
        case 16:
        case 34:
        case 52: return 2 + charge;
        default: return 0;
    }
}

int CSmiles::PlainBondOrderSum(const _Center* atom) {
    int sum = 0;
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Link* l = atom->links[i];
        const int order = l->order;
        const _Center* e = otherEnd(l, atom);
        if (order < 1 || order > 4 || (e && isBuilderMetal(e->atomicNumber))) return -1;
        sum += order;
    }
    return sum;
}

namespace {

// Hydrogens across the line of a centre's first neighbour, at the standard
// length: the recipes give none to a centre between two opposite
// neighbours (a P or S between two multiple bonds).
int growAcrossLine(_Molecule* molecule, _Center* c, int count) {
    if (c->linkCount == 0) return 0;
    const _Center* n = otherEnd(c->links[0], c);
    double line[3] = {c->x - n->x, c->y - n->y, c->z - n->z}, across[4][3];
    V_Perpd(line, across[0]);
    V_Crossd(line, across[0], across[2]);
    V_Normd(across[2]);
    for (int k = 0; k < 3; ++k) across[1][k] = -across[0][k], across[3][k] = -across[2][k];
    int grown = 0;
    for (; grown < count && grown < 4; ++grown) {
        const double* d = across[grown];
        _Center* h = insertAtom(molecule, nullptr, 1, kGeometryTerminal, 1, c->x + d[0], c->y + d[1], c->z + d[2]);
        _Link* l = h ? insertLink(molecule, c, h, 1) : nullptr;
        if (!l) break;
        adjustUnfilledValence(l, h, 0);
    }
    return grown;
}

}  // namespace

int CSmilesReader::GrowImpliedHydrogens(_Molecule* molecule, _Center* c) {
    const int sum = PlainBondOrderSum(c);
    const int implied = sum < 0 ? -1 : OrganicSubsetHydrogens(c->atomicNumber, sum);
    int add = 0, remove = 0, hybrid = 0;
    CenterDeduceNewValency(c, &add, &remove, &hybrid, c->geometry);
    // The builder's rule where the SMILES rule does not reach (aromatic
    // bonds) or agrees with it: its recipe also settles the geometry.
    if (implied < 0 || implied == add) return GrowHydrogensForType(molecule, c, c->geometry);
    if (implied == 0) return 0;
    // A hypervalent centre (the P-H of a phosphite, the S-H of a
    // sulfurane) or an atom the builder would leave short.
    const int32_t before = molecule->main->centreCount;
    if (hybrid == 1 && c->linkCount + implied <= 2) growsp(molecule, implied, c);
    else if (hybrid == 2 && c->linkCount + implied <= 3) growsp2(molecule, implied, c);
    else growsp3(molecule, implied, c);
    const int grown = molecule->main->centreCount - before;
    return grown + (grown < implied ? growAcrossLine(molecule, c, implied - grown) : 0);
}

int CSmilesReader::GrowHydrogens(_Molecule* molecule) {
    _Structure* s = molecule->main;
    int grown = 0;
    const int32_t count = s->centreCount;
    // Centres added on the way are hydrogens and are not visited; the
    // array may move as it grows, so it is read by index each time.
    for (int32_t i = 0; i < count; ++i) {
        _Center* c = molecule->main->centres[i];
        bool uncharged = c->formalCharge.numerator == 0 || c->formalCharge.numerator == kFormalChargeUnset;
        if (uncharged && c->explicitHydrogens == -1) {
            grown += GrowImpliedHydrogens(molecule, c);
            continue;
        }
        int h = c->explicitHydrogens;
        if (h > 0) {
            if (c->geometry != kGeometryTrigonal) {
                growsp3(molecule, h, c);
            } else if (GetCenterBondTypeCount(c, kAllOrders) + h > 3) {
                c->geometry = kGeometryTetrahedral;
                growsp3(molecule, h, c);
            } else {
                growsp2(molecule, h, c);
            }
            c->explicitHydrogens = 0;
        }
    }
    return grown;
}

void CSmilesReader::MarkOpenStereo(_Molecule* molecule) const {
    _Structure* s = molecule->main;
    std::vector<const _Center*> stated;
    for (const MarkedCentre& m : marked_) stated.push_back(m.centre);
    std::sort(stated.begin(), stated.end());
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        c->flags &= ~(kCenterStereoOpen | kCenterDoubleBondOpen);
        if (c->linkCount >= 4 && !std::binary_search(stated.begin(), stated.end(), c)) c->flags |= kCenterStereoOpen;
    }
    // A ring of up to seven atoms holds its double bonds cis: the ring
    // states them (the canonical writer marks such a bond at one end only
    // where a ring closes over it).
    auto inSmallRing = [](const _Link* l) {
        for (int32_t k = 0; l->rings && k < l->rings->count; ++k)
            if (l->rings->cycles[k] && l->rings->cycles[k]->links && l->rings->cycles[k]->links->count <= 7) return true;
        return false;
    };
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if (l->order != 2 || !l->a || !l->b || (MarkedLink(l->a, l) && MarkedLink(l->b, l)) || inSmallRing(l)) continue;
        l->a->flags |= kCenterDoubleBondOpen;
        l->b->flags |= kCenterDoubleBondOpen;
    }
}

const _Link* CSmilesReader::MarkedLink(const _Center* c, const _Link* bond) {
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Link* l = c->links[i];
        if (l != bond && l->order != 0 && l->cisTransMark != 0) return l;
    }
    return nullptr;
}

bool CSmilesReader::MarksMakeCis(const _Link* bond, const _Link* ma, const _Link* mb, bool bondValueMarks) {
    if (bondValueMarks) return ma->cisTransMark != mb->cisTransMark;
    // 'P/A=B/Q' is trans: read from P to A and from B to Q, the marks agree.
    return CisTransMarkFrom(ma, otherEnd(ma, bond->a)) != CisTransMarkFrom(mb, bond->b);
}

void CSmilesReader::RotateDoubleBond(_Molecule* molecule, _Link* bond) {
    _Center* a = bond->a;
    _Center* b = bond->b;
    if (!a || !b) return;
    const _Link* markA = MarkedLink(a, bond);
    const _Link* markB = MarkedLink(b, bond);
    if (!markA || !markB) return;
    _Center* p = otherEnd(markA, a);
    _Center* q = otherEnd(markB, b);
    if (!p || !q) return;
    double d = dihedralDegrees(p, a, b, q);
    double target;
    if (!MarksMakeCis(bond, markA, markB, bondValueMarks_)) {
        if (std::fabs(d) >= 90.0) return;
        target = 180.0;
    } else {
        if (std::fabs(d) <= 90.0) return;
        target = 0.0;
    }
    BondRotation& rotation = molecule->bondRotation;
    if (createRotatableList(bond, molecule->main, &rotation.centres, &rotation.links) < 0) return;
    if (!rotation.centres || !rotation.centres[0] || !rotation.centres[1]) return;
    double angle = angleDifference(target, d);
    rotateBond(rotation.centres[0], rotation.centres[1], rotation.centres, rotation.links, angle);
    // Which side moved, and the direction of the axis, decide the sense in
    // which the dihedral turned; turn back the other way when it moved off.
    double now = dihedralDegrees(p, a, b, q);
    if (std::fabs(angleDifference(now, target)) > 1.0)
        rotateBond(rotation.centres[0], rotation.centres[1], rotation.centres, rotation.links, -2.0 * angle);
}

void CSmilesReader::RotateDoubleBonds(_Molecule* molecule) {
    std::vector<_Link*> doubles;
    for (int32_t i = 0; i < molecule->main->linkCount; ++i)
        if (molecule->main->links[i]->order == 2) doubles.push_back(molecule->main->links[i]);
    for (_Link* l : doubles) RotateDoubleBond(molecule, l);
}

namespace {

// The atoms of the pieces placed so far, in cubic cells of the contact
// distance, so that a text of thousands of ions stays linear.
class PlacedAtoms {
  public:
    void add(const _Structure* piece) {
        for (int32_t i = 0; i < piece->centreCount; ++i) {
            const _Center* c = piece->centres[i];
            cells_[key(cell(c->x), cell(c->y), cell(c->z))].push_back(c);
        }
    }
    // The closest approach of an atom of `piece` to a placed atom, or the
    // contact distance when none is nearer.
    double closest(const _Structure* piece) const {
        double best = kMinimumPieceContact;
        for (int32_t k = 0; k < piece->centreCount; ++k) {
            const _Center* b = piece->centres[k];
            const int64_t x = cell(b->x), y = cell(b->y), z = cell(b->z);
            for (int64_t dx = -1; dx <= 1; ++dx)
                for (int64_t dy = -1; dy <= 1; ++dy)
                    for (int64_t dz = -1; dz <= 1; ++dz) {
                        auto found = cells_.find(key(x + dx, y + dy, z + dz));
                        if (found == cells_.end()) continue;
                        for (const _Center* a : found->second) {
                            const double d[3] = {a->x - b->x, a->y - b->y, a->z - b->z};
                            best = std::min(best, std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
                        }
                    }
        }
        return best;
    }

  private:
    // Cells beyond a million contact distances share the outermost cell.
    static int64_t cell(double v) {
        const double c = std::floor(v / kMinimumPieceContact);
        return static_cast<int64_t>(std::fmax(-kCellLimit, std::fmin(kCellLimit, c)));
    }
    static int64_t key(int64_t x, int64_t y, int64_t z) {
        const int64_t span = 2 * static_cast<int64_t>(kCellLimit) + 3;
        return ((x + kCellLimit + 1) * span + (y + kCellLimit + 1)) * span + (z + kCellLimit + 1);
    }
    static constexpr double kCellLimit = 1e6;
    std::unordered_map<int64_t, std::vector<const _Center*>> cells_;
};

}  // namespace

void CSmilesReader::ProcessSegments(_Molecule* molecule) {
    _Structure* first = molecule->fragments;
    if (!first) return;
    // A piece of one atom has only its display radius, which would leave
    // two ions closer than any bond; no piece counts as smaller than 1 A.
    auto pieceRadius = [](_Structure* f) {
        float radius = 0.0f;
        boundFragment(f, &radius);
        return std::fmax(static_cast<double>(radius), kMinimumPieceRadius);
    };
    // Each piece goes the sum of its radius and its predecessor's beyond
    // its predecessor (adding only its own radius would put the third of
    // three ions on top of the second). Spheres that touch can still hold
    // atoms a display radius apart (two cyclopentadienyls' hydrogens came
    // 0.83 A apart), so a piece goes on along y until no atom of it is
    // within kMinimumPieceContact of an earlier piece.
    double offset = 0.0;
    double previous = pieceRadius(first);
    PlacedAtoms placed;
    placed.add(first);
    for (_Structure* f = first->next; f; f = f->next) {
        const double radius = pieceRadius(f);
        offset += previous + radius;
        previous = radius;
        double shift[3] = {0.0, offset, 0.0};
        TranslateFragment(f, shift);
        for (int step = 0; step < 100; ++step) {
            const double shortfall = kMinimumPieceContact - placed.closest(f);
            if (shortfall <= 1e-9) break;
            offset += shortfall;
            shift[1] = shortfall;
            TranslateFragment(f, shift);
        }
        placed.add(f);
    }
    orientLinks(molecule->main);
}

int CSmilesReader::BuildFromSmiles(_Molecule* molecule, const std::string& text, std::string* errorText,
                                   int* errorPosition, std::vector<const MarkedCentre*>* unbuilt) {
    unbuilt->clear();
    errorText->clear();
    *errorPosition = 0;
    freeMoleculeData(molecule);
    int status = initMolecule(molecule, 0);
    if (status) return status;
    status = ReadGraph(molecule, text, errorText, errorPosition);
    if (status || molecule->main->centreCount == 0) return status;
    GenerateXYZ(molecule);
    const int radicalElectrons = RadicalElectrons(molecule);
    GrowHydrogens(molecule);
    if (correctStereo_) CorrectMarkedCentres(molecule);
    verifyFragments(molecule);
    RotateDoubleBonds(molecule);
    ForceAromatic(molecule);
    RelaxGeometryFaults(molecule);
    ProcessSegments(molecule);
    // Judged on the finished structure: the relaxation may have honoured a
    // mark the build could not, or closed a cage that no structure with the
    // written marks allows by bending bonds at a centre.
    *unbuilt = UnbuiltMarkedCentres();
    uncorrected_ = static_cast<int>(unbuilt->size());
    MarkOpenStereo(molecule);
    // The text states every electron, so a molecule filled again (a kit
    // slot, a list's molecule) takes its multiplicity as it takes its
    // charge, a singlet included.
    SetChargeFromFormalCharges(molecule);
    molecule->calc.multiplicity = radicalElectrons + 1;
    // An odd count of electrons that the radical atoms leave paired (an
    // atom the rules do not judge: [H], [Na], [Cu+2]; one beyond its
    // valence: O=[Cl]=O) has one of them unpaired: a doublet, not a
    // singlet that no calculation would take.
    int electrons = 0;
    for (int32_t i = 0; i < molecule->main->centreCount; ++i)
        electrons += ValenceElectrons(molecule->main->centres[i]->atomicNumber);
    if (!ChargeFitsMultiplicity(electrons, molecule->calc.charge, molecule->calc.multiplicity))
        ++molecule->calc.multiplicity;
    return 0;
}

namespace {

// Heavy atoms of one heavy neighbour, in text order.
std::vector<int32_t> chainEnds(const _Structure* s) {
    std::vector<int32_t> ends;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        if (c->atomicNumber == 1) continue;
        int heavy = 0;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Center* x = c->links[k]->a == c ? c->links[k]->b : c->links[k]->a;
            heavy += x && x->atomicNumber != 1 && c->links[k]->order != 0;
        }
        if (heavy == 1) ends.push_back(i);
    }
    return ends;
}

// Where to start the walk again when a build comes out wrong: the first
// and the last chain end, then heavy atoms spread evenly over the text
// (a cage may have no chain end at all), kMoreStarts of them at most.
std::vector<int32_t> otherWalkStarts(const _Structure* s) {
    constexpr int32_t kMoreStarts = 8;
    const std::vector<int32_t> ends = chainEnds(s);
    std::vector<int32_t> starts;
    if (!ends.empty()) starts.push_back(ends.front());
    if (ends.size() > 1) starts.push_back(ends.back());
    std::vector<int32_t> heavy;
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->atomicNumber > 1 && s->centres[i]->geometry != kGeometryLigandPoint) heavy.push_back(i);
    const int32_t n = static_cast<int32_t>(heavy.size()), more = std::min(kMoreStarts, n);
    for (int32_t k = 0; k < more; ++k) {
        const int32_t start = heavy[static_cast<size_t>((2 * k + 1) * n / (2 * more))];
        if (std::find(starts.begin(), starts.end(), start) == starts.end()) starts.push_back(start);
    }
    return starts;
}

// The text of the mirror image: every run of '@' marks changes parity
// ('@' to '@@', '@@' to '@'); double-bond marks stay, a reflection keeps
// cis and trans. Empty when a mark names a class ("@TH1"), whose mirror
// this dialect does not write.
std::string mirrorText(const std::string& text) {
    static const std::string kClasses = " TH AL SQ BP OH TB SP ";
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '@') {
            out += text[i++];
            continue;
        }
        size_t run = 0;
        while (i + run < text.size() && text[i + run] == '@') ++run;
        if (run == 1 && i + 3 <= text.size() && kClasses.find(text.substr(i + 1, 2)) != std::string::npos) return "";
        out.append(run == 1 ? 2 : run - 1, '@');
        i += run;
    }
    return out;
}

}  // namespace

bool CSmilesReader::BuildMirrored(_Molecule* molecule, const std::string& mirror, std::string* errorText,
                                  int* errorPosition, std::vector<const MarkedCentre*>* unbuilt) {
    walkStart_ = -1;
    if (BuildFromSmiles(molecule, mirror, errorText, errorPosition, unbuilt) != 0) return false;
    _Structure* s = molecule->main;
    for (int32_t i = 0; i < s->centreCount; ++i) s->centres[i]->x = -s->centres[i]->x;
    for (MarkedCentre& m : marked_) m.mark = m.mark == 1 ? 2 : 1;
    orientLinks(s);
    checkChirality(molecule);
    *unbuilt = UnbuiltMarkedCentres();
    uncorrected_ = static_cast<int>(unbuilt->size());
    return true;
}

int CSmilesReader::GetFromSmiles(_Molecule* molecule, const std::string& text, std::string* errorText,
                                 int* errorPosition) {
    const int status = BuildBest(molecule, text, errorText, errorPosition);
    const bool built = status == 0 || status == kSmilesStereoNotBuilt || status == kSmilesAtomsMeet;
    return built && molecule->main->centreCount > 0 ? ReportUnkeptMarks(status, errorText) : status;
}

int CSmilesReader::ReportUnkeptMarks(int status, std::string* errorText) {
    std::vector<UnkeptMark> unkept = unkeptMarks_;
    for (const MarkedCentre& m : marked_)
        if (m.textLinks + std::max(m.centre->explicitHydrogens, 0) > 4)
            unkept.push_back({m.centre, m.atomNumber, m.mark == 1 ? "@" : "@@"});
    if (unkept.empty()) return status;
    std::sort(unkept.begin(), unkept.end(),
              [](const UnkeptMark& a, const UnkeptMark& b) { return a.atomNumber < b.atomNumber; });
    if (!errorText->empty()) *errorText += " ";
    DumpErrors(kSmilesConfigurationNotKept, errorText);
    *errorText += unkept.size() > 1 ? " the structure does not keep the marks of atoms"
                                    : " the structure does not keep the mark of atom";
    for (size_t i = 0; i < unkept.size(); ++i)
        *errorText += (i == 0 ? " " : ", ") + std::to_string(unkept[i].atomNumber) + " (" +
                      atomLUT[unkept[i].centre->atomicNumber].label + ") " + unkept[i].mark;
    *errorText += ".";
    return status == 0 ? kSmilesConfigurationNotKept : status;
}

int CSmilesReader::BuildBest(_Molecule* molecule, const std::string& text, std::string* errorText,
                             int* errorPosition) {
    std::vector<const MarkedCentre*> unbuilt;
    walkStart_ = -1;
    int status = BuildFromSmiles(molecule, text, errorText, errorPosition, &unbuilt);
    if (status || molecule->main->centreCount == 0) return status;
    // The marks not held as written first, then the bond angles no
    // structure has and the atoms that nearly meet.
    using Quality = std::pair<size_t, int>;
    auto quality = [&]() {
        return Quality{unbuilt.size(),
                       correctStereo_ ? StrainedAngles(molecule->main) + AtomContacts(molecule->main) : 0};
    };
    Quality best = quality();
    if (best == Quality{0, 0}) return 0;
    // The greedy build depends on where its walk starts: a fused ring
    // entered at a marked fusion centre can come out with the other fusion,
    // which the relaxation cannot always turn, and a cage can close with a
    // bridge laid across it. Built again from other starts, the same
    // molecule usually comes out right; a cage that no structure allows
    // stays refused. The best build is kept.
    int32_t bestStart = -1, lastStart = -1;
    for (int32_t start : otherWalkStarts(molecule->main)) {
        walkStart_ = lastStart = start;
        status = BuildFromSmiles(molecule, text, errorText, errorPosition, &unbuilt);
        if (status) break;
        const Quality built = quality();
        if (built < best) best = built, bestStart = start;
        if (best == Quality{0, 0}) break;
    }
    // The build lays out cages by room, not by marks: where every start
    // closed a cage with the wrong hand, the mirror image's build, reflected,
    // has the hand the marks ask for.
    const std::string mirror = status || best == Quality{0, 0} ? std::string() : mirrorText(text);
    if (!mirror.empty() && mirror != text) {
        if (BuildMirrored(molecule, mirror, errorText, errorPosition, &unbuilt)) {
            const Quality mirrored = quality();
            if (mirrored < best) {
                walkStart_ = -1;
                return mirrored.first == 0 ? ReportContacts(molecule, errorText) : ReportUnbuilt(unbuilt, errorText);
            }
        }
        lastStart = -2;  // the molecule holds the mirror build: build the best again
    }
    if (!status && bestStart != lastStart) {
        walkStart_ = bestStart;
        status = BuildFromSmiles(molecule, text, errorText, errorPosition, &unbuilt);
    }
    walkStart_ = -1;
    if (status) return status;
    return unbuilt.empty() ? ReportContacts(molecule, errorText) : ReportUnbuilt(unbuilt, errorText);
}

int CSmilesReader::ReportContacts(_Molecule* molecule, std::string* errorText) {
    const _Center* a = nullptr;
    const _Center* b = nullptr;
    if (!correctStereo_ || AtomContacts(molecule->main, &a, &b) == 0) return 0;
    auto named = [molecule](const _Center* c) {
        int32_t index = 0;
        while (index < molecule->main->centreCount && molecule->main->centres[index] != c) ++index;
        return std::to_string(index + 1) + " (" + atomLUT[c->atomicNumber].label + ")";
    };
    DumpErrors(kSmilesAtomsMeet, errorText);
    *errorText += " Atoms " + named(a) + " and " + named(b) + ".";
    return kSmilesAtomsMeet;
}

int CSmilesReader::ReportUnbuilt(const std::vector<const MarkedCentre*>& unbuilt, std::string* errorText) {
    DumpErrors(kSmilesStereoNotBuilt, errorText);
    *errorText += " Atom";
    if (unbuilt.size() > 1) *errorText += "s";
    for (size_t i = 0; i < unbuilt.size(); ++i) {
        const _Center* c = unbuilt[i]->centre;
        *errorText += (i == 0 ? " " : ", ") + std::to_string(unbuilt[i]->atomNumber) + " (" +
                      atomLUT[c->atomicNumber].label + ")";
    }
    *errorText += ".";
    return kSmilesStereoNotBuilt;
}
