// The Sybyl field set-up: fillSybyl and its stages fSyb2, fSyb3, fSyb4.
#include "mechanics/forcefield/SybylSetup.h"

#include "kx/KXOutput.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/GenericFieldSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/SybylParamFile.h"
#include "mechanics/forcefield/SybylTyping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t kExtendBit = 0x800000u;
constexpr uint32_t kDefZeroBit = 0x400u;
constexpr double kMdynToKcal = 143.9325;
constexpr double kDegToRad = 0.01745329252;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kAngleKToMdyn = 22.80813794361828;
constexpr int kPolarHydrogenKey = 913;

// The parameter file while a set-up runs (opened by fSyb2, closed by
// fillSybyl).
std::FILE* fp_syb = nullptr;

int levelOf(const uint32_t* flags) { return static_cast<int>(*flags & 7u); }

char markOf(int wildcards) { return wildcards == 0 ? ' ' : static_cast<char>('0' + wildcards); }

void printMark(char mark, const char* withMark, const char* without) {
    if (mark != ' ') KX_printf(withMark, mark);
    else KX_printf("%s", without);
}

bool isDonor(int t) { return t == 5 || t == 6 || t == 8 || t == 16 || t == 19 || t == 28 || t == 31; }
bool isAcceptor(int t) { return t == 5 || t == 6 || t == 7 || t == 8 || t == 9 || t == 11 || t == 16; }
bool noWildcard(int t) { return t == -7 || t == -50; }

// Bond order for the parameter search: -1 is also a single bond.
int searchOrder(int kind) { return kind == -1 ? 1 : kind; }

}  // namespace

void closeSybylParamFile() {
    if (fp_syb != nullptr) std::fclose(fp_syb);
    fp_syb = nullptr;
}

int fSyb2(const uint32_t* flags, const double* xTable, const double* coordinates, int* extensionsFlag,
          MerckPars* pars) {
    const int level = levelOf(flags);
    closeSybylParamFile();
    fp_syb = openSybylParamFile(level);
    if (fp_syb == nullptr) {
        KX_printf("Can't find sybyl parameter file\n");
        return 6;
    }
    std::vector<SybBondParam> lines;
    int status = readSybylStretch(fp_syb, &lines);
    if (status != 0) return status;
    if (level > 5) {
        KX_printf("Sybyl Stretch Parameters:\n");
        for (const SybBondParam& b : lines) KX_printf("%4d %4d %4d %10.4f %10.4f\n", b.t1, b.t2, b.kind, b.r0, b.k);
    }
    SybVdwParam vdw[kSybylVdwRows + 1];
    status = readSybylVdw(fp_syb, vdw);
    if (status != 0) return status;

    *extensionsFlag = 0;
    if (allocFieldBondLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in bond tables\n");
        return 12;
    }
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* T = pars->atomTypes;
    const auto nb = mmffNeighbours(pars);
    const int room = pars->bondCapacity;
    std::vector<char> marks;
    int nBonds = 0, angles = 0, oops = 0, torsions = 0;
    for (int a = 0; a < n; ++a) {
        int heavy = 0;
        for (const MmffNeighbour& k : nb[a])
            if (Z[k.atom] != 0 && k.kind != 0) ++heavy;
        if (heavy == 3) ++oops;
        const int na = static_cast<int>(nb[a].size());
        for (const MmffNeighbour& nbb : nb[a]) {
            const int b = nbb.atom;
            if (b <= a) continue;
            for (const MmffNeighbour& k : nb[b])
                if (k.atom > a) ++angles;
            for (const MmffNeighbour& k : nb[a])
                if (k.atom > b) ++angles;
            torsions += (na - 1) * (static_cast<int>(nb[b].size()) - 1);
            const int order = bondKindBetween(pars->bondTable, a + 1, b + 1);
            if (order == 0 && Z[a] != 0 && Z[b] != 0) continue;
            const int ta = T[a], tb = T[b], want = searchOrder(order);
            const SybBondParam* fit = nullptr;
            for (const SybBondParam& l : lines) {
                if (l.kind != want) continue;
                if ((l.t1 == ta && l.t2 == tb) || (l.t1 == tb && l.t2 == ta) || (l.t1 == 0 && (l.t2 == ta || l.t2 == tb)) ||
                    (l.t2 == 0 && (l.t1 == ta || l.t1 == tb)))
                    fit = &l;
            }
            double r0 = 0.0, k = 0.0;
            char mark = ' ';
            if (fit != nullptr) {
                r0 = fit->r0;
                k = fit->k;
                mark = markOf((fit->t1 == 0) + (fit->t2 == 0));
            } else {
                *extensionsFlag = 1;
                if (level > 1)
                    KX_printf(" Missing SYBYL stretch term. atoms %3d-%3d (%2d %2d)\n", a + 1, b + 1, ta, tb);
                if ((*flags & kExtendBit) != 0) {
                    const int ca = isyb2x_(&ta), cb = isyb2x_(&tb), i1 = a + 1, j1 = b + 1;
                    getxbond_(&i1, &j1, Z, &ca, &cb, &order, coordinates, &r0, &k, xTable);
                    mark = 'x';
                } else if ((*flags & kDefZeroBit) != 0) {
                    double d2 = 0.0;
                    for (int c = 0; c < 3; ++c) {
                        const double d = coordinates[3 * a + c] - coordinates[3 * b + c];
                        d2 += d * d;
                    }
                    r0 = std::sqrt(d2);
                    k = 600.0;
                    mark = 'f';
                } else {
                    continue;
                }
            }
            if (nBonds >= room - 1) {
                KX_printf("Unable to allocate space to read in bond tables\n");
                return 12;
            }
            if (pars->firstBondOfAtom[a] < 0) pars->firstBondOfAtom[a] = nBonds;
            pars->bondAtoms[nBonds] = {a, b};
            pars->bondR0[nBonds] = r0;
            pars->bondK[nBonds] = k / kMdynToKcal;
            marks.push_back(mark);
            ++nBonds;
        }
    }
    pars->nBondsQ = 0;
    pars->nBondsH = nBonds;
    pars->nBends = angles;
    pars->oopCapacity = oops;
    pars->nTors = torsions;

    // Van der Waals classes by key: the Sybyl type, 913 for a polar
    // hydrogen, minus the element for a bare geometry code.
    if (allocFieldVdwTypes(pars) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    std::vector<int> classKey, classElement;
    for (int a = 0; a < n; ++a) {
        int key = T[a] <= 0 ? -Z[a] : T[a];
        if (T[a] == 13 && nb[a].size() == 1 && isDonor(T[nb[a][0].atom])) key = kPolarHydrogenKey;
        const auto it = std::find(classKey.begin(), classKey.end(), key);
        if (it != classKey.end()) {
            pars->vdwType[a] = static_cast<int32_t>(it - classKey.begin());
        } else {
            pars->vdwType[a] = static_cast<int32_t>(classKey.size());
            classKey.push_back(key);
            classElement.push_back(Z[a]);
        }
    }
    const int used = static_cast<int>(classKey.size());
    const int nc = std::max(used, 1);
    const size_t pairs = static_cast<size_t>(nc) * static_cast<size_t>(nc);
    if (allocFieldVdwTables(pars, nc) != 0) {
        KX_printf("Unable to allocate space for VDW tables\n");
        return 12;
    }
    std::vector<char> pairMark(pairs, ' ');
    auto row = [&](int key) -> const SybVdwParam* {
        const int t = key == kPolarHydrogenKey ? 13 : key;
        if (t < 1 || t > kSybylVdwRows || vdw[t].r <= 0.0) return nullptr;   // R = 0: no parameters
        return &vdw[t];
    };
    bool extremum = false;
    for (int p = 0; p < used; ++p) {
        for (int q = p; q < used; ++q) {
            const int kp = classKey[p], kq = classKey[q];
            const SybVdwParam* rp = row(kp);
            const SybVdwParam* rq = row(kq);
            double r = 1.0, e = 0.0;
            const size_t at = static_cast<size_t>(p) * nc + q;
            if (rp != nullptr && rq != nullptr) {
                r = rp->r + rq->r;
                e = std::sqrt(rp->eps * rq->eps);
                if ((kp == kPolarHydrogenKey && isAcceptor(kq)) || (kq == kPolarHydrogenKey && isAcceptor(kp))) r *= 0.7;
            } else {
                *extensionsFlag = 1;
                if (level > 1)
                    KX_printf(" Missing SYBYL VdW terms atom types %3d-%3d\n", kp == kPolarHydrogenKey ? 13 : kp,
                              kq == kPolarHydrogenKey ? 13 : kq);
                if ((*flags & (kExtendBit | kDefZeroBit)) != 0) {
                    // The element of the class's atoms (X types carry no element of their own).
                    const int zp = classElement[p], zq = classElement[q];
                    const int cp = zp == 0 ? 7 : 1, cq = zq == 0 ? 7 : 1;
                    getxvdw_(&zp, &zq, &cp, &cq, &r, &e);
                    pairMark[at] = 'x';
                } else {
                    pairMark[at] = '0';
                }
            }
            pars->vdwR0[at] = r;
            pars->vdwEps[at] = e;
            if (e > 0.0 && fitVdwSwitch612(pars, r, e, kp, kq, 2, 2, &pars->vdwSwitch[3 * at]) != 0) extremum = true;
        }
    }
    if (extremum && pars->printLevel > 2) {
        KX_printf("WARNING: switching function does not accurately represent the\n");
        KX_printf("         VdW function.  You may need to expand the range.\n");
    }

    if (level > 1) {
        KX_printf("\nBond-Stretch Terms Used: (Hookian)\n");
        for (int b = 0; b < nBonds; ++b) {
            KX_printf("%5d : %4s -%4s -> %8.3f * (Rij - %8.4f)^2 ", b + 1,
                      setupLabel(pars, pars->bondAtoms[b].i).text, setupLabel(pars, pars->bondAtoms[b].j).text,
                      pars->bondK[b] * kMdynToKcal, pars->bondR0[b]);
            printMark(marks[b], "   [%c]\n", " \n");
        }
        KX_printf("\nPossible Vdw-Type Pairs:  eps*       Rij* (6-12)\n");
        for (int p = 0; p < used; ++p)
            for (int q = p; q < used; ++q) {
                const size_t at = static_cast<size_t>(p) * nc + q;
                KX_printf("%5d : %3d -%3d => %10.5f , %8.4f A", static_cast<int>(at) + 1, classKey[p], classKey[q],
                          pars->vdwEps[at], pars->vdwR0[at]);
                printMark(pairMark[at], "  [%c]\n", "\n");
            }
    }
    return 0;
}

int fSyb3(const uint32_t* flags, const double* coordinates, int* extensionsFlag, MerckPars* pars) {
    if (fp_syb == nullptr) return 6;
    const int level = levelOf(flags);
    std::vector<SybAngleParam> lines;
    int status = readSybylBend(fp_syb, &lines);
    if (status != 0) return status;
    if (level > 5) {
        KX_printf("\nSybyl Bend Parameters:\n");
        for (const SybAngleParam& l : lines) KX_printf("%4d %4d %4d %10.4f %10.4f\n", l.t1, l.tc, l.t3, l.k, l.theta0);
    }
    std::vector<SybOopParam> oopLines;
    bool hasOop = false;
    status = readSybylOoplane(fp_syb, &oopLines, &hasOop);
    if (status != 0) return status;
    if (level > 5 && hasOop) {
        KX_printf("\nSybyl Out-of-Plane Bending Parameters:\n");
        for (const SybOopParam& l : oopLines) KX_printf("%4d %10.4f\n", l.type, l.k);
    }
    if (allocFieldAngleLists(pars) != 0) {
        KX_printf("Unable to allocate space to read in Angle/Oop tables\n");
        return 12;
    }
    const int n = pars->nAtoms;
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* T = pars->atomTypes;
    const auto nb = mmffNeighbours(pars);
    const BondTerm* bonds = pars->bondAtoms;
    const int nBonds = pars->nBondsH;
    const int angleCap = pars->nAngles1Capacity, oopCap = std::max(pars->oopCapacity, 1);
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    auto orderOf = [&](int a, int b) { return bondKindBetween(pars->bondTable, a + 1, b + 1); };
    std::vector<char> central(static_cast<size_t>(n), 0), angleMarks, oopMarks;
    int nAngles = 0, nOops = 0;
    for (int t = 0; t < nBonds; ++t) {
        for (int side = 0; side < 2; ++side) {
            const int d = side == 0 ? bonds[t].i : bonds[t].j;
            const int e = side == 0 ? bonds[t].j : bonds[t].i;
            for (const MmffNeighbour& nh : nb[e]) {
                const int h = nh.atom;
                if (h <= d) continue;
                const int m = bondIndex(e, h);
                if (m < 0) continue;   // e-h has no bond term: no angle and no out-of-plane entry
                const int td = T[d], te = T[e], th = T[h];
                const SybAngleParam* fit = nullptr;
                for (const SybAngleParam& l : lines) {
                    if (l.tc != te) continue;
                    const bool exact = (l.t1 == td && l.t3 == th) || (l.t1 == th && l.t3 == td);
                    const bool wild = (l.t1 == 0 && (l.t3 == td || l.t3 == th || l.t3 == 0)) ||
                                      (l.t3 == 0 && (l.t1 == td || l.t1 == th));
                    if (exact || (wild && !noWildcard(td) && !noWildcard(th))) fit = &l;
                }
                double theta0 = 0.0, k = 0.0;
                char mark = ' ';
                if (fit != nullptr) {
                    theta0 = fit->theta0;
                    k = fit->k;
                    mark = markOf((fit->t1 == 0) + (fit->t3 == 0));
                } else {
                    *extensionsFlag = 1;
                    if (level > 2) KX_printf(" Missing SYBYL Angle term, atoms %3d-%3d-%3d\n", d + 1, e + 1, h + 1);
                    const double theta = fieldAngleDegrees(coordinates, d, e, h);
                    if ((*flags & kExtendBit) != 0) {
                        mark = 'x';
                        const int cd = isyb2x_(&td), ce = isyb2x_(&te), ch = isyb2x_(&th);
                        const int o1 = orderOf(d, e), o2 = orderOf(e, h);
                        if (ce == 7 && o1 <= 0 && o2 <= 0) {
                            // no term
                        } else if (ce == 7 && ((o1 <= 0 && o2 == 1) || (o2 <= 0 && o1 == 1))) {
                            theta0 = 90.0;
                            k = 0.08;
                        } else if ((cd == 7 && o1 <= 0) || (ch == 7 && o2 <= 0)) {
                            // no term
                        } else {
                            getxbend_(&Z[d], &Z[e], &Z[h], &cd, &ce, &ch, &theta, &theta0, &k, &pars->runFlags);
                            if (k == 0.0) addPair(&pars->ligandAnglePairs, d, h);
                        }
                    } else if ((*flags & kDefZeroBit) != 0) {
                        theta0 = theta;
                        k = 0.5;
                        mark = 'f';
                    } else {
                        theta0 = theta;
                        k = 0.02;
                        mark = 'd';
                    }
                }
                if (theta0 != 0.0 && k != 0.0 && nAngles < angleCap) {
                    pars->angle1Terms[nAngles] = {t, m, d, e, h};
                    pars->angle1Par[nAngles] = {theta0 * kDegToRad, k * kAngleKToMdyn};
                    angleMarks.push_back(mark);
                    ++nAngles;
                }

                // Out-of-plane: a centre with exactly three bonded partners of non-zero element.
                if (Z[d] == 0 || Z[e] == 0 || Z[h] == 0 || central[e]) continue;
                int heavy = 0, v = -1;
                for (const MmffNeighbour& k3 : nb[e]) {
                    if (Z[k3.atom] == 0 || k3.kind == 0) continue;
                    ++heavy;
                    if (v < 0 && k3.atom != d && k3.atom != h) v = k3.atom;
                }
                if (heavy != 3 || v < 0 || orderOf(d, e) == 0 || orderOf(e, h) == 0) continue;
                central[e] = 1;
                const int ev = bondIndex(e, v);
                if (ev < 0) {
                    KX_printf("Unable to find bond connecting '%s' and '%s' in OOP\n", setupLabel(pars, e).text,
                              setupLabel(pars, v).text);
                    continue;
                }
                std::pair<int, int> outer[3] = {{d, t}, {h, m}, {v, ev}};
                std::sort(std::begin(outer), std::end(outer));
                double kOop = 0.0;
                char oMark = ' ';
                for (const SybOopParam& l : oopLines)
                    if (l.type == te) kOop = l.k;
                const int ce = isyb2x_(&te);
                if (kOop == 0.0 && (*flags & kExtendBit) != 0 && ce == 3) {
                    getxoop_(&Z[outer[0].first], &Z[e], &Z[outer[1].first], &Z[outer[2].first], &ce, &kOop,
                             &pars->runFlags);
                    oMark = 'x';
                }
                if (kOop != 0.0 && nOops < oopCap) {
                    pars->oopTerms[nOops] = {outer[0].first, e, outer[1].first, outer[2].first, outer[0].second,
                                             outer[1].second, outer[2].second, 0};
                    pars->oopPar[nOops] = 0.5 * kOop;
                    oopMarks.push_back(oMark);
                    ++nOops;
                }
            }
        }
    }
    pars->nAngles1 = nAngles;
    pars->nOops = nOops;
    if (level > 2) {
        KX_printf("\nAngle Terms Used: ");
        KX_printf("%24s  F2      Angle\n", "k*(theta - theta0)^2");
        for (int a = 0; a < nAngles; ++a) {
            const AngleTerm& at = pars->angle1Terms[a];
            KX_printf("%5d : %4s -%4s -%4s (%3d -%3d ) =>", a + 1, setupLabel(pars, at.i).text,
                      setupLabel(pars, at.j).text, setupLabel(pars, at.k).text, at.bondIJ + 1, at.bondKJ + 1);
            KX_printf(" %8.4f , %7.3f", pars->angle1Par[a].k / kAngleKToMdyn, pars->angle1Par[a].theta0 * kRadToDeg);
            printMark(angleMarks[a], "   [%c]\n", "\n");
        }
        KX_printf("\nOOP Terms Used:  k*dist(j, plane(i,k,l))^2\n");
        for (int o = 0; o < nOops; ++o) {
            const OopTerm& ot = pars->oopTerms[o];
            KX_printf("%5d : %4s -%4s -%4s;%4s => %8.4f *dist(j-plane(i,k,l))^2", o + 1, setupLabel(pars, ot.a).text,
                      setupLabel(pars, ot.centre).text, setupLabel(pars, ot.c).text, setupLabel(pars, ot.d).text,
                      2.0 * pars->oopPar[o]);
            printMark(oopMarks[o], "   [%c]\n", "\n");
        }
    }
    return 0;
}

int fSyb4(const uint32_t* flags, int* extensionsFlag, MerckPars* pars) {
    if (fp_syb == nullptr) return 6;
    const int level = levelOf(flags);
    const int estimate = std::max(pars->nTors, 0);
    int status = allocFieldTorsionLists(pars);
    if (status != 0) return status;
    std::rewind(fp_syb);
    std::vector<SybTorsionParam> lines;
    status = readSybylTorsion(fp_syb, &lines);
    if (status != 0) return status;
    if (level > 5) {
        KX_printf("\nSybyl Torsion Parameters:\n");
        for (const SybTorsionParam& l : lines)
            KX_printf("%4d %4d %4d %4d %4d %10.4f %4d\n", l.t1, l.t2, l.t3, l.t4, l.kind, l.v, l.n);
    }
    const int32_t* Z = pars->atomicNumbers;
    const int32_t* T = pars->atomTypes;
    const auto nb = mmffNeighbours(pars);
    const BondTerm* bonds = pars->bondAtoms;
    const int nBonds = pars->nBondsH;
    auto bondIndex = [&](int a, int b) { return bondRow(a, b, bonds, nBonds, pars->firstBondOfAtom); };
    auto orderOf = [&](int a, int b) { return bondKindBetween(pars->bondTable, a + 1, b + 1); };
    auto angleTheta0 = [&](int a, int v, int b) {
        for (int t = 0; t < pars->nAngles1; ++t) {
            const AngleTerm& at = pars->angle1Terms[t];
            if (at.j == v && ((at.i == a && at.k == b) || (at.i == b && at.k == a)))
                return pars->angle1Par[t].theta0 * kRadToDeg;
        }
        return 120.0;
    };
    auto endFits = [](int lineType, int type) { return lineType == 0 || lineType == type; };
    std::vector<char> marks;
    int count = 0;
    double offsetTotal = 0.0;
    for (int t = 0; t < nBonds; ++t) {
        const int j = bonds[t].i, k = bonds[t].j;
        const int kind = searchOrder(orderOf(j, k));
        for (const MmffNeighbour& ni : nb[j]) {
            const int i = ni.atom;
            if (i == k) continue;
            if (ni.kind == 0 && Z[i] != 0 && Z[j] != 0) continue;
            for (const MmffNeighbour& nl : nb[k]) {
                const int l = nl.atom;
                if (l == j || l == i) continue;
                if (nl.kind == 0 && Z[k] != 0 && Z[l] != 0) continue;
                addPair(&pars->pairs14, i, l);
                const int ti = T[i], tj = T[j], tk = T[k], tl = T[l];
                if (noWildcard(ti) || noWildcard(tj) || noWildcard(tk) || noWildcard(tl)) continue;
                const SybTorsionParam* fit = nullptr;
                for (const SybTorsionParam& p : lines) {
                    if (p.kind != kind) continue;
                    if ((p.t2 == tj && p.t3 == tk && endFits(p.t1, ti) && endFits(p.t4, tl)) ||
                        (p.t2 == tk && p.t3 == tj && endFits(p.t1, tl) && endFits(p.t4, ti)))
                        fit = &p;
                }
                int mult = 3;
                double V = 0.0, offset = 0.0;
                char mark = ' ';
                if (fit != nullptr) {
                    mark = markOf((fit->t1 == 0) + (fit->t4 == 0));
                    // The file's form V/2 (1 + sign(n) cos |n| phi) in the term's form.
                    switch (fit->n) {
                        case -3: mult = 3, V = -fit->v, offset = 2.0 * fit->v; break;
                        case 2: mult = 2, V = -fit->v, offset = 2.0 * fit->v; break;
                        case -2: mult = 2, V = fit->v; break;
                        default: mult = fit->n, V = fit->v; break;   // 1, 3, 4 (the reader refuses the rest)
                    }
                } else {
                    if (level > 2)
                        KX_printf("Missing Torsional Parameter: atoms (%d) %2d %2d (%d)\n", i + 1, j + 1, k + 1, l + 1);
                    *extensionsFlag = 1;
                    if ((*flags & kExtendBit) != 0) {
                        const double thetaJ = angleTheta0(i, j, k), thetaK = angleTheta0(j, k, l);
                        const int ci = isyb2x_(&ti), cj = isyb2x_(&tj), ck = isyb2x_(&tk), cl = isyb2x_(&tl);
                        const int order = orderOf(j, k);
                        getxtor_(&ci, &cj, &ck, &cl, &thetaJ, &thetaK, &order, &mult, &V);
                        if (mult < 1 || mult > 4) mult = 3;
                        mark = 'x';
                    } else if ((*flags & kDefZeroBit) != 0) {
                        continue;
                    } else {
                        if (level > 2) KX_printf("Using default forces of 0.2\n");
                        V = 0.2;
                        mult = 3;
                        mark = 'd';
                    }
                }
                if (V == 0.0 && offset == 0.0) continue;
                if (count >= estimate + 1) continue;   // the estimate bounds every path
                int32_t* e = pars->torsionTerms + 7 * count;
                e[0] = i, e[1] = j, e[2] = k, e[3] = l;
                e[4] = bondIndex(i, j), e[5] = t, e[6] = bondIndex(k, l);
                double* c = pars->torsionPar + 4 * count;
                c[0] = c[1] = c[2] = c[3] = 0.0;
                c[mult - 1] = V;
                pars->torsionOffsets[count] = offset;
                offsetTotal += offset;
                marks.push_back(mark);
                ++count;
            }
        }
    }
    pars->nTors = count;
    pars->torsEnergyOffset = offsetTotal;
    pruneFieldPairs14(pars);
    if (level > 2) {
        KX_printf("\nTorsion Terms Used:\n");
        for (int t = 0; t < count; ++t) {
            const int32_t* e = pars->torsionTerms + 7 * t;
            const double* c = pars->torsionPar + 4 * t;
            int m = 0;
            for (int q = 0; q < 4; ++q)
                if (c[q] != 0.0) m = q;
            KX_printf("%5d: %4s -%4s -%4s -%4s (%3d- %3d- %3d) ==> %9.4f (%d)", t + 1, setupLabel(pars, e[0]).text,
                      setupLabel(pars, e[1]).text, setupLabel(pars, e[2]).text, setupLabel(pars, e[3]).text, e[4] + 1,
                      e[5] + 1, e[6] + 1, c[m], m + 1);
            if (pars->torsionOffsets[t] != 0.0) KX_printf(" + %8.4f", pars->torsionOffsets[t]);
            else KX_printf("  ");
            printMark(marks[t], "  [%c]\n", "\n");
        }
        KX_printf("\n1-4 Charge Interactions:\n");
        const PairList& p = pars->pairs14;
        for (int q = 0; q < p.count; ++q) {
            const int a = p.keys[q] / p.stride, b = p.keys[q] % p.stride;
            KX_printf("%5d: %5s - %5s     ", q + 1, setupLabel(pars, a).text, setupLabel(pars, b).text);
            if ((q + 1) % 3 == 0) KX_printf("\n");
        }
    }
    return 0;
}

int fillSybyl(const double* xTable, const uint32_t* flags, const double* coordinates, int* extensionsFlag,
              MerckPars* pars) {
    const int n = pars->nAtoms;
    if (pars->typeSymbols == nullptr) {
        pars->typeSymbols = static_cast<char*>(mallocR(8 * static_cast<size_t>(std::max(n, 1)) + 1));
        if (pars->typeSymbols == nullptr) {
            KX_printf("Unable to allocate atoms list\n");
            return 12;
        }
    }
    mmxtosybyl_(&n, pars->atomicNumbers, pars->bondTable, coordinates, flags, pars->atomTypes, pars->typeSymbols,
                pars);
    // The 1-4 scale factors of a job come from its options in the pair driver.
    // The Sybyl field has no partial charges of its own.
    if (pars->charges == nullptr) {
        pars->charges = static_cast<double*>(mallocR(sizeof(double) * static_cast<size_t>(std::max(n, 1))));
        if (pars->charges == nullptr) {
            KX_printf("Unable to allocate atoms list\n");
            return 12;
        }
        std::memset(pars->charges, 0, sizeof(double) * static_cast<size_t>(std::max(n, 1)));
    }
    if (fSyb2(flags, xTable, coordinates, extensionsFlag, pars) != 0) {
        KX_printf("Error in Determining Sybyl Bond terms\n");
        closeSybylParamFile();
        return 6;
    }
    pars->oopCapacity += pars->consKindCount[3];
    int status = fSyb3(flags, coordinates, extensionsFlag, pars);
    if (status == 0) {
        pars->nBends = 0;
        status = fSyb4(flags, extensionsFlag, pars);
    }
    closeSybylParamFile();
    if (status != 0) {
        KX_printf("Error finding parameters\n");
        return 6;
    }
    return 0;
}
