// ov_engine: the quantum engine step of a job. Reads the job's input,
// chooses the engine by the level of theory (psi4 for Hartree-Fock,
// density functionals and correlated levels, MOPAC for semi-empirical
// ones), runs it in the molecule folder and turns its results into the
// archive, the property archive, the output and the return code.
// Usage: ov_engine -d <molecule folder>/
#include <cstdio>
#include <string>

#include "kx/KXStart.h"
#include "outside/engine/EngineRun.h"

int main(int argc, char** argv) {
    KXTermWithParent();  // stopped with the run-list program that started it
    initKX6(argc, argv, nullptr, nullptr, 0, "Quantum engine");
    EngineOutcome outcome = RunEngineStep(KX_BE_Current_Dir);
    exitKXc(outcome.status, outcome.message.c_str());
    return outcome.status;
}
