/*
 * Keeps no state itself: its single function calls the reset and free routines of the force-field
 * modules one after another, so new process-wide state in a module needs a call here.
 */
#include "mechanics/forcefield/ForceFieldStatics.h"

#include "mechanics/forcefield/ForceFieldAlloc.h"
#include "mechanics/forcefield/MmffParamFile.h"
#include "mechanics/forcefield/MmffTermTables.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "mechanics/forcefield/MmffTypeRules.h"
#include "mechanics/forcefield/MmffTyping.h"
#include "mechanics/forcefield/XTypes.h"

void resetForceFieldStatics() {
    resetMallocRTotal();
    resetMmffTypeTables();
    resetMerckTypeProps();
    resetXTypes();
    freeFmerckb2();
    freeFmerckb3();
    freeFmerckb4();
    resetMerckParamStatics();
    resetMmffTypeNames();
}
