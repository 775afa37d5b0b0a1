// calceg_: the energy dispatcher of the mechanics engine.
#include "mechanics/driver/EnergyDispatch.h"

#include "kx/KXOutput.h"
#include "mechanics/driver/MinCoords.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/driver/SparseHessian.h"
#include "mechanics/energy/AngleBend.h"
#include "mechanics/energy/BondStretch.h"
#include "mechanics/energy/CellGrid.h"
#include "mechanics/energy/CutGrid.h"
#include "mechanics/energy/ExplicitList.h"
#include "mechanics/energy/NonBondedPairs.h"
#include "mechanics/energy/OutOfPlane.h"
#include "mechanics/energy/Restraints.h"
#include "mechanics/energy/Solvation.h"
#include "mechanics/energy/Torsion.h"
#include "mechanics/energy/WallField.h"
#include "mechanics/forcefield/MerckPars.h"

#include <algorithm>
#include <cstring>

namespace {

// Evaluates the energy of a mechanics run at given coordinates and, as the evaluation word asks,
// its gradient, Hessian blocks and the caller's sparse matrix. Control passes through the terms in
// a fixed order, bonds first because later terms take the bond geometry. Each group of terms books
// its energy in pars->eComp and its derivatives in one of several gradient slots, which have to be
// cleared before the first writer and not between writers that share one. At the end the energies
// are summed into E, pair classes are updated, and the slots are added up into g.
constexpr int kSolventFG = 1;
constexpr int kSolventSM50R = 2;
constexpr int kSolventSM50RCheap = 3;

// Sorts force-field codes by the functional forms they need: the first two flags choose the
// out-of-plane term, harmonicAngles the form of the angle restraints, and a nonzero mm4 leads only
// to a message.
struct FieldClass {
    bool mmffOrX, amber, harmonicAngles;
    int mm4;
};

// Code 0, which is also used when there is no molecule, falls in the first class. Codes 128 to 138
// pass through unchanged as mm4, and other codes give 0.
FieldClass classify(int ff) {
    return {ff == 0 || ff == kFFMmff94 || ff == kFFMmffUb, ff >= kFFAmber98 && ff <= 55,
            ff == kFFSybyl || ff == kFFCharmm || (ff >= kFFAmber98 && ff <= 55), ff >= 128 && ff <= 138 ? ff : 0};
}

// Slots lie one after another, 3 * nAtoms doubles each; with 100 atoms slot 6 starts at 1800.
double* slotOf(MerckPars* pars, int s) { return pars->gradSlots + static_cast<size_t>(s) * 3 * pars->nAtoms; }

// A null array is skipped, so the caller need not test for it.
void zero(double* v, size_t count) {
    if (v != nullptr) std::fill(v, v + count, 0.0);
}

// Prints the code in hexadecimal, so 128 appears as 80; the evaluation goes on afterwards.
void reportMm4(int mm4) {
    if (mm4 == 128 || mm4 == 129) {
        KX_printf("Unexpected FF_MM4_mode %x in calcG\n", mm4);
    } else if (mm4 == 130 || mm4 == 138) {
        KX_printf("Unimplmented FF_MM4_mode %x in calcEG\n", mm4);
    } else {
        KX_printf("Bad FF_MM4_mode %x in calcG\n", mm4);
    }
}

// Prints nothing up to level 2, the counts at level 3, and the pairs themselves from level 4.
void reportMoves(const MerckPars* pars, int moved) {
    if (pars->printLevel <= 2) return;
    // The labels follow the index order of pairMoves and must change together with it.
    static const char* const kLabels[6] = {"touch->near : ", "near ->touch: ", "near ->mid  : ",
                                           "mid  ->near : ", "mid  ->far  : ", "far  ->mid  : "};
    KX_printf(" %d atom-pairs have changed classes.\n", moved);
    for (int k = 0; k < 6; ++k) {
        const PairList& list = pars->pairMoves[k];
        KX_printf("%s", kLabels[k]);
        KX_printf("%3d\n", list.count);
        if (pars->printLevel <= 3) continue;
        // A key packs both atoms as i * stride + j: with stride 100, key 203 is printed as the
        // pair 3, 4, counted from 1.
        for (int p = 0; p < list.count; ++p)
            KX_printf("   [%3d,%3d]\n", list.keys[p] / list.stride + 1, list.keys[p] % list.stride + 1);
    }
}

// Sums the nine slots into g over the minimization variables, with the
// per-slot statistics of the variables.
void variableGradient(double* g, MerckPars* pars, bool symFold) {
    const size_t n3 = 3 * static_cast<size_t>(pars->nAtoms);
    // ni3 counts numbers, three per variable atom, and crdMap holds a triple for each: the class
    // code, the atom, and an index into the symmetry data.
    for (int j = 0; j < pars->ni3 / 3; ++j) {
        const int code = pars->crdMap[3 * j], atom = pars->crdMap[3 * j + 1], k = pars->crdMap[3 * j + 2];
        if (code == 3 || code == 4) {
            KX_printf("DEBUG: rigid groups not yet implemented in calc of G\n");
            continue;
        }
        // Skipped entries leave their three places in g untouched and add nothing to the
        // statistics.
        if (code == 9) continue;
        if (code > 0 && code != 5) {
            KX_printf("WARNING: unknown atom coordinate class (calcEG)\n");
            continue;
        }
        // Collects the squared length of this atom's gradient in each slot, so the maximum below
        // is a squared length too. The values are taken before any symmetry weight.
        double sq[kGradientSlots] = {};
        for (int c = 0; c < 3; ++c) {
            double total = 0.0;
            for (int s = 0; s < kGradientSlots; ++s) {
                const double v = pars->gradSlots[s * n3 + 3 * atom + c];
                total += v;
                sq[s] += v * v;
            }
            if (symFold && code == 5) {
                // Each set bit of the site flags removes one component: flags 5 zero components 0
                // and 2, while component 1 is kept and scaled by the weight.
                total = (pars->siteFlags[k] >> c) & 1 ? 0.0 : total * pars->symWeights[k];
            }
            if (g != nullptr) g[3 * j + c] = total;
        }
        for (int s = 0; s < kGradientSlots; ++s) {
            pars->gradSlotSumSq[s] += sq[s];
            pars->gradSlotMax[s] = std::max(pars->gradSlotMax[s], sq[s]);
        }
    }
}

}  // namespace

// The low bits of the evaluation word set the derivative level, and further bits skip terms or set
// the non-bonded level. E must hold kEnergyComponents + 1 doubles. g and A may be null; without g
// the slots are still filled and their statistics still formed.
void calceg_(const int* nvar, const double* x, double* E, double* g, double* A, const int* IA, const int* JA,
             const int* evalWord, int* evalStatus, MerckPars* pars) {
    (void)nvar;
    const int word = *evalWord;
    const int n = pars->nAtoms;
    const size_t n3 = 3 * static_cast<size_t>(n);
    MmMolecule* mol = pars->mol;
    const int ff = mol != nullptr ? mol->options.forceField : 0;
    const FieldClass fc = classify(ff);
    const bool grid = (pars->engineFlags & kEngFarMultipoleMask) != 0;
    // The cut grid needs both a grid flag and an electrostatic range start below 2e16; otherwise a
    // grid run goes through calcEGnbGrid.
    const bool cutGrid = grid && pars->nbRanges[kNbElecStart] < 2e16;
    // Folding applies only if symmetry is not switched off, some atoms are not unique, and there
    // is more than one operation.
    const bool symFold = !(pars->runFlags & kRunNoSymmetry) && pars->nSymUnique != n && pars->nSymOps > 1;

    // 2. Flags and counters.
    const int level = word & kEvalLevelMask;
    const bool gradient = level > 0;
    // Level 1 asks for the gradient, 2 adds the Hessian and 3 the sparse matrix. A negative pair
    // count turns off the last two, and it could not serve as an array size below.
    bool hessian = level > 1 && pars->nPcgPairs >= 0;
    bool matrix = level > 2 && pars->nPcgPairs >= 0;
    bool reclassify = (word & kEvalReclassify) != 0;
    // Level 5 applies when the word names none. Level 0, set by the no-non-bonded flag, also
    // suppresses the torsions further down.
    int nbLevel = 5;
    if (word & kEvalNbLevelMask) nbLevel = (word & kEvalNbLevelMask) >> kEvalNbLevelShift;
    if (word & kEvalNoNonBonded) nbLevel = 0;
    const bool masa = (pars->engineFlags & kEngVerletNb) != 0;
    if (masa) {
        // The explicit-list route runs with first derivatives at most and without pair classes,
        // and any nonzero level becomes 4.
        hessian = matrix = reclassify = false;
        nbLevel = nbLevel == 0 ? 0 : 4;
    }
    *evalStatus = 0;
    // Cleared once here because more than one explicit-list term below receives its address.
    if (mol != nullptr) mol->explicitNb.virial = 0.0;
    ++pars->nEnergyEvals;
    if (gradient) ++pars->nGradEvals;
    if (hessian) ++pars->nHessEvals;

    // 3. Coordinates the terms work on.
    const double* xc = x;
    // With a variable map x holds only the variables, so they are first expanded into refCart;
    // without one x is itself the full coordinate array.
    if (pars->ni3 > 0) {
        intcrd2catm(x, pars);
        xc = pars->refCart;
    }

    // 4. Hessian storage.
    if (hessian) {
        // Nine numbers per pair and six per atom, so 10 pairs and 5 atoms take 120. They are
        // cleared only here, since all the terms share them.
        zero(pars->hessBlocks, 9 * static_cast<size_t>(pars->nPcgPairs) + 6 * static_cast<size_t>(n));
        if (ff >= 51 && ff <= 59) zero(pars->polBlocks, 12 * static_cast<size_t>(pars->nPcgPairs));
    }
    const int hessFlag = hessian ? 1 : 0;
    const int gradFlag = gradient ? 1 : 0;
    double* H = pars->hessBlocks;
    // A read-only view of the array the bond terms are given to fill, which is why bonds must run
    // before bends and torsions.
    const BondGeometry* geom = pars->geomValues;

    // 5. Restraint slot and force-field mode checks.
    const bool split = (word & kEvalBondedSplit) != 0;
    const int nPins = mol != nullptr ? mol->nPinTargets : 0;
    const bool restraints = pars->nBondRestr > 0 || pars->nAngleRestr > 0 || pars->nTorsRestr > 0 || nPins > 0;
    const int boundary = pars->engineFlags & kEngBoundaryMask;
    // Slot 6 is cleared this early because split bonds may enter it before the restraints do.
    if (gradient && (split || restraints || boundary == kEngSoftWall || nPins > 0)) zero(slotOf(pars, 6), n3);
    if (fc.mm4 != 0) reportMm4(fc.mm4);

    // 6. Bonds and ligand points.
    double* slot = slotOf(pars, split ? 6 : 0);
    if (gradient) zero(slot, n3);
    double eQ = 0.0, eH = 0.0, eC = 0.0;
    // The bond arrays hold three consecutive ranges: the bonds of this term, those of EGbond1,
    // then the restraints. geomValues uses the same numbering.
    EGbond3(pars->nBondsQ, xc, pars->bondAtoms, pars->bondR0, pars->bondK, gradFlag, hessFlag, pars->geomValues,
            &eQ, slot, H, pars);
    const int hOff = pars->nBondsQ;
    EGbond1(pars->nBondsH, xc, pars->bondAtoms + hOff, pars->bondR0 + hOff, pars->bondK + hOff, gradFlag, hessFlag,
            pars->geomValues + hOff, &eH, slot, H, pars);
    EGcent(pars->nLigPts, xc, pars->ligPtK, pars->ligPts, gradFlag, hessFlag, &eC, slot, H, pars);
    pars->eComp[0] = eQ + eH + eC;
    // Coincident bonded atoms have no bond direction; the terms leave them
    // out, and the run is told.
    for (int b = 0; b < pars->nBondsQ + pars->nBondsH; ++b) {
        // An exact zero is meant, not a tolerance. Restraint bonds are outside this range.
        if (pars->geomValues[b].r == 0.0) {
            KX_printf("Atoms %d and %d lie on top of each other\n", pars->bondAtoms[b].i + 1, pars->bondAtoms[b].j + 1);
        }
    }

    // 7. Bends, stretch-bends and out-of-plane terms.
    if (!(word & kEvalSkipBends)) {
        // Split bonds went to slot 6, so slot 0 still has to be cleared. Without the split it
        // already holds the bond gradient, and clearing it here would lose that.
        if (split) {
            slot = slotOf(pars, 0);
            if (gradient) zero(slot, n3);
        }
        // Mtype limits which terms enter the Hessian: bends need more than 1, out-of-plane terms
        // and torsions more than 2, while bonds have no such condition.
        const int bendHess = hessian && pars->Mtype > 1;
        double eBend = 0.0, eSb = 0.0, eHarm = 0.0, eUb = 0.0, eOop = 0.0;
        // One call handles both bends and stretch-bends, so either count is enough to make it.
        if (pars->nBends > 0 || pars->nStrBends > 0) {
            EGbend3(pars->nBends, pars->nStrBends, pars->nAngleSlots, xc, pars->angleTerms, pars->anglePar,
                    pars->bondR0, gradFlag, bendHess, geom, &eBend, &eSb, slot, H, pars);
        }
        EGbend1(pars->nAngles1, xc, pars->angle1Terms, pars->angle1Par, gradFlag, bendHess, geom, &eHarm, slot, H,
                pars);
        EGbendU(pars->nUbAngles, xc, pars->ubTerms, pars->ubPar, pars->ligPts, gradFlag, bendHess, geom, &eUb, slot,
                H, pars);
        pars->eComp[1] = eBend + eHarm + eUb;
        pars->eComp[2] = eSb;
        const int oopHess = hessian && pars->Mtype > 2;
        // All three forms read the same atom list; the Amber form takes torsion parameters instead
        // of out-of-plane ones.
        if (fc.mmffOrX) {
            EGoopW(pars->nOops, xc, pars->oopTerms, pars->oopPar, gradFlag, oopHess, geom, &eOop, slot, H, pars);
        } else if (fc.amber) {
            EGtor3Oop(pars->nOops, xc, pars->oopTerms, pars->oopTorPar, gradFlag, oopHess, geom, &eOop, slot, H,
                      pars);
        } else {
            EGoopPl(pars->nOops, xc, pars->oopTerms, pars->oopPar, gradFlag, oopHess, &eOop, slot, H, pars);
        }
        pars->eComp[3] = eOop;
    }

    // 8. Torsions.
    bool torsionsDone = false;
    // torsionsDone records that eComp[4] belongs to this evaluation, which the 1-4 pairs need to
    // know before they add to it.
    if (nbLevel != 0 && !(word & kEvalSkipTorsions)) {
        torsionsDone = true;
        slot = slotOf(pars, 1);
        if (gradient) zero(slot, n3);
        double eTor = 0.0;
        EGtor3(pars->nTors, xc, pars->torsionTerms, pars->torsionPar, gradFlag, hessian && pars->Mtype > 2, geom,
               &eTor, slot, H, pars);
        pars->eComp[4] = eTor;
    }

    // 9-10. Non-bonded terms.
    if (!masa) {
        // Emptied before the non-bonded pass so that the counts read after the energies cover this
        // evaluation only.
        if (reclassify)
            for (PairList& list : pars->pairMoves) list.count = 0;
        if (nbLevel != 0) {
            if (cutGrid) {
                calcEGnbGridCut(n, reclassify, gradFlag, hessFlag, xc, H, word, nbLevel, pars);
            } else if (grid) {
                calcEGnbGrid(n, reclassify, gradFlag, hessFlag, xc, H, word, nbLevel, pars);
            } else {
                // This routine is given level 4 in place of 5; the grid routines receive 5
                // unchanged.
                calcEGnbPairs(n, reclassify, gradFlag, hessFlag, xc, H, word, nbLevel == 5 ? 4 : nbLevel, pars);
            }
        }
    } else if (nbLevel != 0) {
        double eq = 0.0, ev = 0.0;
        double* virial = mol != nullptr ? &mol->explicitNb.virial : nullptr;
        // The 1-4 pairs share slot 1 with the torsions, so it is not cleared again here, and no
        // Hessian is requested.
        EGnb1_4(&pars->pairs14, xc, 0.75, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, gradFlag, 0, 0,
                &eq, &ev, slotOf(pars, 1), H, nullptr, virial, pars);
        // The 1-4 pairs join this evaluation's torsions (never a previous
        // evaluation's sum, which would grow without end).
        pars->eComp[4] = (torsionsDone ? pars->eComp[4] : 0.0) + eq + ev;
        slot = slotOf(pars, 2);
        if (gradient) zero(slot, n3);
        // Without charge groups the set-up lists atoms (verletlist1), which
        // only the atom-pair term reads; the group terms need the group list
        // and the group centres.
        const bool listed = mol != nullptr && mol->explicitNb.verletStart != nullptr &&
                            mol->explicitNb.verletList != nullptr;
        const bool atomList = listed && mol->groups.count == 0;
        if (!listed || (!atomList && mol->groups.centres == nullptr)) {
            // Without a usable list both entries are set to zero, which keeps earlier values out
            // of the total.
            pars->eComp[5] = pars->eComp[6] = 0.0;
        } else if (mol->explicitNb.softStart != 1) {
            // eq and ev still hold the 1-4 sums already booked under torsions; without this reset
            // they would be counted twice.
            eq = ev = 0.0;
            if (atomList && ff == kFFSybyl) {
                // The Sybyl form exists only over group pairs.
                if (pars->nEnergyEvals == 1)
                    KX_printf("The Sybyl explicit-list term needs charge groups; its non-bonded energy is left out\n");
            } else if (atomList) {
                // An atom list has no group centres, hence the null argument.
                EGnb4A(xc, nullptr, 1.0, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, gradFlag,
                       mol->explicitNb.verletStart, mol->explicitNb.verletList, &eq, &ev, slot, pars->atomEnergies,
                       &mol->explicitNb.displacement, &mol->explicitNb.virial, pars);
            } else if (ff == kFFSybyl) {
                EGnb3(xc, mol->groups.centres, 1.0, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, gradFlag,
                      mol->explicitNb.verletStart, mol->explicitNb.verletList, &eq, &ev, slot, pars);
            } else {
                EGnb4(xc, mol->groups.centres, 1.0, pars->charges, pars->vdwType, pars->vdwR0, pars->vdwEps, gradFlag,
                      mol->explicitNb.verletStart, mol->explicitNb.verletList, &eq, &ev, slot, pars->atomEnergies,
                      &mol->explicitNb.displacement, &mol->explicitNb.virial, pars);
            }
            pars->eComp[5] = eq;
            pars->eComp[6] = ev;
        }
    }

    // 11. Restraints.
    if (restraints) {
        // Not cleared here, because in a split evaluation the slot already holds the bond
        // gradient.
        slot = slotOf(pars, 6);
        // Restraint bonds follow both bond ranges: with 50 and 40 bonds they start at index 90.
        const int off = pars->nBondsQ + pars->nBondsH;
        double eB = 0.0, eA = 0.0, eT = 0.0, eP = 0.0;
        EGbond1(pars->nBondRestr, xc, pars->bondAtoms + off, pars->bondR0 + off, pars->bondK + off, gradFlag,
                hessFlag, pars->geomValues + off, &eB, slot, H, pars);
        const int angleHess = hessian && pars->Mtype > 1;
        if (pars->nAngleRestr > 0) {
            // Angle restraints sit behind the ordinary terms of whichever form the force field
            // uses, so the start offset differs between the two branches.
            if (fc.harmonicAngles) {
                EGbend1(pars->nAngleRestr, xc, pars->angle1Terms + pars->nAngles1, pars->angle1Par + pars->nAngles1,
                        gradFlag, angleHess, geom, &eA, slot, H, pars);
            } else {
                EGbendU(pars->nAngleRestr, xc, pars->ubTerms + pars->ubRestrBase, pars->ubPar + pars->ubRestrBase,
                        pars->ligPts, gradFlag, angleHess, geom, &eA, slot, H, pars);
            }
        }
        const int tailHess = hessian && pars->Mtype > 2;
        EGtor1(pars->nTorsRestr, xc, pars->torsRestrTerms, pars->torsRestrPar, gradFlag, tailHess, geom, &eT, slot, H,
               pars);
        // The pin count is zero when there is no molecule, so mol can be used here without a test.
        if (nPins > 0) {
            EGpin1(nPins, mol->pinTargetAtoms, mol->pinTargets, xc, gradFlag, tailHess, &eP, slot, H, pars);
        }
        pars->eComp[16] = eB + eA + eT + eP;
    }

    // 12. Walls and external field.
    const bool wall = boundary == kEngSoftWall;
    const bool field = (pars->engineFlags & kEngExternalField) != 0;
    // Wall and field share slot 8, so it is cleared once before either of them runs.
    if (wall || field) {
        slot = slotOf(pars, 8);
        if (gradient) zero(slot, n3);
        double eWall = 0.0;
        if (wall) {
            eWall = Wallpotential(xc, slot, pars);
            pars->eComp[18] = eWall;
        }
        if (field) {
            // Replaces the entry with the sum of both energies; without a wall eWall is 0 and the
            // field stands alone.
            pars->eComp[18] = eWall + ExternalPotential(xc, slot, pars);
            if (pars->printLevel > 5 && mol != nullptr)
                KX_printf(" %d External Field = %f\n", mol->options.fieldKind, mol->options.fieldStrength);
        }
    }

    // 13. Solvation.
    const int solvent = pars->engineFlags & kEngSolventMask;
    // An unknown method only prints a message and leaves the solvation entry as it was.
    if (solvent != 0) {
        slot = slotOf(pars, 7);
        if (gradient) zero(slot, n3);
        if (solvent == kSolventFG) {
            pars->solvEnergy = EGsolvFG(xc, gradFlag, slot, pars);
            pars->eComp[17] = pars->solvEnergy;
        } else if (solvent == kSolventSM50R || solvent == kSolventSM50RCheap) {
            pars->solvEnergy = EGsolvCT(xc, gradFlag, solvent == kSolventSM50RCheap, slot, pars);
            pars->eComp[17] = pars->solvEnergy;
        } else {
            KX_printf("Unknown solvent method in calcEG\n");
        }
    }

    // 14. The energy table.
    double total = 0.0;
    // E is shifted by one against eComp to leave E[0] for the total, so the restraints of
    // eComp[16] appear in E[17]. Entries of terms skipped this time are not reset here and count
    // with the value they hold.
    for (int k = 1; k <= kEnergyComponents; ++k) {
        E[k] = pars->eComp[k - 1];
        total += E[k];
    }
    E[0] = pars->eTotal = total;

    // 15. The caller's sparse matrix.
    if (matrix && A != nullptr) copy2a(IA, JA, A, pars);

    // 16. Pair classes.
    if (cutGrid) {
        int touchChanged = 0, moved = 0;
        // A reclassifying call sorts the whole cut grid and then its touch and near classes;
        // otherwise only the latter are sorted, if the word asks for it and the non-bonded level
        // is above 2.
        if (reclassify) {
            moved = resortCutGrid2(pars, xc);
            moved += resortGrid2TouchNear(pars, xc, hessFlag, &touchChanged);
        } else if (nbLevel > 2 && (word & kEvalGridTouchNear)) {
            moved = resortGrid2TouchNear(pars, xc, hessFlag, &touchChanged);
        }
        if (moved > 0) *evalStatus |= kEvalStatusMoved;
        if (touchChanged) *evalStatus = kEvalStatusTouchChanged;
    } else if (reclassify) {
        int moved = 0;
        for (const PairList& list : pars->pairMoves) moved += list.count;
        if (moved > 0) {
            *evalStatus |= kEvalStatusMoved;
            if (pars->pairMoves[kMoveTouchToNear].count > 0 || pars->pairMoves[kMoveNearToTouch].count > 0)
                *evalStatus |= kEvalStatusTouchChanged;
            // The lists are printed before moveNBpairs acts on them. The energies above were
            // already formed, so they do not reflect the move.
            reportMoves(pars, moved);
            moveNBpairs(pars);
        }
    }

    // 17. The gradient.
    if (gradient) {
        // The statistics start afresh with each gradient. Only the variable route below fills
        // them, so without a variable map they remain zero.
        std::fill(pars->gradSlotMax, pars->gradSlotMax + kGradientSlots, 0.0);
        std::fill(pars->gradSlotSumSq, pars->gradSlotSumSq + kGradientSlots, 0.0);
        if (pars->ni3 == 0) {
            if (g != nullptr) {
                // Adds up every slot for the full set of coordinates, including a slot that no
                // term cleared this time, which contributes what it already held.
                for (size_t i = 0; i < n3; ++i) {
                    double s = 0.0;
                    for (int k = 0; k < kGradientSlots; ++k) s += pars->gradSlots[k * n3 + i];
                    g[i] = s;
                }
            }
        } else {
            // Here g is indexed by variable, three places per entry of the map, and not by atom.
            variableGradient(g, pars, symFold);
        }
    }
}
