// fillFF: the force-field choice and its fall-backs.
#include "mechanics/forcefield/ForceFieldChoice.h"

#include "kx/KXFiles.h"
#include "kx/KXOutput.h"
#include "kx/KXStart.h"
#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/energy/PairList.h"
#include "mechanics/forcefield/AmberSetup.h"
#include "mechanics/forcefield/CharmmSetup.h"
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/GenericField.h"
#include "mechanics/forcefield/GenericFieldSetup.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/SybylSetup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// With this bit set, a missing MMFF94 file is reported as status 6 instead of going to exitKXc.
constexpr uint32_t kInteractiveBit = 0x4000u;
constexpr uint32_t kExtendBit = 0x800000u;

// Default Sybyl type by atomic number 0..86 (32 for the rest).
int defaultSybylType(int z) {
    switch (z) {
        case 0: return 0;
        case 1: return 13;
        case 3: return 24;
        case 6: return 1;
        case 7: return 5;
        case 8: return 8;
        case 9: return 16;
        case 11: return 21;
        case 13: return 25;
        case 14: return 27;
        case 15: return 12;
        case 16: return 10;
        case 17: return 15;
        case 19: return 22;
        case 20: return 23;
        case 35: return 14;
        case 53: return 17;
        default: return 32;
    }
}

// Frees the block and clears the record's pointer, so that a repeated release is harmless and the
// next filler does not meet a dead block.
template <class T>
void release(T*& p) {
    std::free(p);
    p = nullptr;
}

// Puts the work record back to what the caller handed in: no term lists,
// counts, tables or charges of a failed field stay for the next one.
void resetFillerOutputs(MerckPars* p, int bondCapacity, const std::vector<int32_t>& types) {
    release(p->bondAtoms), release(p->bondK), release(p->bondR0), release(p->bondTypeIndex);
    release(p->firstBondOfAtom);
    // A filler finds the bond capacity in nBondsQ and leaves its bond count there, so the capacity
    // has to be put back before the next try.
    p->nBondsQ = bondCapacity;
    p->nBondsH = 0;
    p->bondCapacity = 0;
    release(p->angleTerms), release(p->anglePar);
    p->nAngleSlots = p->nBends = p->nStrBends = 0;
    release(p->angle1Terms), release(p->angle1Par);
    p->nAngles1 = p->nAngles1Capacity = 0;
    release(p->ubTerms), release(p->ubPar);
    p->nUbAngles = p->ubRestrBase = p->nUbCapacity = 0;
    release(p->oopTerms), release(p->oopPar), release(p->oopTorPar);
    p->nOops = p->oopCapacity = 0;
    release(p->torsionTerms), release(p->torsionPar), release(p->torsionOffsets), release(p->keyTorsions);
    p->nTors = p->nKeyTorsions = 0;
    p->torsEnergyOffset = 0.0;
    release(p->vdwType), release(p->vdwR0), release(p->vdwEps), release(p->vdwSwitch);
    p->nVdwTypes = 0;
    release(p->charges), release(p->formalCharges);
    release(p->ligPtK), release(p->ligPts), release(p->ligPtElements);
    p->nLigPts = p->nDummies = 0;
    release(p->polarizabilities), release(p->polDipoles), release(p->polField), release(p->polFieldGradient);
    release(p->polBlocks);
    freePairList(&p->pairs14);
    // These two lists are emptied by their counts; their storage stays with the record.
    p->ligandAnglePairs.count = 0;
    p->noAnglePairs.count = 0;
    // Symbols take eight characters per atom. The array itself is kept, since it was not made by
    // the failed try alone to own.
    if (p->typeSymbols != nullptr) std::memset(p->typeSymbols, 0, 8 * static_cast<size_t>(p->nAtoms > 0 ? p->nAtoms : 0));
    // The fillers write types over the hints in the same array; without this copy the next field
    // would read the failed field's types as hints.
    if (p->atomTypes != nullptr && !types.empty()) std::memcpy(p->atomTypes, types.data(), types.size() * sizeof(int32_t));
}

bool isMmff(int code) { return code == 0 || code == 10 || code == 11; }
bool isAmber(int code) { return code >= 50 && code <= 55; }
bool isMm4(int code) { return code >= 128 && code <= 138; }

// Whether the MMFF94 parameter file can be opened at all.
bool mmffFileReadable() {
    char path[kKXPathMax];
    int length = 0;
    getfilename2_("MMFF94", path, &length, 0, sizeof path);
    std::FILE* f = length > 1 ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

}  // namespace

void check_free_standing(int mode, int atomCount, int32_t* hints, const int32_t* atomicNumbers) {
    if (hints == nullptr || atomicNumbers == nullptr) return;
    bool any = false;
    // Looks for a zero hint first, so a fully hinted job leaves without touching the array.
    for (int a = 0; a < atomCount && !any; ++a) any = hints[a] == 0;
    if (!any) return;
    for (int a = 0; a < atomCount; ++a) {
        if (hints[a] != 0) continue;
        const int z = atomicNumbers[a];
        hints[a] = mode == 1 ? (z >= 0 && z <= 86 ? defaultSybylType(z) : 32) : -1;
    }
}

// The stages below are separate tests of code, not alternatives. A fall-back rewrites code and
// clears status, and control then runs down into the stage that answers to the new code. An AMBER
// job can so pass through MMFF94, Sybyl and X in one call.
int fillFF(MmMolecule* mol, MerckPars* pars, const double* coordinates, int* extensionsFlag) {
    if (extensionsFlag != nullptr) *extensionsFlag = 0;
    int localExt = 0;
    int status = 0;
    int n = pars->nAtoms;
    int32_t* Z = pars->atomicNumbers;
    // The fillers take the table as writable; xtocharmm_, for one, adds bonds between the partners
    // of a bridging atom.
    int32_t* table = const_cast<int32_t*>(pars->bondTable);
    const int bondCapacity = pars->nBondsQ;
    // Taken before the first try, because atomTypes is both the hint input and the type output of
    // the fillers.
    const std::vector<int32_t> handedTypes(pars->atomTypes, pars->atomTypes + (n > 0 ? n : 0));
    uint32_t flags = static_cast<uint32_t>(mol->runFlags);
    // A reference into the job's options: assigning to code in fallBack also changes the field
    // that the job's reports name.
    int& code = mol->options.forceField;
    const double aromOopSum = mol->options.aromOopSum;
    bool tried = false;
    auto fallBack = [&](const char* message, int next) {
        KX_printf("%s", message);
        // The bit lives in three places, the local word passed to the fillers, the job and the
        // work record, and they have to agree.
        flags |= kExtendBit;
        mol->runFlags = static_cast<int32_t>(static_cast<uint32_t>(mol->runFlags) | kExtendBit);
        pars->runFlags |= kExtendBit;
        code = next;
    };
    // Each try starts from the record the caller handed in.
    auto freshTry = [&]() {
        // The first try finds the record as the caller prepared it and needs no reset.
        if (tried) resetFillerOutputs(pars, bondCapacity, handedTypes);
        tried = true;
    };
    const bool known = isMmff(code) || isAmber(code) || isMm4(code) || code == 20 || code == 40 || code == 1;
    if (!known) {
        KX_printf("Unknown force field %d\n", code);
        return 4;
    }

    if (isAmber(code)) {
        freshTry();
        int notice = 0;
        status = fillAmber(&n, Z, pars->atomTypes, table, coordinates, &flags, &notice, pars);
        if (notice != 0) localExt = 1;
        // Status 6 without the extension bit is not a fall-back case: it goes to the branch below
        // and ends the job, as does any other failure.
        if (status == 6 && (flags & kExtendBit) != 0) {
            // The fall-back's own line, then the stage of the set-up that failed.
            char message[200];
            std::snprintf(message, sizeof message,
                          "Fatal Error in determining Merck Atom types. Trying MMFF94\n(AMBER stopped in %s.)\n",
                          amberFailure());
            fallBack(message, 10);
            // Must be cleared, since a nonzero status further down would send the job to the X
            // field.
            status = 0;
        } else if (status != 0) {
            return status;
        }
    }
    if (isMmff(code)) {
        freshTry();
        status = fillMerck(&n, Z, pars->atomTypes, table, coordinates, &aromOopSum, &flags, &localExt, pars);
        if (status == 6) {
            if ((flags & kExtendBit) == 0) {
                // The file test separates a missing parameter file from a molecule that could not
                // be typed; the latter returns 6.
                if ((flags & kInteractiveBit) == 0 && !mmffFileReadable())
                    exitKXc(6, "Unable to find MMFF94 parameter file.");
                return 6;
            }
            fallBack("Fatal Error in determining Merck Atom types. Trying Sybyl\n", 20);
            status = 0;
        } else if (status != 0) {
            return status;
        }
    }
    if (code == 40) {
        freshTry();
        int notice = 0;
        status = fillCharmm(&n, Z, pars->atomTypes, table, coordinates, &flags, &notice, pars);
        if (notice != 0) localExt = 1;
        if (status == 6 && (flags & kExtendBit) != 0) {
            fallBack("Fatal Error in determining Charmm Atom types. Trying Sybyl\n", 20);
            status = 0;
        } else if (status != 0) {
            return status;
        }
    }
    if (isMm4(code)) {
        freshTry();
        // The status is not tested here. Any nonzero value, 12 included, leads to the X field
        // below, whatever the extension bit says.
        status = fillMM4ext(&n, Z, pars->atomTypes, table, coordinates, &flags, &localExt, pars);
    }
    // The preset 6 opens the X branch and is also the result if fillX fails.
    if (code == 1) status = 6;   // XONLY: straight to the X field

    // Reached with code 20, by choice or by fall-back, or with a status left by MM4 or XONLY. One
    // X bond table serves both fillers, and each way out of the block frees it.
    if (code == 20 || status != 0) {
        double* xTable = static_cast<double*>(mallocR(sizeof(double) * kXBondElements * kXBondElements));
        if (xTable == nullptr) {
            KX_printf("Unable to allocate memory for X bond table\n");
            return 12;
        }
        init_x_tble_(xTable);
        if (code == 20) {
            freshTry();
            // Has to follow freshTry, which brings back the caller's hints; the zeros among them
            // are then replaced by default types.
            check_free_standing(1, n, pars->atomTypes, Z);
            const int sybyl = fillSybyl(xTable, &flags, coordinates, &localExt, pars);
            if (sybyl == 6 && (flags & kExtendBit) != 0) {
                KX_printf("Fatal Error in determining Sybyl Atom types. Trying X\n");
                // Keeps code at 20 and lets the X branch below run in the same pass.
                status = 6;
            } else if (sybyl != 0) {
                std::free(xTable);
                return sybyl;
            }
        }
        if (status != 0) {
            freshTry();
            check_free_standing(0, n, pars->atomTypes, Z);
            if (fillX(xTable, &flags, coordinates, pars) != 0) {
                std::free(xTable);
                // Returns the status that led to the X field, not the one fillX gave: 6 after
                // Sybyl or XONLY, the filler's own after MM4.
                return status;
            }
            localExt = kExtensionsXField;
        }
        std::free(xTable);
    }
    // Written on success; on a failure the caller keeps the 0 set at the start.
    if (extensionsFlag != nullptr) *extensionsFlag = localExt;
    return 0;
}
