#include "mechanics/energy/PendingServices.h"

#include "kx/KXOutput.h"

namespace {
void notAvailable(const char* what) { KX_printf("%s is not available\n", what); }
}  // namespace

// TODO(driver): the sparse Hessian map layout ("Mechanics engine, part 2").
int formHessMap(MerckPars*) {
    notAvailable("formHessMap");
    return 0;
}

// TODO(driver): copy of the Hessian blocks into the caller's sparse matrix.
void copy2a(const int*, const int*, double*, MerckPars*) { notAvailable("copy2a"); }

// TODO(driver): Cartesian coordinates from internal variables.
void intcrd2catm(const double*, MerckPars*) { notAvailable("intcrd2catm"); }
