// Lone pairs and cLogP of a mechanics job.
#include "mechanics/driver/MmAuxProps.h"

#include "mechanics/driver/MmMolecule.h"
#include "mechanics/driver/MmOptions.h"
#include "mechanics/forcefield/MerckPars.h"
#include "mechanics/forcefield/MmffTypeProps.h"
#include "property/auxil/LonePairs.h"

namespace {

// Answers lone-pair and cLogP requests from the job's atom types, but only when the force field is
// unset, MMFF94 or its kFFMmffUb form, since the rules are keyed by those types.
bool isMmff94(const MmMolecule* mol) {
  const int ff = mol->options.forceField;
  return ff == kFFNone || ff == kFFMmff94 || ff == kFFMmffUb;
}

}  // namespace

int getAtomLPcount(const MmMolecule* mol, int atom, int* count) {
  if (mol == nullptr) return 1;
  const MerckPars* pars = mol->merckPars;
  if (pars == nullptr || !isMmff94(mol) || pars->atomTypes == nullptr || pars->atomicNumbers == nullptr ||
      atom < 0 || atom >= pars->nAtoms) {
    *count = 0;
    return 2;
  }
  const int type = pars->atomTypes[atom];
  LonePairProps props = {0, 0, 0, 0};
  // A type without a table row keeps the zero properties, and the count is still worked out from
  // type and element.
  if (const MerckTypeProps* row = typeProps(type)) props = {row->crd, row->val, row->pilp, row->arom};
  *count = lonePairCount(type, pars->atomicNumbers[atom], &props);
  return 0;
}

int runExtClogP(const MmMolecule* mol, const char* /*name*/, int verbose, double* out) {
  return clogpReport(mol != nullptr && isMmff94(mol), verbose, out);
}
