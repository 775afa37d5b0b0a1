// MOPAC behind the engine program: its input (keywords from a table, the
// title on its own comment line with printable characters only), its
// auxiliary output (AUX) read with bounds, and the archive made from it:
// the Slater valence functions expanded in six Gaussians each, the
// orbitals carried from MOPAC's orthogonal basis onto those functions
// (S^-1/2 C), so that the valence density integrates to the valence
// electron count.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "outside/engine/EngineJob.h"
#include "outside/engine/OrbitalArchive.h"

// The MOPAC input of a job whose level MOPAC has; "" and *error on a
// refused value.
std::string MakeMopacInput(const EngineJob& job, const EngineLevel& level, std::string* error);

// AUX fields by name (the text before "[" or "=", units included, as
// "HEAT_OF_FORMATION:KCAL/MOL"); values as words, D exponents as E. A name
// met again (each optimisation cycle writes its block) keeps the last.
using AuxFields = std::map<std::string, std::vector<std::string>>;
std::string ReadAux(const std::string& text, AuxFields* fields);

// Numbers of a field (empty when absent or not numbers).
std::vector<double> AuxNumbers(const AuxFields& fields, const char* name);

// Six Gaussians for the Slater function of quantum numbers n, l and
// exponent zeta (bohr^-1): exponents and coefficients for normalised
// primitives. False for n or l the table has not.
bool SlaterAsGaussians(int n, int l, double zeta, std::vector<double>* exponents, std::vector<double>* coefficients);

// Fills archive (geometry, orbitals) from the AUX fields; atomicNumbers
// are the job's. Orbitals that cannot be carried (d functions, quantum
// numbers beyond the table) are left out with the reason in *note.
std::string ArchiveFromAux(const AuxFields& fields, const std::vector<int>& atomicNumbers, OrbitalArchive* archive,
                           std::string* note);
