// The canonical SMILES writer: atom ranking, the walk and its texts, and
// the cis/trans and chirality marks.
#include "CLMacGUI/formats/SmilesWriter.h"

#include "CLMacGUI/formats/Radicals.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "CLMacGUI/model/Chirality.h"
#include "CLMacGUI/builder/tslib/CMol.h"
#include "CLMacGUI/documents/MoleculeViews.h"
#include "CLMacGUI/model/OVString.h"
#include "CLMacGUI/formats/StringUtils.h"
#include "CLMacGUI/model/Elements.h"
#include "CLMacGUI/model/Molecule.h"
#include "CLMacGUI/model/StructureText.h"
#include "CLMacGUI/model/Undo.h"
#include "CLMacGUI/model/VectorMath.h"

namespace {

// What the structure text carries: geometry codes 1-50, bond orders 0-7.
constexpr int kCopiedGeometryCodes = 50;
constexpr int kCopiedBondOrders = 7;

double roundedLikeText(double v) {
    const double scaled = v * 1e9;
    return std::fabs(scaled) < 9e15 ? std::nearbyint(scaled) / 1e9 : v;
}

constexpr int32_t kNoPath = INT32_MAX;
// Atoms a text may walk again to try the orders of tied neighbours (a
// molecule of great symmetry would otherwise take exponential time; past
// it, ties are walked in the order of the bonds).
constexpr int kTieBudget = 20000;
constexpr double kRadiansToDegrees = 57.29577951308232;

uint64_t rotl(uint64_t w, int r) {
    if (r <= 0) return w;
    if (r >= 64) return 0;
    return (w << r) | (w >> (64 - r));
}

_Center* otherEnd(const _Link* l, const _Center* c) { return l->a == c ? l->b : l->a; }

// The ring profile of a bond walked from either end: the profile's walk
// does not pass a centre of more than four bonds, so from a metal's end it
// finds no ring that it finds from the other; the larger is the bond's,
// whichever end the copy stored first.
uint64_t bothWaysCycleProfile(_Link* l) {
    const uint64_t forward = LinkCycleProfile(l);
    std::swap(l->a, l->b);
    const uint64_t backward = LinkCycleProfile(l);
    std::swap(l->a, l->b);
    return std::max(forward, backward);
}

// A wildcard of an aromatic ring is written as its lower-case neighbours
// are, its aromatic bonds unwritten ("[*]1ccccc1"), as the reader takes it.
bool aromaticWildcard(const _Center* c) {
    return c->atomicNumber == 0 && c->geometry != kGeometryLigandPoint && (GetCenterBondProfile(c) & 0xF00000) != 0;
}

// Whether the reader places an unwritten double bond of this atom. It
// places the double bonds a text leaves unwritten as a Kekule structure,
// one to an atom, up to the atom's usual valence (CSmiles::UsualValence;
// bonds to metals are dative and fill none): an atom of two double bonds
// (the N+ of C=N+=N, an azide's) or of more bond valence (the N of a
// Kekule N-oxide drawn N(=O)=C, a neutral N of five bonds) has its double
// bonds written. Elements the rule does not know, and fractional charges,
// keep them unwritten.
bool readerPlacesDoubleBond(const _Center* c) {
    const CFraction q = GetCenterFormalCharge(c);
    const int charge = q.numerator == kFormalChargeUnset ? 0 : q.numerator;
    if (q.denominator != 1 && q.numerator != kFormalChargeUnset) return true;
    const int usual = CSmiles::UsualValence(c->atomicNumber, charge);
    if (usual == 0) return true;
    int doubles = 0, valence = 0;
    for (int32_t k = 0; k < c->linkCount; ++k) {
        const _Link* l = c->links[k];
        const _Center* e = otherEnd(l, c);
        if (e && isBuilderMetal(e->atomicNumber)) continue;
        doubles += l->order == 2;
        valence += l->order >= 1 && l->order <= 4 ? l->order : l->order == 5 ? 1 : 0;
    }
    return doubles <= 1 && valence <= usual;
}

// Exactly one double and two single bonds / one double and one single.
constexpr uint32_t kProfileDoubleTwoSingle = 0x120;
constexpr uint32_t kProfileDoubleOneSingle = 0x110;
constexpr uint32_t kProfileThreeSingle = 0x30;

}  // namespace

CSmilesWriter::CSmilesWriter() {
    rankingCopy_ = createMol();
    pools_ = initMolEntityPools();
    if (pools_ && addMolecule(&scratch_, pools_) == 0 && scratch_) {
        if (initMolecule(scratch_, 1) != 0) {
            freeMolecule(scratch_, pools_);
            scratch_ = nullptr;
        }
    } else {
        scratch_ = nullptr;
    }
}

CSmilesWriter::~CSmilesWriter() {
    if (scratch_) freeMolecule(scratch_, pools_);
    if (pools_) freeMolEntityPools(pools_);
    freeMol(rankingCopy_);
}


inline CSmilesWriter::AtomWork& CSmilesWriter::work(const _Center* c) {
    return atoms_[static_cast<size_t>(c->smilesScratch)];
}
inline CSmilesWriter::LinkWork& CSmilesWriter::work(const _Link* l) { return links_[static_cast<size_t>(l->serial)]; }

// isImplicitHydrogen of a copy's atom, noted once per text (bonds, isotopes
// and charges of the copy do not change while it is written).
inline bool CSmilesWriter::implicitH(const _Center* c) { return work(c).implicitHydrogen; }

bool CSmilesWriter::isImplicitHydrogen(const _Center* c) {
    return c->atomicNumber == 1 && !CenterIsExplicitHydrogen(c);
}

_Link* CSmilesWriter::bondBetween(const _Center* a, const _Center* b) {
    if (!a || !b) return nullptr;
    for (int32_t i = 0; i < a->linkCount; ++i)
        if (otherEnd(a->links[i], a) == b) return a->links[i];
    return nullptr;
}

int CSmilesWriter::rotation(const _Link* l) { return l->order == 0 ? 7 : l->order + work(l).pseudoChiralMark; }

// ================================================================ ranking

// The weight of an atom: its visit order over what the copy fixes (see
// fixedWeight), ((((v << 7 | z) << 9 | iso) << 10 | n << 5 | d) << 24) | profile.
void CSmilesWriter::LoadAtomWeights(_Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        AtomWork& w = work(s->centres[i]);
        w.weight = static_cast<uint64_t>(static_cast<int64_t>(w.visitOrder)) << 50 | w.fixedWeight;
    }
    weightsFromVisits_ = true;
    ++weightsEpoch_;
}

// Element, isotope, charge and bond profile in their places of the weight;
// none of them changes while a text is written.
uint64_t CSmilesWriter::fixedWeight(const _Center* c) {
    const CFraction& q = c->formalCharge;
    bool unset = q.numerator == kFormalChargeUnset;
    uint64_t n = static_cast<uint64_t>(static_cast<int64_t>(unset ? 0 : q.numerator)) & 31u;
    uint64_t d = static_cast<uint64_t>(static_cast<int64_t>(unset ? 1 : q.denominator)) & 31u;
    uint64_t z = static_cast<uint64_t>(static_cast<int64_t>(c->atomicNumber));
    uint64_t iso = static_cast<uint64_t>(static_cast<int64_t>(c->isotope));
    return z << 43 | iso << 34 | (n << 5 | d) << 24 | (GetCenterBondProfile(c) & 0xFFFFFFu);
}

void CSmilesWriter::loadBonds(_Structure* s) {
    bonds_.start.assign(static_cast<size_t>(s->centreCount) + 1, 0);
    bonds_.atom.clear();
    bonds_.rotation.clear();
    bonds_.step.clear();
    for (int32_t i = 0; i < s->centreCount; ++i) {
        const _Center* c = s->centres[i];
        bonds_.start[static_cast<size_t>(c->smilesScratch)] = static_cast<int32_t>(bonds_.atom.size());
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Link* l = c->links[k];
            const _Center* e = otherEnd(l, c);
            if (!e) continue;
            bonds_.atom.push_back(e->smilesScratch);
            bonds_.rotation.push_back(rotation(l));
            bonds_.step.push_back(l->order == 0 ? 1 : rotation(l));
        }
    }
    bonds_.start.back() = static_cast<int32_t>(bonds_.atom.size());
}

void CSmilesWriter::loadDepths(_Center* start, bool withDistance) {
    std::vector<int32_t>& queue = queue_;  // kept between calls: no allocation per walk
    queue.clear();
    work(start).pathDepth = 0;
    work(start).pathDistance = 0;
    queue.push_back(start->smilesScratch);
    for (size_t head = 0; head < queue.size(); ++head) {
        const size_t x = static_cast<size_t>(queue[head]);
        const AtomWork& wx = atoms_[x];
        int32_t depth = wx.pathDepth + 1;
        for (size_t k = static_cast<size_t>(bonds_.start[x]); k < static_cast<size_t>(bonds_.start[x + 1]); ++k) {
            const int32_t e = bonds_.atom[k];
            AtomWork& we = atoms_[static_cast<size_t>(e)];
            int32_t distance = 0;
            if (withDistance) distance = wx.pathDistance + depth * bonds_.step[k];
            if (we.pathDepth == kNoPath) {
                we.pathDepth = depth;
                we.pathDistance = distance;
                queue.push_back(e);
            } else if (withDistance && we.pathDepth == depth && distance < we.pathDistance) {
                we.pathDistance = distance;
            }
        }
    }
}

void CSmilesWriter::LoadNeighborHash(_Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* a = s->centres[i];
        a->hash = 0;
        const size_t x = static_cast<size_t>(a->smilesScratch);
        if (atoms_[x].implicitHydrogen) continue;
        uint64_t h = atoms_[x].weight;
        for (size_t k = static_cast<size_t>(bonds_.start[x]); k < static_cast<size_t>(bonds_.start[x + 1]); ++k) {
            const AtomWork& we = atoms_[static_cast<size_t>(bonds_.atom[k])];
            if (!we.implicitHydrogen) h += rotl(we.weight, bonds_.rotation[k]);
        }
        a->hash = h;
    }
    for (int32_t i = 0; i < s->centreCount; ++i) work(s->centres[i]).weight = s->centres[i]->hash;
    weightsFromVisits_ = false;
    ++weightsEpoch_;
}

int CSmilesWriter::LoadHashs2(_Structure* s) {
    LoadAtomWeights(s);
    int32_t passes = 0;
    LoadEccentricities(s);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* a = s->centres[i];
        a->hash = 0;
        passes = std::max(passes, work(a).maxDepth);
    }
    loadBonds(s);
    for (int32_t p = 0; p < passes; ++p) LoadNeighborHash(s);
    const int marked = ProcessPseudoChiralCenters(s);
    if (marked) loadBonds(s);  // the marked bonds turn further
    LoadSummedHashes(s);
    return marked;
}

// SumHash(c, 0) of every atom, level by level from the deepest: the sum at
// level k is the atom's hash plus the sums at level k + 1 of the neighbours
// SumHash follows (the sums wrap, so the order of the terms is free).
void CSmilesWriter::LoadSummedHashes(_Structure* s) {
    const size_t n = static_cast<size_t>(s->centreCount);
    std::vector<uint64_t>& below = summedBelow_;
    summedHashes_.resize(n);
    below.resize(n);
    for (size_t i = 0; i < n; ++i) below[i] = s->centres[i]->hash;
    for (int level = 2; level >= 0; --level) {
        for (size_t i = 0; i < n; ++i) {
            const _Center* c = s->centres[i];
            uint64_t sum = c->hash;
            for (int32_t k = 0; k < c->linkCount; ++k) {
                const _Link* l = c->links[k];
                const _Center* e = otherEnd(l, c);
                if (IsLigandBond(l) || !e || implicitH(e)) continue;
                sum += below[static_cast<size_t>(e->smilesScratch)];
            }
            summedHashes_[i] = sum;
        }
        below.swap(summedHashes_);
    }
    below.swap(summedHashes_);
}

// Each atom's greatest distance in bonds to an atom of its fragment (0 for
// implicit hydrogens, which are not measured from). Such a hydrogen is a
// leaf one bond beyond its carrier, so the walks run over the other atoms
// only and a carrier counts one bond further.
void CSmilesWriter::LoadEccentricities(_Structure* s) {
    const size_t n = static_cast<size_t>(s->centreCount);
    std::vector<char>& leaf = leaf_;
    std::vector<char>& carrier = carrier_;
    leaf.assign(n, 0);
    carrier.assign(n, 0);
    fragmentAt_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        leaf[i] = implicitH(s->centres[i]);
        fragmentAt_[i] = s->centres[i]->fragment;
    }
    adjacencyStart_.assign(n + 1, 0);
    adjacency_.clear();
    for (size_t i = 0; i < n; ++i) {
        adjacencyStart_[i] = static_cast<int32_t>(adjacency_.size());
        const _Center* c = s->centres[i];
        if (leaf[i]) continue;
        for (int32_t k = 0; k < c->linkCount; ++k) {
            const _Center* e = otherEnd(c->links[k], c);
            if (!e) continue;
            const size_t j = static_cast<size_t>(e->smilesScratch);
            if (leaf[j]) carrier[i] = 1;
            else adjacency_.push_back(static_cast<int32_t>(j));
        }
    }
    adjacencyStart_[n] = static_cast<int32_t>(adjacency_.size());
    std::vector<int32_t>& depth = depth_;
    std::vector<int32_t>& queue = order_;
    depth.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
        _Center* a = s->centres[i];
        work(a).maxDepth = 0;
        if (leaf[i]) continue;
        const _Structure* f = a->fragment;
        int32_t deepest = 0;
        queue.clear();
        queue.push_back(static_cast<int32_t>(i));
        depth[i] = 0;
        for (size_t head = 0; head < queue.size(); ++head) {
            const size_t x = static_cast<size_t>(queue[head]);
            if (f && fragmentAt_[x] == f) deepest = std::max(deepest, depth[x] + carrier[x]);
            for (int32_t k = adjacencyStart_[x]; k < adjacencyStart_[x + 1]; ++k) {
                const size_t y = static_cast<size_t>(adjacency_[static_cast<size_t>(k)]);
                if (depth[y] >= 0) continue;
                depth[y] = depth[x] + 1;
                queue.push_back(static_cast<int32_t>(y));
            }
        }
        for (int32_t x : queue) depth[static_cast<size_t>(x)] = -1;
        work(a).maxDepth = deepest;
    }
}

uint64_t CSmilesWriter::SumHash(_Center* c, int level) {
    uint64_t sum = c->hash;
    if (level > 2) return sum;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Link* l = c->links[i];
        _Center* e = otherEnd(l, c);
        if (IsLigandBond(l) || !e || implicitH(e)) continue;
        sum += SumHash(e, level + 1);
    }
    return sum;
}

uint64_t CSmilesWriter::LoadAtomHashWalk(_Center* c) {
    if (implicitH(c)) return 0;
    _Structure* f = c->fragment;
    if (!f) return 0;
    for (int32_t i = 0; i < f->centreCount; ++i) {
        work(f->centres[i]).pathDepth = kNoPath;
        work(f->centres[i]).pathDistance = kNoPath;
    }
    loadDepths(c, true);
    uint64_t sum = 0;
    for (int32_t i = 0; i < f->centreCount; ++i) {
        const AtomWork& w = work(f->centres[i]);
        int64_t distance = w.pathDistance == kNoPath ? 0 : w.pathDistance;
        sum += rotl(w.weight, static_cast<int>((3 * distance) % 64));
    }
    return sum;
}

uint64_t CSmilesWriter::hashWalk(_Center* c) {
    Remembered& r = hashWalks_[static_cast<size_t>(c->smilesScratch)];
    if (r.epoch != weightsEpoch_) r = {LoadAtomHashWalk(c), weightsEpoch_};
    return r.value;
}

uint64_t CSmilesWriter::summedHash(const _Center* c) const {
    return summedHashes_[static_cast<size_t>(c->smilesScratch)];
}

uint64_t CSmilesWriter::ringProfile(_Link* l) {
    Remembered& r = ringProfiles_[static_cast<size_t>(l->serial)];
    if (r.epoch == 0) r = {bothWaysCycleProfile(l), 1};
    return r.value;
}

int CSmilesWriter::compareNeighbours(_Structure* s, _Center* centre, _Center* a, _Center* b) {
    auto sign = [](auto x, auto y) { return x > y ? 1 : (x < y ? -1 : 0); };
    if (a->hash != b->hash) return sign(b->hash, a->hash);
    if (a->hash == 0) return 0;
    _Link* la = bondBetween(centre, a);
    _Link* lb = bondBetween(centre, b);
    if (la->order != lb->order) return sign(lb->order, la->order);
    uint64_t pa = ringProfile(la), pb = ringProfile(lb);
    if (pa != pb) return sign(pb, pa);
    if (!weightsFromVisits_) LoadAtomWeights(s);
    uint64_t wa = hashWalk(a), wb = hashWalk(b);
    if (wa != wb) return sign(wb, wa);
    uint64_t sa = summedHash(a), sb = summedHash(b);
    if (sa != sb) return sign(sb, sa);
    if (work(la).pseudoChiralMark != work(lb).pseudoChiralMark)
        return sign(work(lb).pseudoChiralMark, work(la).pseudoChiralMark);
    return sign(b->rsLabel, a->rsLabel);
}

void CSmilesWriter::GetSortedNeighborList(_Structure* s, _Center* previous, _Center* centre,
                                          std::vector<_Center*>* list) {
    for (int32_t i = 0; i < centre->linkCount; ++i) {
        const _Link* l = centre->links[i];
        _Center* e = otherEnd(l, centre);
        if (IsLigandBond(l) || !e || e == previous) continue;
        list->push_back(e);
    }
    std::vector<_Center*>& v = *list;
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = i + 1; j < v.size(); ++j)
            if (compareNeighbours(s, centre, v[i], v[j]) > 0) std::swap(v[i], v[j]);
}

std::string CSmilesWriter::ChiralSmiles(const _Center* view, const _Center* centre, _Center* const three[3]) {
    double c[3], v[3], a[3], u[3][3], e1[3], e2[3], p[3][2];
    GetCenterXYZ(const_cast<_Center*>(centre), c);
    GetCenterXYZ(const_cast<_Center*>(view), v);
    V_Subd(v, c, a);
    if (!V_Normd(a)) return "";
    for (int i = 0; i < 3; ++i) {
        double n[3];
        GetCenterXYZ(three[i], n);
        V_Subd(n, c, u[i]);
        if (!V_Normd(u[i])) return "";
    }
    V_Crossd(a, u[0], e2);
    if (!V_Normd(e2)) return "";
    V_Crossd(e2, a, e1);
    V_Normd(e1);
    for (int i = 0; i < 3; ++i) {
        p[i][0] = V_Dotd(u[i], e1);
        p[i][1] = V_Dotd(u[i], e2);
        double m = std::sqrt(p[i][0] * p[i][0] + p[i][1] * p[i][1]);
        if (m > 0.0) p[i][0] /= m, p[i][1] /= m;
    }
    const double x1 = p[1][0], y1 = p[1][1], x2 = p[2][0], y2 = p[2][1];
    if (y1 > 0.0) {
        if (x2 < x1) return "@";
        if (x2 > x1) return y2 > 0.0 ? "@@" : (y2 < 0.0 ? "@" : "");
        return y2 < 0.0 ? "@" : "";
    }
    if (y1 < 0.0) {
        if (x2 < x1) return "@@";
        if (x2 > x1) return y2 > 0.0 ? "@@" : (y2 < 0.0 ? "@" : "");
        return y2 > 0.0 ? "@@" : "";
    }
    if (x1 > 0.0) return "";
    return y2 > 0.0 ? "@@" : (y2 < 0.0 ? "@" : "");
}

bool CSmilesWriter::isBareLeaf(const _Center* atom, const _Center* centre) {
    for (int32_t i = 0; i < atom->linkCount; ++i) {
        const _Center* e = otherEnd(atom->links[i], atom);
        if (e && e != centre && !implicitH(e)) return false;
    }
    return true;
}

bool CSmilesWriter::leafHydrogenWeight(const _Center* leaf, uint64_t* weight) {
    *weight = 0;
    for (int32_t i = 0; i < leaf->linkCount; ++i) {
        const _Center* e = otherEnd(leaf->links[i], leaf);
        if (!e || !implicitH(e)) continue;
        const uint64_t w = work(e).fixedWeight;
        if (*weight != 0 && w != *weight) return false;
        *weight = w;
    }
    return true;
}

bool CSmilesWriter::interchangeableLeaves(_Center* centre, _Center* a, _Center* b) {
    if (centre->rsLabel || work(centre).stereoMark || a->rsLabel || b->rsLabel || work(a).stereoMark ||
        work(b).stereoMark)
        return false;
    if (!isBareLeaf(a, centre) || !isBareLeaf(b, centre)) return false;
    if (a->atomicNumber != b->atomicNumber || a->isotope != b->isotope ||
        a->formalCharge.numerator != b->formalCharge.numerator ||
        a->formalCharge.denominator != b->formalCharge.denominator || a->geometry != b->geometry ||
        a->flags != b->flags || a->explicitHydrogens != b->explicitHydrogens || a->linkCount != b->linkCount ||
        work(a).fixedWeight != work(b).fixedWeight || work(a).sp2 != work(b).sp2)
        return false;
    const _Link* la = bondBetween(centre, a);
    const _Link* lb = bondBetween(centre, b);
    if (!la || !lb || la->order != lb->order || work(la).pseudoChiralMark != work(lb).pseudoChiralMark ||
        la->cisTransMark != 0 || lb->cisTransMark != 0)
        return false;
    uint64_t ha = 0, hb = 0;
    return leafHydrogenWeight(a, &ha) && leafHydrogenWeight(b, &hb) && ha == hb;
}

bool CSmilesWriter::interchangeableStarts(const std::vector<_Center*>& tied) {
    _Center* centre = nullptr;
    for (int32_t i = 0; i < tied[0]->linkCount && !centre; ++i) {
        _Center* e = otherEnd(tied[0]->links[i], tied[0]);
        if (e && !implicitH(e)) centre = e;
    }
    if (!centre) return false;
    for (size_t k = 1; k < tied.size(); ++k)
        if (!interchangeableLeaves(centre, tied[0], tied[k])) return false;
    return true;
}

int CSmilesWriter::ProcessPseudoChiralCenters(_Structure* s) {
    int marked = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        // An open centre keeps its pseudo-chiral bond choice (the ranking
        // of its tied branches, as before) but takes no mark.
        const bool stated = !(c->flags & kCenterStereoOpen);
        std::vector<_Center*>& nb = neighbours_;
        nb.assign(static_cast<size_t>(c->linkCount) + 1, nullptr);
        int n = GetCenterNeighborListVectorNoLigands(c, nb.data());
        if (n != 4) continue;
        for (int j = 0; j < 3; ++j)
            for (int k = j + 1; k < 4; ++k)
                if (nb[static_cast<size_t>(j)]->hash > nb[static_cast<size_t>(k)]->hash)
                    std::swap(nb[static_cast<size_t>(j)], nb[static_cast<size_t>(k)]);
        if (nb[1]->hash == 0) continue;
        int pairs = 0, last = -1;
        for (int j = 0; j < 3; ++j)
            if (nb[static_cast<size_t>(j)]->hash == nb[static_cast<size_t>(j) + 1]->hash) ++pairs, last = j;
        if (pairs == 0) {
            if (!c->rsLabel && stated) work(c).stereoMark = 1;
        } else if (pairs == 1) {
            _Center* first = nb[static_cast<size_t>(last)];
            _Center* second = nb[static_cast<size_t>(last) + 1];
            size_t viewAt = last == 0 ? 2 : 0;
            _Center* view = nb[viewAt];
            _Center* three[3];
            for (size_t k = 0, m = 0; k < 4; ++k)
                if (k != viewAt) three[m++] = nb[k];
            std::string mark = ChiralSmiles(view, c, three);
            if (mark == "@") work(bondBetween(c, first)).pseudoChiralMark = 1, marked = 1;
            else if (mark == "@@") work(bondBetween(c, second)).pseudoChiralMark = 1, marked = 1;
            // Two equal neighbours with no other heavy neighbour (the methyls
            // of a gem-dimethyl carbon) can always be swapped: the centre
            // holds no configuration, and a mark written for it would only
            // follow the pseudo-chiral choice, the same in both mirror images.
            if (stated && (!isBareLeaf(first, c) || !isBareLeaf(second, c))) work(c).stereoMark = 1;
            if (stated && work(c).stereoMark && branchConfigurationsDiffer(c, first, second)) {
                std::vector<_Cycle*> rings;
                GetCenterCycleVector(c, &rings);
                work(c).pseudoAsymmetric = rings.empty();
            }
        }
    }
    return marked;
}

namespace {

// The (hash, R/S label) of every labelled atom of the branch at `root`,
// which does not pass `centre`, sorted.
std::vector<std::pair<uint64_t, int32_t>> branchLabels(const _Center* centre, const _Center* root) {
    std::vector<std::pair<uint64_t, int32_t>> labels;
    std::vector<const _Center*> queue{root};
    std::unordered_set<const _Center*> seen{centre, root};
    for (size_t head = 0; head < queue.size(); ++head) {
        const _Center* x = queue[head];
        if (x->rsLabel) labels.emplace_back(x->hash, x->rsLabel);
        for (int32_t k = 0; k < x->linkCount; ++k) {
            const _Center* e = otherEnd(x->links[k], x);
            if (e && seen.insert(e).second) queue.push_back(e);
        }
    }
    std::sort(labels.begin(), labels.end());
    return labels;
}

}  // namespace

bool CSmilesWriter::branchConfigurationsDiffer(const _Center* centre, const _Center* a, const _Center* b) {
    return branchLabels(centre, a) != branchLabels(centre, b);
}

// The first atom of the next walk: unvisited, in the fragment the last walk
// left unfinished if any, of the greatest eccentricity, then hash, then
// summed neighbourhood hash. Every atom that ties with it on all three goes
// into `tied` (itself first).
_Center* CSmilesWriter::chooseStart(_Structure* s, _Structure* previousFragment, std::vector<_Center*>* tied) {
    bool inFragment = false;
    if (previousFragment)
        for (int32_t i = 0; i < s->centreCount && !inFragment; ++i)
            if (s->centres[i]->fragment == previousFragment && work(s->centres[i]).visitOrder == 0) inFragment = true;
    auto eligible = [&](const _Center* c) {
        return work(c).visitOrder == 0 && (!inFragment || c->fragment == previousFragment);
    };
    _Center* best = nullptr;
    uint64_t bestSum = 0;
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (!eligible(c)) continue;
        if (!best) {
            best = c;
            bestSum = summedHash(c);
            continue;
        }
        if (work(c).maxDepth != work(best).maxDepth) {
            if (work(c).maxDepth > work(best).maxDepth) best = c, bestSum = summedHash(c);
            continue;
        }
        if (c->hash != best->hash) {
            if (c->hash > best->hash) best = c, bestSum = summedHash(c);
            continue;
        }
        uint64_t sum = summedHash(c);
        if (sum > bestSum) best = c, bestSum = sum;
    }
    tied->clear();
    if (!best) return nullptr;
    tied->push_back(best);
    for (int32_t i = 0; i < s->centreCount; ++i) {
        _Center* c = s->centres[i];
        if (c != best && eligible(c) && work(c).maxDepth == work(best).maxDepth && c->hash == best->hash &&
            summedHash(c) == bestSum)
            tied->push_back(c);
    }
    return best;
}

// Whether the double bond's end `end` (bonded to `partner` by it) can
// carry a cis/trans mark: two different other neighbours on a carbon, one
// on a nitrogen.
bool CSmilesWriter::isStereoEnd(const _Center* end, const _Center* partner) {
    if ((end->flags | partner->flags) & kCenterDoubleBondOpen) return false;
    const uint32_t profile = GetCenterBondProfile(const_cast<_Center*>(end));
    if (end->atomicNumber == 7) return profile == kProfileDoubleOneSingle && writtenSubstituent(end, partner);
    if (end->atomicNumber != 6 || profile != kProfileDoubleTwoSingle) return false;
    const _Center* others[2] = {nullptr, nullptr};
    int count = 0;
    for (int32_t i = 0; i < end->linkCount && count < 2; ++i) {
        const _Center* e = otherEnd(end->links[i], end);
        if (e && e != partner) others[count++] = e;
    }
    return count == 2 && others[0]->hash != others[1]->hash;
}

// An =N- end carries a cis/trans mark on its substituent; the hydrogen of
// a C=NH only where the source stated where it lies (a 3-D file; the text
// writes it "[H]" with the mark). A typed text that leaves it open gets no
// mark: the build chose the side, and the text followed the atom order.
bool CSmilesWriter::writtenSubstituent(const _Center* end, const _Center* partner) {
    for (int32_t i = 0; i < end->linkCount; ++i) {
        const _Center* e = otherEnd(end->links[i], end);
        if (e && e != partner && (!implicitH(e) || !(end->flags & kCenterDoubleBondOpen))) return true;
    }
    return false;
}

namespace {

// Whether the bond lies in a ring: its ends stay joined without it.
bool isRingBond(const _Link* link) {
    std::vector<const _Center*> stack{link->a}, seen{link->a};
    while (!stack.empty()) {
        const _Center* c = stack.back();
        stack.pop_back();
        for (int32_t i = 0; i < c->linkCount; ++i) {
            const _Link* l = c->links[i];
            const _Center* e = otherEnd(l, c);
            if (l == link || l->order == 0 || !e || std::find(seen.begin(), seen.end(), e) != seen.end()) continue;
            if (e == link->b) return true;
            seen.push_back(e);
            stack.push_back(e);
        }
    }
    return false;
}

// Whether an atom has single bonds only, none of them in a ring: written
// lower case, a reader takes it to want a double bond it cannot have.
bool onlyChainSingleBonds(const _Center* c) {
    for (int32_t i = 0; i < c->linkCount; ++i)
        if (c->links[i]->order != 1 || isRingBond(c->links[i])) return false;
    return true;
}

}  // namespace

void CSmilesWriter::markConjugatedRings(_Molecule* molecule) {
    std::vector<_Center*> ring;
    for (int32_t k = 0; k < molecule->cycleCount; ++k) {
        ring.clear();
        GetCycleCentersVector(molecule->cycles[k], &ring);
        if (ring.size() > 7) continue;
        bool conjugated = std::all_of(ring.begin(), ring.end(), [this](const _Center* c) { return work(c).sp2; });
        if (conjugated)
            for (_Center* c : ring) work(c).inConjugatedRing = true;
    }
}

// Double bonds in rings of up to six atoms have their geometry fixed by the
// ring. The atoms of a conjugated ring are written in lower case and the
// reader places their double bonds itself, so a mark on a ring bond at such
// a ring (the meso bonds of a porphyrin, in its macrocycle only) would refer
// to the input's Kekule structure, not to anything the text says.
bool CSmilesWriter::takesCisTransMark(_Link* link) {
    if ((LinkCycleProfile(link) & 0xFFFFFFFFu) != 0) return false;
    if (!work(link->a).inConjugatedRing && !work(link->b).inConjugatedRing) return true;
    return !isRingBond(link);
}

// Whether anything but the graph tells atoms apart: R/S and pseudo-chiral
// centres and double bonds outside rings that carry cis/trans marks. Without
// them, atoms of equal rank are images of each other and their walks give
// one text.
bool CSmilesWriter::hasStereoElements(_Structure* s) {
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->rsLabel || work(s->centres[i]).stereoMark) return true;
    for (int32_t i = 0; i < s->linkCount; ++i) {
        _Link* l = s->links[i];
        if (work(l).pseudoChiralMark) return true;
        if (l->order == 2 && l->a && l->b && takesCisTransMark(l) && isStereoEnd(l->a, l->b) &&
            isStereoEnd(l->b, l->a))
            return true;
    }
    return false;
}

void CSmilesWriter::saveWalkState(int counter, WalkState* state) {
    state->atoms = atoms_;
    state->links = links_;
    state->cisTransMarks.resize(static_cast<size_t>(scratch_->main->linkCount));
    for (int32_t i = 0; i < scratch_->main->linkCount; ++i)
        state->cisTransMarks[static_cast<size_t>(i)] = scratch_->main->links[i]->cisTransMark;
    state->closures = closures_;
    state->ligands = ligands_;
    state->counter = counter;
    state->weightsFromVisits = weightsFromVisits_;
}

int CSmilesWriter::restoreWalkState(const WalkState& state) {
    atoms_ = state.atoms;
    links_ = state.links;
    for (int32_t i = 0; i < scratch_->main->linkCount; ++i)
        scratch_->main->links[i]->cisTransMark = state.cisTransMarks[static_cast<size_t>(i)];
    closures_ = state.closures;
    ligands_ = state.ligands;
    weightsFromVisits_ = state.weightsFromVisits;
    ++weightsEpoch_;
    return state.counter;
}

// The walk from each tied start. Starts that no symmetry of the molecule
// maps onto each other (mirror images, atoms that only stereo elements
// tell apart, lone atoms, which all hash to 0) can give different texts,
// so the smallest is kept, whatever the atom order. Returns the start
// taken; the walk state is left as its walk left it. Ligand tags are
// numbered afresh in each fragment.
std::string WithFirstMarkAnticlockwise(const std::string& smiles) {
    const size_t first = smiles.find('@');
    if (first == std::string::npos || smiles.compare(first, 2, "@@") != 0) return smiles;
    std::string mirror;
    mirror.reserve(smiles.size() + 8);
    for (size_t i = 0; i < smiles.size(); ++i) {
        if (smiles[i] != '@') {
            mirror += smiles[i];
        } else if (i + 1 < smiles.size() && smiles[i + 1] == '@') {
            mirror += '@';
            ++i;
        } else {
            mirror += "@@";
        }
    }
    return mirror;
}

namespace {

// Which of two walks from tied starts is kept. Mirror images must keep the
// same start, so that their texts differ in the marks alone and the
// database's mirror-blind keys agree: the walks are compared with their
// marks turned so that the first is '@', then as written.
bool betterWalk(const std::string& walk, const std::string& best) {
    const std::string a = WithFirstMarkAnticlockwise(walk), b = WithFirstMarkAnticlockwise(best);
    return a != b ? a < b : walk < best;
}

}  // namespace

_Center* CSmilesWriter::walkFromBestStart(_Structure* s, const std::vector<_Center*>& tied, bool first,
                                          _Structure* previousFragment, int* counter, std::string* best) {
    std::string walk;
    auto walkFrom = [&](_Center* start) {
        if (first || start->fragment != previousFragment) ligands_.clear();
        GenWalkList(s, nullptr, nullptr, start, counter, &walk);
    };
    // Tied starts need not be images of each other (pyrene's), so each is
    // walked while the text's allowance for ties lasts.
    const size_t tries = stereoElements_ || tied[0]->hash == 0 || tieBudget_ > 0 ? tied.size() : 1;
    if (tries > 1) saveWalkState(*counter, &beforeWalk_);
    const bool alike = tries > 1 && interchangeableStarts(tied);
    const int budget = tieBudget_;
    size_t bestIndex = 0;
    for (size_t k = 0; k < tries; ++k) {
        if (k > 0) *counter = restoreWalkState(beforeWalk_);
        walkFrom(tied[k]);
        if (k == 0 && alike) {
            // As for tied leaves in a walk (GenWalkList): every other start
            // would give this text, spending what this walk spent.
            const int64_t rest = int64_t(budget - tieBudget_) * int64_t(tries - 1);
            if (int64_t(tieBudget_) - rest > 0) {
                tieBudget_ -= static_cast<int>(rest);
                best->swap(walk);
                return tied[0];
            }
        }
        if (k == 0 || betterWalk(walk, *best)) {
            best->swap(walk);
            bestIndex = k;
            if (k + 1 < tries) saveWalkState(*counter, &bestWalk_);
        }
    }
    if (bestIndex + 1 < tries) *counter = restoreWalkState(bestWalk_);
    return tied[bestIndex];
}

// ================================================================ the walk

bool CSmilesWriter::CopyToScratch(_Structure* main) {
    for (int32_t i = 0; i < main->centreCount; ++i) {
        const int z = main->centres[i]->atomicNumber;
        if (main->centres[i]->geometry == kGeometryLigandPoint || z < 0 || z >= kAtomLUTRows) return false;
    }
    const MoleculeDefaults defaults = SnapshotMoleculeDefaults();
    if (recycleMolecule(scratch_, &defaults) != 0) return false;
    copies_.clear();
    for (int32_t i = 0; i < main->centreCount; ++i) {
        _Center* c = main->centres[i];
        c->serial = i + 1;
        const int geometry = c->geometry >= 1 && c->geometry <= kCopiedGeometryCodes ? c->geometry : kGeometryNone;
        // Coordinates as the text rounds them (nine decimals): the marks of
        // flat centres and double bonds depend on signs at that scale.
        _Center* copy = insertAtom(scratch_, nullptr, c->atomicNumber, geometry, 0, roundedLikeText(c->x),
                                   roundedLikeText(c->y), roundedLikeText(c->z));
        if (!copy) return false;
        if (c->isotope != gAtomIsotopes[c->atomicNumber][0]) copy->isotope = c->isotope;
        if (c->formalCharge.numerator != kFormalChargeUnset) copy->formalCharge = c->formalCharge;
        if (c->flags & kCenterFreeValence) {
            copy->flags |= kCenterFreeValence;
            copy->isotope = 1;
        }
        copy->flags |= c->flags & (kCenterStereoOpen | kCenterDoubleBondOpen);
        copies_.push_back(copy);
    }
    for (int32_t i = 0; i < main->linkCount; ++i) {
        const _Link* l = main->links[i];
        if (!l->a || !l->b || l->order < 0 || l->order > kCopiedBondOrders) continue;
        _Center* a = copies_[static_cast<size_t>(l->a->serial - 1)];
        _Center* b = copies_[static_cast<size_t>(l->b->serial - 1)];
        if (a == b || isBonded(a, b)) continue;
        // The copy is never drawn, saved or edited: its bonds need neither
        // labels nor a drawing orientation.
        _Link* link = insertUnlabelledLink(scratch_, a, b, l->order);
        if (!link) return false;
    }
    return true;
}

std::string CSmilesWriter::PutToSmiles(_Molecule* molecule) {
    std::string text;
    PutToSmiles(molecule, &text);
    return text;
}

std::string SmilesWriterProblem(int status, const _Molecule* molecule) {
    const std::string name = molecule && molecule->name ? molecule->name : "The molecule";
    if (status == kSmilesWriterTooManyAtoms && molecule && molecule->main)
        return "\"" + name + "\" has " + std::to_string(molecule->main->centreCount) +
               " atoms; a canonical SMILES is made for at most " + std::to_string(kSmilesWriterMaxAtoms) +
               " (hydrogens included).";
    return "No canonical SMILES could be made of \"" + name + "\" (error " + std::to_string(status) + ").";
}

int CSmilesWriter::PutToSmiles(_Molecule* molecule, std::string* out) {
    out->clear();
    if (!molecule || !molecule->main) return -50;
    _Structure* main = molecule->main;
    int32_t n = main->centreCount;
    if (n == 0) return 0;
    if (n > kSmilesWriterMaxAtoms) return kSmilesWriterTooManyAtoms;
    if (!scratch_) return -108;
    if (!CopyToScratch(main)) {
        OVString* text = nullptr;
        if (NewOVString(&text) != 0) return -108;
        int status = SaveStructure(&text, main, 0);
        double centre[3];
        if (status == 0) status = ReloadMolFromString(scratch_, text, centre);
        DisposeOVString(&text);
        if (status != 0) return status;
    }
    _Structure* s = scratch_->main;
    verifyFragments(scratch_);
    checkChiralityWith(scratch_, rankingCopy_);
    // A configuration the source left open was chosen by the build: it
    // takes no label, so no mark and no part in the ranking.
    for (int32_t i = 0; i < s->centreCount; ++i)
        if (s->centres[i]->flags & kCenterStereoOpen) s->centres[i]->rsLabel = 0;
    GrowCycles(scratch_);
    ForceAromatic(scratch_, false);

    atoms_.assign(static_cast<size_t>(s->centreCount), AtomWork());
    weightsFromVisits_ = false;
    links_.assign(static_cast<size_t>(s->linkCount), LinkWork());
    for (int32_t i = 0; i < s->centreCount; ++i) {
        s->centres[i]->smilesScratch = i;
        atoms_[static_cast<size_t>(i)].implicitHydrogen = isImplicitHydrogen(s->centres[i]);
        atoms_[static_cast<size_t>(i)].fixedWeight = fixedWeight(s->centres[i]);
        atoms_[static_cast<size_t>(i)].sp2 = CenterIsSp2(s->centres[i]) != 0 || aromaticWildcard(s->centres[i]);
        atoms_[static_cast<size_t>(i)].placesDouble = readerPlacesDoubleBond(s->centres[i]);
    }
    // The copy holds the atoms in the molecule's order.
    const std::vector<int> unpaired = RadicalElectronsByAtom(molecule);
    if (unpaired.size() == atoms_.size())
        for (size_t i = 0; i < unpaired.size(); ++i) atoms_[i].radical = unpaired[i] > 0;
    hashWalks_.assign(static_cast<size_t>(s->centreCount), Remembered());
    fullValence_.assign(static_cast<size_t>(s->centreCount), -1);
    ringProfiles_.assign(static_cast<size_t>(s->linkCount), Remembered());
    markConjugatedRings(scratch_);
    for (int32_t i = 0; i < s->linkCount; ++i) {
        s->links[i]->serial = i;
        s->links[i]->cisTransMark = 0;
    }
    closures_.clear();
    ligands_.clear();
    tieBudget_ = kTieBudget;
    LoadHashs2(s);
    stereoElements_ = hasStereoElements(s);
    // A walk goes at most one level deeper per atom.
    if (levels_.size() < static_cast<size_t>(s->centreCount)) levels_.resize(static_cast<size_t>(s->centreCount));
    walkDepth_ = 0;

    int counter = 1;
    struct WalkText {
        std::string text;
        _Structure* fragment;
    };
    std::vector<WalkText> walks;
    _Structure* previousFragment = nullptr;
    bool first = true;
    std::string walk;
    while (chooseStart(s, first ? nullptr : previousFragment, &tiedStarts_)) {
        _Center* start = walkFromBestStart(s, tiedStarts_, first, previousFragment, &counter, &walk);
        first = false;
        previousFragment = start->fragment;
        if (!walk.empty()) walks.push_back({walk, start->fragment});
    }
    for (size_t i = 0; i < walks.size(); ++i)
        for (size_t k = i + 1; k < walks.size(); ++k)
            if (walks[i].fragment == walks[k].fragment && walks[i].text > walks[k].text)
                std::swap(walks[i].text, walks[k].text);
    std::string result;
    for (size_t i = 0; i < walks.size(); ++i) {
        if (i > 0) result += walks[i].fragment == walks[i - 1].fragment ? ";" : ".";
        result += walks[i].text;
    }
    // The copy holds the atoms other than ligand points in order, then the
    // ligand points in order.
    std::vector<_Center*> original;
    original.reserve(static_cast<size_t>(n));
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < n; ++i) {
            bool point = main->centres[i]->geometry == kGeometryLigandPoint;
            if (point == (pass == 1)) original.push_back(main->centres[i]);
        }
    for (int32_t i = 0; i < s->centreCount && static_cast<size_t>(i) < original.size(); ++i) {
        original[static_cast<size_t>(i)]->hash = s->centres[i]->hash;
        original[static_cast<size_t>(i)]->ranking[1] = work(s->centres[i]).maxDepth;
    }
    *out = std::move(result);
    return 0;
}

void CSmilesWriter::GenWalkList(_Structure* s, _Center* beforePrevious, _Center* previous, _Center* centre,
                                int* counter, std::string* text) {
    text->clear();
    if (!centre) return;
    work(centre).visitOrder = *counter;
    weightsFromVisits_ = false;  // the weights include the visit order
    // This depth's buffers, kept from earlier walks (levels_ is sized
    // before the walk, so the references hold while deeper calls run).
    WalkLevel& level = levels_[walkDepth_++];
    std::vector<_Center*>& list = level.list;
    list.clear();
    GetSortedNeighborList(s, previous, centre, &list);
    std::vector<std::vector<_Center*>>& orders = level.orders;
    bool alike = false;
    if (!TiedOrders(s, centre, list, &orders, &alike)) {
        GenWalkBody(s, beforePrevious, previous, centre, &list, counter, text);
        --walkDepth_;
        return;
    }
    // Neighbours that rank alike but are no images of each other (the
    // rings of pyrene, branches that stereo alone tells apart) give
    // different texts in different orders: every order of the tied ones is
    // walked and the smallest text kept, so the text does not follow the
    // atoms' numbering.
    WalkState& before = level.before;
    WalkState& best = level.best;
    std::string& trial = level.trial;
    saveWalkState(*counter, &before);
    const int budget = tieBudget_;
    size_t bestIndex = 0;
    for (size_t k = 0; k < orders.size(); ++k) {
        if (k > 0) *counter = restoreWalkState(before);
        const int start = *counter;
        GenWalkBody(s, beforePrevious, previous, centre, &orders[k], counter, &trial);
        tieBudget_ -= *counter - start + 1;
        if (k == 0 && alike) {
            // Interchangeable leaves: every other order would walk the same
            // atoms to the same text, each spending what this one spent.
            // While that leaves allowance over, none of them could have
            // walked differently, so this walk stands for all of them.
            const int64_t rest = int64_t(budget - tieBudget_) * int64_t(orders.size() - 1);
            if (int64_t(tieBudget_) - rest > 0) {
                tieBudget_ -= static_cast<int>(rest);
                text->swap(trial);
                --walkDepth_;
                return;
            }
        }
        if (k == 0 || betterWalk(trial, *text)) {
            text->swap(trial);
            bestIndex = k;
            if (k + 1 < orders.size()) saveWalkState(*counter, &best);
        }
    }
    if (bestIndex + 1 < orders.size()) *counter = restoreWalkState(best);
    --walkDepth_;
}

bool CSmilesWriter::TiedOrders(_Structure* s, _Center* centre, const std::vector<_Center*>& list,
                               std::vector<std::vector<_Center*>>* orders, bool* alike) {
    constexpr size_t kMostOrders = 24;
    *alike = true;
    if (tieBudget_ <= 0) return false;
    // Runs of unvisited neighbours that compare equal (implicit hydrogens,
    // hash 0, are alike and written as a count).
    std::vector<std::pair<size_t, size_t>> runs;  // [first, last]
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        _Center* a = list[i];
        _Center* b = list[i + 1];
        if (work(a).visitOrder != 0 || work(b).visitOrder != 0 || a->hash == 0 ||
            compareNeighbours(s, centre, a, b) != 0)
            continue;
        if (!runs.empty() && runs.back().second == i) runs.back().second = i + 1;
        else runs.push_back({i, i + 1});
        if (*alike) *alike = interchangeableLeaves(centre, a, b);
    }
    if (runs.empty()) return false;
    // Every combination of the runs' permutations, up to kMostOrders.
    orders->assign(1, list);
    for (const auto& [first, last] : runs) {
        std::vector<std::vector<_Center*>> grown;
        for (const std::vector<_Center*>& order : *orders) {
            std::vector<_Center*> run(order.begin() + static_cast<std::ptrdiff_t>(first),
                                      order.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            std::vector<size_t> index(run.size());
            for (size_t k = 0; k < index.size(); ++k) index[k] = k;
            do {
                std::vector<_Center*> next = order;
                for (size_t k = 0; k < index.size(); ++k) next[first + k] = run[index[k]];
                grown.push_back(std::move(next));
            } while (grown.size() < kMostOrders && std::next_permutation(index.begin(), index.end()));
            if (grown.size() >= kMostOrders) break;
        }
        orders->swap(grown);
    }
    return orders->size() > 1;
}

void CSmilesWriter::GenWalkBody(_Structure* s, _Center* beforePrevious, _Center* previous, _Center* centre,
                                std::vector<_Center*>* order, int* counter, std::string* text) {
    text->clear();
    WalkLevel& level = levels_[walkDepth_ - 1];
    std::vector<_Center*>& list = *order;
    if (previous) {
        _Link* in = bondBetween(previous, centre);
        if (in && in->order == 2) {
            _Center* a = beforePrevious ? beforePrevious : FindPrevPrevAtom(previous, centre);
            GenDoubleBond(a, previous, centre, list.empty() ? nullptr : list[0]);
        }
    }
    size_t branches = 0;
    for (_Center* nb : list) {
        if (work(nb).visitOrder == 0) {
            ++*counter;
            if (branches == level.branches.size()) level.branches.emplace_back();
            GenWalkList(s, previous, centre, nb, counter, &level.branches[branches]);
            if (!level.branches[branches].empty()) ++branches;
        } else if (work(nb).visitOrder < work(centre).visitOrder) {
            _Link* bond = bondBetween(centre, nb);
            if (!bond) continue;
            if (bond->order == 2) GenDoubleBond(previous, centre, nb, FindNextNextAtom(centre, nb));
            AddClosure(bond);
        }
    }
    SortByClosure(centre, &list);
    *text += GenBondSmiles(previous, centre);
    *text += GenAtomSmiles(previous, centre, &list);
    *text += GenClosureSmiles(centre, list);
    for (size_t i = 0; i < branches; ++i) {
        const bool last = i + 1 == branches;
        if (!last) *text += '(';
        *text += level.branches[i];
        if (!last) *text += ')';
    }
}

void CSmilesWriter::AddClosure(_Link* link) {
    int32_t low = std::min(work(link->a).visitOrder, work(link->b).visitOrder);
    size_t slot = closures_.size();
    for (size_t k = 0; k < closures_.size(); ++k) {
        const _Link* l = closures_[k];
        if (work(l->a).visitOrder < low && work(l->b).visitOrder < low) {
            slot = k;
            break;
        }
    }
    if (slot == closures_.size()) closures_.push_back(link);
    else closures_[slot] = link;
    work(link).closureNumber = static_cast<int32_t>(slot) + 1;
}

void CSmilesWriter::SortByClosure(_Center* centre, std::vector<_Center*>* list) {
    std::vector<_Center*>& v = *list;
    bool swapped = true;
    while (swapped) {
        swapped = false;
        for (size_t i = 0; i + 1 < v.size(); ++i) {
            if (work(bondBetween(centre, v[i + 1])).closureNumber < work(bondBetween(centre, v[i])).closureNumber) {
                std::swap(v[i], v[i + 1]);
                swapped = true;
            }
        }
    }
}

std::string CSmilesWriter::GenBondSmiles(_Center* from, _Center* to) {
    const _Link* l = bondBetween(from, to);
    if (!l) return "";
    switch (l->order) {
    case 0: return l->a && l->a->geometry == kGeometryLigandPoint ? "" : "~";
    case 1: {
        const int mark = CisTransMarkFrom(l, from);
        return mark == 10 ? "\\" : (mark == 11 ? "/" : "");
    }
    case 2:
        return work(from).sp2 && work(to).sp2 && work(from).placesDouble && work(to).placesDouble ? "" : "=";
    case 3: return "#";
    case 4: return "!";
    case 5: return work(from).sp2 && work(to).sp2 ? "" : ":";
    default: return "";
    }
}

bool CSmilesWriter::WrittenWithoutBrackets(_Center* c) {
    // This writer's texts bracket an atom off its element's usual valence
    // (a sulfone's "[S](=O)(=O)"): stored keys are written so. Of the
    // others, an atom is bare only where the reader implies exactly its
    // hydrogens (not a ketenimine's "=N", which the reader takes as "=NH").
    int add = 0, remove = 0, geometry = 0;
    if (!CenterDeduceNewValency(c, &add, &remove, &geometry, 0) || add != 0 || remove != 0) return false;
    const int sum = PlainBondOrderSum(c);
    if (sum < 0) return true;  // aromatic bonds: the reader types them before it counts
    int implicit = 0;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Center* e = otherEnd(c->links[i], c);
        if (e && implicitH(e)) ++implicit;
    }
    return OrganicSubsetHydrogens(c->atomicNumber, sum - implicit) == implicit;
}

std::string CSmilesWriter::GenHydrogenSmiles(_Center* c) {
    if (c->atomicNumber == 1) return "";
    int k = 0;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        _Center* e = otherEnd(c->links[i], c);
        if (e && implicitH(e)) ++k;
    }
    if (k == 0) return "";
    return k == 1 ? "H" : "H" + std::to_string(k);
}

int CSmilesWriter::ligandIndex(_Center* c) {
    for (size_t k = 0; k < ligands_.size(); ++k)
        if (ligands_[k] == c) return static_cast<int>(k);
    ligands_.push_back(c);
    return static_cast<int>(ligands_.size()) - 1;
}

std::string CSmilesWriter::GenLigandSmiles(_Center* c) {
    if (c->geometry == kGeometryLigandPoint) return "{" + std::to_string(ligandIndex(c)) + "}";
    std::vector<int> indices;
    for (int32_t i = 0; i < c->linkCount; ++i) {
        const _Link* l = c->links[i];
        _Center* e = otherEnd(l, c);
        if (l->order == 0 && e) indices.push_back(ligandIndex(e));
    }
    if (indices.empty()) return "";
    std::sort(indices.begin(), indices.end());
    std::string out = "{";
    for (size_t k = 0; k < indices.size(); ++k) out += (k ? "," : "") + std::to_string(indices[k]);
    return out + "}";
}

std::string CSmilesWriter::GenAtomSmiles(_Center* previous, _Center* c, std::vector<_Center*>* list) {
    const int z = c->atomicNumber;
    // An implicit hydrogen is written only when its bond carries a
    // cis/trans mark (below); otherwise only its ligand tags are.
    if (z == 1 && implicitH(c)) {
        const _Link* in = bondBetween(previous, c);
        if (!in || (in->cisTransMark != 10 && in->cisTransMark != 11)) return GenLigandSmiles(c);
    }
    std::string isotope;
    int standard = z >= 0 && z < kAtomLUTRows ? gAtomIsotopes[z][0] : 0;
    if (c->isotope != standard) isotope = std::to_string(c->isotope);
    char buffer[8] = {0};
    std::string symbol = z == 0 ? "?" : (getAtomLabel(z, buffer) ? buffer : "?");
    // A radical centre outside rings (an aminyl N) is no aromatic atom
    // whatever its geometry: it is written upper case.
    bool sp2 = (z == 6 || z == 7 || z == 8) && work(c).sp2 && !(work(c).radical && onlyChainSingleBonds(c));
    if (sp2) MakeLower(symbol);
    std::string chirality = GenChiralSmiles(previous, c, list);
    std::string charge;
    CFraction q = GetCenterFormalCharge(c);
    if (q.numerator == kFormalChargeUnset) q = CFraction();
    if (q.denominator == 1 && q.numerator >= -2 && q.numerator <= 2) {
        static const char* const kShort[] = {"--", "-", "", "+", "++"};
        charge = kShort[q.numerator + 2];
    } else {
        charge = (q.numerator > 0 ? "+" : "") + std::to_string(q.numerator);
        if (q.denominator != 1) charge += "/" + std::to_string(q.denominator);
    }
    std::string ligand = GenLigandSmiles(c);
    std::string hydrogens = GenHydrogenSmiles(c);
    auto bracket = [&](const std::string& h) { return "[" + isotope + symbol + chirality + h + charge + "]"; };
    if (z == 0) return "[*]" + ligand;
    if (z == 1) {
        if (!implicitH(c)) return bracket("") + ligand;
        const _Link* in = bondBetween(previous, c);
        if (in && (in->cisTransMark == 10 || in->cisTransMark == 11)) return bracket("") + ligand;
        return ligand;
    }
    // A nitrogen of three single bonds that is sp2 (in a five-membered
    // ring) is written in brackets in lower case with its hydrogens.
    if (z == 7 && GetCenterBondProfile(c) == kProfileThreeSingle && sp2) return bracket(hydrogens) + ligand;
    static const int kOrganic[] = {5, 6, 7, 8, 9, 15, 16, 17, 35, 53};
    bool organic = std::find(std::begin(kOrganic), std::end(kOrganic), z) != std::end(kOrganic);
    if (organic && isotope.empty() && chirality.empty() && charge.empty()) {
        signed char& full = fullValence_[static_cast<size_t>(c->smilesScratch)];
        if (full < 0) full = WrittenWithoutBrackets(c);
        if (full) return symbol + ligand;
    }
    return bracket(hydrogens) + ligand;
}

std::string CSmilesWriter::GenClosureSmiles(_Center* c, const std::vector<_Center*>& list) {
    std::string out;
    for (_Center* nb : list) {
        int32_t number = work(bondBetween(c, nb)).closureNumber;
        if (number == 0) continue;
        out += GenBondSmiles(c, nb);
        if (number >= 10) out += "%";
        out += std::to_string(number);
    }
    return out;
}

// ================================================================ stereo marks

int CSmilesWriter::TestPrevAtom(_Center* a, _Center* b, _Center* c) {
    uint32_t profile = GetCenterBondProfile(b);
    if (b->atomicNumber == 6) {
        if (profile != kProfileDoubleTwoSingle) return 0;
        _Center* o = nullptr;
        for (int32_t i = 0; i < b->linkCount; ++i) {
            _Center* e = otherEnd(b->links[i], b);
            if (e != c && e != a) o = e;
        }
        return a && o && a->hash != o->hash;
    }
    if (b->atomicNumber == 7) return profile == kProfileDoubleOneSingle && a && writtenSubstituent(b, c);
    return 0;
}

int CSmilesWriter::TestNextAtom(_Center* b, _Center* c, _Center* d) {
    uint32_t profile = GetCenterBondProfile(c);
    if (c->atomicNumber == 6) {
        if (profile != kProfileDoubleTwoSingle) return 0;
        _Center* o = nullptr;
        for (int32_t i = 0; i < c->linkCount && !o; ++i) {
            _Center* e = otherEnd(c->links[i], c);
            if (e != b && e != d) o = e;
        }
        return o && d && d->hash != o->hash && !implicitH(d);
    }
    if (c->atomicNumber == 7) return profile == kProfileDoubleOneSingle && d && writtenSubstituent(c, b);
    return 0;
}

void CSmilesWriter::GenDoubleBond(_Center* a, _Center* b, _Center* c, _Center* d) {
    if (!a || !b || !c || !d) return;
    if (((b->flags | c->flags) & kCenterDoubleBondOpen) || !TestPrevAtom(a, b, c) || !TestNextAtom(b, c, d)) return;
    _Link* bc = bondBetween(c, b);
    if (!bc || !takesCisTransMark(bc)) return;
    _Link* ab = bondBetween(a, b);
    _Link* cd = bondBetween(c, d);
    if (!ab || !cd) return;
    double pa[3], pb[3], pc[3], pd[3];
    GetCenterXYZ(a, pa);
    GetCenterXYZ(b, pb);
    GetCenterXYZ(c, pc);
    GetCenterXYZ(d, pd);
    bool cis = std::fabs(V_Dihedrald(pa, pb, pc, pd) * kRadiansToDegrees) < 90.0;
    // Marks as SMILES reads them: 'A/B=C/D' (A to B, C to D) is trans,
    // whichever way each bond's text will be written.
    const int m1 = CisTransMarkFrom(ab, a), m2 = CisTransMarkFrom(cd, c);
    if (m1 == 0 && m2 == 0) {
        SetCisTransMarkFrom(ab, a, 11);
        SetCisTransMarkFrom(cd, c, cis ? 10 : 11);
    } else if (m1 == 0) {
        SetCisTransMarkFrom(ab, a, cis ? OppositeCisTransMark(m2) : m2);
    } else if (m2 == 0) {
        SetCisTransMarkFrom(cd, c, cis ? OppositeCisTransMark(m1) : m1);
    }
}

_Center* CSmilesWriter::FindPrevPrevAtom(_Center* b, _Center* c) {
    if (!b || !c) return nullptr;
    _Center* found[2] = {nullptr, nullptr};
    int count = 0;
    for (int32_t i = 0; i < b->linkCount && count < 2; ++i) {
        _Center* e = otherEnd(b->links[i], b);
        if (!e || e == c || implicitH(e)) continue;
        found[count++] = e;
    }
    if (count == 0) return nullptr;
    if (count == 1) return found[0];
    return found[0]->hash < found[1]->hash ? found[0] : found[1];
}

_Center* CSmilesWriter::FindNextNextAtom(_Center* b, _Center* c) {
    if (!b || !c) return nullptr;
    _Center* found[2] = {nullptr, nullptr};
    int count = 0;
    for (int32_t i = 0; i < c->linkCount && count < 2; ++i) {
        _Center* e = otherEnd(c->links[i], c);
        if (!e || e == b || implicitH(e)) continue;
        found[count++] = e;
    }
    if (count == 0) return nullptr;
    if (count == 1) return found[0];
    bool marked0 = bondBetween(c, found[0])->cisTransMark != 0;
    bool marked1 = bondBetween(c, found[1])->cisTransMark != 0;
    if (marked0 != marked1) return marked0 ? found[0] : found[1];
    return work(found[0]).visitOrder > work(found[1]).visitOrder ? found[0] : found[1];
}

_Center* CSmilesWriter::PickPreviousAtom(_Center* centre, std::vector<_Center*>* list, size_t* position) {
    std::vector<_Center*>& v = *list;
    size_t at = v.size();
    for (size_t i = 0; i < v.size() && at == v.size(); ++i)
        if (v[i]->hash == 0) at = i;
    for (size_t i = 0; i < v.size() && at == v.size(); ++i)
        if (work(bondBetween(centre, v[i])).closureNumber) at = i;
    if (at == v.size()) at = 0;
    _Center* view = v[at];
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(at));
    *position = at;
    return view;
}

std::string CSmilesWriter::GenChiralSmiles(_Center* previous, _Center* centre, std::vector<_Center*>* list) {
    if (centre->rsLabel || work(centre).pseudoAsymmetric) {
        if (list->size() == 3 && previous) {
            _Center* three[3] = {(*list)[0], (*list)[1], (*list)[2]};
            return ChiralSmiles(previous, centre, three);
        }
        if (list->size() == 4) {
            size_t at = 0;
            _Center* view = PickPreviousAtom(centre, list, &at);
            _Center* three[3] = {(*list)[0], (*list)[1], (*list)[2]};
            std::string mark = ChiralSmiles(view, centre, three);
            list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), view);
            return mark;
        }
        return "";
    }
    if (!work(centre).stereoMark || !previous || list->size() != 3) return "";
    std::vector<_Cycle*> rings;
    GetCenterCycleVector(centre, &rings);
    bool decided = false;
    if (rings.size() == 1) {
        std::vector<_Center*> members;
        GetCycleCentersVector(rings[0], &members);
        for (_Center* m : members)
            if (m != centre && (m->rsLabel || work(m).stereoMark)) decided = true;
    } else if (rings.size() == 2) {
        decided = CycleGetHash(rings[0]) != CycleGetHash(rings[1]) || CycleIntersection(rings[0], rings[1]) <= 1;
    }
    if (!decided) return "";
    _Center* three[3] = {(*list)[0], (*list)[1], (*list)[2]};
    return ChiralSmiles(previous, centre, three);
}
