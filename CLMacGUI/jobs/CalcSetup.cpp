// Default calculation set-up.
#include "CLMacGUI/jobs/CalcSetup.h"

#include <cstring>

namespace {
// Supplies the starting set-up of a calculation: a geometry optimisation with Hartree-Fock and
// 3-21G for a ground state of multiplicity 1. gDefaultCalcSetup is filled from it during static
// initialisation.
CalcSetup makeDefault() {
    CalcSetup setup;
    CalcSetupSetDefaults(&setup);
    return setup;
}
}  // namespace

CalcSetup gDefaultCalcSetup = makeDefault();

void CalcSetupSetDefaults(CalcSetup* setup) {
    // Clearing first leaves the fields not set below at 0 or empty, so the charge starts at 0.
    std::memset(setup, 0, sizeof *setup);
    std::strcpy(setup->task, "Equilibrium Geometry");
    std::strcpy(setup->theory, "Hartree-Fock");
    std::strcpy(setup->method, "HF");
    std::strcpy(setup->basis, "3-21G");
    std::strcpy(setup->state, "Ground");
    std::strcpy(setup->conformerMethod, "MONTECARLO");
    std::strcpy(setup->pointGroup, "---");
    setup->archiveState = -99;
    setup->multiplicity = 1;
    setup->useSymmetry = 1;
}
