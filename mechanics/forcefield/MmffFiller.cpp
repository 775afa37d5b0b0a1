// The MMFF94 filler (fillMerck): reads the parameter file once per program
// run, types the atoms and runs the three term stages. The tables read from
// the file are process-wide; one lock keeps a job on another thread from
// seeing them half read or half released.
#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffSetup.h"
#include "mechanics/forcefield/MmffSetupInternal.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"

#include "kx/KXOutput.h"
#include "mechanics/forcefield/BondTableRows.h"
#include "mechanics/driver/MmMolecule.h"

#include <cstdlib>
#include <mutex>

namespace {

std::mutex gTablesLock;

// Forgets a failed load: nothing half read stays for the next job.
void dropLoad(MerckParamFile* file) {
    closeMerckParamFile(file);
    freeFmerckb2();
    freeFmerckb3();
    freeFmerckb4();
    file->loadState = kMerckNotLoaded;
}

// Atoms of no known element, bonds from an atom to itself and bond kinds
// the connection table does not define would only get dummy labels and
// fall-back types: refuse them, naming the atom or bond. 0 or 6.
int checkJobInput(int n, const int32_t* atomicNumbers, const int32_t* bondTable) {
    int status = 0;
    for (int a = 0; a < n; ++a) {
        const int z = atomicNumbers[a];
        if (z < 0 || z > 103) {
            KX_printf("Atom %d has an unknown element (atomic number %d)\n", a + 1, z);
            status = 6;
        }
        if (bondTable == nullptr) continue;
        forEachBond(bondTable, a + 1, [&](int partner, int kind) {
            if (partner == a + 1) {
                KX_printf("Bond from atom %d to itself\n", a + 1);
                status = 6;
            } else if (kind > kBondKindAromatic && partner > a + 1) {
                KX_printf("Bond %d-%d has an unknown bond kind %d\n", a + 1, partner, kind);
                status = 6;
            }
        });
    }
    return status;
}

}  // namespace

void freeFmercks() {
    std::lock_guard<std::mutex> hold(gTablesLock);
    freeFmerckb2();
    freeFmerckb3();
    freeFmerckb4();
    gMerckParamFile.loadState = kMerckNotLoaded;
}

int fillMerck(const int* atomCount, int32_t* atomicNumbers, int32_t* atomTypes, int32_t* bondTable,
              const double* coordinates, const double* aromOopSum, const uint32_t* runFlags, int* extensionsFlag,
              MerckPars* pars) {
    if (checkJobInput(*atomCount, atomicNumbers, bondTable) != 0) {
        KX_printf("Error in assigning types\n");
        return 6;
    }
    std::lock_guard<std::mutex> hold(gTablesLock);
    MerckParamFile* file = &gMerckParamFile;
    MmMolecule* mol = pars->mol;
    const uint32_t flags = runFlags != nullptr ? *runFlags : pars->runFlags;
    *extensionsFlag = 0;
    bool readNow = false;
    const bool typingOnly = (pars->engineFlags & 0x4000000u) != 0;
    // A typing-only run may have loaded the file without the term tables;
    // a later full job reads it again.
    if (file->loadState == kMerckLoaded && !typingOnly &&
        !(gMmffStretch.loaded && gMmffAngles.loaded && gMmffTorsions.loaded))
        file->loadState = kMerckNotLoaded;
    // The solvent entries were read for one model's section; a job of a
    // model with another section reads the file again.
    const int model = solventModelOf(pars);
    if (file->loadState == kMerckLoaded && model > 0 && model <= 3 &&
        (gMmffStretch.solvModel == 0 || (gMmffStretch.solvModel == 1) != (model == 1))) {
        freeFmerckb2();
        file->loadState = kMerckNotLoaded;
    }
    if (file->loadState == kMerckNotLoaded) {
        file->loadState = kMerckLoading;
        readNow = true;
        const int solvent = mol != nullptr ? (mol->options.postSolvent & 7) : 0;
        const int status = fmerckb0(file, genTypeMap, hTypeMap, flags, pars->engineFlags, solvent);
        if (status != 0) {
            KX_printf("Error finding parameters\n");
            *extensionsFlag = 1;
            dropLoad(file);
            return 6;
        }
    }

    std::free(pars->formalCharges);
    pars->formalCharges = static_cast<double*>(mallocR(sizeof(double) * static_cast<size_t>(*atomCount > 0 ? *atomCount : 1)));
    if (pars->formalCharges == nullptr) {
        KX_printf("Unable to create memory for Merck Charges\n");
        if (readNow) dropLoad(file);
        return 12;
    }
    if (pars->typeSymbols == nullptr) {
        pars->typeSymbols = static_cast<char*>(mallocR(8 * static_cast<size_t>(*atomCount > 0 ? *atomCount : 1) + 1));
        if (pars->typeSymbols == nullptr) {
            KX_printf("Unable to create memory for Merck Charges\n");
            if (readNow) dropLoad(file);
            return 12;
        }
    }

    const int typing = xtomerck_(file, atomCount, atomicNumbers, bondTable, &flags, coordinates, aromOopSum, atomTypes,
                                 pars->typeSymbols, pars->formalCharges, nullptr, pars, aProps);
    if (typing > 0) {
        KX_printf("Error in assigning types\n");
        if (readNow) dropLoad(file);
        else closeMerckParamFile(file);
        return 6;
    }
    const int xTyped = -typing;
    int above100 = 0;
    for (int a = 0; a < *atomCount; ++a)
        if (atomTypes[a] > 100) ++above100;
    int remaining = above100;
    if (xTyped > 0) {
        if (pars->printLevel > 1) KX_printf("Notice: %d atoms are not found in current parameter set\n", xTyped);
        *extensionsFlag = 1;
        remaining -= xTyped;
    }
    if (remaining > 0 && pars->printLevel > 1)
        KX_printf("Notice: %d atoms are not in the orignal MMFF94 set\n", above100);
    if ((xTyped > 0 || remaining > 0) && pars->printLevel > 1) KX_printf("\n");

    if (!typingOnly || (readNow && (flags & 0x4000u) != 0)) {
        pars->atomTypes = atomTypes;
        int status = fmerckb2(file, aProps, &flags, pars);
        if (status != 0) {
            KX_printf("Error finding parameters\n");
            if (readNow) dropLoad(file);
            else closeMerckParamFile(file);
            return status == 6 ? 6 : status;
        }
        pars->oopCapacity += pars->consKindCount[3];
        status = fmerckb3(file, aProps, coordinates, &flags, pars);
        if (status == 0) status = fmerckb4(file, aProps, &flags, &pars->engineFlags, pars);
        if (status != 0) {
            KX_printf("Error finding parameters\n");
            if (readNow) dropLoad(file);
            else closeMerckParamFile(file);
            return 6;
        }
    }
    closeMerckParamFile(file);
    if (file->loadState == kMerckLoading) file->loadState = kMerckLoaded;
    return 0;
}
